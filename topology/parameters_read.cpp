#include "topology/parameters_read.h"

#include <algorithm>
#include <array>
#include <span>
#include <limits>
#include <string>
#include <vector>

#include "foundation/cubic_spline.h"
#include "foundation/format.h"
#include "foundation/messages.h"
#include "foundation/text.h"
#include "foundation/words.h"
#include "residues/atom_names.h"
#include "residues/model_files.h"
#include "state/atmcls_common.h"
#include "state/param_common.h"
#include "state/restr_common.h"
#include "state/restraint_codes.h"
#include "topology/library_lines.h"

namespace {

constexpr std::string_view kRoutine = "read_parameters";
constexpr std::size_t kMaxWords = 420;

enum Section { kNone = 0, kBond, kAngl, kDihe, kImpr, kNonb, kMrfp, kMode, kNbfi, kHbon, kEnd };
constexpr std::array<std::string_view, 10> kSectionNames = {"BOND", "ANGL THET", "DIHE PHI",
                                                           "IMPR IMPH", "NBON NONB", "MRFP",
                                                           "MODE", "NBFI", "HBON", "END"};
// Made when a parameter file is first read.
const KeywordTable& sections() {
  static const KeywordTable table(kSectionNames);
  return table;
}

// Message 223 for a limit; false when the count passes it.
bool fits(int count, int limit, std::string_view name) {
  if (count <= limit) return true;
  wrtmsg(223, kRoutine, {.I = {count, limit}, .S = {name}});
  return false;
}

// The last index of dimension d of an array (0 without storage).
template <class A>
int top(const A& a, int d) {
  return a.allocated() ? a.upper(d) : 0;
}

// The number of type words, classes or parameters a row header gives, as
// far as a line can hold them: a header may claim more words than any line
// has, and the class-restraint arrays are sized by these numbers.
int row_words(int claimed) { return std::clamp(claimed, 0, static_cast<int>(kMaxWords)); }

// A counter of the counting pass, which never passes the integer range.
void add_capped(int& counter, int n) {
  counter = static_cast<int>(std::min<long long>(static_cast<long long>(counter) + n,
                                                 std::numeric_limits<int>::max() / 2));
}

// Completes a cubic-spline row (form 10, modality n) read after a TES5 line:
// its first 6 + n parameters are the first value, the minimum, the maximum,
// the spacing, two slopes and the n values; the n second derivatives of the
// natural spline through the values go after them, and parameters 5 and 6
// become the spline's slopes at the minimum and the maximum. The header's
// parameter count and the parameter counter grow by n. `params` has room for
// the 6 + 2n parameters; a row with fewer values is left as read.
void complete_spline_row(std::span<float> params, std::array<int, param_common::NHEADER>& header,
                         int& counter) {
  const int n = header[1];
  if (header[0] != FORM_CUBIC_SPLINE || n < 1 ||
      static_cast<long long>(params.size()) < 6 + 2LL * n)
    return;
  const float* values = params.data() + 6;
  float* second = params.data() + 6 + n;
  mkspline(params[3], std::span<const float>(values, n), n, std::span<float>(second, n));
  const float lo = params[1], hi = params[2], dx = params[3];
  params[4] = dsplint(values, second, n, lo, lo, hi, dx, 0.0f, 0.0f);
  params[5] = dsplint(values, second, n, hi, lo, hi, dx, 0.0f, 0.0f);
  header[5] = static_cast<int>(std::min<long long>(1LL * header[5] + n, std::numeric_limits<int>::max()));
  counter += n;
}

// Type word k (0-based) of a row: its first four characters.
Chars<4> type_word(const LineWords& words, std::size_t k) {
  return Chars<4>(word_at(words, k).substr(0, 4));
}

// The words an MRFP or MODE row needs: its label, the seven header words,
// na type words or classes and np parameters; at least ten.
std::size_t row_length(int na, int np) {
  return static_cast<std::size_t>(std::max(10, 8 + na + np));
}

// The next row of a kind: its index (0-based) after message 223 is checked;
// -1 when the table is full (the row is not stored).
int next_row(int& count, int limit, std::string_view name) {
  if (!fits(count + 1, limit, name)) return -1;
  return count++;
}

struct Reader {
  param_common& p;
  restr_common& r;
  const atmcls_common& classes;
  const radii_common& radii;
  bool counting;
  int section = kNone;
  bool splines = false;  // a TES5 line was met: MODE rows of splines are completed
  std::vector<int> row_classes{};  // the classes of the MODE row being stored
  KeywordTable class_names{};      // the class names, made when first needed
  TypeIndex type_index{radii};
  LinePlace at{};                  // the current line
  int rows = 0;                    // data rows met

  // True when the row's words first..last are finite numbers (message 920
  // otherwise: the row is left out).
  bool numbers(const LineWords& w, std::size_t first, std::size_t last) {
    return finite_words(w, first, last, kRoutine, at);
  }

  // True when the row has the words its kind needs; otherwise message 234
  // names the line, and the row is left out: a missing value would be 0.0.
  bool enough_words(const LineWords& w, std::size_t needed, std::string_view kind) {
    if (w.size() >= needed) return true;
    wrtmsg(234, kRoutine, {.I = {at.lineno}, .S = {kind, at.path, trim_both(at.text)}});
    return false;
  }

  void bond(const LineWords& w) {
    if (!enough_words(w, 4, "BOND") || !numbers(w, 2, 3)) return;
    const int k = next_row(p.nbndpf, param_common::MBNDPF, "MBNDPF");
    if (k < 0) return;
    p.bndtyp[k] = {type_word(w, 0), type_word(w, 1)};
    p.bndkb[k] = word_real(w, 2);
    p.bndb0[k] = word_real(w, 3);
  }

  void angle(const LineWords& w) {
    if (!enough_words(w, 5, "ANGLE") || !numbers(w, 3, 4)) return;
    const int k = next_row(p.nangpf, param_common::MANGPF, "MANGPF");
    if (k < 0) return;
    p.angtyp[k] = {type_word(w, 0), type_word(w, 1), type_word(w, 2)};
    p.angkt[k] = word_real(w, 3);
    p.angt0[k] = word_real(w, 4);
  }

  void dihedral(const LineWords& w) {
    if (!enough_words(w, 7, "DIHEDRAL") || !numbers(w, 4, 6)) return;
    const int k = next_row(p.ndihpf, param_common::MDIHPF, "MDIHPF");
    if (k < 0) return;
    p.dihtyp[k] = {type_word(w, 0), type_word(w, 1), type_word(w, 2), type_word(w, 3)};
    p.dihkc[k] = word_real(w, 4);
    p.dihmul[k] = word_int(w, 5);
    p.dihdel[k] = word_real(w, 6);
  }

  // The improper limit is reported under its own name.
  void improper(const LineWords& w) {
    if (!enough_words(w, 7, "IMPROPER") || !numbers(w, 4, 6)) return;
    const int k = next_row(p.nimppf, param_common::MIMPPF, "MIMPPF");
    if (k < 0) return;
    p.imptyp[k] = {type_word(w, 0), type_word(w, 1), type_word(w, 2), type_word(w, 3)};
    p.impkp[k] = word_real(w, 4);
    p.impmul[k] = word_int(w, 5);
    p.impp0[k] = word_real(w, 6);
  }

  void nonbonded(const LineWords& w) {
    if (!enough_words(w, 4, "NONBOND") || !numbers(w, 1, 6)) return;
    const int t = type_index(word_at(w, 0));
    if (t < 1 || t > param_common::MATTYP) {
      wrtmsg(231, kRoutine, {.I = {at.lineno}, .S = {word_at(w, 0), at.path, trim_both(at.text)}});
      return;
    }
    p.nbeps[t - 1] = word_real(w, 2);
    p.nbrmin[t - 1] = word_real(w, 3);
    const bool own14 = w.size() == 7;
    p.nbeps14[t - 1] = own14 ? word_real(w, 5) : p.nbeps[t - 1];
    p.nbrmin14[t - 1] = own14 ? word_real(w, 6) : p.nbrmin[t - 1];
  }

  // Header words 2 to 8 of an MRFP or MODE row. Counting needs only the
  // form, the modality and the numbers of type words and parameters (header
  // values 1, 2, 5 and 6); the others are left 0 then.
  static std::array<int, param_common::NHEADER> header(const LineWords& w,
                                                       bool counting = false) {
    std::array<int, param_common::NHEADER> h{};
    for (std::size_t k = 0; k < h.size(); ++k)
      if (!counting || k == 0 || k == 1 || k == 4 || k == 5) h[k] = word_int(w, k + 1);
    return h;
  }

  // An MRFP row is stored whole or not at all.
  void mrfp(const LineWords& w) {
    const auto h = header(w);
    const int na = row_words(h[4]), np = row_words(h[5]);
    if (!enough_words(w, row_length(na, np), "MRFP") || !numbers(w, 1, 7) ||
        !numbers(w, 8 + na, 7 + na + np))
      return;
    if (!fits(p.nmrfp + 1, param_common::MMODPF, "MMODPF") ||
        !fits(p.nmrfpat + na, param_common::MATMMPF, "MATMMPF") ||
        !fits(p.nmrfppr + np, param_common::MPRMMPF, "MPRMMPF"))
      return;
    const int k = p.nmrfp++;
    p.mrfphd[k] = h;
    p.mrfpa[k] = p.nmrfpat + 1;
    for (int a = 0; a < na; ++a) p.mrfpat[p.nmrfpat++] = type_word(w, 8 + a);
    p.mrfpb[k] = p.nmrfppr + 1;
    for (int q = 0; q < np; ++q) p.mrfpprm[p.nmrfppr++] = word_real(w, 8 + na + q);
  }

  // A class restraint (MODE row); stored whole or not at all.
  void mode(const LineWords& w) {
    auto h = header(w, counting);
    const int na = row_words(h[4]), np = row_words(h[5]);
    const int extra = splines && h[0] == FORM_CUBIC_SPLINE ? row_words(h[1]) : 0;
    if (counting) {
      add_capped(r.nacsr, 1);
      add_capped(r.nattcsr, na);
      add_capped(r.nprmacns, np + extra);
      return;
    }
    if (!enough_words(w, row_length(na, np), "MODE") || !numbers(w, 1, 7) ||
        !numbers(w, 8 + na, 7 + na + np))
      return;
    const int maxacns = std::min({top(r.itacsr, 2), top(r.iatt, 1), top(r.ipacsr, 1)});
    if (!fits(r.nacsr + 1, maxacns, "MAXACNS") ||
        !fits(r.nattcsr + na, top(r.indatt, 1), "MATTACNS") ||
        !fits(r.nprmacns + np + extra, top(r.pacsr, 1), "MPRMACNS"))
      return;
    const int k = ++r.nacsr;
    r.iatt(k) = r.nattcsr + 1;
    std::vector<int>& cls = row_classes;
    cls.clear();
    for (int a = 0; a < na; ++a) {
      const std::string_view word = word_at(w, 8 + a);
      const int c = class_index(word);
      if (c == 0) wrtmsg(236, kRoutine, {.S = {word}});
      r.indatt(++r.nattcsr) = c;
      cls.push_back(c);
    }
    r.ipacsr(k) = r.nprmacns + 1;
    for (int q = 0; q < np; ++q) r.pacsr(++r.nprmacns) = word_real(w, 8 + na + q);
    if (splines) {
      std::span<float> params(&r.pacsr(r.ipacsr(k)), static_cast<std::size_t>(np + extra));
      complete_spline_row(params, h, r.nprmacns);
    }
    for (int c = 0; c < param_common::NHEADER; ++c) r.itacsr(c + 1, k) = h[c];
    index_row(k, cls);
  }

  // The first class whose name list holds the word (a word holds no blanks).
  int class_index(std::string_view word) {
    const std::string_view key = trim_both(word);
    if (key.empty()) return 0;
    if (class_names.empty()) {
      const int n = std::min(classes.ngrpatm, top(classes.grpatm, 1));
      for (int c = 1; c <= n; ++c) class_names.add(classes.grpatm(c).view(), c);
    }
    return class_names.find(key);
  }

  // The class-restraint index tables: a pair row fills both orders of the
  // pair table, any other the one-class table of its last class.
  void index_row(int k, const std::vector<int>& cls) {
    if (cls.size() == 2) {
      const int c1 = cls[0], c2 = cls[1];
      if (c1 >= 1 && c2 >= 1 && r.iarsr2.contains(1, std::max(c1, c2)) &&
          r.iarsr2.contains(2, std::max(c1, c2)))
        r.iarsr2(c1, c2) = r.iarsr2(c2, c1) = k;
    } else if (!cls.empty()) {
      const int c = cls.back();
      if (c >= 1 && r.iarsr.contains(1, c)) r.iarsr(c) = k;
    }
  }

  void reset() {
    p.nbndpf = p.nangpf = p.ndihpf = p.nimppf = 0;
    p.nmrfp = p.nmrfpat = p.nmrfppr = 0;
    r.nacsr = r.nattcsr = r.nprmacns = 0;
    std::fill(r.iarsr.begin(), r.iarsr.end(), 0);
    std::fill(r.iarsr2.begin(), r.iarsr2.end(), 0);
    p.nbeps.fill(0.0f);
    p.nbrmin.fill(0.0f);
    // The 1-4 values go with the others: a type absent from the new file has none.
    p.nbeps14.fill(0.0f);
    p.nbrmin14.fill(0.0f);
  }

  void data(const LineWords& w) {
    ++rows;
    if (counting && section != kMode) return;
    switch (section) {
      case kBond: bond(w); break;
      case kAngl: angle(w); break;
      case kDihe: dihedral(w); break;
      case kImpr: improper(w); break;
      case kNonb: nonbonded(w); break;
      case kMrfp: mrfp(w); break;
      case kMode: mode(w); break;
      default: break;  // NBFI, HBON
    }
  }
};

}  // namespace

void read_parameters(int unit, std::string_view path, bool append, param_common& param,
                     restr_common& restr, const atmcls_common& classes,
                     const radii_common& radii, bool counting) {
  FileText text;
  if (!open_and_read(unit, path, 1, text)) return;
  Reader rd{param, restr, classes, radii, counting};
  rd.at.path = path;
  if (!append) rd.reset();
  int skip = 0;  // option lines still to skip after a section line ending in "-"
  bool stopped = false;
  LineWords words;
  for_each_library_line(text.view(), [&](std::string_view raw) {
    ++rd.at.lineno;
    rd.at.text = raw;
    if (skip > 0) {
      --skip;
      if (skip > 0 && !trim(raw).ends_with('-')) skip = 0;
      return true;
    }
    if (!raw.empty() && raw.front() == '*') return true;
    const std::string_view body = before_comment(raw);
    if (trim(body).empty()) return true;
    // Counting reads the words of MODE rows only; of other lines it needs the
    // first word, unless a line is long enough to hold more words than a
    // list takes (message 223 is written for it in both passes).
    if (counting && rd.section != kMode && body.size() <= 2 * kMaxWords)
      first_library_word(body, words);
    else
      library_words(body, kMaxWords, words);
    if (words.empty()) return true;
    std::string_view key = trim(words[0].substr(0, 4));
    if (key == "TES5") {
      rd.splines = true;
      key = "MODE";
    }
    if (const int s = sections().find(key); s > 0) {
      if (s == kEnd && words[0] == "END") return false;
      rd.section = s;
      // Up to three option lines follow a section line ending in "-".
      if (trim(raw).ends_with('-')) skip = 3;
      return true;
    }
    if (rd.section == kNone) {
      wrtmsg(233, kRoutine);
      wrtmsg(235, kRoutine, {.I = {0}});
      stopped = true;
      return false;
    }
    rd.data(words);
    return true;
  });
  if (counting || stopped) return;
  // A file without a single row (empty, or comments and section lines only)
  // leaves the model without its stereochemistry: no file of a force field.
  if (rd.rows == 0) wrtmsg(922, kRoutine, {.S = {path}});
  std::string counts(10, ' ');
  for (int n : {param.nbndpf, param.nangpf, param.ndihpf, param.nimppf, param.nmrfp, restr.nacsr})
    counts += fmt_i(n, 8);
  wrtmsg(232, kRoutine, {.S = {counts}});
}
