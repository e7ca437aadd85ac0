/*
 * Scores one loop placement against fixed surroundings in two stages. The constructor gathers,
 * once per region, the environment's atoms, side-chain centres and hydrogen-bond partners near the
 * loop. Each score call then rebuilds the same kinds of list for the loop from its N, CA and C,
 * and sums table lookups over loop-environment and loop-loop pairs. Pairs wholly within the
 * environment are left out, being the same for every placement. Atoms whose position depends on
 * the loop, the first stem's O and the second stem's H, belong to the loop's lists.
 */
#include "loops/loop_score.h"

#include <algorithm>
#include <cmath>

namespace {

// Values of SceneResidue::type: glycine is given no CB, and proline no amide H.
constexpr int kGlycine = 5, kProline = 12;

double dist2(const LVec& a, const LVec& b) {
  const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return dx * dx + dy * dy + dz * dz;
}

}  // namespace

// The residue separation that the potentials count pairs at: residues at
// least 3 apart in one chain, or in different chains.
bool LoopScorer::far_apart(int i, int j) const {
  // Residues 10 and 12 of one chain are too close, 10 and 13 are not. Two residues outside all
  // chains share segment -1, so their indices decide.
  return scene_[std::size_t(i)].segment != scene_[std::size_t(j)].segment || std::abs(i - j) >= 3;
}

// The scene and the potentials are held by reference and must outlive the scorer. The lists are
// filled only here, so a change to the scene or to excluded calls for a new scorer. Both stems
// must be elements of the scene.
LoopScorer::LoopScorer(const LoopScene& scene, const LoopPotentials& pot, const std::vector<char>& excluded,
                       const LoopRegion& region)
    : scene_(scene), pot_(pot), region_(region) {
  const int nres = int(scene.size()) - 1;
  const LVec s1 = scene[std::size_t(region.first - 1)].atom[kCA];
  const LVec s2 = scene[std::size_t(region.last + 1)].atom[kCA];
  const LVec mid = {(s1[0] + s2[0]) / 2, (s1[1] + s2[1]) / 2, (s1[2] + s2[2]) / 2};
  // Half the stem distance, plus half the loop's length at 3.8 A per residue, plus a margin of 16
  // A. Stems 10 A apart around 4 residues give 5 + 7.6 + 16 = 28.6 A.
  const double reach = std::sqrt(dist2(s1, s2)) / 2 + 3.8 * (region.last - region.first + 1) / 2 + 16.0;
  for (int i = 1; i <= nres; ++i) {
    const bool stem1 = i == region.first - 1, stem2 = i == region.last + 1;
    // The stems stay in even when they are marked excluded.
    if (!stem1 && !stem2 && (excluded[std::size_t(i)] || (i >= region.first && i <= region.last))) continue;
    const SceneResidue& r = scene[std::size_t(i)];
    if (!r.has[kCA] || dist2(r.atom[kCA], mid) > reach * reach) continue;
    for (int k = 0; k < 5; ++k) {
      if (stem1 && k == kO) continue;  // the first stem's O follows the loop
      if (r.has[std::size_t(k)]) atoms_.push_back({r.atom[std::size_t(k)], k, i});
    }
    centres_.push_back({r.has[kCB] ? r.atom[kCB] : r.atom[kCA], i});
    if (!stem1 && r.has[kO] && r.has[kC]) acceptors_.push_back({r.atom[kO], r.atom[kC], i});
    // A donor needs the C before it; the second stem's H follows the loop.
    if (i > 1 && !stem2 && r.type != kProline) {
      const SceneResidue& p = scene[std::size_t(i - 1)];
      // The H is placed from the previous residue's C, so that residue must be in the same chain
      // and its coordinates must count.
      if (r.segment == p.segment && !excluded[std::size_t(i - 1)] && p.has[kC] && r.has[kN] && r.has[kCA])
        donors_.push_back({r.atom[kN], place_h(p.atom[kC], r.atom[kN], r.atom[kCA]), i});
    }
  }
}

// The loop must not be empty, and the stems' N, CA and C are read without consulting has. The work
// lists are members, refilled by each call, so one scorer cannot serve two threads at once.
void LoopScorer::score(const std::vector<LoopBackbone>& loop, LoopTerms& terms) {
  const int first = region_.first, last = region_.last, n = int(loop.size());
  const int nres = int(scene_.size()) - 1;
  const SceneResidue& s1 = scene_[std::size_t(first - 1)];
  const SceneResidue& s2 = scene_[std::size_t(last + 1)];
  const LVec s1ca = s1.atom[kCA], s1c = s1.atom[kC];
  const LVec s2n = s2.atom[kN], s2ca = s2.atom[kCA];
  // The loop's atoms: the first stem's O, then each residue's.
  latoms_.clear();
  lcentres_.clear();
  ldonors_.clear();
  lacceptors_.clear();
  latoms_.push_back({place_o(s1ca, s1c, loop[0].n), kO, first - 1});
  lacceptors_.push_back({latoms_.back().p, s1c, first - 1});
  for (int k = 0; k < n; ++k) {
    const int i = first + k;
    const LoopBackbone& b = loop[std::size_t(k)];
    const LVec next_n = k + 1 < n ? loop[std::size_t(k + 1)].n : s2n;
    const LVec prev_c = k > 0 ? loop[std::size_t(k - 1)].c : s1c;
    const LVec o = place_o(b.ca, b.c, next_n);
    latoms_.push_back({b.n, kN, i});
    latoms_.push_back({b.ca, kCA, i});
    latoms_.push_back({b.c, kC, i});
    latoms_.push_back({o, kO, i});
    const int t = scene_[std::size_t(i)].type;
    // An unknown type (-1) is treated as having a CB here, and an H below.
    if (t != kGlycine) {
      const LVec cb = place_cb(b.n, b.ca, b.c);
      latoms_.push_back({cb, kCB, i});
      lcentres_.push_back({cb, i});
    } else {
      lcentres_.push_back({b.ca, i});
    }
    lacceptors_.push_back({o, b.c, i});
    if (t != kProline) ldonors_.push_back({b.n, place_h(prev_c, b.n, b.ca), i});
  }
  // The second stem's H follows the loop's last C.
  if (s2.type != kProline) ldonors_.push_back({s2n, place_h(loop.back().c, s2n, s2ca), last + 1});

  // Torsions of the stems and the loop residues.
  double tors = 0.0;
  // Takes loop residues from the placement and others from the scene. Within the loop it knows N,
  // CA and C only.
  const auto atom_of = [&](int i, int kind) -> const LVec* {
    if (i >= first && i <= last) {
      const LoopBackbone& b = loop[std::size_t(i - first)];
      return kind == kN ? &b.n : kind == kCA ? &b.ca : &b.c;
    }
    const SceneResidue& r = scene_[std::size_t(i)];
    return r.has[std::size_t(kind)] ? &r.atom[std::size_t(kind)] : nullptr;
  };
  // The stems are included because the first one's psi and the second one's phi depend on the
  // loop.
  for (int i = first - 1; i <= last + 1; ++i) {
    const int t = scene_[std::size_t(i)].type;
    if (t < 0 || i - 1 < 1 || i + 1 > nres) continue;
    const int seg = scene_[std::size_t(i)].segment;
    if (scene_[std::size_t(i - 1)].segment != seg || scene_[std::size_t(i + 1)].segment != seg) continue;
    const LVec* cprev = atom_of(i - 1, kC);
    const LVec* nnext = atom_of(i + 1, kN);
    const LVec* nn = atom_of(i, kN);
    const LVec* ca = atom_of(i, kCA);
    const LVec* c = atom_of(i, kC);
    if (!cprev || !nnext || !nn || !ca || !c) continue;
    const double phi = dihedral_deg(*cprev, *nn, *ca, *c), psi = dihedral_deg(*nn, *ca, *c, *nnext);
    const int nb = pot_.tors_bins;
    // With 36 bins, -60 degrees falls in bin 12; exactly 180 would give 36 and is clamped to 35.
    const auto bin = [nb](double a) { return std::clamp(int((a + 180.0) * nb / 360.0), 0, nb - 1); };
    const int ctx = scene_[std::size_t(i + 1)].type == kProline ? 1 : 0;
    // The table runs by type, proline-follows flag, phi bin, psi bin, the last varying fastest.
    tors += pot_.torsion[((std::size_t(t) * 2 + ctx) * nb + bin(phi)) * nb + bin(psi)];
  }
  terms[kTorsion] = float(tors);

  // Main-chain pairs: loop against environment, and within the loop.
  const double bb_max = pot_.bb_bins * pot_.bb_width, bb_max2 = bb_max * bb_max;
  double bb = 0.0;
  const auto pair = [&](const ScoreAtom& a, const ScoreAtom& b) {
    if (!far_apart(a.residue, b.residue)) return;
    const double d2 = dist2(a.p, b.p);
    if (d2 >= bb_max2) return;
    // The min guards against the division rounding up to one bin past the end.
    const int bin = std::min(int(std::sqrt(d2) / pot_.bb_width), pot_.bb_bins - 1);
    bb += pot_.backbone[(std::size_t(a.kind) * 5 + std::size_t(b.kind)) * pot_.bb_bins + bin];
  };
  for (const ScoreAtom& a : latoms_)
    for (const ScoreAtom& b : atoms_) pair(a, b);
  // Starting v at u + 1 meets each pair once, so no halving is needed here, unlike for the CB
  // pairs.
  for (std::size_t u = 0; u < latoms_.size(); ++u)
    for (std::size_t v = u + 1; v < latoms_.size(); ++v) pair(latoms_[u], latoms_[v]);
  terms[kBackbonePair] = float(bb);

  // CB pairs by residue type, and the packing of each loop residue.
  const double cb_max = pot_.cb_bins * pot_.cb_width, cb_max2 = cb_max * cb_max;
  const double pr2 = double(pot_.pack_radius) * pot_.pack_radius;
  double cbe = 0.0, pack = 0.0;
  for (std::size_t u = 0; u < lcentres_.size(); ++u) {
    const LVec p = lcentres_[u].first;
    const int i = lcentres_[u].second;
    const int ti = scene_[std::size_t(i)].type;
    int count = 0;
    const auto visit = [&](const LVec& q, int j) {
      const double d2 = dist2(p, q);
      // Counted before the tests below, so chain neighbours and residues of unknown type add to
      // the packing too.
      if (d2 < pr2) ++count;
      const int tj = scene_[std::size_t(j)].type;
      if (ti < 0 || tj < 0 || !far_apart(i, j) || d2 >= cb_max2) return;
      const int bin = std::min(int(std::sqrt(d2) / pot_.cb_width), pot_.cb_bins - 1);
      // A pair within the loop is met from both of its residues.
      cbe += pot_.cbcb[(std::size_t(ti) * 20 + std::size_t(tj)) * pot_.cb_bins + bin] *
             (j >= first && j <= last ? 0.5 : 1.0);
    };
    for (const auto& [q, j] : centres_) visit(q, j);
    for (std::size_t v = 0; v < lcentres_.size(); ++v)
      if (v != u) visit(lcentres_[v].first, lcentres_[v].second);
    // Integer division: 17 neighbours at a step of 4 fall in bin 4, and high counts share the last
    // bin.
    if (ti >= 0) pack += pot_.packing[std::size_t(ti) * pot_.pack_bins + std::min(count / pot_.pack_step, pot_.pack_bins - 1)];
  }
  terms[kCbPair] = float(cbe);
  terms[kPacking] = float(pack);

  // Main-chain hydrogen bonds with the loop on either side.
  double hb = 0.0;
  const double lo = pot_.hb_lo, hi = pot_.hb_hi;
  // cos1 compares N-H with H-O, and cos2 is the cosine of the angle H-O-C. A straight N-H-O-C line
  // gives 1 and -1, the last and first bins.
  const auto hbond = [&](const Polar& d, const Polar& a) {
    if (!far_apart(d.residue, a.residue)) return;
    const double r2 = dist2(d.b, a.a);
    if (r2 >= hi * hi || r2 < lo * lo) return;
    const double r = std::sqrt(r2);
    const LVec nh = {d.b[0] - d.a[0], d.b[1] - d.a[1], d.b[2] - d.a[2]};
    const LVec ho = {(a.a[0] - d.b[0]) / r, (a.a[1] - d.b[1]) / r, (a.a[2] - d.b[2]) / r};
    const LVec oc = {a.b[0] - a.a[0], a.b[1] - a.a[1], a.b[2] - a.a[2]};
    const double lnh = std::sqrt(nh[0] * nh[0] + nh[1] * nh[1] + nh[2] * nh[2]);
    const double loc = std::sqrt(oc[0] * oc[0] + oc[1] * oc[1] + oc[2] * oc[2]);
    if (lnh <= 0.0 || loc <= 0.0) return;
    const double cos1 = (nh[0] * ho[0] + nh[1] * ho[1] + nh[2] * ho[2]) / lnh;
    const double cos2 = -(ho[0] * oc[0] + ho[1] * oc[1] + ho[2] * oc[2]) / loc;
    const int nc = pot_.hb_cos_bins;
    const int bd = std::min(int((r - lo) / (hi - lo) * pot_.hb_dist_bins), pot_.hb_dist_bins - 1);
    const int b1 = std::clamp(int((cos1 + 1.0) / 2.0 * nc), 0, nc - 1);
    const int b2 = std::clamp(int((cos2 + 1.0) / 2.0 * nc), 0, nc - 1);
    hb += pot_.hbond[(std::size_t(bd) * nc + b1) * nc + b2];
  };
  for (const Polar& d : ldonors_) {
    for (const Polar& a : acceptors_) hbond(d, a);
    for (const Polar& a : lacceptors_) hbond(d, a);
  }
  // Environment donors meet only the loop's acceptors.
  for (const Polar& d : donors_)
    for (const Polar& a : lacceptors_) hbond(d, a);
  terms[kHbond] = float(hb);
}

// Reads all the terms, including those that score does not set, so the caller must fill these
// first.
double weighed_score(const LoopTerms& terms, const std::array<float, kLoopTerms>& weights) {
  double total = 0.0;
  for (int k = 0; k < kLoopTerms; ++k) total += double(weights[std::size_t(k)]) * terms[std::size_t(k)];
  return total;
}
