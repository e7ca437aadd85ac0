/*
 * Assigns a secondary structure code to each residue by comparing CA distances with the ideal
 * distances of a library, and measures main-chain curvature from the same atoms. For defss,
 * Assignment lists the CA atoms, tabulates their distances once and takes the library entries in
 * order: each scores its windows, claims residues still without a code, then refines its runs. The
 * codes, scores and CA positions end in SecondaryStructure, which wrss prints. defmcc and defmcc2
 * are independent of this and give two curvature measures in degrees, with a default value where
 * no angle can be had.
 */
#include "features/secondary_structure.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "alignment/least_squares.h"
#include "foundation/angles.h"
#include "foundation/format.h"
#include "foundation/messages.h"
#include "foundation/text.h"
#include "foundation/undefined.h"
#include "residues/atom_finder.h"
#include "residues/model_files.h"
#include "residues/sstruc_resgrp.h"

namespace {

// Starting value of the nearest-distance search; a strand residue with no partner to measure keeps
// it, so it exceeds an ordinary threshold and is cleared.
constexpr float kFarAway = 9.9e+31f;
// Degrees given to residues whose angle cannot be measured.
constexpr float kNoCurvature = 40.0f;

// The assignment of one structure, entry by entry.
class Assignment {
 public:
  // code_ and ca_ are references into out, so the work is written straight into the result, and s,
  // lib and out must outlive this object.
  Assignment(const StructureView& s, const sstruc_common& lib, SecondaryStructure& out)
      : s_(s), lib_(lib), ss_(out), code_(out.code), ca_(out.ca_index) {}

  void run() {
    const int nres = s_.nres;
    code_.assign(static_cast<std::size_t>(std::max(nres, 0)), sscode::none);
    ca_.assign(code_.size(), 0);
    // The CA list, and the CA list position of each residue (the later CA
    // when a residue has two).
    for (int a = 1; a <= s_.natm; ++a)
      if (trim_both(s_.atmnam[static_cast<std::size_t>(a - 1)].view()) == "CA") cas_.push_back(a);
    nca_ = ss_.nca = static_cast<int>(cas_.size());
    for (int k = 1; k <= nca_; ++k) {
      const int r = s_.iresatm[static_cast<std::size_t>(cas_[k - 1] - 1)];
      if (r >= 1 && r <= nres) ca_[r - 1] = k;
    }
    // The longest window over the library decides both the width of the distance table and the
    // least number of CA atoms. With windows of 5 and 6, a chain of 5 CA atoms gets no codes, not
    // even from the shorter entry.
    int window = 0;
    const int nent = std::clamp(lib_.nsstyp, 0, sstruc_common::MSSTYP);
    for (int e = 1; e <= nent; ++e) {
      window = std::max(window, std::min(lib_.ssi2[e], static_cast<int>(sstruc_common::MRESSS)));
      ss_.p[e].assign(static_cast<std::size_t>(nca_), {0.0f, 0.0f, 0.0f});
    }
    if (nca_ < window) {
      // Nothing can be assigned; every value stays defined (0).
      wrtmsg(705, "defss", {.I = {nca_, window}});
      return;
    }
    if (std::count(ca_.begin(), ca_.end(), 0) > 0)
      wrtmsg(704, "defss", {.I = {static_cast<int>(std::count(ca_.begin(), ca_.end(), 0))}});
    // Distances from each CA to the next window - 1 CA atoms.
    wmax_ = window;
    // One row for each CA, wmax_ wide; column m holds the distance to the CA m places further on,
    // and column 0 is not used. wmax_ must be set before idx is called.
    dist_.assign(static_cast<std::size_t>(nca_) * static_cast<std::size_t>(std::max(window, 1)), 0.0f);
    for (int s = 1; s <= nca_; ++s)
      for (int m = 1; m < window && s + m <= nca_; ++m) dist_[idx(s, m)] = ca_dist(s, s + m);
    for (int e = 1; e <= nent; ++e) entry(e);
  }

 private:
  std::size_t idx(int s, int m) const {
    return static_cast<std::size_t>(s - 1) * static_cast<std::size_t>(wmax_) + static_cast<std::size_t>(m);
  }
  // Takes positions in the CA list, not residue or atom numbers.
  float ca_dist(int s, int t) const {
    const auto a = static_cast<std::size_t>(cas_[s - 1] - 1), b = static_cast<std::size_t>(cas_[t - 1] - 1);
    return dist1(s_.x[a], s_.y[a], s_.z[a], s_.x[b], s_.y[b], s_.z[b]);
  }
  int& code(int i) { return code_[static_cast<std::size_t>(i - 1)]; }
  int ca(int i) const { return ca_[static_cast<std::size_t>(i - 1)]; }
  // Whether residue i belongs to a run of code c (sstyp): it has the code,
  // or it is a kink next to a residue of the code.
  bool in_run(int i, int c) {
    if (code(i) == c) return true;
    if (code(i) != sscode::kink) return false;
    return (i > 1 && code(i - 1) == c) || (i < s_.nres && code(i + 1) == c);
  }

  // Steps of one library entry (defssi).
  void entry(int e) {
    const int c = lib_.ssi1[e];
    const int w = std::min(lib_.ssi2[e], static_cast<int>(sstruc_common::MRESSS));
    const auto& t = lib_.ssthr[e];
    if (w <= 2) {
      // The DRMS divides by (w - 1)(w - 2) / 2: such a window measures nothing.
      wrtmsg(703, "defss", {.I = {e, w}});
      return;
    }
    auto& p = ss_.p[e];
    // Window scores (getssi).
    const int nwin = nca_ - w + 1;
    const double pairs = (w - 1) * (w - 2) / 2.0;
    for (int s = 1; s <= nwin; ++s) {
      double sum = 0.0;
      float largest = 0.0f;
      for (int k = 1; k < w; ++k)
        for (int l = k + 1; l <= w; ++l) {
          // Window position k is CA s + k - 1. For s = 4, k = 2, l = 5 this reads row 5, column 3:
          // the distance from CA 5 to CA 8, against the ideal distance between places 2 and 5.
          const float d = dist_[idx(s + k - 1, l - k)] - lib_.ssdist[e][k][l];
          sum += double(d) * d;
          largest = std::max(largest, std::fabs(d));
        }
      // A window's scores are kept at its first CA. The last w - 1 positions start no full window
      // and keep 0.
      p[static_cast<std::size_t>(s - 1)][0] = static_cast<float>(std::sqrt(sum / pairs));
      p[static_cast<std::size_t>(s - 1)][1] = largest;
    }
    // Assignment (asnssi): an earlier entry's residues are not overwritten.
    for (int s = 1; s <= nwin; ++s) {
      const auto& v = p[static_cast<std::size_t>(s - 1)];
      // Written as a negated test so that a NaN score also rejects the window.
      if (!(v[0] < t[1] && v[1] < t[2])) continue;
      for (int k = s; k < s + w; ++k) {
        const int r = s_.iresatm[static_cast<std::size_t>(cas_[k - 1] - 1)];
        if (r >= 1 && r <= s_.nres && code(r) == sscode::none) code(r) = c;
      }
    }
    // The order matters: the later steps count kinks as part of a run, so these must be placed
    // first, and clearing lone strands can shorten runs that short_runs then has to judge.
    kinks(c, w, t, p);
    if (c == sscode::strand) lone_strands(c, t[5], p);
    short_runs(c, t[6]);
    // Kinks left without a run on both sides are resolved here: none, kink, strand becomes none,
    // strand, strand, while strand, kink, none becomes strand, none, none. Residue 1 and the last
    // one are not examined, as they lack a neighbour on one side.
    for (int i = 2; i < s_.nres; ++i) {
      if (code(i) == sscode::kink && code(i - 1) == 0 && code(i + 1) == 0) code(i) = 0;
      if (code(i) == sscode::kink && code(i - 1) == 0) code(i) = code(i + 1);
      if (code(i) == sscode::kink && code(i + 1) == 0) code(i) = 0;
    }
  }

  // A deviating stretch inside a run is split at its middle by a kink.
  void kinks(int c, int w, const std::array<float, 7>& t,
             const std::vector<std::array<float, 3>>& p) {
    bool open = false;
    int start = 0, end = 0;
    for (int i = 2; i <= s_.nres; ++i) {
      if (code(i - 1) == c && code(i) == c) {
        const int s = ca(i);  // a residue of code c always has its CA
        const bool deviates = s > 0 && (p[static_cast<std::size_t>(s - 1)][0] > t[3] ||
                                        p[static_cast<std::size_t>(s - 1)][1] > t[4]);
        if (deviates) {
          if (!open) {
            open = true;
            start = i;
          }
          // The end moves on with each deviating window, to one place past the window that starts
          // at i. With w = 5 and deviations at 10 to 12, start is 10 and end 17, so the kink falls
          // at 27 / 2 = 13, if residue 14 still has the code.
          end = i + w;
        } else if (open) {
          const int kink = (start + end) / 2;
          if (kink + 1 <= s_.nres && code(kink + 1) == c) code(kink) = sscode::kink;
          open = false;
        }
      } else if (code(i) > 0) {
        // A stretch still open when its run ends makes no kink; it is dropped at the next residue
        // with a positive code.
        open = false;
      }
    }
  }

  // Strand residues with no other strand residue (beyond the two nearest in
  // sequence) within t5 are cleared (elimbeta).
  void lone_strands(int c, float t5, std::vector<std::array<float, 3>>& p) {
    for (auto& v : p) v[2] = 0.0f;
    // Residue numbers of the strand, kinks included, limited to those with a CA to measure from.
    std::vector<int> run;
    for (int i = 1; i <= s_.nres; ++i)
      if (in_run(i, c) && ca(i) > 0) run.push_back(i);
    std::vector<char> clear(run.size(), 0);
    for (std::size_t a = 0; a < run.size(); ++a) {
      float nearest = kFarAway;
      // Residues up to two apart are close in any chain and prove no pairing: for residue 10,
      // residue 12 is passed over and 13 counts.
      for (std::size_t b = 0; b < run.size(); ++b)
        if (std::abs(run[a] - run[b]) > 2) nearest = std::min(nearest, ca_dist(ca(run[a]), ca(run[b])));
      p[static_cast<std::size_t>(ca(run[a]) - 1)][2] = nearest;
      clear[a] = nearest > t5;
    }
    // Distances were taken against the whole list, so a residue cleared here has still served as a
    // partner for the others. Kinks in the list can be cleared too.
    for (std::size_t a = 0; a < run.size(); ++a)
      if (clear[a]) code(run[a]) = sscode::none;
  }

  // Runs shorter than t6 are cleared; a run that begins and ends with a kink
  // is counted without its last residue.
  void short_runs(int c, float t6) {
    const int nres = s_.nres;
    int n = 0;
    for (int i = 1; i <= nres; ++i) {
      if (!in_run(i, c)) {
        n = 0;
        continue;
      }
      ++n;
      // A run ends at a kink, at the last residue, or where neither the code nor a kink follows.
      // The test for the last residue comes first, so code(i + 1) is not read past the end.
      const bool ends = code(i) < 0 || i == nres ||
                        (code(i) == c && code(i + 1) != c && code(i + 1) != sscode::kink);
      if (!ends) continue;
      const bool kink_end = code(i) == sscode::kink;
      int length = n;
      // With kinks at 5 and 8 and strand at 6 and 7, n is 4 at residue 8 and length 3; if t6 is 4,
      // residues 6 and 7 are cleared and both kinks stay. A kink that is a run by itself gives
      // length 0 and clears nothing.
      if (kink_end && i - n + 1 >= 1 && code(i - n + 1) == sscode::kink) length = n - 1;
      if (length > 0 && static_cast<float>(length) < t6)
        for (int r = i - length + 1; r <= i; ++r)
          if (code(r) != sscode::kink) code(r) = sscode::none;
      // A kink closes one run and is also the first residue of the next.
      n = kink_end ? 1 : 0;
    }
  }

  const StructureView& s_;
  const sstruc_common& lib_;
  SecondaryStructure& ss_;
  std::vector<int>& code_;
  // CA list position of each residue, from 1; 0 means the residue has no CA.
  std::vector<int>& ca_;
  std::vector<int> cas_;  // atom index of each CA list position
  int nca_ = 0;
  int wmax_ = 1;
  std::vector<float> dist_;
};

}  // namespace

// Gives the scores of the window that starts at residue i's CA. Zeros come back for a residue
// without a CA and for entry 0, which last_entry_of returns when the library lacks a code, so
// callers need no test of their own.
std::array<float, 3> SecondaryStructure::at_residue(int e, int i) const {
  if (e < 1 || e >= static_cast<int>(p.size()) || i < 1 || i > static_cast<int>(ca_index.size()))
    return {0.0f, 0.0f, 0.0f};
  const int s = ca_index[static_cast<std::size_t>(i - 1)];
  if (s < 1 || s > static_cast<int>(p[e].size())) return {0.0f, 0.0f, 0.0f};
  return p[e][static_cast<std::size_t>(s - 1)];
}

SecondaryStructure defss(const StructureView& s, const sstruc_common& lib) {
  SecondaryStructure out;
  Assignment(s, lib, out).run();
  return out;
}

// When several entries share a code the last one wins; 0 means none has it.
int last_entry_of(const sstruc_common& lib, int code) {
  int found = 0;
  for (int e = 1; e <= std::clamp(lib.nsstyp, 0, sstruc_common::MSSTYP); ++e)
    if (lib.ssi1[e] == code) found = e;
  return found;
}

void wrss(int unit, std::string_view file, const SecondaryStructure& ss, const StructureView& s,
          const sstruc_common& lib) {
  // Only the last strand entry and the last helix entry supply the printed scores, while the code
  // of a residue may come from another entry.
  const int strand = last_entry_of(lib, sscode::strand), helix = last_entry_of(lib, sscode::helix);
  write_whole_file(unit, file, [&] {
    std::string out;
    for (const char* line : {"#       ... integer index", "RES#    ... residue number A5",
                             "RES     ... residue name A4", "P1b     ... beta strand DRMS",
                             "P2b     ... maximal beta strand distance difference",
                             "P3b     ... minimal non-neighbouring beta residue distance",
                             "P1a     ... alpha helix DRMS",
                             "P2a     ... maximal alpha helix distance difference",
                             "SS      ... secondary structure code:",
                             "            1 = strand; 2 = helix; -1 = terminus; -2 = kink", ""})
      (out += line) += '\n';
    out += fmt_line("(a4,1x,a5,1x,a4,2x,3a6,2x,2a6,a5)", "#", "RES#", "RES", "P1b", "P2b", "P3b",
                    "P1a", "P2a", "SS") + "\n";
    out += std::string(54, '-') + "\n";
    for (int i = 1; i <= s.nres; ++i) {
      const auto k = static_cast<std::size_t>(i - 1);
      const bool has_ca = k < ss.ca_index.size() && ss.ca_index[k] > 0;
      const auto b = ss.at_residue(strand, i), a = ss.at_residue(helix, i);
      const int code = has_ca && k < ss.code.size() ? ss.code[k] : 0;
      out += fmt_line("(i4,1x,a5,1x,a4,2x,3f6.2,2x,2f6.2,i5)", i, s.resnum[k].view(),
                      s.resnam[k].view(), b[0], b[1], b[2], a[0], a[1], code) + "\n";
    }
    return out;
  });
}

// The range is clipped to the structure and residues without a CA are skipped, so fewer points
// than asked for may come back; callers must check n().
CaPoints mkpnts(const StructureView& s, std::span<const int> ca, int first, int last) {
  CaPoints p;
  for (int r = std::max(first, 1); r <= std::min(last, s.nres); ++r) {
    const int a = ca[static_cast<std::size_t>(r - 1)];
    if (a < 1) continue;
    const auto k = static_cast<std::size_t>(a - 1);
    p.x.push_back(s.x[k]), p.y.push_back(s.y[k]), p.z.push_back(s.z[k]);
  }
  return p;
}

std::vector<float> defmcc(const StructureView& s) {
  const std::vector<int> ca = fndatmi(s.lookup(), "CA");
  std::vector<float> curv(static_cast<std::size_t>(std::max(s.nres, 0)), kNoCurvature);
  // The loop needs three residues on each side. With 10 residues, 4 to 7 can get an angle and the
  // others keep the default.
  if (s.nres <= 6) return curv;
  for (int i = 4; i <= s.nres - 3; ++i) {
    // Both halves contain residue i, so the angle is between the line through the stretch leading
    // to it and the line through the stretch leaving it. A line needs at least two points.
    CaPoints before = mkpnts(s, ca, i - 3, i);
    if (before.n() < 2) continue;
    CaPoints after = mkpnts(s, ca, i, i + 3);
    if (after.n() < 2) continue;
    const LineFit l1 = lsqlin(before.x, before.y, before.z, before.n());
    const LineFit l2 = lsqlin(after.x, after.y, after.z, after.n());
    // A half-window whose points give no direction leaves the residue as it is.
    if (!l1.defined || !l2.defined) continue;
    const float a = angle2(l1.direction, l2.direction);
    if (a != UNDEFINED_R) curv[static_cast<std::size_t>(i - 1)] = a * DEGREES_PER_RADIAN;
  }
  return curv;
}

std::vector<float> defmcc2(const StructureView& s) {
  const std::vector<int> ca = fndatmi(s.lookup(), "CA");
  std::vector<int> atoms;
  // Missing CA atoms are closed up, so the vectors below step along the list of CA atoms found and
  // may span a gap in the chain.
  for (int a : ca)
    if (a > 0) atoms.push_back(a);
  std::vector<float> raw(static_cast<std::size_t>(std::max(s.nres, 0)), kNoCurvature);
  const int n = static_cast<int>(atoms.size());
  auto vec = [&](int from, int to) {
    const auto a = static_cast<std::size_t>(atoms[from] - 1), b = static_cast<std::size_t>(atoms[to] - 1);
    return Vec3{s.x[b] - s.x[a], s.y[b] - s.y[a], s.z[b] - s.z[a]};
  };
  // k counts from 0 and needs two atoms on either side: with 5 atoms only k = 2 is measured. The
  // angle is stored by residue number, since list position and residue differ after a gap.
  for (int k = 2; k < n - 2; ++k) {
    const float a = angle2(vec(k - 2, k), vec(k, k + 2));
    const int r = s.iresatm[static_cast<std::size_t>(atoms[k] - 1)];
    if (a != UNDEFINED_R && r >= 1 && r <= s.nres)
      raw[static_cast<std::size_t>(r - 1)] = a * DEGREES_PER_RADIAN;
  }
  // Smoothing reads raw and writes curv, so no value is smoothed twice. Inner weights are 1/4,
  // 1/2, 1/4: raw values 40, 20, 40 give 30 in the middle. Default values take part too, which
  // pulls residues beside unmeasured ones towards 40.
  std::vector<float> curv = raw;
  const std::size_t m = raw.size();
  if (m >= 2) {
    // An end has one neighbour, so its weights 1 and 0.5 are divided by their sum, 1.5.
    curv[0] = (0.5f * raw[1] + raw[0]) / 1.5f;
    for (std::size_t i = 1; i + 1 < m; ++i) curv[i] = 0.5f * (0.5f * raw[i - 1] + raw[i] + 0.5f * raw[i + 1]);
    curv[m - 1] = (0.5f * raw[m - 2] + raw[m - 1]) / 1.5f;
  }
  return curv;
}
