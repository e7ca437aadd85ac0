#include "topology/build.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "foundation/messages.h"
#include "foundation/random.h"
#include "foundation/undefined.h"
#include "foundation/words.h"
#include "interpreter/run.h"
#include "optimization/atom_selection.h"
#include "residues/atom_names.h"
#include "residues/atom_specs.h"
#include "restraints/restraint_set.h"
#include "topology/intcr_common.h"
#include "topology/param_common.h"

namespace {

constexpr int kPasses = 4;
constexpr float kOriginStep = 2.0f;
constexpr float kLeast = 0.001f;  // least bond length and angle of a usable direction
constexpr double kDegree = 0.017453292;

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

bool cartcv(model_common& m, int i, int j, int k, int l, float r, float theta, float phi) {
  const double I[3] = {m.x(i), m.y(i), m.z(i)};
  const double J[3] = {m.x(j), m.y(j), m.z(j)};
  const double K[3] = {m.x(k), m.y(k), m.z(k)};
  double e[3] = {J[0] - K[0], J[1] - K[1], J[2] - K[2]};
  const double le = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
  double n[3] = {0.0, 0.0, 0.0};
  double ln = 0.0;
  if (le > 0.0) {
    for (double& v : e) v /= le;
    const double a[3] = {I[0] - J[0], I[1] - J[1], I[2] - J[2]};
    n[0] = a[1] * e[2] - a[2] * e[1];
    n[1] = a[2] * e[0] - a[0] * e[2];
    n[2] = a[0] * e[1] - a[1] * e[0];
    ln = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  }
  if (le == 0.0 || ln < 1.0e-6) {
    wrtmsg(470, "build", {.I = {i, j, k, l}});
    return false;
  }
  for (double& v : n) v /= ln;
  const double mv[3] = {e[1] * n[2] - e[2] * n[1], e[2] * n[0] - e[0] * n[2],
                        e[0] * n[1] - e[1] * n[0]};
  const double t = theta * kDegree, p = phi * kDegree;
  const double ct = std::cos(t), st = std::sin(t) * std::cos(p), sp = std::sin(t) * std::sin(p);
  m.x(l) = static_cast<float>(K[0] + r * (ct * e[0] + st * mv[0] + sp * n[0]));
  m.y(l) = static_cast<float>(K[1] + r * (ct * e[1] + st * mv[1] + sp * n[1]));
  m.z(l) = static_cast<float>(K[2] + r * (ct * e[2] + st * mv[2] + sp * n[2]));
  return true;
}

bool buildc(BuildRecords& b, bool last_pass) {
  model_common& m = b.mdl;
  const intcr_common& ic = b.ic;
  const int natm = m.natm, nic = ic.nic;
  int counter = 2;
  bool forward = true, met = false;
  auto inside = [natm](int a) { return a >= 1 && a <= natm; };
  do {
    --counter;
    met = false;
    for (int s = 0; s < nic; ++s) {
      const int e = forward ? s + 1 : nic - s;
      const int I = ic.iar(e), J = ic.jar(e), K = ic.kar(e), L = ic.lar(e);
      if (!inside(I) || !inside(J) || !inside(K) || !inside(L)) continue;
      float r, theta, phi = ic.pic(e);
      int r1, r2, r3, target;
      if (forward) {
        r = ic.b2ic(e), theta = ic.t2ic(e);
        r1 = I, r2 = J, r3 = K, target = L;
      } else {
        r = ic.b1ic(e), theta = ic.t1ic(e);
        r1 = L, target = I;
        if (ic.tar(e)) {
          r2 = J, r3 = K, phi = -phi;
        } else {
          r2 = K, r3 = J;
        }
      }
      if (r < kLeast || theta < kLeast) continue;
      const bool d1 = placed(m, r1), d2 = placed(m, r2), d3 = placed(m, r3), dt = placed(m, target);
      if (d1 && d2 && d3 && dt) continue;
      met = true;
      if (!dt && d1 && d2 && d3 && cartcv(m, r1, r2, r3, target, r, theta, phi)) counter = 2;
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
    if (buildc(b, pass == kPasses)) return;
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

void act53(Run& run) {
  top_common& top = run.top;
  constexpr int kGenerate = 54, kReadParameters = 57;
  if (!top.com_ran[kGenerate] || !top.com_ran[kReadParameters]) wrtmsg(588, "act53");
  const std::string& method = top.s(topvar::BUILD_METHOD);
  const bool initialize = top.l(topvar::INITIALIZE_XYZ) != 0;
  int& seed = top.i(topvar::RAND_SEED);
  model_common& m = run.model;
  if (strgin(method, "INTERNAL_COORDINATES")) {
    BuildRecords b{m, run.intcr, run.param, run.radii, run.special, run.ranlib, seed};
    build_model(b, initialize);
  } else {
    static const std::string kMethods[] = {"3D_INTERPOLATION", "ONE_STICK", "TWO_STICKS"};
    const int k = ifind5word(method, kMethods);
    build_interpolation(initialize, run.ranlib, seed, span1(m.x), span1(m.y), span1(m.z), m.natm,
                        k == 0 ? 1 : k);
  }
  m.natmps = m.natm;
  run.pseudo.npsd = 0;
  run.pseudo.natpsd = 0;
  pickall(m);
}
