#include "objective/debug_function.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "foundation/messages.h"
#include "foundation/undefined.h"
#include "objective/objfunc.h"
#include "objective/pairs.h"
#include "objective/preppdf.h"
#include "residues/atom_specs.h"
#include "state/run.h"

using namespace topvar;

namespace {

constexpr float kStep = 0.01f;      // initial step of every coordinate
constexpr float kShrink = 1.4f;     // step divisor
constexpr float kExtrap = 1.96f;    // extrapolation factor, the divisor squared
constexpr int kTable = 50;          // extrapolation table size
constexpr float kStopFactor = 2.0f;

// The coordinate array of code 1, 2 or 3 (x, y, z), or none.
template <class Model>
auto* coordinates(Model& mdl, int code) {
  switch (code) {
    case 1: return &mdl.x;
    case 2: return &mdl.y;
    case 3: return &mdl.z;
    default: return static_cast<decltype(&mdl.x)>(nullptr);
  }
}

// An atom of the model whose coordinates are all defined. The derivatives
// at an undefined position mean nothing, and an atom there (every atom of
// a model whose coordinates are not yet built) would cost the numerical
// differentiation the pair terms of all of them at every step.
bool checked_atom(const model_common& mdl, int j) {
  return defined_xyz(mdl.x(j), mdl.y(j), mdl.z(j));
}

// The objective function with neither derivatives nor group energies.
float value_at(Run& run, bool& ok) {
  float f = 0.0f;
  if (!objfunc(run, false, false, f)) ok = false;
  return f;
}

// One coordinate fails when both differences exceed their cutoffs (strictly)
// and the relative one is defined.
struct Comparison {
  float abs, rel;
  bool failed;
};
Comparison compare(float analytic, float numerical, float abs_cut, float rel_cut) {
  const float d = std::fabs(analytic - numerical);
  const float r = frcerr(analytic, numerical);
  return {d, r, d > abs_cut && r > rel_cut && defined_r(r)};
}

// The per-restraint check: each selected restraint alone (with the dynamic,
// solvent and symmetry terms), its atoms' numerical and analytic derivatives
// compared. The selection is restored before it returns.
bool detder(Run& run, float abs_cut, float rel_cut) {
  restr_common& r = run.restr;
  opt_common& opt = run.opt;
  const int kept_n = std::min(r.nindcsr, r.indcsr.extent(1));
  if (kept_n <= 0) return true;
  const std::vector<int> selection(r.indcsr.data(), r.indcsr.data() + kept_n);
  r.nindcsr = 1;
  const int natmps = run.model.natmps;
  std::vector<float> gx(natmps), gy(natmps), gz(natmps);
  bool ok = true;
  for (int p = 1; p <= kept_n && ok; ++p) {
    const int t = selection[p - 1];
    r.indcsr(1) = t;
    if (t < 1 || t > std::min(r.ncsr, r.itcsr.extent(2))) continue;
    if (!ndobjfunc(run, gx, gy, gz)) {
      ok = false;
      break;
    }
    float f = 0.0f;
    if (!objfunc(run, true, false, f)) {
      ok = false;
      break;
    }
    const int na = r.itcsr(5, t), first = r.iatm(t);
    for (int n = 0; n < na; ++n) {
      const int a = r.indatm(first + n);
      if (a < 1 || a > natmps) continue;
      const float numerical[3] = {gx[a - 1], gy[a - 1], gz[a - 1]};
      const float analytic[3] = {opt.dvx(a), opt.dvy(a), opt.dvz(a)};
      for (int c = 0; c < 3; ++c) {
        const Comparison cmp = compare(analytic[c], numerical[c], abs_cut, rel_cut);
        if (cmp.failed)
          wrtmsg(624 + c, "detder",
                 {.I = {t, p}, .R = {analytic[c], numerical[c], cmp.abs, cmp.rel}});
      }
    }
  }
  r.nindcsr = kept_n;
  r.indcsr(1) = selection[0];
  return ok;
}

}  // namespace

float frcerr(float a, float b) {
  const float m = std::max(std::fabs(a), std::fabs(b));
  if (m < 1.0e-15f) return UNDEFINED_R;
  return std::fabs(a - b) / m;
}

float getval(const Run& run, int code, int atom) {
  const auto* c = coordinates(run.model, code);
  if (!c) {
    wrtmsg(235, "getval", {.I = {code}});
    return 0.0f;
  }
  return (*c)(atom);
}

void putval(Run& run, float value, int code, int atom) {
  auto* c = coordinates(run.model, code);
  if (!c) {
    wrtmsg(235, "putval", {.I = {code}});
    return;
  }
  (*c)(atom) = value;
}

float dfridr(Run& run, int code, int atom, float h, float& err, bool& ok) {
  ok = true;
  if (h == 0.0f) wrtmsg(622, "dfridr");
  if (code < 1 || code > 3) wrtmsg(623, "dfridr");
  const float x0 = getval(run, code, atom);
  // Central difference with step hh, the coordinate restored afterwards by
  // the caller.
  auto central = [&](float hh) {
    putval(run, x0 + hh, code, atom);
    const float fp = value_at(run, ok);
    putval(run, x0 - hh, code, atom);
    const float fm = value_at(run, ok);
    return (fp - fm) / (2.0f * hh);
  };
  std::array<std::array<float, kTable>, kTable> a;  // a[j][i], j <= i used
  float hh = h;
  a[0][0] = central(hh);
  float ans = a[0][0];
  err = 1.0e30f;
  for (int i = 1; i < kTable && ok; ++i) {
    hh /= kShrink;
    a[0][i] = central(hh);
    float fac = kExtrap;
    for (int j = 1; j <= i; ++j) {
      a[j][i] = (a[j - 1][i] * fac - a[j - 1][i - 1]) / (fac - 1.0f);
      fac *= kExtrap;
      const float errt =
          std::max(std::fabs(a[j][i] - a[j - 1][i]), std::fabs(a[j][i] - a[j - 1][i - 1]));
      if (errt <= err) {
        err = errt;
        ans = a[j][i];
      }
    }
    if (std::fabs(a[i][i] - a[i - 1][i - 1]) >= kStopFactor * err) break;
  }
  putval(run, x0, code, atom);
  return ans;
}

bool ndobjfunc(Run& run, std::vector<float>& gx, std::vector<float>& gy, std::vector<float>& gz) {
  const model_common& mdl = run.model;
  const int natmps = mdl.natmps;
  gx.assign(natmps, 0.0f);
  gy.assign(natmps, 0.0f);
  gz.assign(natmps, 0.0f);
  std::vector<float>* g[3] = {&gx, &gy, &gz};
  const int nsel = std::min(mdl.natsel[0], mdl.indats.extent(1));
  for (int k = 1; k <= nsel; ++k) {
    const int j = mdl.indats(k, 1);
    if (j < 1 || j > std::min(mdl.natm, natmps) || !checked_atom(mdl, j)) continue;
    for (int c = 1; c <= 3; ++c) {
      float err = 0.0f;
      bool ok = true;
      (*g[c - 1])[j - 1] = dfridr(run, c, j, kStep, err, ok);
      if (!ok) return false;
    }
  }
  return true;
}

int check_derivatives(Run& run, float abs_cut, float rel_cut, float rsr_factor, bool detailed) {
  model_common& mdl = run.model;
  restr_common& r = run.restr;
  opt_common& opt = run.opt;
  top_common& top = run.top;
  const int natmps = mdl.natmps;

  // Every atom of a restraint must be an atom of the model, pseudo atoms
  // included; with one that is not, no evaluation is safe.
  bool atoms_ok = true;
  const int natcsr = std::min(r.natcsr, r.indatm.extent(1));
  for (int i = 1; i <= natcsr; ++i) {
    const int a = r.indatm(i);
    if (a < 1 || a > natmps) {
      wrtmsg(596, "debug_function", {.I = {a, natmps}});
      atoms_ok = false;
    }
  }
  if (!atoms_ok) return -1;
  wrtmsg(621, "debug_function",
         {.R = {abs_cut, rel_cut, abs_cut * rsr_factor, rel_cut}, .L = {detailed}});
  // Atoms of selection set 1 without coordinates are left out of the check.
  int undefined = 0, first_undefined = 0;
  for (int k = 1; k <= std::min(mdl.natsel[0], mdl.indats.extent(1)); ++k) {
    const int j = mdl.indats(k, 1);
    if (j < 1 || j > std::min(mdl.natm, natmps) || checked_atom(mdl, j)) continue;
    if (undefined++ == 0) first_undefined = j;
  }
  if (undefined > 0) {
    const int i = mdl.iresatm(first_undefined);
    wrtmsg(874, "debug_function",
           {.I = {undefined},
            .S = {atmreschn(mdl.atmnam(first_undefined).view(), mdl.resnum(i).view(), mdl.chain(i))}});
  }

  // The pair list is built once, before the differentiation, and held.
  if (doupddyn(top.l(DYNAMIC_PAIRS) != 0, opt.shfupd, top.r(UPDATE_DYNAMIC))) upddyn(run);
  const int dynamic_pairs = top.l(DYNAMIC_PAIRS);
  top.l(DYNAMIC_PAIRS) = 0;

  std::vector<float> nx, ny, nz;
  int failures = -1;
  float f = 0.0f;
  if (ndobjfunc(run, nx, ny, nz)) {
    getpairs(run);
    if (objfunc(run, true, false, f)) {
      const std::vector<float> ax(opt.dvx.data(), opt.dvx.data() + natmps);
      const std::vector<float> ay(opt.dvy.data(), opt.dvy.data() + natmps);
      const std::vector<float> az(opt.dvz.data(), opt.dvz.data() + natmps);
      failures = 0;
      const std::vector<float>* an[3] = {&ax, &ay, &az};
      const std::vector<float>* nu[3] = {&nx, &ny, &nz};
      const int nsel = std::min(mdl.natsel[0], mdl.indats.extent(1));
      for (int k = 1; k <= nsel && failures >= 0; ++k) {
        const int j = mdl.indats(k, 1);
        if (j < 1 || j > std::min(mdl.natm, natmps) || !checked_atom(mdl, j)) continue;
        for (int c = 0; c < 3; ++c) {
          const float A = (*an[c])[j - 1], N = (*nu[c])[j - 1];
          const Comparison cmp = compare(A, N, abs_cut, rel_cut);
          if (!cmp.failed) continue;
          ++failures;
          wrtmsg(618 + c, "debug_function", {.I = {j}, .R = {A, N, cmp.abs, cmp.rel}});
          if (detailed && !detder(run, rsr_factor * abs_cut, rel_cut)) {
            failures = -1;
            break;
          }
        }
      }
    }
  }
  if (failures >= 0) wrtmsg(617, "debug_function");
  top.l(DYNAMIC_PAIRS) = dynamic_pairs;
  return failures;
}

void debug_function(Run& run, float abs_cut, float rel_cut, float rsr_factor, bool detailed) {
  preppdf(run, run.top.i(OPTIMIZATON_METHOD));
  check_derivatives(run, abs_cut, rel_cut, rsr_factor, detailed);
}
