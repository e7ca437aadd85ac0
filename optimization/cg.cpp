// Conjugate gradients with Beale restarts in the memoryless quasi-Newton form
// of Shanno and Phua, with a line search by cubic interpolation.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "foundation/messages.h"
#include "foundation/undefined.h"
#include "optimization/atom_passes.h"
#include "optimization/optimizers.h"
#include "state/opt_common.h"

namespace {

// One three-component vector over the atoms of the problem.
struct V {
  float* x;
  float* y;
  float* z;
};
struct CV {
  const float* x;
  const float* y;
  const float* z;
};

// The element operations at atom i. a . b adds to sums[k..k+2] (one per
// component), (a - b) . c to sums[k].
inline void dot_at(double* sums, int k, int i, CV a, CV b) {
  sums[k] += static_cast<double>(a.x[i]) * b.x[i];
  sums[k + 1] += static_cast<double>(a.y[i]) * b.y[i];
  sums[k + 2] += static_cast<double>(a.z[i]) * b.z[i];
}
inline void dot_diff_at(double* sums, int k, int i, CV a, CV b, CV c) {
  sums[k] += static_cast<double>(a.x[i] - b.x[i]) * c.x[i] +
             static_cast<double>(a.y[i] - b.y[i]) * c.y[i] +
             static_cast<double>(a.z[i] - b.z[i]) * c.z[i];
}
// d = t a + u b + v c
inline void comb_at(int i, V d, float t, CV a, float u, CV b, float v, CV c) {
  d.x[i] = t * a.x[i] + u * b.x[i] + v * c.x[i];
  d.y[i] = t * a.y[i] + u * b.y[i] + v * c.y[i];
  d.z[i] = t * a.z[i] + u * b.z[i] + v * c.z[i];
}
inline void copy_at(int i, CV a, V d) { d.x[i] = a.x[i], d.y[i] = a.y[i], d.z[i] = a.z[i]; }
// The dot product of the sums at k, rounded to single precision.
inline float dot_value(const std::array<double, AtomPasses::kSums>& t, int k) {
  return static_cast<float>(t[k] + t[k + 1] + t[k + 2]);
}

CV c(V v) { return {v.x, v.y, v.z}; }

// Step lengths stay within [-1e9, 1e9]; not a number gives 1e9.
float alffun(float a) {
  if (std::isnan(a)) return 1.0e9f;
  return std::clamp(a, -1.0e9f, 1.0e9f);
}

}  // namespace

int conmin(OptProblem& p, opt_common& opt, int max_calls, float min_shift) {
  AtomPasses ops(p.list, p.n, p.threads);
  const int nvar = 3 * p.n;
  // Work storage: s, x0, g0, yr, dr and the new direction d.
  const std::size_t len = static_cast<std::size_t>(std::max(p.natm, 1));
  std::vector<float> work(18 * len);
  auto vec = [&](int k) { return V{&work[(3 * k) * len], &work[(3 * k + 1) * len], &work[(3 * k + 2) * len]}; };
  const V s = vec(0), x0 = vec(1), g0 = vec(2), yr = vec(3), dr = vec(4), d = vec(5);
  const V x{p.x, p.y, p.z};
  const CV g{p.gx, p.gy, p.gz};

  int status = kCgConverged;
  float alpha = 1.0f, dg = 1.0f, dg1 = 0.0f, gsq = 0.0f, f = 0.0f, fmin = 0.0f;
  float ap = 0.0f, fp = 0.0f, dp = 0.0f, dal = 0.0f, step = 0.0f, yy = 0.0f, dy = 0.0f;
  int nrst = 0, ncalls = 0, failures = 0;
  bool first = true;
  bool have_x0 = false;  // x0 holds an evaluated point, the start of a line search
  bool stepped = false;  // a line search has accepted a step
  bool failed_eval = false;
  opt.icount[1] = opt.icount[2] = 0;

  auto evaluate = [&](float& value) {
    const bool ok = p.evaluate(true, value);
    opt.ecurr = value;
    ++opt.icount[2];
    if (opt.icount[2] == 1) opt.einit = value;
    return ok;
  };
  auto trace = [&](bool closing) {
    if (p.trace)
      p.trace(closing, TraceColumns{opt.icount[1], opt.icount[2], fmin, opt.shfsum, opt.shfmax,
                                    gsq, 0.0f, 0.0f, fmin});
  };

  for (;;) {
    // Start or restart from the current point along the steepest descent.
    if (!evaluate(f)) {
      status = kCgError, failed_eval = true;
      break;
    }
    if (opt.icount[2] > max_calls) {
      status = kCgMaxCalls;
      break;
    }
    nrst = nvar;
    first = true;
    float xsq;
    {
      const auto t = ops.pass([&](int i, double* sums) {
        comb_at(i, s, -1.0f, g, 0.0f, g, 0.0f, g);
        dot_at(sums, 0, i, c(x), c(x));
        dot_at(sums, 3, i, g, g);
      });
      xsq = dot_value(t, 0);
      gsq = dot_value(t, 3);
    }
    dg1 = -gsq;
    if (!(gsq > 1.44e-14f * std::max(1.0f, xsq))) break;  // a vanishing gradient

    bool restart = false;
    while (!restart) {
      // An iteration: a line search along s from the current point.
      fmin = f;
      ncalls = opt.icount[2];
      trace(false);
      alpha = alffun(divide2(alpha * dg, dg1));
      if (nrst == 1) alpha = 1.0f;
      if (first) alpha = alffun(divide2(1.0f, std::sqrt(gsq)));
      ap = 0.0f, fp = fmin, dp = dg1, dg = dg1;
      ++opt.icount[1];
      step = std::sqrt(dot_value(ops.pass([&](int i, double* sums) {
        dot_at(sums, 0, i, c(s), c(s));
        copy_at(i, c(x), x0);
        copy_at(i, g, g0);
      }), 0));
      have_x0 = true;

      bool accepted = false;
      while (!accepted) {
        if (!(alpha * step > 1.2e-7f) && !std::isnan(alpha * step)) {
          // The step has shrunk to nothing: restart from the current point.
          if (first) {
            alpha = 1.0f;
            ++failures;
            if (failures == 1) wrtmsg(610, "conmin");
            if (failures == 2) wrtmsg(611, "conmin");
          }
          restart = true;
          break;
        }
        ops.pass([&](int i, double*) { comb_at(i, x, 1.0f, c(x0), alpha, c(s), 0.0f, c(s)); });
        if (!evaluate(f)) {
          status = kCgError, failed_eval = true;
          goto end;
        }
        if (opt.icount[2] > max_calls) {
          status = kCgMaxCalls;
          goto end;
        }
        dal = dot_value(ops.pass([&](int i, double* sums) { dot_at(sums, 0, i, g, c(s)); }), 0);
        if (f > fmin && !(dal >= 0.0f)) {
          // Uphill beyond a maximum: a shorter step from the start.
          alpha = alffun(alpha / 3.0f);
          ap = 0.0f, fp = fmin, dp = dg;
          continue;
        }
        const float ratio = std::fabs(dal / dg);
        bool interpolate;
        if (!(f <= fmin + 0.0001f * alpha * dg) || !(ratio <= 0.9f))
          interpolate = true;
        else if (opt.icount[2] - ncalls > 1)
          interpolate = false;
        else
          interpolate = ratio > 1.2e-7f;
        if (!interpolate) {
          accepted = true;
          break;
        }
        // Cubic interpolation from the previous trial point and this one.
        const float u1 = dp + dal - 3.0f * (fp - f) / (ap - alpha);
        float u2 = u1 * u1 - dp * dal;
        if (u2 < 0.0f) u2 = 0.0f;
        u2 = std::sqrt(u2);
        float at = alpha - (alpha - ap) * (dal + u2 - u1) / (dal - dp + 2.0f * u2);
        const float lo = std::min(ap, alpha), hi = std::max(ap, alpha);
        if (dal / dp > 0.0f) {
          // A fit without a finite minimum (a straight line along the search:
          // equal slopes at both points) is not kept: its infinite step would
          // throw the atoms to the end of the number range.
          const bool keep = std::isfinite(at) && ((dal > 0.0f && at > 0.0f && at < 0.99f * lo) ||
                                                  (dal <= 0.0f && at > 1.01f * hi));
          if (!keep) at = dal <= 0.0f ? 2.0f * hi : 0.5f * lo;
        } else if (!(at >= 1.01f * lo && at <= 0.99f * hi)) {
          at = 0.5f * (alpha + ap);  // also when the fit gave no number
        }
        ap = alpha, fp = f, dp = dal;
        alpha = alffun(at);
      }
      if (restart) break;

      // The step is accepted: its shifts, and the new direction in a few
      // passes over the atoms.
      stepped = true;
      float gg0;
      {
        const auto t = ops.pass(
            [&](int i, double* sums) {
              dot_at(sums, 0, i, g, g);
              const float dx = x.x[i] - x0.x[i], dy2 = x.y[i] - x0.y[i], dz = x.z[i] - x0.z[i];
              const float dist = std::sqrt(dx * dx + dy2 * dy2 + dz * dz);
              sums[3] += dist;
              sums[4] = std::max(sums[4], static_cast<double>(dist));
              dot_at(sums, 5, i, g, c(g0));
              // (s is not used again when the shifts end the search.)
              comb_at(i, s, alpha, c(s), 0.0f, c(s), 0.0f, c(s));
            },
            1u << 4);
        gsq = dot_value(t, 0);
        opt.shfmax = static_cast<float>(t[4]);
        opt.shfsum = static_cast<float>(t[3] / std::max(1, p.n));
        opt.shfupd += opt.shfmax;
        gg0 = dot_value(t, 5);
      }
      if (opt.shfmax <= min_shift) goto end;  // converged

      if (std::fabs(divide2(gg0, gsq)) > 0.2f) nrst = nvar;
      if (nrst == nvar) {
        // A new restart pair (y = g - g0, the step s), and the direction from
        // it alone.
        const auto t = ops.pass([&](int i, double* sums) {
          comb_at(i, yr, 1.0f, g, -1.0f, c(g0), 0.0f, g);
          copy_at(i, c(s), dr);
          dot_at(sums, 0, i, c(yr), c(yr));
          dot_at(sums, 3, i, c(s), c(yr));
          dot_at(sums, 6, i, c(dr), g);
          dot_at(sums, 9, i, c(yr), g);
        });
        yy = dot_value(t, 0);
        dy = dot_value(t, 3);
        const float a = dot_value(t, 6), b = dot_value(t, 9);
        const float u1 = -divide2(a, yy), u2 = divide2(2.0f * a, dy) - divide2(b, yy);
        const float u3 = divide2(dy, yy);
        dg1 = dot_value(ops.pass([&](int i, double* sums) {
          comb_at(i, d, -u3, g, -u1, c(yr), -u2, c(dr));
          copy_at(i, c(d), s);
          dot_at(sums, 0, i, g, c(s));
        }), 0);
      } else {
        // The direction from the restart pair (divisions guarded), updated
        // with the last step s and y = g - g0.
        const auto t = ops.pass([&](int i, double* sums) {
          dot_at(sums, 0, i, c(dr), g);
          dot_at(sums, 3, i, c(yr), g);
          dot_diff_at(sums, 6, i, g, c(g0), c(dr));
          dot_diff_at(sums, 7, i, g, c(g0), c(yr));
          dot_diff_at(sums, 8, i, g, c(g0), c(s));
        });
        const float a = dot_value(t, 0), b = dot_value(t, 3);
        const float u1 = -divide2(a, yy), u2 = divide2(2.0f * a, dy) - divide2(b, yy);
        const float u3 = divide2(dy, yy);
        const float ay = static_cast<float>(t[6]), by = static_cast<float>(t[7]);
        const float w1 = -divide2(ay, yy), w2 = divide2(2.0f * ay, dy) - divide2(by, yy);
        const float sy = static_cast<float>(t[8]);
        const float scale = divide2(dy, yy);
        // The new g0 holds H y, of which u4 = y . H y.
        const auto h = ops.pass([&](int i, double* sums) {
          comb_at(i, d, -u3, g, -u1, c(yr), -u2, c(dr));
          const float rx = g.x[i] - g0.x[i], ry = g.y[i] - g0.y[i], rz = g.z[i] - g0.z[i];
          g0.x[i] = scale * rx + w1 * yr.x[i] + w2 * dr.x[i];
          g0.y[i] = scale * ry + w1 * yr.y[i] + w2 * dr.y[i];
          g0.z[i] = scale * rz + w1 * yr.z[i] + w2 * dr.z[i];
          sums[0] += static_cast<double>(rx) * g0.x[i] + static_cast<double>(ry) * g0.y[i] +
                     static_cast<double>(rz) * g0.z[i];
          dot_at(sums, 1, i, c(s), g);
          dot_at(sums, 4, i, c(g0), g);
        });
        const float u4 = static_cast<float>(h[0]);
        const float sg = dot_value(h, 1), hg = dot_value(h, 4);
        const float v1 = -divide2(sg, sy);
        const float v2 = (1.0f + divide2(u4, sy)) * divide2(sg, sy) - divide2(hg, sy);
        dg1 = dot_value(ops.pass([&](int i, double* sums) {
          comb_at(i, d, 1.0f, c(d), -v1, c(g0), -v2, c(s));
          copy_at(i, c(d), s);
          dot_at(sums, 0, i, g, c(s));
        }), 0);
      }
      if (!(dg1 <= 0.0f)) {
        status = kCgError;  // not a descent direction
        goto end;
      }
      if (nrst == nvar) nrst = 0;
      ++nrst;
      first = false;
    }
  }

end:
  if (opt.icount[1] == 0) fmin = f;
  trace(true);
  // The calls ran out inside line searches that never found a step: the
  // shifts of the report measure nothing.
  if (status == kCgMaxCalls && have_x0 && !stepped) wrtmsg(609, "conmin", {.I = {opt.icount[2]}});
  if (failed_eval) {
    // The last point was not evaluated: back to the start of the line search.
    if (have_x0) {
      ops.each([&](int i) { copy_at(i, c(x0), x); });
      opt.ecurr = fmin;
    }
  } else if (have_x0) {
    // The better of the last trial point and the start of its line search.
    ops.each([&](int i) {
      copy_at(i, c(x), d);
      copy_at(i, c(x0), x);
    });
    float f0 = 0.0f;
    const bool ok = p.evaluate(false, f0);
    if (!ok || !(f > f0)) {
      ops.each([&](int i) { copy_at(i, c(d), x); });
      opt.ecurr = f;
    } else {
      opt.ecurr = f0;
    }
  }
  return status;
}
