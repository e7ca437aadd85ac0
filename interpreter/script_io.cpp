#include "interpreter/script_io.h"

#include <cctype>
#include <vector>

#include "foundation/files.h"
#include "foundation/messages.h"
#include "foundation/units.h"

UnitFile* open_old(Units& units, int unit, std::string_view path, int report_mode) {
  int compressed = 0;
  if (openf4(units, unit, path, "OLD", "SEQUENTIAL", "FORMATTED", report_mode, 1, compressed) != kOpened)
    return nullptr;
  return units.get(unit);
}

namespace {
bool has_word(std::string_view text, std::string_view word) {
  std::string up;
  for (char c : text) up.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  size_t p = 0;
  while ((p = up.find(word, p)) != std::string::npos) {
    bool left = p == 0 || up[p - 1] == ' ';
    bool right = p + word.size() >= up.size() || up[p + word.size()] == ' ';
    if (left && right) return true;
    ++p;
  }
  return false;
}

std::string strip(std::string_view s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(' ');
  return std::string(s.substr(b, e - b + 1));
}

std::vector<std::string> split_list(std::string_view list) {
  std::vector<std::string> out;
  std::string_view t = list;
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  if (t.empty()) return {""};
  size_t start = 0;
  for (size_t p = 0; p <= t.size(); ++p) {
    if (p == t.size() || t[p] == ':') {
      out.push_back(strip(t.substr(start, p - start)));
      start = p + 1;
    }
  }
  return out;
}

}  // namespace

void gennam2(std::string_view root, std::string_view file_id, std::string_view default_id,
             int id1, int id2, std::string& fname, std::string_view ext) {
  if (!has_word(fname, "DEFAULT")) return;
  std::string id = has_word(file_id, "DEFAULT") ? strip(default_id) : strip(file_id);
  std::string r(root);
  while (!r.empty() && r.back() == ' ') r.pop_back();
  auto four = [](int v) {
    char buf[16];
    int n = std::snprintf(buf, sizeof buf, "%4d", v);
    std::string s = n > 4 ? std::string("****") : std::string(buf);
    for (int k = 0; k < 3; ++k)
      if (s[k] == ' ') s[k] = '0';
    return s;
  };
  fname = r + id + four(id1) + four(id2) + strip(ext);
}

void prefix(std::string_view dir, std::string& fname) {
  std::string d = strip(dir);
  if (d.empty()) return;
  std::string n = strip(fname);
  if (d.back() != '/' && (n.empty() || n[0] != '/')) d += '/';
  fname = d + n;
}

int fullfn(std::string& full, std::string_view dirs, std::string_view name, std::string_view exts,
           bool stop, bool verbose) {
  std::string n = strip(name);
  std::vector<std::string> cands = {n, n + ".Z", "pdb" + n, "pdb" + n + ".Z"};
  std::vector<std::string> dl = (!n.empty() && n[0] == '/') ? std::vector<std::string>{""} : split_list(dirs);
  std::vector<std::string> el = split_list(exts);
  for (std::string d : dl) {
    if (!d.empty() && d.back() != '/') d += '/';
    for (const std::string& e : el) {
      cands.push_back(d + n + e);
      cands.push_back(d + n + e + ".Z");
      cands.push_back(d + "pdb" + n + e);
      cands.push_back(d + "pdb" + n + e + ".Z");
    }
  }
  for (const std::string& c : cands) {
    if (verbose) wrtmsg(229, "fullfn", {.S = {c}});
    if (filexs(c)) {
      full = c;
      return 0;
    }
  }
  if (stop) {
    wrtmsg(230, "fullfn", {.S = {n, strip(dirs), strip(exts)}});
    finish();
  }
  full = cands.back();
  return 1;
}
