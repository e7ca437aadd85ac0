#include "objective/pairs.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "foundation/messages.h"
#include "foundation/threads.h"
#include "objective/eval_chunks.h"
#include "restraints/excluded_pairs.h"
#include "restraints/restraint_set.h"
#include "state/growth.h"
#include "state/run.h"

namespace {

// The residue-separation window [lo, hi]; with the disulfide bridges (when
// COVALENT_CYS is on), a path through a bridge counts as one step.
struct Window {
  int lo, hi;
  bool bridges;
  std::span<const std::array<int, 2>> ss;

  bool accepts(int ri, int rj) const {
    return bridges ? covalent_dist_ss(ri, rj, lo, hi, ss) : covalent_dist_pept(ri, rj, lo, hi);
  }
};

// One search: the model's atoms, the window, the shell and the list being
// filled (grown through the sizing when full).
struct Search {
  Run& run;
  const float *x, *y, *z;
  const int* res;    // residue of each atom, [a - 1]
  const int* first;  // first atom of each residue, [r - 1]
  std::span<const int> types, residues;  // atom types and residues of the atoms
  int natm, nres;
  const int* sel;    // selection set 1: its real atoms, [k - 1]
  int nsel;
  Window win;
  float c, c2;
  int* natngh;
  int npairs = 0;
  bool full = false;

  int last_atom(int r) const { return r < nres ? first[r] - 1 : natm; }

  // The distance test: each coordinate difference strictly below c, then
  // the squared distance strictly below c^2.
  [[gnu::always_inline]] bool close(int i, int j) const {
    const float dx = x[i - 1] - x[j - 1];
    if (!(std::fabs(dx) < c)) return false;
    const float dy = y[i - 1] - y[j - 1];
    if (!(std::fabs(dy) < c)) return false;
    const float dz = z[i - 1] - z[j - 1];
    if (!(std::fabs(dz) < c)) return false;
    return dx * dx + dy * dy + dz * dz < c2;
  }
  // Window and exclusion (smaller index first; bonded neighbours and the
  // explicitly excluded pairs are never listed) of a pair already close.
  [[gnu::always_inline]] bool allowed(int i, int j) const {
    if (!win.accepts(res[i - 1], res[j - 1])) return false;
    return gethash(run.hash, std::min(i, j), std::max(i, j), types, residues, run.special.iundf) != 0;
  }

  // A full list grows instead of dropping pairs: to twice its size, at
  // least 1024 pairs.
  void grow() {
    const std::int64_t want = std::max<std::int64_t>(2 * std::int64_t{run.restr.iapairs.extent(2)}, 1024);
    update_mpairs(run, 0, static_cast<int>(std::min<std::int64_t>(want, INT32_MAX)));
  }
  // Room for `pairs` pairs in all, grown as pairs stored one by one would
  // grow it; false when the list cannot grow that far.
  bool reserve(std::int64_t pairs) {
    while (run.restr.iapairs.extent(2) < pairs) {
      const int before = run.restr.iapairs.extent(2);
      grow();
      if (run.restr.iapairs.extent(2) <= before) return false;
    }
    return true;
  }

  [[gnu::always_inline]] void store(int a, int b) {
    restr_common& r = run.restr;
    if (npairs >= r.iapairs.extent(2)) {
      grow();
      if (npairs >= r.iapairs.extent(2)) {
        if (!full) wrtmsg(223, routine, {.I = {npairs, r.iapairs.extent(2)}, .S = {"MPAIRS"}});
        full = true;
        return;
      }
    }
    ++npairs;
    r.iapairs(1, npairs) = a;
    r.iapairs(2, npairs) = b;
    ++natngh[a - 1];
    ++natngh[b - 1];
  }
  const char* routine = "pairs";
};

// Where a search puts the pairs it finds: straight into the list, or into a
// part of the list that is joined to the others afterwards.
struct ListSink {
  Search& s;
  [[gnu::always_inline]] void add(int a, int b) { s.store(a, b); }
};
struct PartSink {
  std::vector<int>& part;  // a, b of each pair in turn
  void add(int a, int b) {
    part.push_back(a);
    part.push_back(b);
  }
};

// (The pair tests are inlined into the searches' loops, which run over
// millions of candidates.)
template <class Sink>
[[gnu::always_inline]] inline void consider(const Search& s, Sink& out, int i, int j) {
  if (s.close(i, j) && s.allowed(i, j)) out.add(i, j);
}

// The searches of many atoms are cut into parts, each a run of the
// routine's outer loop, that threads search side by side when the run has
// them; the parts are joined in order, so the list is the one a single
// pass makes. body(sink, begin, end) searches the outer loop's positions
// begin..end-1; weight(begin, end) estimates their work.
constexpr int kPartAtoms = 1000;  // fewer atoms are searched in one pass

template <class Body, class Weight>
void search_in_parts(Search& s, int n, Body body, Weight weight) {
  WorkThreads* pool = s.natm >= kPartAtoms ? evaluation_threads(s.run) : nullptr;
  if (!pool || n < 2) {
    ListSink sink{s};
    body(sink, 0, n);
    return;
  }
  // Parts of about equal work, several per thread so that a slow one does
  // not hold up the others.
  const int nparts = std::min(n, 4 * pool->size());
  std::vector<int> bound(static_cast<std::size_t>(nparts) + 1, n);
  bound[0] = 0;
  const double total = weight(0, n);
  for (int t = 1, pos = 0; t < nparts; ++t) {
    const double goal = total * t / nparts;
    int lo = std::max(pos, bound[t - 1]), hi = n;  // the first position whose prefix reaches goal
    while (lo < hi) {
      const int mid = lo + (hi - lo) / 2;
      if (weight(0, mid) < goal)
        lo = mid + 1;
      else
        hi = mid;
    }
    bound[t] = pos = lo;
  }
  std::vector<std::vector<int>>& parts = evaluation_parts(s.run, nparts);
  pool->run(nparts, [&](int t) {
    parts[t].clear();
    PartSink sink{parts[t]};
    body(sink, bound[t], bound[t + 1]);
  });
  // The parts joined in order: the list grown once to hold them all, then
  // each part copied to its place and counted into its atoms' neighbours
  // side by side, the counts of each thread's parts apart and then added
  // (whole numbers: in any order).
  std::int64_t joined = s.npairs;
  for (int t = 0; t < nparts; ++t) joined += static_cast<std::int64_t>(parts[t].size() / 2);
  if (!s.reserve(joined)) {
    // The list cannot hold them: stored one by one up to its end (message 223).
    for (int t = 0; t < nparts; ++t) {
      const std::vector<int>& part = parts[t];
      for (std::size_t q = 0; q + 1 < part.size(); q += 2) s.store(part[q], part[q + 1]);
    }
    return;
  }
  std::vector<int> at(static_cast<std::size_t>(nparts) + 1, s.npairs);
  for (int t = 0; t < nparts; ++t) at[t + 1] = at[t] + static_cast<int>(parts[t].size() / 2);
  const int slots = pool->size();
  std::vector<std::vector<int>>& counts = evaluation_counts(s.run, slots, s.natm);
  restr_common& r = s.run.restr;
  pool->run(slots, [&](int k) {
    int* count = counts[k].data();
    for (int t = k; t < nparts; t += slots) {
      const std::vector<int>& part = parts[t];
      for (int q = 0, p = at[t] + 1; p <= at[t + 1]; ++p, q += 2) {
        r.iapairs(1, p) = part[q];
        r.iapairs(2, p) = part[q + 1];
        ++count[part[q] - 1];
        ++count[part[q + 1] - 1];
      }
    }
  });
  constexpr int kSlice = 4096;
  pool->run((s.natm + kSlice - 1) / kSlice, [&](int c) {
    const int a1 = std::min(s.natm, (c + 1) * kSlice);
    for (int a = c * kSlice; a < a1; ++a) {
      int v = 0;
      for (int k = 0; k < slots; ++k) {
        v += counts[k][a];
        counts[k][a] = 0;
      }
      s.natngh[a] += v;
    }
  });
  s.npairs = at[nparts];
}

// Atoms i < j of residues r + lo .. r + hi above each atom's residue r.
void pair1(Search& s) {
  s.routine = "pair1";
  if (s.natm < 2 || s.nres < 1) return;
  // The candidates j of atom i: jlo..jhi (none when jhi < jlo).
  auto range = [&s](int i, int& jlo, int& jhi) {
    jlo = 1, jhi = 0;
    const int r = s.res[i - 1];
    const std::int64_t rlo = std::clamp<std::int64_t>(std::int64_t{r} + s.win.lo, 1, s.nres);
    const std::int64_t rhi = std::clamp<std::int64_t>(std::int64_t{r} + s.win.hi, 1, s.nres);
    if (r < 1 || r > s.nres || rhi < rlo) return;
    jlo = std::max(i + 1, s.first[rlo - 1]);
    jhi = std::min(s.last_atom(static_cast<int>(rhi)), s.natm);
  };
  // The outer loop's position k is atom k + 1, k = 0..natm-2; its work is
  // its number of candidates, counted once.
  std::vector<double> prefix;
  auto weight = [&](int b, int e) {
    if (prefix.empty()) {
      prefix.assign(static_cast<std::size_t>(s.natm), 0.0);
      for (int k = 0; k + 1 < s.natm; ++k) {
        int jlo, jhi;
        range(k + 1, jlo, jhi);
        prefix[k + 1] = prefix[k] + 1.0 + std::max(0, jhi - jlo + 1);
      }
    }
    return prefix[e] - prefix[b];
  };
  search_in_parts(s, s.natm - 1, [&](auto& out, int b, int e) {
    for (int i = b + 1; i <= e; ++i) {
      int jlo, jhi;
      range(i, jlo, jhi);
      for (int j = jlo; j <= jhi; ++j) consider(s, out, i, j);
    }
  }, weight);
}

// The cell search. Cells have the side of the shell, or more when a grid of
// that side would hold far more cells than atoms (pairs within the shell
// always lie in neighbouring cells either way). Atoms are sorted by cell,
// ascending atom index within a cell; the pairs come out by cell.
void pair2(Search& s) {
  s.routine = "pair2";
  const int n = s.natm;
  if (n < 2 || !(s.c > 0.0f)) return;
  float lo[3], hi[3];
  const float* xyz[3] = {s.x, s.y, s.z};
  for (int d = 0; d < 3; ++d) {
    // The bounds of the finite coordinates (0 when there are none), kept
    // in registers.
    float l = INFINITY, h = -INFINITY;
    const float* v = xyz[d];
    for (int a = 0; a < n; ++a) {
      if (!std::isfinite(v[a])) continue;
      l = std::min(l, v[a]);
      h = std::max(h, v[a]);
    }
    lo[d] = l <= h ? l : 0.0f;
    hi[d] = l <= h ? h : 0.0f;
  }
  // The cell counts are computed in double, so that coordinates of any
  // finite size (spanning up to about 7e38) give a count that the doubling
  // of the side brings below the limit, never an integer overflow.
  double side = s.c;
  const double max_cells = 8.0 * n + 1000.0;
  double count[3];
  double origin[3];
  for (;;) {
    double cells = 1.0;
    for (int d = 0; d < 3; ++d) {
      origin[d] = lo[d] - 0.1 * side;
      count[d] = std::round((hi[d] + 0.1 * side - origin[d]) / side) + 1.0;
      cells *= count[d];
    }
    if (cells <= max_cells) break;
    side *= 2.0;
  }
  const int nx = static_cast<int>(count[0]), ny = static_cast<int>(count[1]),
            nz = static_cast<int>(count[2]);
  const int ncell = nx * ny * nz;
  auto cell_coord = [&](int d, float v) {
    const double t = (static_cast<double>(v) - origin[d]) / side;
    if (!(t >= 0.0)) return 0;
    return static_cast<int>(std::min(t, count[d] - 1.0));
  };
  // The work area of the run's searches: its arrays keep their size from
  // one search to the next.
  EvalThreads::CellSort& w = evaluation_cells(s.run);
  std::vector<int>&cell = w.cell, &start = w.start, &order = w.order;
  cell.resize(n);
  order.resize(n);
  start.assign(ncell + 2, 0);
  // The atoms' cells, and below the copies of their coordinates in cell
  // order, on the run's threads for many atoms (each thread its own slices
  // of the atoms, as in the evaluations).
  for_atom_slices(s.run, n, [&](int a0, int a1) {
    for (int a = a0; a < a1; ++a) {
      const int ix = cell_coord(0, s.x[a]), iy = cell_coord(1, s.y[a]), iz = cell_coord(2, s.z[a]);
      cell[a] = ix + nx * (iy + ny * iz);
    }
  });
  for (int a = 0; a < n; ++a) ++start[cell[a] + 1];
  for (int k = 0; k < ncell; ++k) start[k + 1] += start[k];
  // Each cell's next free position, in the slot of the cell after it (its
  // end, which it reaches when filled).
  for (int a = 0; a < n; ++a) order[start[cell[a]]++] = a + 1;
  for (int k = ncell; k > 0; --k) start[k] = start[k - 1];
  start[0] = 0;
  // Each cell against itself and its 13 forward neighbours, over copies of
  // the coordinates in cell order; each pair is met once and stored with its
  // smaller index first.
  std::vector<float>&sx = w.x, &sy = w.y, &sz = w.z;
  sx.resize(n), sy.resize(n), sz.resize(n);
  for_atom_slices(s.run, n, [&](int q0, int q1) {
    for (int q = q0; q < q1; ++q) {
      sx[q] = s.x[order[q] - 1], sy[q] = s.y[order[q] - 1], sz[q] = s.z[order[q] - 1];
    }
  });
  // The squared distance alone decides: a coordinate difference of at
  // least c (c > 0) has a square of at least c^2 (rounding is monotonic),
  // and so has the sum, so the test of each difference that Search::close
  // makes first changes nothing; one well-predicted branch per pair.
  const float c2 = s.c2;
  // Plain pointers for the loops: the stores of the pairs could otherwise
  // be taken to change the vectors' own pointers.
  const float *px = sx.data(), *py = sy.data(), *pz = sz.data();
  const int *ord = order.data(), *first = start.data();
  auto cells = [=, &s](auto& out, int b, int e) {
    auto consider = [&](int p, int q) __attribute__((always_inline)) {
      const float dx = px[p] - px[q], dy = py[p] - py[q], dz = pz[p] - pz[q];
      if (!(dx * dx + dy * dy + dz * dz < c2)) return;
      const int i = std::min(ord[p], ord[q]), j = std::max(ord[p], ord[q]);
      if (s.allowed(i, j)) out.add(i, j);
    };
    for (int ci = b; ci < e; ++ci) {
      const int p0 = first[ci], p1 = first[ci + 1];
      if (p0 == p1) continue;
      const int ix = ci % nx, iy = ci / nx % ny, iz = ci / nx / ny;
      for (int p = p0; p < p1; ++p)
        for (int q = p + 1; q < p1; ++q) consider(p, q);
      for (int dz = 0; dz <= 1; ++dz)
        for (int dy = dz ? -1 : 0; dy <= 1; ++dy)
          for (int dx = (dz || dy) ? -1 : 1; dx <= 1; ++dx) {
            const int jx = ix + dx, jy = iy + dy, jz = iz + dz;
            if (jx < 0 || jx >= nx || jy < 0 || jy >= ny || jz >= nz) continue;
            const int cj = jx + nx * (jy + ny * jz);
            const int q0 = first[cj], q1 = first[cj + 1];
            for (int p = p0; p < p1; ++p)
              for (int q = q0; q < q1; ++q) consider(p, q);
          }
    }
  };
  // A cell's work grows with its atoms; an empty one costs a little.
  auto weight = [&](int b, int e) { return (start[e] - start[b]) + (e - b) / 8.0; };
  search_in_parts(s, ncell, cells, weight);
}

// The one selected atom against the atoms of its window, below and above it.
void pair3(Search& s) {
  s.routine = "pair3";
  if (s.nsel < 1 || s.nres < 1) return;
  const int a = s.sel[0];
  const int r = s.res[a - 1];
  if (r < 1 || r > s.nres) return;
  auto clamp_res = [&](std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, 1, s.nres)); };
  const int below_first = s.first[clamp_res(std::int64_t{r} - s.win.hi) - 1];
  const int below_last = std::min(a - 1, s.last_atom(clamp_res(std::int64_t{r} - s.win.lo)));
  ListSink out{s};
  for (int j = below_first; j <= below_last; ++j) consider(s, out, a, j);
  const int above_first = std::max(a + 1, s.first[clamp_res(std::int64_t{r} + s.win.lo) - 1]);
  const int above_last = std::min(s.last_atom(clamp_res(std::int64_t{r} + s.win.hi)), s.natm);
  for (int j = above_first; j <= above_last; ++j) consider(s, out, a, j);
}

// Selected atoms against selected atoms, in selection-list order.
void pair4(Search& s) {
  s.routine = "pair4";
  const int n = s.nsel;
  if (n < 2) return;
  search_in_parts(s, n - 1, [&](auto& out, int b, int e) {
    for (int k = b; k < e; ++k)
      for (int l = k + 1; l < n; ++l) consider(s, out, s.sel[k], s.sel[l]);
  }, [n](int b, int e) {
    // Position k has n - 1 - k candidates.
    return (static_cast<double>(e - b) * (2.0 * n - 1.0 - b - e)) / 2.0 + (e - b);
  });
}

// Selected atoms against all real atoms; a pair of two selected atoms is
// listed once, from its atom of smaller index.
void pair5(Search& s) {
  s.routine = "pair5";
  const auto& picked = s.run.model.picatm;
  search_in_parts(s, s.nsel, [&](auto& out, int b, int e) {
    for (int k = b; k < e; ++k) {
      const int a = s.sel[k];
      for (int i = 1; i <= s.natm; ++i) {
        if (picked(i, 1) && !(a < i)) continue;
        consider(s, out, a, i);
      }
    }
  }, [](int b, int e) { return static_cast<double>(e - b); });
}

}  // namespace

int ipairtyp(int natm, int natsel1, int nres, int hi, int nlogn_use, int nonbonded_sel_atoms,
             float c) {
  if ((natsel1 == 1 && nonbonded_sel_atoms > 1) || natsel1 == 0) return 6;
  if (natsel1 != natm) return nonbonded_sel_atoms == 2 ? 4 : 5;
  if (c >= 8.0f) return 1;
  return std::min(nres, hi) > nlogn_use ? 2 : 1;
}

bool doupddyn(bool dynamic_pairs, float shfupd, float update_dynamic) {
  return dynamic_pairs && shfupd > update_dynamic;
}

void upddyn(Run& run) {
  model_common& mdl = run.model;
  restr_common& r = run.restr;
  opt_common& opt = run.opt;
  top_common& top = run.top;
  opt.shfupd = 0.0f;
  const int code = opt.ipairrt;
  if (code < 1 || code > 6) {
    wrtmsg(235, "pairs", {.I = {code}});
    return;
  }
  r.npairs = 0;
  if (code == 6) return;

  const int natm = std::min(mdl.natm, mdl.x.extent(1));
  const int nsel = std::clamp(mdl.natsel[0], 0, mdl.indats.extent(1));
  // Every real atom's count is rebuilt with the list, so counts of atoms
  // outside the selection never carry sums over from earlier builds.
  for (int a = 1; a <= natm; ++a) mdl.natngh(a) = 0;
  std::vector<int> sel;
  sel.reserve(nsel);
  for (int k = 1; k <= nsel; ++k) {
    const int a = mdl.indats(k, 1);
    if (a >= 1 && a <= natm) sel.push_back(a);
  }
  const float c = opt.contact_shell;
  Search s{run,
           mdl.x.data(),
           mdl.y.data(),
           mdl.z.data(),
           mdl.iresatm.data(),
           mdl.iatmr1.data(),
           std::span<const int>(mdl.iattyp.data(), natm),
           std::span<const int>(mdl.iresatm.data(), natm),
           natm,
           std::min(mdl.nres, mdl.iatmr1.extent(1)),
           sel.data(),
           static_cast<int>(sel.size()),
           Window{r.nrspan[1], r.nrspan[2], top.l(topvar::COVALENT_CYS) != 0,
                  std::span<const std::array<int, 2>>(
                      mdl.issres.data(),
                      std::clamp(mdl.nss, 0, static_cast<int>(mdl.issres.size())))},
           c,
           c * c,
           mdl.natngh.data()};
  switch (code) {
    case 1: pair1(s); break;
    case 2: pair2(s); break;
    case 3: pair3(s); break;
    case 4: pair4(s); break;
    case 5: pair5(s); break;
  }
  r.npairs = s.npairs;
}

void getpairs(Run& run) {
  opt_common& opt = run.opt;
  top_common& top = run.top;
  if (doupddyn(top.l(topvar::DYNAMIC_PAIRS) != 0, opt.shfupd, top.r(topvar::UPDATE_DYNAMIC))) {
    upddyn(run);
    if (!recover(0)) ++opt.icount[4];
  } else {
    ++opt.icount[3];
  }
}
