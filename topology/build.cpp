#include "topology/build.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/messages.h"
#include "foundation/random.h"
#include "foundation/undefined.h"
#include "residues/atom_names.h"
#include "residues/atom_specs.h"
#include "state/intcr_common.h"
#include "state/param_common.h"
#include "state/run.h"
#include "topology/parameters_read.h"

namespace {

constexpr int kPasses = 4;
constexpr float kOriginStep = 2.0f;
constexpr float kLeast = 0.001f;  // least bond length and angle of a usable direction
constexpr double kDegree = 0.017453292;
// A built atom that would come nearer than this to a placed atom other than
// the one it is bonded to overlaps it (bonds are longer, ~0.96 A at least).
constexpr double kOverlap = 1.0;
// Steps of the turn about the last reference bond that moves a built atom
// off an overlap.
constexpr float kTurnStep = 30.0f;

using Xyz = std::array<double, 3>;

bool placed(const model_common& m, int a) { return defined_r(m.x(a)); }

// A parameter-table name matches a key name when it is "X" or equal.
bool atmxeqv(const param_common::TypeWord& table, const std::string& key) {
  return table == "X" || table == key;
}

// The equilibrium value of the parameter row whose type names match the
// atoms' types, or 0 with message 475 when none does.
template <std::size_t N, class Rows>
float parameter(BuildRecords& b, const std::array<int, N>& atoms, const Rows& types, int rows,
                std::span<const float> values) {
  const model_common& m = b.mdl;
  const std::span<const int> typ(m.iattyp.data(), static_cast<std::size_t>(m.natm));
  std::array<std::string, N> key;
  for (std::size_t k = 0; k < N; ++k) key[k] = atmchm(b.radii, atoms[k], m.natm, typ);
  const int r = ifndprms(
      key, static_cast<int>(N), [&](int row, int w) -> const param_common::TypeWord& {
        return types[row - 1][w - 1];
      },
      1, rows, atmxeqv);
  if (r > 0) return values[r - 1];
  MsgArgs args;
  for (std::size_t k = 0; k < N; ++k) args.S[k] = key[k];
  wrtmsg(475, "fillic", args);
  return 0.0f;
}

}  // namespace

void fillic(BuildRecords& b) {
  const model_common& m = b.mdl;
  intcr_common& ic = b.ic;
  const param_common& p = b.param;
  const std::span<const int> typ(m.iattyp.data(), static_cast<std::size_t>(m.natm));
  auto usable = [&](std::initializer_list<int> atoms) {
    for (int a : atoms)
      if (a == 0 || !atdefined(b.special, a, typ, m.natm)) return false;
    return true;
  };
  auto bond = [&](int a1, int a2) {
    return parameter<2>(b, {a1, a2}, p.bndtyp, p.nbndpf, p.bndb0);
  };
  auto angle = [&](int a1, int a2, int a3) {
    return parameter<3>(b, {a1, a2, a3}, p.angtyp, p.nangpf, p.angt0);
  };
  for (int e = 1; e <= ic.nic; ++e) {
    const int i = ic.iar(e), j = ic.jar(e), k = ic.kar(e), l = ic.lar(e);
    const bool imp = ic.tar(e);
    const int second = imp ? k : j;  // the first bond's other atom
    if (zero_r(ic.b1ic(e)) && usable({i, second})) ic.b1ic(e) = bond(i, second);
    if (zero_r(ic.b2ic(e)) && usable({k, l})) ic.b2ic(e) = bond(k, l);
    if (zero_r(ic.t1ic(e)) && usable({i, j, k}))
      ic.t1ic(e) = imp ? angle(i, k, j) : angle(i, j, k);
    if (zero_r(ic.t2ic(e)) && usable({j, k, l})) ic.t2ic(e) = angle(j, k, l);
  }
}

void seedc(BuildRecords& b, std::array<float, 3> origin, int i, int j, int k) {
  if (i == j || j == k || i == k) wrtmsg(472, "seedc", {.I = {i, j, k}});
  const intcr_common& ic = b.ic;
  float bij = 0.0f, bjk = 0.0f, aijk = 0.0f;
  auto pair = [](int a1, int a2, int x, int y) {
    return (a1 == x && a2 == y) || (a1 == y && a2 == x);
  };
  for (int e = 1; e <= ic.nic; ++e) {
    if (bij > 0.0f && bjk > 0.0f && aijk != 0.0f) break;
    const int I = ic.iar(e), J = ic.jar(e), K = ic.kar(e), L = ic.lar(e);
    const bool imp = ic.tar(e);
    if (ic.b1ic(e) > 0.0f) {
      const int second = imp ? K : J;
      if (pair(I, second, i, j)) bij = ic.b1ic(e);
      if (pair(I, second, j, k)) bjk = ic.b1ic(e);
    }
    if (ic.b2ic(e) > 0.0f) {
      if (pair(K, L, i, j)) bij = ic.b2ic(e);
      if (pair(K, L, j, k)) bjk = ic.b2ic(e);
    }
    if (K == j) {
      if (imp && ic.t1ic(e) > 0.0f && pair(I, J, i, k)) aijk = ic.t1ic(e);
      if (ic.t2ic(e) > 0.0f && pair(J, L, i, k)) aijk = ic.t2ic(e);
    } else if (J == j && !imp) {
      if (ic.t1ic(e) > 0.0f && pair(I, K, i, k)) aijk = ic.t1ic(e);
    }
  }
  if (bij == 0.0f || bjk == 0.0f || aijk == 0.0f)
    wrtmsg(474, "seedc", {.I = {i, j, k}, .R = {bij, bjk, aijk}});
  model_common& m = b.mdl;
  const double t = aijk * kDegree;
  const auto [x0, y0, z0] = origin;
  m.x(i) = x0, m.y(i) = y0, m.z(i) = z0;
  m.x(j) = x0 + bij, m.y(j) = y0, m.z(j) = z0;
  m.x(k) = static_cast<float>(x0 + bij - bjk * std::cos(t));
  m.y(k) = static_cast<float>(y0 + bjk * std::sin(t));
  m.z(k) = z0;
}

namespace {

// The position that puts an atom at distance r from k, with the angle j-k-l
// theta and the dihedral i-j-k-l phi (degrees); false when i, j, k are
// collinear or j and k coincide.
bool ic_position(const model_common& m, int i, int j, int k, double r, double theta, double phi,
                 Xyz& out) {
  const double I[3] = {m.x(i), m.y(i), m.z(i)};
  const double J[3] = {m.x(j), m.y(j), m.z(j)};
  const double K[3] = {m.x(k), m.y(k), m.z(k)};
  double e[3] = {J[0] - K[0], J[1] - K[1], J[2] - K[2]};
  const double le = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
  if (le == 0.0) return false;
  for (double& v : e) v /= le;
  const double a[3] = {I[0] - J[0], I[1] - J[1], I[2] - J[2]};
  double n[3] = {a[1] * e[2] - a[2] * e[1], a[2] * e[0] - a[0] * e[2], a[0] * e[1] - a[1] * e[0]};
  const double ln = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (ln < 1.0e-6) return false;
  for (double& v : n) v /= ln;
  const double mv[3] = {e[1] * n[2] - e[2] * n[1], e[2] * n[0] - e[0] * n[2],
                        e[0] * n[1] - e[1] * n[0]};
  const double t = theta * kDegree, p = phi * kDegree;
  const double ct = std::cos(t), st = std::sin(t) * std::cos(p), sp = std::sin(t) * std::sin(p);
  for (int c = 0; c < 3; ++c) out[c] = K[c] + r * (ct * e[c] + st * mv[c] + sp * n[c]);
  return true;
}

void put(model_common& m, int a, const Xyz& p) {
  m.x(a) = static_cast<float>(p[0]);
  m.y(a) = static_cast<float>(p[1]);
  m.z(a) = static_cast<float>(p[2]);
}

}  // namespace

bool cartcv(model_common& m, int i, int j, int k, int l, float r, float theta, float phi) {
  Xyz p;
  if (!ic_position(m, i, j, k, r, theta, phi, p)) {
    wrtmsg(470, "build", {.I = {i, j, k, l}});
    return false;
  }
  put(m, l, p);
  return true;
}

namespace {

// The atoms the build started from on a grid of cells of kOverlap, hashed
// by cell so that the model may lie anywhere: the atoms within kOverlap of a
// point are found in 27 cells.
class GivenAtoms {
 public:
  GivenAtoms(const model_common& m, std::span<const char> given) : m_(m), next_(m.natm + 1, 0) {
    std::size_t size = 64;
    while (size < 2 * given.size() + 16) size *= 2;
    keys_.assign(size, kEmpty);
    heads_.assign(size, 0);
    for (int a = 1; a < static_cast<int>(given.size()) && a <= m.natm; ++a)
      if (given[a] && placed(m, a)) add(a);
  }
  // The distance from p to the nearest of these atoms other than `skip`, or
  // kOverlap when none lies nearer.
  double nearest(const Xyz& p, int skip) const {
    double best = kOverlap * kOverlap;
    const long cx = cell(p[0]), cy = cell(p[1]), cz = cell(p[2]);
    for (long dx = -1; dx <= 1; ++dx)
      for (long dy = -1; dy <= 1; ++dy)
        for (long dz = -1; dz <= 1; ++dz)
          for (int a = find(key(cx + dx, cy + dy, cz + dz)); a; a = next_[a]) {
            if (a == skip) continue;
            const double x = m_.x(a) - p[0], y = m_.y(a) - p[1], z = m_.z(a) - p[2];
            best = std::min(best, x * x + y * y + z * z);
          }
    return std::sqrt(best);
  }

 private:
  static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};
  void add(int a) {
    int& head = slot(key(cell(m_.x(a)), cell(m_.y(a)), cell(m_.z(a))));
    next_[a] = head;
    head = a;
  }
  static long cell(double v) {
    const double w = std::isfinite(v) ? std::clamp(v, -1.0e5, 1.0e5) : 0.0;
    return static_cast<long>(std::floor(w / kOverlap));
  }
  static std::uint64_t key(long x, long y, long z) {
    constexpr long kBias = 1L << 20;
    constexpr std::uint64_t kMask = (1u << 21) - 1;
    return (static_cast<std::uint64_t>(x + kBias) & kMask) << 42 |
           (static_cast<std::uint64_t>(y + kBias) & kMask) << 21 |
           (static_cast<std::uint64_t>(z + kBias) & kMask);
  }
  std::size_t home(std::uint64_t k) const {
    return static_cast<std::size_t>((k * 0x9E3779B97F4A7C15ull) >> 20) & (keys_.size() - 1);
  }
  int& slot(std::uint64_t k) {
    std::size_t s = home(k);
    while (keys_[s] != kEmpty && keys_[s] != k) s = (s + 1) & (keys_.size() - 1);
    keys_[s] = k;
    return heads_[s];
  }
  int find(std::uint64_t k) const {
    for (std::size_t s = home(k); keys_[s] != kEmpty; s = (s + 1) & (keys_.size() - 1))
      if (keys_[s] == k) return heads_[s];
    return 0;
  }

  const model_common& m_;
  std::vector<int> next_;  // the next atom of the same cell
  std::vector<std::uint64_t> keys_;
  std::vector<int> heads_;  // the first atom of each cell
};

// One way an entry places an atom: forward it places L from I, J, K with the
// second bond and angle; backward it places I from L and the middle atoms
// with the first bond and angle (J and K exchanged for a proper entry, the
// dihedral negated for an improper one).
struct Way {
  int r1, r2, r3, target;  // r3 is the atom the target is bonded to
  float r, theta, phi;
};

Way way(const intcr_common& ic, int e, bool forward) {
  if (forward) return {ic.iar(e), ic.jar(e), ic.kar(e), ic.lar(e), ic.b2ic(e), ic.t2ic(e), ic.pic(e)};
  if (ic.tar(e))
    return {ic.lar(e), ic.jar(e), ic.kar(e), ic.iar(e), ic.b1ic(e), ic.t1ic(e), -ic.pic(e)};
  return {ic.lar(e), ic.kar(e), ic.jar(e), ic.iar(e), ic.b1ic(e), ic.t1ic(e), ic.pic(e)};
}

// The entries that can place each atom, both directions, in table order:
// entry e forward is +e, backward -e.
struct WaysOfAtoms {
  std::vector<int> first, ways;
  WaysOfAtoms(const intcr_common& ic, int natm) : first(natm + 2, 0) {
    auto inside = [natm](int a) { return a >= 1 && a <= natm; };
    auto each = [&](auto&& f) {
      for (int e = 1; e <= ic.nic; ++e) {
        if (!inside(ic.iar(e)) || !inside(ic.jar(e)) || !inside(ic.kar(e)) || !inside(ic.lar(e)))
          continue;
        f(ic.lar(e), e);
        f(ic.iar(e), -e);
      }
    };
    each([&](int a, int) { ++first[a + 1]; });
    for (int a = 1; a <= natm; ++a) first[a + 1] += first[a];
    ways.resize(first[natm + 1]);
    std::vector<int> fill(first.begin(), first.end() - 1);
    each([&](int a, int e) { ways[fill[a]++] = e; });
  }
};

// Where to put `target`, which entry `e` in direction `forward` would put at
// `p`, when p overlaps one of the atoms the build started from. Atoms taken
// from templates meet built ones where the library's dihedrals disagree
// with the template's (a VAL side chain on a THR, whose CG2 came by name;
// the next residue's N beside an O that came from the template; residues
// inserted between two template residues): the other entries that can
// place the atom from placed atoms are tried in table order (an improper
// entry puts a branch against its placed sibling), then the entry's
// dihedral turned in steps of 30 degrees either way; the first position
// clear of those atoms wins, else the clearest one.
Xyz clear_position(const model_common& m, const intcr_common& ic, const WaysOfAtoms& ways,
                   const GivenAtoms& grid, int target, int e, bool forward, Xyz p) {
  Xyz best = p;
  double room = grid.nearest(p, way(ic, e, forward).r3);
  auto consider = [&](const Way& w, float phi) {
    if (w.r < kLeast || w.theta < kLeast) return false;
    if (!placed(m, w.r1) || !placed(m, w.r2) || !placed(m, w.r3)) return false;
    Xyz q;
    if (!ic_position(m, w.r1, w.r2, w.r3, w.r, w.theta, phi, q)) return false;
    const double d = grid.nearest(q, w.r3);
    if (d > room) room = d, best = q;
    return d >= kOverlap;
  };
  const int self = forward ? e : -e;
  for (int k = ways.first[target]; k < ways.first[target + 1]; ++k) {
    const int other = ways.ways[k];
    if (other == self) continue;
    const Way w = way(ic, std::abs(other), other > 0);
    if (consider(w, w.phi)) return best;
  }
  const Way w = way(ic, e, forward);
  for (float turn = kTurnStep; turn <= 180.0f; turn += kTurnStep)
    if (consider(w, w.phi + turn) || (turn < 180.0f && consider(w, w.phi - turn))) return best;
  return best;
}

}  // namespace

bool buildc(BuildRecords& b, bool last_pass, std::span<const char> given) {
  model_common& m = b.mdl;
  const intcr_common& ic = b.ic;
  const int natm = m.natm, nic = ic.nic;
  const GivenAtoms grid(m, given);
  const WaysOfAtoms ways = given.empty() ? WaysOfAtoms(ic, 0) : WaysOfAtoms(ic, natm);
  int counter = 2;
  bool forward = true, met = false;
  auto inside = [natm](int a) { return a >= 1 && a <= natm; };
  do {
    --counter;
    met = false;
    for (int s = 0; s < nic; ++s) {
      const int e = forward ? s + 1 : nic - s;
      if (!inside(ic.iar(e)) || !inside(ic.jar(e)) || !inside(ic.kar(e)) || !inside(ic.lar(e)))
        continue;
      const Way w = way(ic, e, forward);
      if (w.r < kLeast || w.theta < kLeast) continue;
      const bool d1 = placed(m, w.r1), d2 = placed(m, w.r2), d3 = placed(m, w.r3),
                 dt = placed(m, w.target);
      if (d1 && d2 && d3 && dt) continue;
      met = true;
      if (dt || !d1 || !d2 || !d3) continue;
      Xyz p;
      if (!ic_position(m, w.r1, w.r2, w.r3, w.r, w.theta, w.phi, p)) {
        wrtmsg(470, "build", {.I = {w.r1, w.r2, w.r3, w.target}});
        continue;
      }
      if (!given.empty() && grid.nearest(p, w.r3) < kOverlap)
        p = clear_position(m, ic, ways, grid, w.target, e, forward, p);
      put(m, w.target, p);
      counter = 2;
    }
    forward = !forward;
  } while (counter > 0 && met);

  bool complete = !met;
  if (last_pass) wrtmsg(met ? 466 : 467, "build");
  for (int a = 1; a <= natm; ++a)
    if (!placed(m, a)) {
      complete = false;
      if (last_pass) wrtmsg(468, "build");
      break;
    }
  return complete;
}

void build_model(BuildRecords& b, bool initialize) {
  fillic(b);
  model_common& m = b.mdl;
  const intcr_common& ic = b.ic;
  const StructView view = model_view(m);
  // The seed triple of each pass; zeros after a segment without one.
  std::array<std::array<int, 3>, kPasses> slots{};
  // The atoms placed before the build (taken from templates or read), which
  // built atoms are kept off; none when the model is built from scratch.
  std::vector<char> given;
  if (!initialize) {
    given.assign(static_cast<std::size_t>(m.natm) + 1, 0);
    bool any = false;
    for (int a = 1; a <= m.natm; ++a) any |= (given[a] = placed(m, a)) != 0;
    if (!any) given.clear();
  }
  for (int pass = 1; pass <= kPasses; ++pass) {
    std::array<float, 3> origin{0.0f, 0.0f, 0.0f};
    for (int s = 0; s < m.nsegm && s < model_common::MAXSEG; ++s) {
      if (initialize) {
        const int r1 = m.iress1[s], r2 = m.iress2[s];
        const int ia1 = r1 >= 1 && r1 <= m.nres ? m.iatmr1(r1) : 1;
        const int ia2 = r2 >= 1 && r2 <= m.nres ? std::min(iatmr2(view.iatmr1, m.nres, m.natm, r2), m.natm)
                                                : 0;
        if (pass == 1)
          for (int a = std::max(ia1, 1); a <= ia2; ++a) m.x(a) = m.y(a) = m.z(a) = UNDEFINED_R;
        // getijk: the first proper entry whose three atoms of this pass's
        // columns lie in the segment and are no earlier pass's seed.
        std::array<int, 3> seed{};
        bool found = false;
        for (int e = 1; e <= ic.nic && !found; ++e) {
          if (ic.tar(e)) continue;
          const std::array<int, 3> t = pass % 2 == 1 ? std::array{ic.jar(e), ic.kar(e), ic.lar(e)}
                                                     : std::array{ic.iar(e), ic.jar(e), ic.kar(e)};
          bool ok = true;
          for (int a : t) ok = ok && a != 0 && a >= ia1 && a <= ia2;
          for (int q = 0; q < pass - 1 && ok; ++q) ok = t != slots[q];
          if (ok) seed = t, found = true;
        }
        slots[pass - 1] = seed;
        if (found) {
          seedc(b, origin, seed[0], seed[1], seed[2]);
        } else {
          wrtmsg(465, "getijk");
          for (int a = std::max(ia1, 1); a <= std::min(ia2, ia1 + 3); ++a) {
            const float d = static_cast<float>(a - ia1);
            m.x(a) = origin[0] + d, m.y(a) = origin[1] + d, m.z(a) = origin[2] + d;
          }
        }
      }
      for (float& c : origin) c += kOriginStep;
    }
    if (buildc(b, pass == kPasses, given)) return;
  }
  wrtmsg(464, "build");
  // Leftover atoms next to the nearest placed atom by index (the higher one
  // of two at the same distance), or around the origin when none is placed.
  for (int a = 1; a <= m.natm; ++a) {
    if (placed(m, a)) continue;
    int anchor = 0;
    for (int lo = a, hi = a; !(lo <= 1 && hi >= m.natm);) {
      lo = std::max(lo - 1, 1);
      hi = std::min(hi + 1, m.natm);
      if (placed(m, hi)) {
        anchor = hi;
        break;
      }
      if (placed(m, lo)) {
        anchor = lo;
        break;
      }
    }
    const float r1 = ran3(b.random, b.seed), r2 = ran3(b.random, b.seed), r3 = ran3(b.random, b.seed);
    const float x0 = anchor ? m.x(anchor) : 0.0f, y0 = anchor ? m.y(anchor) : 0.0f,
                z0 = anchor ? m.z(anchor) : 0.0f;
    m.x(a) = x0 + r1 - 0.5f;
    m.y(a) = y0 + r2 - 0.5f;
    m.z(a) = z0 + r3 - 0.5f;
  }
}
