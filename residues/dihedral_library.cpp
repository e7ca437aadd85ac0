/*
 * Fills the 1-based tables of dihlib_common from a library of dihedral angles per residue type, in
 * steps that can run apart. read_dihedral_file loads the text, takes the names and entry count of
 * the head and scans ahead for the largest counts. fill_dihedrals goes back to the first entry and
 * stores atoms, ranges, means, spreads and normalised weights, and report_dihedrals announces the
 * result. The DihedralText passed between them carries the text and the line where the entries
 * begin, so the read must come first. rdrdih runs the three in order.
 */
#include "residues/dihedral_library.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/convert.h"
#include "foundation/angles.h"
#include "foundation/undefined.h"
#include "foundation/messages.h"
#include "foundation/text.h"
#include "residues/library_file.h"
#include "residues/residue_types.h"

namespace {

constexpr float kUndefined = UNDEFINED_R;
constexpr std::string_view kRoutine = "rdrdih";
// One below MDIHOPT, so place MDIHOPT of a stored dihedral never holds a class from the file; the
// padding loop in fill_dihedrals gives it weight 0.
constexpr int kMaxClasses = dihlib_common::MDIHOPT - 1;

float word_value(const std::vector<std::string_view>& words, std::size_t index) {
  float v = 0.0f;
  if (index < words.size()) read_real(words[index], v);
  return v;
}

// The whole number of word `index` (0-based) of a line, 0 when the line has
// no such word; `words` is room for the words.
int word_int(std::string_view line, std::size_t index, std::vector<std::string_view>& words) {
  split_word_views(line, words, true);
  int v = 0;
  if (index < words.size()) read_int(words[index], v);
  return v;
}

}  // namespace

// Sums in double, then divides in place. Weights 0.5, 0.3 and 0.1 sum to 0.9, which is 0.1 off, so
// message 265 is written and they become about 0.556, 0.333 and 0.111. A sum near 0, as from an
// empty span, meets both tests and writes 264 and 265.
void wghnorm(std::span<float> weights, int id1, int id2) {
  double sum = 0.0;
  for (float w : weights) sum += w;
  const float s = static_cast<float>(sum);
  if (std::fabs(s) < 0.01f) wrtmsg(264, "wghnorm", {.I = {id1, id2}, .R = {s}});
  if (std::fabs(s - 1.0f) > 0.01f) {
    // A view, not a copy: the message has to be written before the division below to show the
    // weights as read.
    std::span<const float> as_read(weights.data(), weights.size());
    wrtmsg(265, "wghnorm", {.I = {id1, id2}, .R = {s}, .r = {as_read}});
  }
  // A zero sum leaves the weights as they are rather than dividing by zero.
  if (s != 0.0f)
    for (float& w : weights) w /= s;
}

DihedralText read_dihedral_file(dihlib_common& lib, int unit, std::string_view path) {
  DihedralText d;
  d.text = read_library_file(unit, path);
  LineCursor cur(d.text);
  std::string line;
  std::string last;
  if (!skip_to_start(cur, &last)) {
    wrtmsg(258, kRoutine, {.S = {last}});
    wrtmsg(261, kRoutine, {.S = {d.text.path}});
    return d;
  }

  if (!cur.next(line)) library_input_error(kRoutine, d.text);
  std::vector<std::string> names = split_words(line, true);
  const int w = static_cast<int>(names.size());
  if (w > dihlib_common::MDIHTYP)
    wrtmsg(223, kRoutine, {.I = {w, dihlib_common::MDIHTYP}, .S = {"MDIHTYP"}});
  for (int k = 0; k < std::min(w, dihlib_common::MDIHTYP); ++k) lib.dihnam[k + 1] = padded(names[k], 4);

  std::vector<float> count;
  if (!read_record(cur, 1, count)) library_input_error(kRoutine, d.text);
  const int r = nearest_int(count[0]);
  if (r > dihlib_common::MRESTYP)
    wrtmsg(223, kRoutine, {.I = {r, dihlib_common::MRESTYP}, .S = {"MRESTYP"}});
  // The uncut count of the line is kept, even above MDIHTYP; report_dihedrals cuts it before it
  // indexes dihnam.
  d.names = w;
  d.entries = r;
  d.first_entry = cur.pos;
  d.usable = true;

  // The counts of the entries, taken as fill_dihedrals takes them: the
  // second word of an entry's head, the fifth of each dihedral's line.
  lib.ndihtyp = 0;
  lib.ndihcl = 0;
  std::vector<std::string_view> words;
  for (int entry = 1; entry <= r; ++entry) {
    const auto head = cur.next_view();
    // A file that ends early stays usable but not complete; fill_dihedrals meets the same end and
    // writes message 261.
    if (!head) return d;
    const int n = word_int(*head, 1, words);
    lib.ndihtyp = std::max(lib.ndihtyp, std::min(n, dihlib_common::MDIHTYP));
    for (int k = 1; k <= n; ++k) {
      const auto dihedral = cur.next_view();
      if (!dihedral) return d;
      const int m = word_int(*dihedral, 4, words);
      lib.ndihcl = std::max(lib.ndihcl, std::min(std::max(m, 0), kMaxClasses));
    }
  }
  d.complete = true;
  return d;
}

bool fill_dihedrals(dihlib_common& lib, const residues_common& res, const DihedralText& file, int keep_degrees) {
  constexpr std::string_view routine = kRoutine;
  const LibraryText& text = file.text;
  LineCursor cur(text);
  cur.pos = file.first_entry;
  std::string line;
  const int r = file.entries;

  lib.ndihtyp = 0;
  lib.ndihcl = 0;
  std::vector<std::string_view> head, words;
  for (int entry = 1; entry <= r; ++entry) {
    if (!cur.next(line)) {
      wrtmsg(261, routine, {.S = {text.path}});
      return false;
    }
    split_word_views(line, head, true);
    if (head.size() != 2) wrtmsg(259, routine, {.S = {line}});
    const std::string resnam = padded(head.empty() ? "" : head[0], 4);
    int n = 0;
    if (head.size() > 1) read_int(head[1], n);
    if (n > dihlib_common::MDIHTYP)
      wrtmsg(223, routine, {.I = {n, dihlib_common::MDIHTYP}, .S = {"MDIHTYP"}});
    lib.ndihtyp = std::max(lib.ndihtyp, std::min(n, dihlib_common::MDIHTYP));
    const int t = icrm2int(res, resnam);
    if (t == 0) wrtmsg(260, routine, {.S = {resnam}});
    const bool store_residue = t >= 1 && t <= dihlib_common::MRESTYP;
    if (store_residue) lib.ndihres[t] = std::clamp(n, 0, dihlib_common::MDIHTYP);

    // Runs to the file's own n, not the cut one, so that the lines of surplus dihedrals are
    // consumed and the next head is read from the right line.
    for (int d = 1; d <= n; ++d) {
      if (!cur.next(line)) {
        wrtmsg(261, routine, {.S = {text.path}});
        return false;
      }
      split_word_views(line, words, true);
      int m = 0;
      if (words.size() > 4) read_int(words[4], m);
      if (m > kMaxClasses)
        wrtmsg(223, routine, {.I = {m, dihlib_common::MDIHOPT}, .S = {"MDIHOPT"}});
      m = std::max(m, 0);
      lib.ndihcl = std::max(lib.ndihcl, std::min(m, kMaxClasses));
      // Four atom names, the count m, then m weights, m means, m spreads and m pairs of bounds
      // make 5 * m + 5 words. With m = 3 that is 20: weights at words 5 to 7 (from 0), means at 8
      // to 10, spreads at 11 to 13 and bounds at 14 to 19.
      if (static_cast<int>(words.size()) != 5 * m + 5) wrtmsg(250, routine, {.S = {line}});
      if (!store_residue || d > dihlib_common::MDIHTYP) continue;  // reported above

      // Only the classes that fit are stored, but the offsets below use m, since the file lays out
      // its groups by the full count.
      const int stored = std::min(m, kMaxClasses);
      lib.dihatm[t][d].reserve(5);
      for (int a = 1; a <= 4; ++a)
        lib.dihatm[t][d][a] = padded(a - 1 < static_cast<int>(words.size()) ? words[a - 1] : "", 4);
      lib.ndcls[t][d] = stored;
      std::array<float, dihlib_common::MDIHOPT> weights{};
      for (int c = 1; c <= stored; ++c) {
        const std::size_t base = 5;
        weights[c - 1] = word_value(words, base + c - 1);
        float mean = word_value(words, base + m + c - 1);
        float spread = word_value(words, base + 2 * m + c - 1);
        float lo = word_value(words, base + 3 * m + 2 * (c - 1));
        float hi = word_value(words, base + 3 * m + 2 * (c - 1) + 1);
        if (keep_degrees != 1) {
          mean = radians2(mean);
          spread = radians2(spread);
          lo = radians2(lo);
          hi = radians2(hi);
        }
        lib.dclv1[t][d][c] = mean;
        lib.dclv2[t][d][c] = spread;
        lib.dclrng[t][d][c] = {lo, hi};
        // Tested after the conversion, so the message gives radians unless keep_degrees is 1. The
        // class is stored before the test, whatever its outcome.
        if (hi < mean || mean < lo)
          wrtmsg(223, routine, {.I = {c, d}, .R = {mean, lo, hi}, .S = {resnam}});
      }
      wghnorm(std::span<float>(weights.data(), stored), d, t);
      for (int c = 1; c <= stored; ++c) lib.dclv3[t][d][c] = weights[c - 1];
      // Gives the unused places weight 0 and an undefined mean and spread, so that none of these
      // keeps a value from an earlier fill.
      for (int c = stored + 1; c <= dihlib_common::MDIHOPT; ++c) {
        lib.dclv3[t][d][c] = 0.0f;
        lib.dclv1[t][d][c] = kUndefined;
        lib.dclv2[t][d][c] = kUndefined;
      }
    }
  }
  return true;
}

void report_dihedrals(const dihlib_common& lib, const DihedralText& d) {
  const int w = d.names;
  if (w != lib.ndihtyp) wrtmsg(242, kRoutine, {.I = {w, lib.ndihtyp}});
  std::vector<std::string> shown(lib.dihnam.begin() + 1,
                                 lib.dihnam.begin() + 1 + std::min(w, dihlib_common::MDIHTYP));
  wrtmsg(263, kRoutine, {.I = {lib.ndihtyp, lib.ndihcl}, .s = {std::span<const std::string>(shown)}});
}

void rdrdih(dihlib_common& lib, const residues_common& res, int unit, std::string_view path,
            int keep_degrees) {
  const DihedralText d = read_dihedral_file(lib, unit, path);
  if (d.usable && fill_dihedrals(lib, res, d, keep_degrees)) report_dihedrals(lib, d);
}
