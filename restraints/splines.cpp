#include "restraints/splines.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "foundation/messages.h"
#include "restraints/eval.h"
#include "restraints/restraint_set.h"
#include "restraints/rsr_checks.h"
#include "state/restr_common.h"

float xline(float a, float b, int n, int i) {
  if (n < 2) return a;
  return a + (b - a) / static_cast<float>(n - 1) * static_cast<float>(i - 1);
}

namespace {

constexpr float kPi = 3.1415927f;

// The parameters of restraint r, when they lie within the parameter list.
const float* params_of(const restr_common& restr, int r) {
  const int start = restr.ipcsr(r), np = restr.itcsr(6, r);
  if (start < 1 || np < 0 || start - 1 + np > restr.pcsr.extent(1)) return nullptr;
  return &restr.pcsr(start);
}

}  // namespace

bool rsrrng(const restr_common& restr, int r, float k, float& xmin, float& xmax) {
  const int form = restr.itcsr(1, r), q = restr.itcsr(2, r), feat = restr.itcsr(3, r);
  if (isangle(feat)) {
    xmin = -kPi;
    xmax = kPi;
    return true;
  }
  const float* p = params_of(restr, r);
  const int np = p ? restr.itcsr(6, r) : 0;
  bool have = false;  // the parameters the form's range needs are there
  switch (form) {
    case FORM_GAUSSIAN:
      if ((have = np >= 2)) {
        xmin = p[0] - k * p[1];
        xmax = p[0] + k * p[1];
      }
      break;
    case FORM_MULTI_GAUSSIAN:
      if ((have = q >= 1 && np >= 3 * q)) {
        // From the component of smallest mean to that of largest mean.
        const int lo = iming1(restr, r), hi = imaxg1(restr, r);
        xmin = rmean1(restr, r, lo) - k * rstdv1(restr, r, lo);
        xmax = rmean1(restr, r, hi) + k * rstdv1(restr, r, hi);
      }
      break;
    case FORM_CUBIC_SPLINE:
      if (np < 3) break;
      xmin = p[1];
      xmax = p[2];
      return true;
    case FORM_LOWER_BOUND:
    case FORM_UPPER_BOUND:
    case FORM_LENNARD_JONES:
    case FORM_COULOMB:
    case FORM_COSINE:
    case FORM_INERT:
    case FORM_MULTI_BINORMAL:
      wrtmsg(202, "rsrrng");
      return false;
    default:
      wrtmsg(235, "rsrrng", {.I = {form}});
      return false;
  }
  if (!have) {
    wrtmsg(247, "rsrrng", {.I = {r, np}});
    return false;
  }
  // A distance range never starts below 0.0 (a range that is not a number
  // starts there too).
  if (feat == FEAT_DISTANCE && !(xmin > 0.0f)) xmin = 0.0f;
  return true;
}

long long spline_points(float xmin, float xmax, float dx, int min_points) {
  // Computed without rounding to single precision, then truncated.
  const double points = (static_cast<double>(xmax) - xmin) / dx + 2.0;
  const double capped = std::clamp(std::isnan(points) ? 0.0 : points, 0.0, 1.0e9);
  return std::max(static_cast<long long>(capped), static_cast<long long>(min_points));
}

bool crspline(const restr_common& restr, int r, std::span<float> work, int& n, float& xmin,
              float& xmax, const EvalSettings& settings, float range_k, int min_points,
              float dx) {
  if (!rsrrng(restr, r, range_k, xmin, xmax)) return false;
  if (!(dx > 0.0f)) {
    wrtmsg(202, "crspline");
    return false;
  }
  const int form = restr.itcsr(1, r), q = restr.itcsr(2, r), feat = restr.itcsr(3, r);
  // A dihedral angle wraps at +-pi: its spline runs from -pi to +pi in equal
  // steps as near dx as whole steps allow, and is periodic, so that energy
  // and force are continuous where the angle wraps.
  const bool periodic = feat == FEAT_DIHEDRAL;
  if (periodic) {
    const double steps = std::max(std::round(2.0 * std::numbers::pi / dx), 3.0);
    n = static_cast<int>(std::max(std::min(steps, 1.0e9) + 1.0, static_cast<double>(min_points)));
    dx = static_cast<float>(2.0 * std::numbers::pi / (n - 1));
  } else {
    n = static_cast<int>(spline_points(xmin, xmax, dx, min_points));
  }
  const long long need = 2LL * n + 6;
  if (need > static_cast<long long>(work.size())) {
    wrtmsg(459, "crspline", {.I = {static_cast<int>(std::min<long long>(need, INT32_MAX))}});
    return false;
  }
  xmax = xmin + static_cast<float>(n - 1) * dx;
  const float* p = params_of(restr, r);
  float* v = work.data() + 6;
  float* v2 = v + n;
  float x = xmin;
  for (int i = 0; i < n; ++i) {
    const float values[2] = {x, 0.0f};
    v[i] = featpdf(1.0f, values, form, q, feat, p, restr.itcsr(6, r), settings);
    x += dx;
  }
  if (periodic) {
    v[n - 1] = v[0];
    mkspline_periodic(dx, std::span<const float>(v, n), n, std::span<float>(v2, n));
  } else {
    mkspline(dx, std::span<const float>(v, n), n, std::span<float>(v2, n));
  }
  work[0] = 1.0f;
  work[1] = xmin;
  work[2] = xmax;
  work[3] = dx;
  work[4] = dsplint(v, v2, n, xmin, xmin, xmax, dx, 0.0f, 0.0f);
  work[5] = dsplint(v, v2, n, xmax, xmin, xmax, dx, 0.0f, 0.0f);
  return true;
}

bool splinelast(restr_common& restr, int r, int mprmcns, const EvalSettings& settings,
                float range_k, int min_points, int work_capacity, float dx) {
  const int old = restr.itcsr(6, r);
  if (restr.ipcsr(r) != restr.nprmcns - old + 1) {
    // Not the restraint that owns the last parameters: rewriting them in
    // place would overwrite another restraint's.
    wrtmsg(247, "splinelast", {.I = {r, restr.nprmcns}});
    return false;
  }
  std::vector<float> work(static_cast<std::size_t>(std::max(work_capacity, 0)));
  int n = 0;
  float xmin = 0.0f, xmax = 0.0f;
  if (!crspline(restr, r, work, n, xmin, xmax, settings, range_k, min_points, dx)) return false;
  const int needed = restr.nprmcns - old + 2 * n + 6;
  const int room = std::min(mprmcns, restr.pcsr.extent(1));
  if (needed > room) {
    wrtmsg(223, "splinelast", {.I = {needed, mprmcns}, .S = {"MPRMCNS"}});
    return false;
  }
  std::copy_n(work.begin(), 2 * n + 6, &restr.pcsr(restr.nprmcns - old + 1));
  restr.nprmcns = needed;
  restr.itcsr(6, r) = 2 * n + 6;
  restr.itcsr(2, r) = n;
  restr.itcsr(1, r) = FORM_CUBIC_SPLINE;
  return true;
}
