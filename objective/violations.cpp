/*
 * Turns one restraint and a set of coordinates into measures of deviation. Most public functions
 * are thin wrappers that pass a measure kind and a nearest-or-heaviest flag to measure(), which
 * switches on the form code, evaluates the feature where it needs it and reads the parameters by
 * that form's layout. Spline restraints go through rsr10, which searches the energy curve itself
 * and needs no coordinates. No state is kept between calls, so each wrapper repeats its own
 * feature evaluation and, for splines, the search.
 */
#include "objective/violations.h"

#include <cmath>

#include "foundation/angles.h"
#include "foundation/messages.h"
#include "foundation/undefined.h"
#include "objective/objfunc.h"
#include "restraints/features.h"
#include "restraints/rsr_checks.h"

namespace {

constexpr float kFar = 8.5e37f;  // start of the searches for a smallest value
constexpr float kTwoPi = 6.2831855f;

// The feature value(s) of the restraint on the coordinates.
struct Values {
  float x[2] = {0.0f, 0.0f};
};
Values values_of(const RestraintView& r, const Coords& c) {
  Values v;
  feature(c, r.atoms, r.natoms, r.feat, v.x);
  return v;
}

// Form 4: the nearest mode (strictly smallest |difference|) and the
// heaviest (strictly largest weight); 0 when no mode qualifies.
int nearest4(const RestraintView& r, float x) {
  const int n = r.modality;
  int best = 0;
  float least = kFar;
  for (int k = 1; k <= n; ++k) {
    const float d = std::fabs(deltaf(x, r.params[n + k - 1], r.feat));
    if (d < least) least = d, best = k;
  }
  return best;
}
// Also serves form 9, whose weights come first too. Equal weights keep the lower mode number.
int heaviest(const RestraintView& r) {
  int best = 0;
  float most = -kFar;
  for (int k = 1; k <= r.modality; ++k)
    if (r.params[k - 1] > most) most = r.params[k - 1], best = k;
  return best;
}

// Form 9: the nearest mode by the wrapped distance of both angles.
float distance9(const RestraintView& r, const float x[2], int k) {
  const float* mean = r.params + r.modality + 2 * (k - 1);
  const auto d = deltaf2(x, mean);
  return std::sqrt(d[0] * d[0] + d[1] * d[1]);
}
int nearest9(const RestraintView& r, const float x[2]) {
  int best = 0;
  float least = kFar;
  for (int k = 1; k <= r.modality; ++k) {
    const float d = distance9(r, x, k);
    if (d < least) least = d, best = k;
  }
  return best;
}
// Layout for n modes: n weights, n mean pairs, n deviation pairs, n correlations. With z = (1, 1)
// and rho = 0.5 the root is of 1 - 1 + 1, giving 1. The clamp at zero keeps a slightly negative
// rounded sum out of the square root.
float relative9(const RestraintView& r, const float x[2], int k) {
  const int n = r.modality;
  const float* mean = r.params + n + 2 * (k - 1);
  const float* sd = r.params + 3 * n + 2 * (k - 1);
  const float rho = r.params[5 * n + k - 1];
  const auto z = deltafn2(x, mean, sd);
  return std::sqrt(std::fmax(0.0f, z[0] * z[0] - 2.0f * rho * z[0] * z[1] + z[1] * z[1]));
}

// Form 7: the candidate minimum -phase + m 2 pi / n nearest to x, and the
// wrapped difference from it.
struct Candidate {
  float position, difference;
};
Candidate nearest7(const RestraintView& r, float x) {
  const int n = r.modality >= 1 ? r.modality : 1;
  const float phase = r.params[0];
  Candidate best{-phase, diffrad(x, -phase)};
  for (int m = 1; m < n; ++m) {
    const float c = -phase + static_cast<float>(m) * kTwoPi / static_cast<float>(n);
    const float d = diffrad(x, c);
    if (std::fabs(d) < std::fabs(best.difference)) best = {c, d};
  }
  return best;
}

// The energy at a chosen feature value with scale 1, independent of the model's coordinates; the
// unused second value is zero.
float spline_energy(const RestraintView& r, const EvalSettings& s, float x) {
  const float v[2] = {x, 0.0f};
  return featpdf(1.0f, v, r.form, r.modality, r.feat, r.params, r.nparams, s);
}

// Which measure: restr, viol, rviol for the nearest mode, or for the
// heaviest.
enum class Measure { Position, Difference, Relative };

// The heavy flag matters only to the two multi-mode forms, 4 and 9; name is used only in the
// message for an unknown form.
float measure(const char* name, Measure what, bool heavy, const RestraintView& r, const Coords& c,
              const EvalSettings& s) {
  const float* p = r.params;
  switch (r.form) {
    case FORM_LOWER_BOUND:
    case FORM_UPPER_BOUND: {
      if (what == Measure::Position) return p[0];
      const float d = values_of(r, c).x[0] - p[0];
      // The sign is kept: a lower bound of 3.0 with deviation 0.5 at distance 2.0 gives -1.0, or
      // -2.0 relative. A feature exactly on the bound gives zero.
      const bool violated = r.form == FORM_LOWER_BOUND ? d < 0.0f : d > 0.0f;
      const float v = violated ? d : 0.0f;
      return what == Measure::Difference ? v : v / p[1];
    }
    case FORM_GAUSSIAN: {
      if (what == Measure::Position) return p[0];
      const float d = deltaf(values_of(r, c).x[0], p[0], r.feat);
      return what == Measure::Difference ? d : d / p[1];
    }
    case FORM_MULTI_GAUSSIAN: {
      const float x = values_of(r, c).x[0];
      const int k = heavy ? heaviest(r) : nearest4(r, x);
      if (k == 0) return 0.0f;
      const float mean = p[r.modality + k - 1];
      if (what == Measure::Position) return mean;
      const float d = deltaf(x, mean, r.feat);
      return what == Measure::Difference ? d : d / p[2 * r.modality + k - 1];
    }
    case FORM_LENNARD_JONES: {
      // The factor is the sixth root of 2; parameters 3 and 3 put the minimum at 3.367386.
      const float best = divide2(1.12246203f * p[0] * p[0], p[1]);
      if (what == Measure::Position) return best;
      if (what == Measure::Relative) return 0.0f;
      return deltaf(values_of(r, c).x[0], best, r.feat);
    }
    case FORM_COULOMB:
    case FORM_INERT:
      return 0.0f;
    case FORM_COSINE: {
      const float x = values_of(r, c).x[0];
      const Candidate m = nearest7(r, x);
      if (what == Measure::Position) return m.position;
      if (what == Measure::Difference) return m.difference;
      const float n = static_cast<float>(r.modality);
      // Not a ratio to a deviation here, but a value between 0 and twice |p[1]|.
      return std::fabs(p[1]) - p[1] * std::cos(n * x + p[0]);
    }
    case FORM_MULTI_BINORMAL: {
      const Values v = values_of(r, c);
      const int k = heavy ? heaviest(r) : nearest9(r, v.x);
      if (k == 0) return 0.0f;
      // First angle only; rsrmin92 and rsrheavy92 give the second.
      if (what == Measure::Position) return p[r.modality + 2 * (k - 1)];
      if (what == Measure::Difference) return distance9(r, v.x, k);
      return relative9(r, v.x, k);
    }
    case FORM_CUBIC_SPLINE: {
      const SplineMinimum m = rsr10(r, s);
      if (what == Measure::Position) return m.position;
      const float d = deltaf(values_of(r, c).x[0], m.position, r.feat);
      return what == Measure::Difference ? d : d / m.width;
    }
    default:
      wrtmsg(235, name, {.I = {r.form}});
      return 0.0f;
  }
}

}  // namespace

float rsrmin(const RestraintView& r, const Coords& c, const EvalSettings& s) {
  return measure("rsrmin", Measure::Position, false, r, c, s);
}
float vmin(const RestraintView& r, const Coords& c, const EvalSettings& s) {
  return measure("vmin", Measure::Difference, false, r, c, s);
}
float rvmin(const RestraintView& r, const Coords& c, const EvalSettings& s) {
  return measure("rvmin", Measure::Relative, false, r, c, s);
}
float rsrheavy(const RestraintView& r, const Coords& c, const EvalSettings& s) {
  return measure("rsrheavy", Measure::Position, true, r, c, s);
}
float vheavy(const RestraintView& r, const Coords& c, const EvalSettings& s) {
  return measure("vheavy", Measure::Difference, true, r, c, s);
}
float rvheavy(const RestraintView& r, const Coords& c, const EvalSettings& s) {
  return measure("rvheavy", Measure::Relative, true, r, c, s);
}

ViolationMeasures violation_measures(const RestraintView& r, const Coords& c, const EvalSettings& s) {
  // Must stay in step with the spline case of measure(), which it repeats to avoid six searches.
  if (r.form == FORM_CUBIC_SPLINE) {
    // A spline has one minimum: the nearest and the heaviest mode.
    const SplineMinimum m = rsr10(r, s);
    const float d = deltaf(values_of(r, c).x[0], m.position, r.feat);
    return {m.position, d, d / m.width, m.position, d, d / m.width};
  }
  return {rsrmin(r, c, s), vmin(r, c, s),     rvmin(r, c, s),
          rsrheavy(r, c, s), vheavy(r, c, s), rvheavy(r, c, s)};
}

// Forms whose relative measure is 0.0 never exceed a cutoff of zero or more.
bool violrsr(float cutoff, const RestraintView& r, const Coords& c, const EvalSettings& s) {
  return std::fabs(rvheavy(r, c, s)) > cutoff;
}

float rsrmin92(const RestraintView& r, const Coords& c) {
  const int k = nearest9(r, values_of(r, c).x);
  return k == 0 ? 0.0f : r.params[r.modality + 2 * (k - 1) + 1];
}

float rsrheavy92(const RestraintView& r, const Coords&) {
  const int k = heaviest(r);
  return k == 0 ? 0.0f : r.params[r.modality + 2 * (k - 1) + 1];
}

float rvmin4i(const RestraintView& r, const Coords& c, int k) {
  const int n = r.modality;
  return deltafn(values_of(r, c).x[0], r.params[n + k - 1], r.params[2 * n + k - 1], r.feat);
}

SplineMinimum rsr10(const RestraintView& r, const EvalSettings& s) {
  const int n = r.modality;
  const float xmin = r.params[1], dx = r.params[3];
  const bool angle = isangle(r.feat);
  auto at = [&](float x) { return angle ? angrad(x) : x; };
  SplineMinimum m{xmin, kFar, 0.0f};
  float x = xmin;
  // Angles are wrapped before each evaluation. If no energy falls below kFar, the position stays
  // at xmin.
  for (int i = 0; i < n; ++i) {
    x = at(x);
    const float e = spline_energy(r, s, x);
    if (e < m.energy) m.energy = e, m.position = x;
    x += dx;
  }
  // Twenty points at 2/21 of a spacing cover the inside of one spacing either side of the best
  // knot. The start is fixed before the loop, so a better point found on the way does not shift
  // the grid.
  const float h = 2.0f * dx / 21.0f;
  x = m.position - dx;
  for (int j = 1; j <= 20; ++j) {
    x = at(x + h);
    const float e = spline_energy(r, s, x);
    if (e < m.energy) m.energy = e, m.position = x;
  }
  // Inverts the harmonic energy RT/2 (w/sd)^2 on each side, then averages the two widths. For a
  // spacing of 0.5, w is about 0.286. A side that does not rise counts as w itself, which avoids a
  // division by zero or a negative root.
  const float w = 6.0f * std::fabs(h);
  auto side = [&](float xs) {
    const float rise = spline_energy(r, s, at(xs)) - m.energy;
    return rise <= 1.2e-38f ? w : w * std::sqrt(RT / (2.0f * rise));
  };
  m.width = (side(m.position - w) + side(m.position + w)) * 0.5f;
  return m;
}
