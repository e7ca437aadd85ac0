#include "modelling/helices.h"

#include <algorithm>
#include <cctype>

#include "state/cmpcsr_common.h"
#include "state/residues_common.h"

namespace modelling {

namespace {

// A stretch shorter than this is left to the restraints of its ends.
constexpr int kMinStretch = 12;
// The window of residues averaged (3 each side), the mean weight that makes
// a residue helical and the shortest run of helical residues kept.
constexpr int kHalfWindow = 3;
constexpr double kHelical = 0.55;
constexpr int kMinHelix = 8;

}  // namespace

HelixWeights helix_weights(const residues_common& types, const cmpcsr_common& classes) {
  HelixWeights w{};
  if (classes.ncls < 1) return w;
  classes.weights.ready();
  for (int t = 1; t <= 20 && t <= types.nrestyp; ++t)
    w[static_cast<unsigned char>(types.rescod[static_cast<std::size_t>(t)])] = classes.wght1(1, t);
  return w;
}

std::vector<PredictedHelix> predicted_helices(const ModelAlignment& a, const HelixWeights& w) {
  // The target's residues: letter, whether a template residue faces it, and
  // whether it starts a chain after the first.
  std::vector<unsigned char> letter;
  std::vector<bool> covered, chain_start;
  bool after_break = false;
  const std::string& t = a.target_entry().row;
  for (std::size_t j = 0; j < t.size(); ++j) {
    const char c = t[j];
    if (c == '/') {
      after_break = true;
      continue;
    }
    if (c == '-') continue;
    bool other = false;
    for (std::size_t e = 0; e < a.entries.size() && !other; ++e) {
      if (!a.is_template(e) || j >= a.entries[e].row.size()) continue;
      const char d = a.entries[e].row[j];
      other = d != '-' && d != '/';
    }
    letter.push_back(static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(c))));
    covered.push_back(other);
    chain_start.push_back(after_break);
    after_break = false;
  }
  std::vector<PredictedHelix> helices;
  const int r = static_cast<int>(letter.size());
  for (int i = 0; i < r; ++i) {
    // The first residue of a stretch: not covered, after a covered residue
    // or a chain break (no helix joins two chains).
    if (covered[i] || (i > 0 && !covered[i - 1] && !chain_start[i])) continue;
    int k = i;
    while (k < r && !covered[k] && (k == i || !chain_start[k])) ++k;
    const int last = k - 1;
    if (last - i + 1 < kMinStretch) continue;
    int run = 0, start = 0;
    for (int q = i; q <= last + 1; ++q) {
      bool helix = false;
      if (q <= last) {
        const int lo = std::max(i, q - kHalfWindow), hi = std::min(last, q + kHalfWindow);
        double sum = 0;
        for (int m = lo; m <= hi; ++m) sum += w[letter[m]];
        helix = sum / (hi - lo + 1) >= kHelical;
      }
      if (helix) {
        if (!run) start = q;
        ++run;
      } else {
        if (run >= kMinHelix) helices.push_back({start + 1, q});
        run = 0;
      }
    }
  }
  return helices;
}

}  // namespace modelling
