#include "foundation/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <memory>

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

namespace {

// A file name expanded and trimmed, and what stat found there; a file is
// looked at once and what was found is handed on, as long as nothing in
// between can have changed it.
struct Probe {
  std::string path;
  bool exists = false;
  struct stat sb {};
};

Probe probe(std::string_view name) {
  Probe p;
  p.path = expand(name);
  while (!p.path.empty() && p.path.back() == ' ') p.path.pop_back();
  p.exists = !p.path.empty() && ::stat(p.path.c_str(), &p.sb) == 0;
  return p;
}

}  // namespace

bool filexs(std::string_view name) { return probe(name).exists; }

namespace {

// The stamp of what stat says of the file, without its bytes.
FileStamp stat_stamp(const struct stat& sb) {
  FileStamp f;
  f.device = static_cast<std::uint64_t>(sb.st_dev);
  f.inode = static_cast<std::uint64_t>(sb.st_ino);
  f.size = static_cast<std::int64_t>(sb.st_size);
  f.modified_s = static_cast<std::int64_t>(sb.st_mtim.tv_sec);
  f.modified_ns = static_cast<std::int64_t>(sb.st_mtim.tv_nsec);
  return f;
}

// The hash of a text taken in blocks: FNV-1a over 8 bytes at a step, each
// product folded back into its low half, in four lanes that take the words
// of each 32 bytes in turn, so that their multiplications overlap. The
// words after the last 32 bytes go to the first lane, and then the bytes
// after the last word one at a time. Only the last block of a text may have
// a length that is not a multiple of 32: the words then fall alike whether
// the text is hashed whole or in blocks.
class TextHash {
 public:
  void add(const unsigned char* bytes, std::size_t n) {
    std::size_t k = 0;
    for (; k + 32 <= n; k += 32)
      for (std::size_t l = 0; l < 4; ++l) lane_[l] = step(lane_[l], word(bytes + k + 8 * l));
    for (; k + 8 <= n; k += 8) lane_[0] = step(lane_[0], word(bytes + k));
    for (; k < n; ++k) lane_[0] = (lane_[0] ^ bytes[k]) * kPrime;
  }
  // The lanes folded into one, each by a step that maps the hash one to one.
  std::uint64_t value() const {
    std::uint64_t h = lane_[0];
    for (std::size_t l = 1; l < 4; ++l) h = step(h, lane_[l]);
    return h;
  }

 private:
  static constexpr std::uint64_t kBasis = 14695981039346656037ull;
  static constexpr std::uint64_t kPrime = 1099511628211ull;
  static std::uint64_t word(const unsigned char* at) {
    std::uint64_t w;
    std::memcpy(&w, at, 8);
    return w;
  }
  static std::uint64_t step(std::uint64_t h, std::uint64_t w) {
    h = (h ^ w) * kPrime;
    return h ^ (h >> 32);
  }
  std::array<std::uint64_t, 4> lane_{kBasis, kBasis + 1, kBasis + 2, kBasis + 3};
};

// A hash of the file's bytes (0 when it cannot be read), held only in
// memory to tell one text of the file from another (TextHash): one
// multiplication per 8 bytes rather than per byte, four of them at a time,
// keeps the stamp of a template or a sequence database cheap beside the
// reading of it, and every step maps the hash one to one, so that texts of
// one size that differ in a single word never share a hash. Only a regular file is read: a pipe would block
// and a device such as /dev/zero never ends; the readers refuse both.
std::uint64_t content_hash(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat sb {};
  if (::fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode)) {
    ::close(fd);
    return 0;
  }
  TextHash h;
  unsigned char buffer[65536];
  // Each block is filled whole but the last, whatever the system hands over
  // at a time: the hash takes the text in blocks of the buffer's size.
  auto fill = [fd, &buffer]() {
    std::size_t have = 0;
    while (have < sizeof buffer) {
      const ssize_t n = ::read(fd, buffer + have, sizeof buffer - have);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      have += static_cast<std::size_t>(n);
    }
    return have;
  };
  std::size_t got;
  while ((got = fill()) > 0) h.add(buffer, got);
  ::close(fd);
  return h.value();
}

}  // namespace

FileStamp file_stamp(std::string_view name) {
  const Probe p = probe(name);
  if (!p.exists) return {};
  FileStamp f = stat_stamp(p.sb);
  f.content = content_hash(p.path);
  return f;
}

std::uint64_t text_hash(std::string_view bytes) {
  TextHash h;
  h.add(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return h.value();
}

FileStamp file_stamp_unhashed(std::string_view name) {
  const Probe p = probe(name);
  return p.exists ? stat_stamp(p.sb) : FileStamp{};
}

void hash_stamp(std::string_view name, FileStamp& stamp, const TextRead& read) {
  if (stamp == FileStamp{}) return;
  if (read.size >= 0 && read.device == stamp.device && read.inode == stamp.inode &&
      read.size == stamp.size) {
    stamp.content = read.content;
    return;
  }
  const Probe p = probe(name);
  stamp.content = p.exists ? content_hash(p.path) : 0;
}

bool same_file_text(std::string_view name, FileStamp& held) {
  const Probe p = probe(name);
  if (!p.exists) return held == FileStamp{};
  // What stat says, with the text held: equal when nothing stat sees moved.
  FileStamp now = stat_stamp(p.sb);
  now.content = held.content;
  if (now == held) return true;
  if (now.size != held.size || content_hash(p.path) != held.content) return false;
  held = now;
  return true;
}

std::string file_read_for(std::string_view name) {
  std::string n(trim(expand(name)));
  if (n.ends_with(".Z")) {
    std::string plain = nozfnam(n);
    if (filexs(plain)) return plain;
  }
  return n;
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

// A private unnamed copy of a decoded ".Z" file, rewound for reading.
// Nothing when the copy cannot be made; status tells why.
std::FILE* decoded_copy(const std::string& zpath, LzwStatus& status) {
  status = LzwStatus::Corrupt;
  std::string data;
  if (std::FILE* f = std::fopen(zpath.c_str(), "rb")) {
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
    const bool read_ok = !std::ferror(f);
    std::fclose(f);
    if (!read_ok) return nullptr;
  } else {
    return nullptr;
  }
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
  status = unlzw_to(data, max_uncompressed_bytes, [&](std::string_view piece) {
    return std::fwrite(piece.data(), 1, piece.size(), f) == piece.size();
  });
  if (status != LzwStatus::Ok || std::fflush(f) != 0) {
    std::fclose(f);
    return nullptr;
  }
  std::rewind(f);
  return f;
}

// The file that a symbolic link to a file not there yet names (the link's
// own path when path is no link); empty for a chain of links that does not
// end.
std::string dangling_target(const std::string& path) {
  constexpr int kMaxLinks = 40;
  std::string target = path;
  for (int hop = 0; hop < kMaxLinks; ++hop) {
    struct stat lst;
    if (::lstat(target.c_str(), &lst) != 0 || !S_ISLNK(lst.st_mode)) return target;
    char link[4096];
    const ssize_t n = ::readlink(target.c_str(), link, sizeof link);
    if (n <= 0 || static_cast<size_t>(n) == sizeof link) return {};
    std::string next(link, static_cast<size_t>(n));
    const size_t cut = target.rfind('/');
    if (next.front() != '/' && cut != std::string::npos) next.insert(0, target, 0, cut + 1);
    target = std::move(next);
  }
  return {};
}

// A regular file to be written from its start: the text goes to a temporary
// beside it, which replaces it when the unit is closed (a symbolic link
// keeps pointing at it: the file it names is replaced, or created when it is
// not there yet). A file that cannot be written is not replaced. Null when
// no temporary can be made.
std::unique_ptr<UnitFile> open_rewrite(const std::string& path, bool exists) {
  std::string target = path;
  if (exists) {
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      target = real;
      std::free(real);
    }
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return nullptr;
  } else {
    target = dangling_target(path);
    if (target.empty()) return nullptr;
  }
  std::string temp;
  int slot = -1, lock = -1;
  std::FILE* f = open_temporary(target, temp, slot, lock);
  if (!f) return nullptr;
  auto file = std::make_unique<UnitFile>(f, path);
  file->temp = temp;
  file->target = target;
  file->temp_slot = slot;
  file->temp_lock = lock;
  return file;
}

// The descriptor that a name of an open stream stands for (/dev/stdin,
// /dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N); -1 for any other
// name.
int descriptor_named(std::string_view path) {
  if (path == "/dev/stdin") return 0;
  if (path == "/dev/stdout") return 1;
  if (path == "/dev/stderr") return 2;
  for (std::string_view dir : {std::string_view("/dev/fd/"), std::string_view("/proc/self/fd/")}) {
    if (!path.starts_with(dir)) continue;
    const std::string_view digits = path.substr(dir.size());
    if (digits.empty() || digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != std::string_view::npos)
      return -1;
    int fd = 0;
    for (char c : digits) fd = fd * 10 + (c - '0');
    return fd;
  }
  return -1;
}

// The access flags of descriptor fd (O_RDONLY, O_WRONLY or O_RDWR); -1
// when it is not open.
int descriptor_access(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags < 0 ? -1 : flags & O_ACCMODE;
}

// A stream the run was given (the log, standard error, a descriptor the
// shell opened) is written through the descriptor it is open on, at the
// stream's end: a file under its name would be another open of the same
// file, which would cut or replace what the stream holds. A command that
// writes (writing) uses the program's own standard output and standard
// error, so the text lands between the lines written there; the script's
// OPEN, which also reads, a copy of the descriptor. The log's buffered lines
// go out first. Null when fd is not open.
std::unique_ptr<UnitFile> open_descriptor(const std::string& path, int fd, bool writing) {
  const int access = descriptor_access(fd);
  if (access < 0) return nullptr;
  std::fflush(stdout);
  std::FILE* f = !writing ? nullptr : fd == 1 ? stdout : fd == 2 ? stderr : nullptr;
  if (!f) {
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (copy < 0) return nullptr;
    f = fdopen(copy, access == O_RDWR ? "r+" : "w");
    if (!f) {
      ::close(copy);
      return nullptr;
    }
  }
  return std::make_unique<UnitFile>(f, path, true);
}

// Opens the probed path on a unit the way the words ask; decoded, when
// given, is the open decoded copy of a ".Z" file. Returns the open file or
// null.
std::unique_ptr<UnitFile> open_path(const Probe& probed, std::string_view status,
                                    std::string_view access, std::string_view form,
                                    std::FILE* decoded, bool writing) {
  const std::string& path = probed.path;
  const std::string st = upper_word(status), ac = upper_word(access), fo = upper_word(form);
  const bool words_ok = (st == "OLD" || st == "NEW" || st == "UNKNOWN" || st == "REPLACE") &&
                        (ac == "SEQUENTIAL" || ac == "APPEND") &&
                        (fo == "FORMATTED" || fo == "UNFORMATTED");
  const bool append = ac == "APPEND";
  if (decoded) {
    if (!words_ok) {
      std::fclose(decoded);
      return nullptr;
    }
    auto file = std::make_unique<UnitFile>(decoded, path, append);
    file->read_only = true;  // writing into the copy would reach no file
    return file;
  }
  if (!words_ok) return nullptr;

  const bool exists = probed.exists;
  const struct stat& sb = probed.sb;
  if (exists && S_ISDIR(sb.st_mode)) return nullptr;
  if (writing) {
    if (const int fd = descriptor_named(path); fd >= 0) return open_descriptor(path, fd, true);
    if (!append && (!exists || S_ISREG(sb.st_mode))) {
      if (auto file = open_rewrite(path, exists)) return file;
      if (exists && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return nullptr;
    }
    // Appended to, a device, or a directory where no temporary can be made:
    // written in place.
    std::FILE* f = std::fopen(path.c_str(), append ? "a" : "w");
    return f ? std::make_unique<UnitFile>(f, path, append) : nullptr;
  }
  // A file that a stream of the run writes (the log in a file) is opened
  // through the stream; one only read from is opened anew.
  if (const int fd = descriptor_named(path); fd >= 0 && exists && S_ISREG(sb.st_mode)) {
    const int access = descriptor_access(fd);
    if (access == O_WRONLY || access == O_RDWR) return open_descriptor(path, fd, false);
  }
  std::FILE* f = nullptr;
  bool read_only = false;
  if (exists && st != "REPLACE") {
    // A file that cannot be opened for writing as well (no permission, a
    // read-only file system, an immutable or append-only file) is still read.
    f = std::fopen(path.c_str(), append ? "a+" : "r+");
    if (!f) {
      f = std::fopen(path.c_str(), "r");
      read_only = true;
    }
  } else {
    f = std::fopen(path.c_str(), append ? "a+" : "w+");
  }
  if (!f) return nullptr;
  auto file = std::make_unique<UnitFile>(f, path, append);
  file->read_only = read_only;
  return file;
}

// Files that may be opened: regular files, and for writing also character
// devices (/dev/null). Pipes block, and devices such as /dev/zero never end.
bool openable_kind(const struct stat& sb, bool writing) {
  if (S_ISREG(sb.st_mode) || S_ISDIR(sb.st_mode)) return true;  // directories fail later, 228
  return writing && S_ISCHR(sb.st_mode);
}

int open_unit(Units& units, int unit, std::string_view name, std::string_view status,
              std::string_view access, std::string_view form, int report, int err,
              std::FILE* decoded, bool writing, const Probe* known = nullptr) {
  const std::string nm(trim(without_leading_blanks(name)));
  const bool reports = report >= 1 && report <= 3;
  auto give_up = [&](int code) {
    if (decoded) std::fclose(decoded);
    return code;
  };
  if (nm.empty()) {
    // A blank name names no file: nothing is opened (it would write fort.N).
    if (reports) wrtmsg(841, "openf5", {.err = err, .I = {unit}});
    return give_up(kOpenFailed);
  }
  if (report >= 3) wrtmsg(224, "openf5", {.I = {unit}, .S = {status, access, nm}});
  if (nm.size() > kMaxFileName) {
    // Cut, the name would open another file.
    if (reports)
      wrtmsg(223, "openf5",
             {.err = err, .I = {static_cast<int>(nm.size()), static_cast<int>(kMaxFileName)},
              .S = {"LEN(FNAME)"}});
    return give_up(kOpenFailed);
  }

  Probe probed;
  probed.path = trim(expand(nm));
  if (known && known->path == probed.path)
    probed = *known;
  else
    probed.exists = ::stat(probed.path.c_str(), &probed.sb) == 0;
  const std::string& path = probed.path;
  const struct stat& sb = probed.sb;
  const bool on_disk = probed.exists;
  const bool exists = decoded != nullptr || on_disk;
  auto fail = [&](int msg, int code) {
    if (reports) wrtmsg(msg, "openf5", {.err = err, .S = {path}});
    return give_up(code);
  };
  if (!exists && strgin(status, "OLD")) return fail(225, kMissing);
  if (exists && strgin(status, "NEW")) return fail(226, kExists);
  if (!strgin(form, "FORMATTED") && strgin(access, "APPEND")) return fail(227, kAppendForm);
  if (!decoded && on_disk && !openable_kind(sb, writing) && !(writing && descriptor_named(path) >= 0))
    return fail(842, kOpenFailed);

  // Units 5 and 6 are standard input and the log; a unit that holds another
  // file is busy.
  if (unit < 1 || unit > Units::MAXUNIT || unit == 5 || unit == 6) return fail(228, kOpenFailed);
  UnitFile* open = units.get(unit);
  if (open && open->name != path) return fail(228, kOpenFailed);
  // Closing the unit's own file may write it in its place: then it is looked
  // at again.
  if (open) {
    units.close(unit);
    probed = probe(path);
  }
  std::unique_ptr<UnitFile> file = open_path(probed, status, access, form, decoded, writing);
  decoded = nullptr;  // open_path took it
  if (!file) return fail(228, kOpenFailed);
  units.attach(unit, std::move(file));
  return kOpened;
}

enum class Found { Plain, CompressedOnly, Neither };

Found find_forms(std::string_view name, std::string& plain, std::string& zname, Probe* plain_probe = nullptr) {
  zname = zfnam(name);
  plain = nozfnam(name);
  Probe p = probe(plain);
  const bool plain_exists = p.exists;
  if (plain_probe) *plain_probe = std::move(p);
  if (plain_exists) return Found::Plain;
  if (filexs(zname)) return Found::CompressedOnly;
  return Found::Neither;
}

}  // namespace

std::uint64_t max_uncompressed_bytes = std::uint64_t{1} << 30;

int openf5(Units& units, int unit, std::string_view name, std::string_view status,
           std::string_view access, std::string_view form, int report, int err, bool writing) {
  return open_unit(units, unit, name, status, access, form, report, err, nullptr, writing);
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

std::FILE* reopen_for_reading(const std::string& path) {
  if (std::FILE* f = std::fopen(path.c_str(), "r")) return f;
  LzwStatus decoding = LzwStatus::Ok;
  return decoded_copy(zfnam(path), decoding);
}

int openf4(Units& units, int unit, std::string_view name, std::string_view status,
           std::string_view access, std::string_view form, int report, int err,
           int& compressed, bool writing) {
  std::string plain, zname;
  Probe plain_probe;
  const Found found = find_forms(without_leading_blanks(name), plain, zname, &plain_probe);
  if (found == Found::Plain) compressed = 0;
  if (found != Found::CompressedOnly || writing)
    return open_unit(units, unit, plain, status, access, form, report, err, nullptr, writing, &plain_probe);

  // Only the ".Z" form exists: decode it in the program into a private copy;
  // the user's file stays as it is.
  compressed = 1;
  std::string zpath(trim(expand(zname)));
  LzwStatus decoding = LzwStatus::Ok;
  std::FILE* copy = decoded_copy(zpath, decoding);
  if (!copy) {
    if (report >= 3) wrtmsg(224, "openf5", {.I = {unit}, .S = {status, access, plain}});
    if (report >= 1 && report <= 3) {
      if (decoding == LzwStatus::TooLarge)
        wrtmsg(843, "openf5",
               {.err = err, .I = {static_cast<int>(max_uncompressed_bytes >> 20)}, .S = {zpath}});
      else
        wrtmsg(228, "openf5", {.err = err, .S = {zpath}});
    }
    return kOpenFailed;
  }
  return open_unit(units, unit, plain, status, access, form, report, err, copy, false);
}

bool close_written(Units& units, int unit, std::string_view routine, int err) {
  const UnitFile* f = units.get(unit);
  const std::string name = f ? f->name : std::string();
  const int message = write_failed_message(f);
  if (units.close(unit)) return true;
  wrtmsg(message, routine, {.err = err, .S = {name}});
  return false;
}

void openf(Units& units, int unit, std::string_view name, std::string_view status) {
  openf5(units, unit, name, status, "SEQUENTIAL", "FORMATTED", 3, 1);
}

void unprepfil(std::string_view name, int compressed) {
  (void)name;
  (void)compressed;
}
