#include "objective/pseudo.h"

#include <cmath>

#include "foundation/messages.h"
#include "restraints/kernels.h"
#include "state/model_common.h"
#include "state/pseudo_common.h"

namespace {

using V = kern::V3<float>;

// Per type 2-7: the coefficient of r1 in v, the distance of the point from
// r1 along v^, the number of defining atoms and the name of the direction
// routine that checks them.
struct TypeRule {
  float c1;
  float f;
  int atoms;
  const char* routine;
};
constexpr TypeRule kRules[8] = {
    {0, 0, 0, ""},          {0, 0, 0, ""},
    {3.0f, 1.0f, 4, "gets4"}, {2.0f, 1.0f, 3, "gets3"},
    {2.0f, 0.5772164f, 3, "gets3"}, {2.0f, 0.5772164f, 3, "gets3"},
    {1.0f, 0.33333334f, 2, "gets2"}, {2.0f, -1.0758121f, 3, "gets3"},
};
constexpr float kNormalFactor = 0.8165912f;  // type 5: distance along w^
constexpr float kShortest = 1.2e-7f;         // shortest direction that is used

// The pseudo atom of selection-list position p, 1..npsd, or 0.
int pseudo_index(const model_common& mdl, const pseudo_common& psd, int p) {
  const int k = mdl.indats(p, 1) - mdl.natm;
  return k >= 1 && k <= psd.npsd && k <= pseudo_common::MAXPSD ? k : 0;
}

// The defining atoms of pseudo atom k, when its list lies within the
// definitions and names real atoms only.
const int* defining_atoms(const model_common& mdl, const pseudo_common& psd, int k) {
  const int start = psd.ipsd[k - 1], n = psd.nindpsd[k - 1];
  if (start < 1 || n < 1 || start - 1 + n > pseudo_common::MAXPSDATM) return nullptr;
  const int* a = &psd.indpsd[start - 1];
  for (int i = 0; i < n; ++i)
    if (a[i] < 1 || a[i] > mdl.natm) return nullptr;
  return a;
}

void set_position(model_common& mdl, int a, V p) {
  mdl.x(a) = p.x;
  mdl.y(a) = p.y;
  mdl.z(a) = p.z;
}

// B(v) d = (d - v^ (v^ . d)) / |v|: the derivative of v^ applied to d.
V unit_derivative(V v, float len, V d) {
  const V u = (1.0f / len) * v;
  return (1.0f / len) * (d - kern::dot(u, d) * u);
}

}  // namespace

void pseudo(model_common& mdl, pseudo_common& psd) {
  psd.npsav = 0;
  Coords c{mdl.x.data(), mdl.y.data(), mdl.z.data()};
  for (int p = mdl.natsel[0] + 1; p <= mdl.natselp; ++p) {
    const int k = pseudo_index(mdl, psd, p);
    if (k == 0) {
      wrtmsg(247, "pseudo", {.I = {mdl.indats(p, 1), mdl.natm}});
      continue;
    }
    if (pseudo_common::MPSDSV < psd.npsav + 20) {
      wrtmsg(223, "pseudo", {.I = {psd.npsav + 20, pseudo_common::MPSDSV}, .S = {"MPSDSV"}});
      return;
    }
    const int a = mdl.natm + k;
    const int type = psd.itpsd[k - 1];
    const int n = psd.nindpsd[k - 1];
    if (type < 1 || type > 7) {
      wrtmsg(235, "pseudo", {.I = {type}});
      continue;
    }
    const int* at = defining_atoms(mdl, psd, k);
    if (type == 1) {
      if (!at) {
        wrtmsg(247, "pseudo", {.I = {k, n}});
        continue;
      }
      V s{0, 0, 0};
      for (int i = 0; i < n; ++i) s = s + kern::at(c, at[i]);
      set_position(mdl, a, (1.0f / static_cast<float>(n)) * s);
      continue;
    }
    psd.ipsdsav[k - 1] = 0;  // no direction kept unless this pass keeps one
    const TypeRule& rule = kRules[type];
    if (!at || n != rule.atoms) {
      wrtmsg(247, rule.routine, {.I = {k, n}});
      continue;
    }
    const V r1 = kern::at(c, at[0]);
    V v = rule.c1 * r1;
    for (int i = 1; i < n; ++i) v = v - kern::at(c, at[i]);
    const float lv = kern::norm(v);
    if (!(lv >= kShortest)) {
      wrtmsg(247, rule.routine, {.I = {k}});
      continue;
    }
    V pos = r1 + (rule.f / lv) * v;
    float* e = &psd.psdsav[psd.npsav];
    e[0] = v.x, e[1] = v.y, e[2] = v.z, e[3] = lv;
    int words = 4;
    if (type == 5) {
      const V w = kern::cross(r1 - kern::at(c, at[1]), r1 - kern::at(c, at[2]));
      const float lw = kern::norm(w);
      if (!(lw >= kShortest)) {
        wrtmsg(247, "getw3", {.I = {k}});
        continue;
      }
      pos = pos + (kNormalFactor / lw) * w;
      e[4] = w.x, e[5] = w.y, e[6] = w.z, e[7] = lw;
      words = 8;
    }
    set_position(mdl, a, pos);
    psd.ipsdsav[k - 1] = psd.npsav + 1;
    psd.npsav += words;
  }
}

void dpseudo(const model_common& mdl, const pseudo_common& psd, Grad& g) {
  Coords c{mdl.x.data(), mdl.y.data(), mdl.z.data()};
  for (int p = mdl.natsel[0] + 1; p <= mdl.natselp; ++p) {
    const int k = pseudo_index(mdl, psd, p);
    if (k == 0) continue;
    const int a = mdl.natm + k;
    const int type = psd.itpsd[k - 1];
    const int n = psd.nindpsd[k - 1];
    const int* at = defining_atoms(mdl, psd, k);
    if (type < 1 || type > 7) {
      wrtmsg(235, "dpseudo", {.I = {type}});
      continue;
    }
    if (!at) continue;
    const V d{g.dx[a - 1], g.dy[a - 1], g.dz[a - 1]};
    if (type == 1) {
      const V share = (1.0f / static_cast<float>(n)) * d;
      for (int i = 0; i < n; ++i) kern::add(g, at[i], share);
      continue;
    }
    const TypeRule& rule = kRules[type];
    const int entry = psd.ipsdsav[k - 1];
    if (n != rule.atoms || entry < 1 || entry + (type == 5 ? 7 : 3) > pseudo_common::MPSDSV)
      continue;
    const float* e = &psd.psdsav[entry - 1];
    const V bv = unit_derivative(V{e[0], e[1], e[2]}, e[3], d);
    kern::add(g, at[0], d + (rule.c1 * rule.f) * bv);
    for (int i = 1; i < n; ++i) kern::add(g, at[i], (-rule.f) * bv);
    if (type == 5) {
      // w = (r1 - r2) x (r1 - r3) changes with atom i as [u_i]x, u = r3 - r2,
      // r1 - r3 and r2 - r1; the transpose of [u]x applied to q is q x u.
      const V bw = unit_derivative(V{e[4], e[5], e[6]}, e[7], d);
      const V r1 = kern::at(c, at[0]), r2 = kern::at(c, at[1]), r3 = kern::at(c, at[2]);
      kern::add(g, at[0], kNormalFactor * kern::cross(bw, r3 - r2));
      kern::add(g, at[1], kNormalFactor * kern::cross(bw, r1 - r3));
      kern::add(g, at[2], kNormalFactor * kern::cross(bw, r2 - r1));
    }
  }
}
