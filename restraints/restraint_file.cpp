#include "restraints/restraint_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "foundation/convert.h"
#include "foundation/format.h"
#include "foundation/messages.h"
#include "foundation/text.h"
#include "foundation/words.h"
#include "residues/atom_specs.h"
#include "residues/model_files.h"
#include "restraints/restraint_set.h"
#include "restraints/rsr_checks.h"
#include "restraints/splines.h"
#include "state/model_common.h"
#include "state/pseudo_common.h"
#include "state/restr_common.h"

namespace {

constexpr std::string_view kUserVersion = "TESSARIN5 VERSION: USER FORMAT";
constexpr std::string_view kNativeVersion = "TESSARIN5 VERSION: TESSARIN FORMAT";

// --- Writing --------------------------------------------------------------

// An integer in an iW field that touches the field before it: a value that
// would fill the field, and so run into its neighbour, is written wider
// after a blank.
void put_adjacent_int(std::string& out, long long v, int w) {
  const std::string s = fmt_i(v, w - 1);
  if (s.find('*') == std::string::npos) {
    out += ' ';
    out += s;
  } else {
    out += ' ';
    out += fmt_i(v, 0);
  }
}

// An integer in an iW field that a blank precedes: too wide, it is written
// at its own width.
void put_separated_int(std::string& out, long long v, int w) {
  const std::string s = fmt_i(v, w);
  out += s.find('*') == std::string::npos ? s : fmt_i(v, 0);
}

// The parameters, each with its blank: f9.4, or g14.4 for big numbers; a
// value too wide for f9.4 (10000 to 100000) is written at its own width.
void put_params(std::string& out, std::span<const float> p) {
  const bool wide = bignumb(p);
  for (float v : p) {
    if (wide) {
      out += fmt_g(v, 14, 4);
    } else {
      const std::size_t at = out.size();
      put_f(out, v, 9, 4);
      if (out.find('*', at) != std::string::npos) {
        out.resize(at);
        out += fmt_f(v, 0, 4);
      }
    }
    out += ' ';
  }
}

// The identifier of atom name `name` in residue `res`, padded to 12 characters
// ("CA:12:A"); "?:?" for a residue outside the model.
std::string identifier_in(const model_common& m, std::string_view name, int res) {
  // The identifier is one word: the name and residue number lose their blanks.
  std::string id(trim_both(name));
  id += ':';
  if (res < 1 || res > m.nres || res > m.resnum.extent(1)) {
    id += "?:?";
  } else {
    id += trim_both(m.resnum(res).view());
    id += ':';
    id += m.chain(res);
  }
  return padded(id, 12);
}

// The name pattern ("#" for the digits in which the names differ) of the
// atoms of a centre pseudo atom, when all lie in residue `res` and that
// pattern finds exactly them there, in order, as a USER identifier (the
// reader then makes the same pseudo atom again); "" otherwise.
std::string pseudo_pattern(const model_common& m, std::span<const int> atoms, int res) {
  if (atoms.size() < 2) return {};
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  std::string pattern;
  for (int a : atoms) {
    if (a < 1 || a > m.natm || a > m.iresatm.extent(1) || m.iresatm(a) != res) return {};
    const std::string_view name = trim_both(m.atmnam(a).view());
    if (pattern.empty()) pattern = name;
    if (name.size() != pattern.size()) return {};
    for (std::size_t k = 0; k < name.size(); ++k) {
      if (pattern[k] == name[k]) continue;
      if (!is_digit(name[k]) || !(pattern[k] == '#' || is_digit(pattern[k]))) return {};
      pattern[k] = '#';
    }
  }
  std::vector<int> found;
  indxatm3(identifier_in(m, pattern, res), model_view(m), found);
  return std::equal(found.begin(), found.end(), atoms.begin(), atoms.end()) ? pattern : "";
}

// The 12-character identifier of atom a ("CA:12:A" padded). A pseudo atom
// is named in the residue of its first defining atom: by the pattern of its
// atoms when it is a centre that the reader can make again from it, else
// "PSD", which the reader does not find (message 306).
std::string identifier(const model_common& m, const pseudo_common& psd, int a) {
  const int natm = m.natm;
  if (a >= 1 && a <= natm && a <= m.iresatm.extent(1))
    return identifier_in(m, m.atmnam(a).view(), m.iresatm(a));
  if (a <= natm || a - natm > std::min(psd.npsd, pseudo_common::MAXPSD))
    return identifier_in(m, "????", 0);
  const int k = a - natm - 1;
  const int slot = psd.ipsd[k];
  const int first = slot >= 1 && slot <= pseudo_common::MAXPSDATM ? psd.indpsd[slot - 1] : 0;
  const int res = first >= 1 && first <= natm && first <= m.iresatm.extent(1) ? m.iresatm(first) : 0;
  std::string name;
  if (psd.itpsd[k] == 1 && res > 0 && slot + psd.nindpsd[k] - 1 <= pseudo_common::MAXPSDATM)
    name = pseudo_pattern(m, {psd.indpsd.data() + (slot - 1), static_cast<std::size_t>(psd.nindpsd[k])},
                          res);
  return identifier_in(m, name.empty() ? "PSD" : name, res);
}

void write_lines(TextChunks& out, bool user, const RsrFileRecords& rec) {
  const restr_common& r = rec.restr;
  const pseudo_common& psd = rec.pseudo;
  // Restraints and excluded pairs on atoms the model does not have (left
  // from a model read before) are written as they are, and counted.
  const int natmps = rec.model.natm + std::clamp(psd.npsd, 0, pseudo_common::MAXPSD);
  auto lacks = [](std::span<const int> atoms, int last) {
    return std::any_of(atoms.begin(), atoms.end(), [&](int a) { return a < 1 || a > last; });
  };
  int bad_restraints = 0, bad_pairs = 0;
  out.text += user ? kUserVersion : kNativeVersion;
  out.text += '\n';
  std::string line;
  for (int n = 1; n <= std::min(r.nindcsr, r.indcsr.extent(1)); ++n) {
    const int i = r.indcsr(n);
    if (i < 1 || i > r.ncsr) continue;
    std::span<const int> atoms = rsr_atoms(r, i);
    std::span<const float> params = rsr_params(r, i);
    if (lacks(atoms, natmps)) ++bad_restraints;
    line.assign("R ");
    // Spline restraints are written with all their parameters, second
    // derivatives included, so that the file holds what memory holds.
    for (int k = 1; k <= 7; ++k) put_adjacent_int(line, r.itcsr(k, i), 4);
    if (user) {
      line += "    ";
      put_params(line, params);
      for (int a : atoms) {
        line += identifier(rec.model, psd, a);
        line += ' ';
      }
    } else {
      line += ' ';
      for (int a : atoms) {
        put_separated_int(line, a, 5);
        line += ' ';
      }
      line += "   ";
      put_params(line, params);
    }
    line.pop_back();  // the blank after the last field is not written
    out.text += line;
    out.text += '\n';
    out.spill();
  }
  for (int k = 0; k < std::min(r.nexcl, restr_common::MAXEXCL); ++k) {
    if (lacks(r.iexcl[k], natmps)) ++bad_pairs;
    line.assign("E ");
    put_adjacent_int(line, r.iexcl[k][0], 6);
    put_adjacent_int(line, r.iexcl[k][1], 6);
    out.text += line;
    out.text += '\n';
  }
  for (int k = 0; k < std::min(psd.npsd, pseudo_common::MAXPSD); ++k) {
    line.assign("P ");
    put_adjacent_int(line, psd.iapsd[k], 6);
    put_adjacent_int(line, psd.itpsd[k], 6);
    const int m = psd.nindpsd[k], start = psd.ipsd[k];
    put_adjacent_int(line, m, 6);
    for (int j = 0; j < m; ++j) {
      const int slot = start + j;
      put_adjacent_int(line, slot >= 1 && slot <= pseudo_common::MAXPSDATM ? psd.indpsd[slot - 1] : 0,
                       6);
    }
    out.text += line;
    out.text += '\n';
  }
  if (bad_restraints + bad_pairs > 0) wrtmsg(744, "write_restraints", {.I = {bad_restraints, bad_pairs, natmps}});
}

// --- Reading ------------------------------------------------------------

// The words of a line from column 2 on, separated by blanks, tabs or commas.
void split(std::string_view line, std::vector<std::string_view>& words) {
  words.clear();
  std::size_t k = 1;
  while (k < line.size()) {
    while (k < line.size() && (line[k] == ' ' || line[k] == '\t' || line[k] == ',' ||
                               line[k] == '\r'))
      ++k;
    const std::size_t start = k;
    while (k < line.size() && line[k] != ' ' && line[k] != '\t' && line[k] != ',' &&
           line[k] != '\r')
      ++k;
    if (k > start) words.push_back(line.substr(start, k - start));
  }
}

bool read_int(std::string_view w, int& v) {
  const char* first = w.data();
  if (!w.empty() && w[0] == '+') ++first;
  auto [end, ec] = std::from_chars(first, w.data() + w.size(), v);
  if (ec == std::errc() && end == w.data() + w.size()) return true;
  int ierr = 0;
  str_i(w, v, ierr);  // a whole number written as a real
  return ierr == 0;
}

bool read_real(std::string_view w, float& v) {
  int ierr = 0;
  str_r(w, v, ierr);
  return ierr == 0;
}

// The state of one file being read.
struct Reader {
  explicit Reader(const RsrFileRecords& records) : rec(records) {}
  const RsrFileRecords& rec;
  bool user = false;
  bool append = false;
  bool count_only = false;
  std::vector<std::string_view> words;
  std::vector<int> atoms;
  std::vector<float> params;
  std::vector<int> found;

  restr_common& r() { return rec.restr; }
  pseudo_common& psd() { return rec.pseudo; }
  std::string_view routine() const { return user ? "rdcsr1" : "rdcsr2"; }
};

// A cubic spline of n points holds its six leading parameters, the n values
// and their n second derivatives: a file gives all 2n + 6, or the first
// n + 6, which reading completes.
bool spline_count_ok(int modality, int nparams) {
  return modality >= 1 && (static_cast<long long>(nparams) == 2LL * modality + 6 ||
                           static_cast<long long>(nparams) == modality + 6LL);
}

}  // namespace

void tospl(std::vector<float>& params, int form, int modality, int& nparams) {
  const int n = modality;
  if (form != FORM_CUBIC_SPLINE || n < 1 || nparams != n + 6 ||
      static_cast<int>(params.size()) < n + 6)
    return;
  params.resize(static_cast<std::size_t>(2 * n + 6));
  std::span<const float> values(params.data() + 6, static_cast<std::size_t>(n));
  std::span<float> second(params.data() + 6 + n, static_cast<std::size_t>(n));
  mkspline(params[3], values, n, second);
  const float* v = params.data() + 6;
  const float* v2 = params.data() + 6 + n;
  params[4] = dsplint(v, v2, n, params[1], params[1], params[2], params[3], 0.0f, 0.0f);
  params[5] = dsplint(v, v2, n, params[2], params[1], params[2], params[3], 0.0f, 0.0f);
  nparams = 2 * n + 6;
}

namespace {

// Stores the restraint of the header, atoms and parameters read, when the
// arrays have room for it; false when they have not (message 223).
bool store(Reader& rd, const int header[7]) {
  restr_common& r = rd.r();
  const int na = static_cast<int>(rd.atoms.size());
  const int np = static_cast<int>(rd.params.size());
  if (!chk_rsr_space(r, 1, np, na, rd.routine())) return false;
  const int m = ++r.ncsr;
  for (int k = 0; k < 7; ++k) r.itcsr(k + 1, m) = header[k];
  r.iatm(m) = r.natcsr + 1;
  for (int k = 0; k < na; ++k) r.indatm(r.natcsr + 1 + k) = rd.atoms[k];
  r.natcsr += na;
  r.ipcsr(m) = r.nprmcns + 1;
  for (int k = 0; k < np; ++k) r.pcsr(r.nprmcns + 1 + k) = rd.params[k];
  r.nprmcns += np;
  chk_rsr_type(header[0], header[2], header[3], r.nmthcns, r.nfeat, r.nphycns, m, rd.routine());
  return true;
}

// The atom of a USER identifier: one model atom, or the pseudo atom of type 1
// standing for several; 0 when the model has none (message 306).
int user_atom(Reader& rd, std::string_view ident) {
  const model_common& m = rd.rec.model;
  indxatm3(ident, model_view(m), rd.found);
  if (rd.found.size() > 10) rd.found.resize(10);
  if (rd.found.empty()) {
    wrtmsg(306, "rdcsr1", {.S = {ident}});
    return 0;
  }
  if (rd.found.size() == 1) return rd.found[0];
  pseudo_common& psd = rd.psd();
  if (const int k = ifndpsd(psd, rd.found); k > 0) return m.natm + k;
  const int n = static_cast<int>(rd.found.size());
  if (psd.npsd + 1 > pseudo_common::MAXPSD) {
    wrtmsg(223, "rdcsr1", {.I = {psd.npsd + 1, pseudo_common::MAXPSD}, .S = {"MAXPSD"}});
    return 0;
  }
  if (psd.natpsd + n > pseudo_common::MAXPSDATM) {
    wrtmsg(223, "rdcsr1", {.I = {psd.natpsd + n, pseudo_common::MAXPSDATM}, .S = {"MAXPSDATM"}});
    return 0;
  }
  const int k = ++psd.npsd;
  psd.itpsd[k - 1] = 1;
  psd.nindpsd[k - 1] = n;
  psd.ipsd[k - 1] = psd.natpsd + 1;
  for (int j = 0; j < n; ++j) psd.indpsd[psd.natpsd + j] = rd.found[j];
  psd.natpsd += n;
  psd.iapsd[k - 1] = m.natm + k;
  return m.natm + k;
}

// One "R" line; false when reading must stop.
bool read_restraint(Reader& rd, std::string_view line) {
  split(line, rd.words);
  const int nw = static_cast<int>(rd.words.size());
  int header[7] = {};
  bool ok = nw >= 7;
  for (int k = 0; k < 7 && ok; ++k) ok = read_int(rd.words[k], header[k]);
  const int na = ok ? header[4] : 0, np = ok ? header[5] : 0;
  ok = ok && na >= 0 && np >= 0 && static_cast<long long>(nw) >= 7LL + na + np;
  if (ok && header[0] == FORM_CUBIC_SPLINE) ok = spline_count_ok(header[1], np);
  rd.atoms.clear();
  rd.params.clear();
  // Native: header, atoms, parameters. USER: header, parameters, atoms.
  const int first_param = rd.user ? 7 : 7 + na;
  for (int k = 0; k < np && ok; ++k) {
    float v = 0.0f;
    ok = read_real(rd.words[first_param + k], v);
    rd.params.push_back(v);
  }
  if (ok && !rd.user) {
    for (int k = 0; k < na && ok; ++k) {
      int a = 0;
      ok = read_int(rd.words[7 + k], a);
      rd.atoms.push_back(a);
    }
  }
  if (!ok) {
    wrtmsg(308, rd.routine(), {.S = {line}});
    return false;
  }
  if (restraint_params_needed(header[0], header[1]) > np) {
    // Its form would read beyond its parameters: left out, and the rest of
    // the file is read.
    wrtmsg(870, rd.routine(), {.I = {header[0], header[1], np}, .S = {line}});
    return true;
  }
  if (const int bad = bad_restraint_parameter(header[0], header[1], rd.params); bad > 0) {
    // This restraint is left out; the rest of the file is read.
    wrtmsg(858, rd.routine(), {.I = {bad}, .S = {line}});
    return true;
  }
  // A spline given without its second derivatives gets them (and its end
  // slopes) computed, whatever the version line says: memory always holds
  // all 2n + 6 parameters of a spline.
  tospl(rd.params, header[0], header[1], header[5]);
  if (rd.user) {
    // The na words after the parameters are the atom identifiers (words
    // after them are not read); an atom that cannot be found leaves the
    // restraint out (it would name no atom).
    bool complete = true;
    for (int k = 7 + np; k < 7 + np + na; ++k) {
      const int a = user_atom(rd, rd.words[k]);
      complete = complete && a > 0;
      rd.atoms.push_back(a);
    }
    if (!complete) return true;
  }
  return store(rd, header);
}

// One "E" line.
bool read_excluded(Reader& rd, std::string_view line) {
  restr_common& r = rd.r();
  split(line, rd.words);
  int a = 0, b = 0;
  if (rd.words.size() < 2 || !read_int(rd.words[0], a) || !read_int(rd.words[1], b)) {
    wrtmsg(308, rd.routine(), {.S = {line}});
    return false;
  }
  if (r.nexcl + 1 > restr_common::MAXEXCL) {
    wrtmsg(223, rd.routine(), {.I = {r.nexcl + 1, restr_common::MAXEXCL}, .S = {"MAXEXCL"}});
    return true;
  }
  r.iexcl[r.nexcl++] = {std::min(a, b), std::max(a, b)};
  return true;
}

// One "P" line.
bool read_pseudo(Reader& rd, std::string_view line) {
  pseudo_common& psd = rd.psd();
  split(line, rd.words);
  int index = 0, type = 0, m = 0;
  bool ok = rd.words.size() >= 3 && read_int(rd.words[0], index) &&
            read_int(rd.words[1], type) && read_int(rd.words[2], m) && m >= 0 &&
            rd.words.size() >= 3 + static_cast<std::size_t>(m);
  rd.atoms.clear();
  for (int j = 0; j < m && ok; ++j) {
    int a = 0;
    ok = read_int(rd.words[3 + j], a);
    rd.atoms.push_back(a);
  }
  if (!ok) {
    wrtmsg(308, rd.routine(), {.S = {line}});
    return false;
  }
  if (psd.npsd + 1 > pseudo_common::MAXPSD) {
    wrtmsg(223, rd.routine(), {.I = {psd.npsd + 1, pseudo_common::MAXPSD}, .S = {"MAXPSD"}});
    return true;
  }
  if (psd.natpsd + m > pseudo_common::MAXPSDATM) {
    wrtmsg(223, rd.routine(), {.I = {psd.natpsd + m, pseudo_common::MAXPSDATM}, .S = {"MAXPSDATM"}});
    return true;
  }
  const int k = ++psd.npsd;
  psd.iapsd[k - 1] = index;
  psd.itpsd[k - 1] = type;
  psd.nindpsd[k - 1] = m;
  psd.ipsd[k - 1] = psd.natpsd + 1;
  for (int j = 0; j < m; ++j) psd.indpsd[psd.natpsd + j] = rd.atoms[j];
  psd.natpsd += m;
  return true;
}

// Reads one file (rdcsr1 or rdcsr2).
void read_file(Reader& rd, int unit, std::string_view file) {
  restr_common& r = rd.r();
  pseudo_common& psd = rd.psd();
  if (!rd.append) {
    r.ncsr = r.natcsr = r.nprmcns = r.nexcl = 0;
    psd.npsd = psd.natpsd = 0;
  }
  // Taken after the set is emptied, so that message 307 counts what this
  // file brought, with or without append.
  const int ncsr0 = r.ncsr, nexcl0 = r.nexcl, npsd0 = psd.npsd;
  FileText text;
  if (!open_and_read(unit, file, 1, text)) return;
  if (rd.user && rd.rec.model.natm <= 0) wrtmsg(594, "rdcsr1");
  std::string_view rest = text.view();
  int skipped_e = 0, skipped_p = 0;
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;  // blank: skipped
    bool go_on = true;
    switch (line[0]) {
      case 'R':
        if (rd.count_only)
          ++r.ncsr;
        else
          go_on = read_restraint(rd, line);
        break;
      // A USER file names atoms only in its R lines; the atom indices of its
      // E and P lines belong to the model it was written from, so they are
      // counted and reported, not read.
      case 'E':
        if (rd.user)
          ++skipped_e;
        else if (!rd.count_only)
          go_on = read_excluded(rd, line);
        break;
      case 'P':
        if (rd.user)
          ++skipped_p;
        else if (!rd.count_only)
          go_on = read_pseudo(rd, line);
        break;
      case 'T':
        break;  // the version line
      default:
        wrtmsg(305, rd.routine(), {.S = {line}});
        go_on = false;
    }
    if (!go_on) break;
  }
  if (rd.count_only) return;
  if (skipped_e + skipped_p > 0) wrtmsg(312, rd.routine(), {.I = {skipped_e, skipped_p}});
  wrtmsg(307, rd.routine(), {.I = {r.ncsr - ncsr0, r.nexcl - nexcl0, psd.npsd - npsd0}});
}

}  // namespace

bool bignumb(std::span<const float> params) {
  for (float v : params)
    if (!(v < 100000.0f && v > -10000.0f)) return true;
  return false;
}

bool write_restraints(int unit, std::string_view file, std::string_view format_word,
                      const RsrFileRecords& rec) {
  const bool user = strgin(format_word, "USER");
  return write_file_in_chunks(unit, file, [&](TextChunks& out) { write_lines(out, user, rec); });
}

bool rsrtyp(int unit, std::string_view file) {
  FileText text;
  if (!open_and_read(unit, file, 1, text)) return false;
  std::string_view v = text.view();
  std::string_view first = v.substr(0, std::min(v.find('\n'), v.size()));
  return first.substr(0, 80).find("USER") != std::string_view::npos;
}

void read_restraints(int unit, std::string_view file, bool append, bool count_only,
                     const RsrFileRecords& rec) {
  restr_common& r = rec.restr;
  const int ncsr0 = append ? r.ncsr : 0;
  const int nsel0 = append ? r.nindcsr : 0;
  Reader rd(rec);
  rd.user = rsrtyp(unit, file);
  rd.append = append;
  rd.count_only = count_only;
  read_file(rd, unit, file);
  if (count_only) return;
  r.nindcsr = nsel0;
  for (int i = ncsr0 + 1; i <= r.ncsr && r.nindcsr < r.indcsr.extent(1); ++i) r.indcsr(++r.nindcsr) = i;
  wrtmsg(304, "rdcsrs", {.I = {r.ncsr, r.nindcsr, r.nexcl, rec.pseudo.npsd}});
}

int ifndpsd(const pseudo_common& psd, std::span<const int> atoms) {
  const int n = static_cast<int>(atoms.size());
  for (int k = 1; k <= std::min(psd.npsd, pseudo_common::MAXPSD); ++k) {
    if (psd.nindpsd[k - 1] != n) continue;
    const int start = psd.ipsd[k - 1];
    if (start < 1 || start + n - 1 > pseudo_common::MAXPSDATM) continue;
    if (std::equal(atoms.begin(), atoms.end(), psd.indpsd.begin() + (start - 1))) return k;
  }
  return 0;
}
