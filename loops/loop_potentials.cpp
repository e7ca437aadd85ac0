/*
 * Reads the loop potentials from a keyword text file into flat float tables. Lines splits the text
 * into words, and Parser::run takes one keyword at a time: a _BINS line sizes a table and clears
 * its marks, and the data lines that follow fill it and mark what they filled. The _BINS line must
 * therefore come before its data, while the families may come in any order. A file is accepted
 * only if it reaches END with every mark set; otherwise the caller gets empty tables and a reason.
 */
#include "loops/loop_potentials.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

// The position of a letter is its table index, and the same order numbers the residue types of the
// loop library, so the two must change together.
constexpr std::string_view kTypes = "ACDEFGHIKLMNPQRSTVWY";
// In the order of the LoopAtom enumerators, which index the backbone table.
constexpr std::string_view kAtoms[5] = {"N", "CA", "C", "O", "CB"};

// The words of the text, line by line.
struct Lines {
  std::string_view text;
  std::size_t pos = 0;
  int number = 0;
  // Views into text, replaced by each call of next(); the text must outlive them.
  std::vector<std::string_view> words;

  // The next line that is neither blank nor a comment; false at the end.
  bool next() {
    while (pos < text.size()) {
      // A last line without a newline makes find return npos, which min turns into the end of the
      // text.
      const std::size_t end = std::min(text.find('\n', pos), text.size());
      std::string_view line = text.substr(pos, end - pos);
      pos = end + 1;
      // Blank and comment lines are counted too, so the number in a message is the one an editor
      // shows.
      ++number;
      words.clear();
      std::size_t k = 0;
      while (k < line.size()) {
        while (k < line.size() && (line[k] == ' ' || line[k] == '\t' || line[k] == '\r')) ++k;
        const std::size_t start = k;
        while (k < line.size() && line[k] != ' ' && line[k] != '\t' && line[k] != '\r') ++k;
        if (k > start) words.push_back(line.substr(start, k - start));
      }
      if (!words.empty() && words[0][0] != '#') return true;
    }
    words.clear();
    return false;
  }
};

// The whole word must be used up: "12" is accepted, "12x" is not.
bool to_int(std::string_view w, int& v) {
  const auto r = std::from_chars(w.data(), w.data() + w.size(), v);
  return r.ec == std::errc() && r.ptr == w.data() + w.size();
}

bool to_float(std::string_view w, float& v) {
  // from_chars of floats is locale-free; the values are plain decimals.
  const auto r = std::from_chars(w.data(), w.data() + w.size(), v);
  // from_chars also accepts "inf" and "nan", which would spoil any score summed from the tables,
  // so they are refused here.
  return r.ec == std::errc() && r.ptr == w.data() + w.size() && std::isfinite(v);
}

int type_index(std::string_view w) {
  return w.size() == 1 ? loop_residue_index(w[0]) : -1;
}

int atom_index(std::string_view w) {
  for (int k = 0; k < 5; ++k)
    if (w == kAtoms[k]) return k;
  return -1;
}

// Writes straight into pot_ while it reads, so a failed run leaves it half filled;
// parse_loop_potentials clears it then.
class Parser {
 public:
  Parser(std::string_view text, LoopPotentials& pot, std::string& why) : in_{text, 0, 0, {}}, pot_(pot), why_(why) {}

  // Stops at the first error with why_ set. The seen vectors hold one mark per table or row and
  // stay empty until the matching _BINS line.
  bool run() {
    if (!in_.next() || in_.words.size() != 2 || in_.words[0] != "LOOPSTAT" || in_.words[1] != "1")
      return fail("the first line is not LOOPSTAT 1");
    std::vector<char> tors_seen, bb_seen, cb_seen, hb_seen, pack_seen;
    bool ended = false;
    while (in_.next()) {
      const std::string_view key = in_.words[0];
      const auto& w = in_.words;
      // Whatever follows END is not read.
      if (key == "END") {
        ended = true;
        break;
      } else if (key == "TORSION_BINS") {
        if (w.size() != 2 || !to_int(w[1], pot_.tors_bins) || pot_.tors_bins < 1 || pot_.tors_bins > 360)
          return fail("TORSION_BINS needs a count of 1 to 360");
        // 40 tables are 20 residue types times 2 contexts. Repeating the line zeroes the tables
        // and the marks, so the data must then be given again.
        pot_.torsion.assign(std::size_t(40) * pot_.tors_bins * pot_.tors_bins, 0.0f);
        tors_seen.assign(40, 0);
      } else if (key == "TORSION") {
        int ctx = 0;
        // The type and context are taken out of w before the rows are read, because w refers to
        // in_.words, which next() overwrites.
        const int t = w.size() == 3 ? type_index(w[1]) : -1;
        if (pot_.tors_bins == 0) return fail("TORSION before TORSION_BINS");
        if (t < 0 || !to_int(w[2], ctx) || ctx < 0 || ctx > 1)
          return fail("TORSION needs a residue type and a context 0 or 1");
        const std::size_t n = std::size_t(pot_.tors_bins);
        // With 36 bins, type D (2) in context 1 starts at (2 * 2 + 1) * 36 * 36 = 6480.
        float* out = &pot_.torsion[(std::size_t(t) * 2 + ctx) * n * n];
        // One line per phi bin, holding the psi values in order. Blank and comment lines may stand
        // between the rows.
        for (std::size_t row = 0; row < n; ++row) {
          if (!in_.next() || in_.words.size() != n) return fail("a TORSION row needs its " + std::to_string(n) + " values");
          if (!values(in_.words, 0, n, out + row * n)) return false;
        }
        tors_seen[t * 2 + ctx] = 1;
      } else if (key == "BACKBONE_BINS" || key == "CBCB_BINS") {
        // The two distance families share this code; the references choose which fields the checks
        // below fill.
        int& bins = key == "CBCB_BINS" ? pot_.cb_bins : pot_.bb_bins;
        float& width = key == "CBCB_BINS" ? pot_.cb_width : pot_.bb_width;
        if (w.size() != 3 || !to_int(w[1], bins) || bins < 1 || bins > 1000 || !to_float(w[2], width) ||
            width <= 0.0f)
          return fail(std::string(key) + " needs a count and a bin width above 0");
        if (key == "CBCB_BINS") {
          pot_.cbcb.assign(std::size_t(400) * bins, 0.0f);
          cb_seen.assign(400, 0);
        } else {
          pot_.backbone.assign(std::size_t(25) * bins, 0.0f);
          bb_seen.assign(25, 0);
        }
      } else if (key == "BACKBONE" || key == "CBCB") {
        const bool cb = key == "CBCB";
        const int bins = cb ? pot_.cb_bins : pot_.bb_bins;
        if (bins == 0) return fail(std::string(key) + " before its _BINS line");
        const int a = w.size() > 2 ? (cb ? type_index(w[1]) : atom_index(w[1])) : -1;
        const int b = w.size() > 2 ? (cb ? type_index(w[2]) : atom_index(w[2])) : -1;
        if (a < 0 || b < 0 || w.size() != std::size_t(3 + bins))
          return fail(std::string(key) + " needs two " + (cb ? "residue types" : "atoms") + " and " +
                      std::to_string(bins) + " values");
        const int n = cb ? 20 : 5;
        std::vector<float>& table = cb ? pot_.cbcb : pot_.backbone;
        if (!values(w, 3, std::size_t(bins), &table[(std::size_t(a) * n + b) * bins])) return false;
        // The energy does not depend on the order of the pair, so one line fills both places. With
        // 30 bins, CBCB A C goes to offset (0 * 20 + 1) * 30 = 30 and is copied to (1 * 20 + 0) *
        // 30 = 600. Lookups then need not sort the pair.
        std::copy_n(&table[(std::size_t(a) * n + b) * bins], bins, &table[(std::size_t(b) * n + a) * bins]);
        (cb ? cb_seen : bb_seen)[a * n + b] = (cb ? cb_seen : bb_seen)[b * n + a] = 1;
      } else if (key == "HBOND_BINS") {
        if (w.size() != 5 || !to_int(w[1], pot_.hb_dist_bins) || pot_.hb_dist_bins < 1 ||
            pot_.hb_dist_bins > 1000 || !to_float(w[2], pot_.hb_lo) || !to_float(w[3], pot_.hb_hi) ||
            !(pot_.hb_hi > pot_.hb_lo) || !to_int(w[4], pot_.hb_cos_bins) || pot_.hb_cos_bins < 1 ||
            pot_.hb_cos_bins > 100)
          return fail("HBOND_BINS needs distance bins, a range and cosine bins");
        pot_.hbond.assign(std::size_t(pot_.hb_dist_bins) * pot_.hb_cos_bins * pot_.hb_cos_bins, 0.0f);
        hb_seen.assign(pot_.hb_dist_bins, 0);
      } else if (key == "HBOND") {
        int d = -1;
        // One line carries a distance bin's whole square of cosines, the O=C cosine running
        // fastest. With 10 cosine bins, distance bin 3 starts at 300.
        const std::size_t per = std::size_t(pot_.hb_cos_bins) * pot_.hb_cos_bins;
        if (pot_.hb_dist_bins == 0) return fail("HBOND before HBOND_BINS");
        if (w.size() != 2 + per || !to_int(w[1], d) || d < 0 || d >= pot_.hb_dist_bins)
          return fail("HBOND needs a distance bin and " + std::to_string(per) + " values");
        if (!values(w, 2, per, &pot_.hbond[std::size_t(d) * per])) return false;
        hb_seen[d] = 1;
      } else if (key == "PACKING_BINS") {
        if (w.size() != 4 || !to_int(w[1], pot_.pack_bins) || pot_.pack_bins < 1 || pot_.pack_bins > 1000 ||
            !to_int(w[2], pot_.pack_step) || pot_.pack_step < 1 || !to_float(w[3], pot_.pack_radius) ||
            pot_.pack_radius <= 0.0f)
          return fail("PACKING_BINS needs a count, a step and a radius");
        pot_.packing.assign(std::size_t(20) * pot_.pack_bins, 0.0f);
        pack_seen.assign(20, 0);
      } else if (key == "PACKING") {
        const int t = w.size() > 1 ? type_index(w[1]) : -1;
        if (pot_.pack_bins == 0) return fail("PACKING before PACKING_BINS");
        if (t < 0 || w.size() != std::size_t(2 + pot_.pack_bins))
          return fail("PACKING needs a residue type and " + std::to_string(pot_.pack_bins) + " values");
        // The values start at word 2, after the keyword and the type; the size check above ensures
        // that they are all there.
        if (!values(w, 2, std::size_t(pot_.pack_bins), &pot_.packing[std::size_t(t) * pot_.pack_bins])) return false;
        pack_seen[t] = 1;
      } else {
        return fail("unknown keyword " + std::string(key.substr(0, 40)));
      }
    }
    // Catches a file cut short between two data lines, where every line read so far was well
    // formed.
    if (!ended) return fail("the file ends before its END line");
    // An empty vector means that the _BINS line never came, which counts as missing too.
    const auto whole = [](const std::vector<char>& seen) {
      return !seen.empty() && std::find(seen.begin(), seen.end(), 0) == seen.end();
    };
    if (!whole(tors_seen)) return fail_end("TORSION tables missing");
    if (!whole(bb_seen)) return fail_end("BACKBONE rows missing");
    if (!whole(cb_seen)) return fail_end("CBCB rows missing");
    if (!whole(hb_seen)) return fail_end("HBOND rows missing");
    if (!whole(pack_seen)) return fail_end("PACKING rows missing");
    return true;
  }

 private:
  // Converts n words from index from into out. The caller must have checked the word count and
  // sized the table, as neither is checked here.
  bool values(const std::vector<std::string_view>& w, std::size_t from, std::size_t n, float* out) {
    for (std::size_t k = 0; k < n; ++k)
      if (!to_float(w[from + k], out[k])) return fail("not a number: " + std::string(w[from + k].substr(0, 40)));
    return true;
  }
  // Returns false so that callers can return its result directly. The line named is the last one
  // read, which inside a TORSION table is the row at fault.
  bool fail(const std::string& what) {
    why_ = "line " + std::to_string(in_.number) + ": " + what;
    return false;
  }
  // Used for gaps found after END, which belong to no single line.
  bool fail_end(const std::string& what) {
    why_ = what;
    return false;
  }

  Lines in_;
  LoopPotentials& pot_;
  std::string& why_;
};

}  // namespace

// For example, A gives 0, D gives 2 and Y gives 19; lower-case letters give -1.
int loop_residue_index(char c) {
  const std::size_t k = kTypes.find(c);
  return k == std::string_view::npos ? -1 : int(k);
}

bool parse_loop_potentials(std::string_view text, LoopPotentials& pot, std::string& why) {
  // The checks for data before its _BINS line rely on bin counts of zero, so values from an
  // earlier file must go first.
  pot = LoopPotentials{};
  Parser p(text, pot, why);
  if (p.run()) return true;
  // Leaves no partly filled tables behind for a caller that ignores the result.
  pot = LoopPotentials{};
  return false;
}

bool read_loop_potentials(const std::string& path, LoopPotentials& pot, std::string& why) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    why = "cannot open " + path;
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  // The temporary string lives until the call returns, which is long enough: the tables hold
  // converted floats and no views into the text.
  if (!parse_loop_potentials(text.str(), pot, why)) {
    why = path + ", " + why;
    return false;
  }
  return true;
}
