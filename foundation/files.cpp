#include "foundation/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "foundation/lzw.h"
#include "foundation/messages.h"
#include "foundation/text.h"
#include "foundation/units.h"
#include "foundation/words.h"

namespace {

// Replaces every occurrence of from in s by to.
void replace_all(std::string& s, const std::string& from, std::string_view to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

// One kind of reference: open + NAME + close. A value that holds a reference
// again is expanded in a later round; the rounds are bounded so that a value
// that refers to itself cannot loop for ever.
void expand_refs(std::string& s, std::string_view open, char close) {
  constexpr int kMaxRounds = 64;
  for (int round = 0; round < kMaxRounds; ++round) {
    std::string_view head = std::string_view(s).substr(0, kMaxFileName);
    size_t a = head.find(open);
    size_t b = head.find(close);
    if (a == std::string_view::npos || b == std::string_view::npos || b < a) return;
    std::string name(head.substr(a + open.size(), b - a - open.size()));
    std::string ref = std::string(open) + name + close;
    const char* v = std::getenv(name.c_str());
    std::string_view value = v ? v : "";
    while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
    replace_all(s, ref, value);
  }
}

}  // namespace

std::string expand(std::string_view text) {
  std::string s(text);
  expand_refs(s, "${", '}');
  expand_refs(s, "$(", ')');
  return s;
}

bool filexs(std::string_view name) {
  std::string path = expand(name);
  while (!path.empty() && path.back() == ' ') path.pop_back();
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

std::string zfnam(std::string_view name) {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  std::string s(name);
  if (!name.ends_with(".Z")) s += ".Z";
  return s;
}

std::string nozfnam(std::string_view name) {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  if (name.ends_with(".Z")) name.remove_suffix(2);
  return std::string(name);
}

namespace {

std::string upper_word(std::string_view s) {
  std::string u(trim_both(s));
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

// Opens path on a unit the way the words ask; content, when given, is the
// decoded text of a ".Z" file, opened from a private unnamed copy. Returns
// the open file or null.
std::unique_ptr<UnitFile> open_path(const std::string& path, std::string_view status,
                                    std::string_view access, std::string_view form,
                                    const std::string* content) {
  const std::string st = upper_word(status), ac = upper_word(access), fo = upper_word(form);
  if (st != "OLD" && st != "NEW" && st != "UNKNOWN" && st != "REPLACE") return nullptr;
  if (ac != "SEQUENTIAL" && ac != "APPEND") return nullptr;
  if (fo != "FORMATTED" && fo != "UNFORMATTED") return nullptr;
  const bool append = ac == "APPEND";

  if (content) {
    const char* tmpdir = std::getenv("TMPDIR");
    std::string tmp = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/tessarin-XXXXXX";
    int fd = mkstemp(tmp.data());
    if (fd < 0) return nullptr;
    ::unlink(tmp.c_str());  // the copy lives only as long as the open file
    std::FILE* f = fdopen(fd, "w+");
    if (!f) {
      ::close(fd);
      return nullptr;
    }
    if (std::fwrite(content->data(), 1, content->size(), f) != content->size()) {
      std::fclose(f);
      return nullptr;
    }
    if (!append) std::rewind(f);
    return std::make_unique<UnitFile>(f, path, append);
  }

  struct stat sb;
  const bool exists = ::stat(path.c_str(), &sb) == 0;
  if (exists && S_ISDIR(sb.st_mode)) return nullptr;
  std::FILE* f = nullptr;
  if (exists && st != "REPLACE") {
    f = std::fopen(path.c_str(), append ? "a+" : "r+");
    if (!f && (errno == EACCES || errno == EROFS)) f = std::fopen(path.c_str(), "r");
  } else {
    f = std::fopen(path.c_str(), append ? "a+" : "w+");
  }
  if (!f) return nullptr;
  return std::make_unique<UnitFile>(f, path, append);
}

int open_unit(Units& units, int unit, std::string_view name, std::string_view status,
              std::string_view access, std::string_view form, int report, int err,
              const std::string* content) {
  std::string nm(without_leading_blanks(name).substr(0, kMaxFileName));
  nm = std::string(trim(nm));
  if (nm.empty()) nm = "fort." + std::to_string(unit);
  if (report >= 3) wrtmsg(224, "openf5", {.I = {unit}, .S = {status, access, nm}});
  const bool reports = report >= 1 && report <= 3;

  std::string path(trim(expand(nm)));
  struct stat sb;
  const bool exists = content != nullptr || ::stat(path.c_str(), &sb) == 0;
  auto fail = [&](int msg, int code) {
    if (reports) wrtmsg(msg, "openf5", {.err = err, .S = {path}});
    return code;
  };
  if (!exists && strgin(status, "OLD")) return fail(225, kMissing);
  if (exists && strgin(status, "NEW")) return fail(226, kExists);
  if (!strgin(form, "FORMATTED") && strgin(access, "APPEND")) return fail(227, kAppendForm);

  // Units 5 and 6 are standard input and the log; a unit that holds another
  // file is busy.
  if (unit < 1 || unit > Units::MAXUNIT || unit == 5 || unit == 6) return fail(228, kOpenFailed);
  if (UnitFile* open = units.get(unit); open && open->name != path) return fail(228, kOpenFailed);
  units.close(unit);
  std::unique_ptr<UnitFile> file = open_path(path, status, access, form, content);
  if (!file) return fail(228, kOpenFailed);
  units.attach(unit, std::move(file));
  return kOpened;
}

enum class Found { Plain, CompressedOnly, Neither };

Found find_forms(std::string_view name, std::string& plain, std::string& zname) {
  zname = zfnam(name);
  plain = nozfnam(name);
  if (filexs(plain)) return Found::Plain;
  if (filexs(zname)) return Found::CompressedOnly;
  return Found::Neither;
}

}  // namespace

int openf5(Units& units, int unit, std::string_view name, std::string_view status,
           std::string_view access, std::string_view form, int report, int err) {
  return open_unit(units, unit, name, status, access, form, report, err, nullptr);
}

std::string prepfil(std::string_view name, int& compressed) {
  std::string plain, zname;
  switch (find_forms(name, plain, zname)) {
    case Found::Plain:
      compressed = 0;
      break;
    case Found::CompressedOnly:
      compressed = 1;
      break;
    case Found::Neither:
      break;
  }
  return plain;
}

int openf4(Units& units, int unit, std::string_view name, std::string_view status,
           std::string_view access, std::string_view form, int report, int err,
           int& compressed) {
  std::string plain, zname;
  const Found found = find_forms(without_leading_blanks(name), plain, zname);
  if (found == Found::Plain) compressed = 0;
  if (found != Found::CompressedOnly)
    return open_unit(units, unit, plain, status, access, form, report, err, nullptr);

  // Only the ".Z" form exists: decode it in the program into a private copy;
  // the user's file stays as it is.
  compressed = 1;
  std::string zpath(trim(expand(zname)));
  std::optional<std::string> text;
  if (std::FILE* f = std::fopen(zpath.c_str(), "rb")) {
    std::string data;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
    const bool read_ok = !std::ferror(f);
    std::fclose(f);
    if (read_ok) text = unlzw(data);
  }
  if (!text) {
    if (report >= 3) wrtmsg(224, "openf5", {.I = {unit}, .S = {status, access, plain}});
    if (report >= 1 && report <= 3) wrtmsg(228, "openf5", {.err = err, .S = {zpath}});
    return kOpenFailed;
  }
  return open_unit(units, unit, plain, status, access, form, report, err, &*text);
}

void openf(Units& units, int unit, std::string_view name, std::string_view status) {
  openf5(units, unit, name, status, "SEQUENTIAL", "FORMATTED", 3, 1);
}

void unprepfil(std::string_view name, int compressed) {
  (void)name;
  (void)compressed;
}
