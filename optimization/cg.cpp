// Conjugate gradients with Beale restarts in the memoryless quasi-Newton form
// of Shanno and Phua, with a line search by cubic interpolation.
#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/messages.h"
#include "foundation/undefined.h"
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

// The vector operations run over the listed atoms only. A list of
// consecutive atoms (all of them, as a rule) is run as a plain range, which
// the compiler turns into vector instructions; the values are the same.
class Ops {
 public:
  Ops(const int* list, int n) : list_(list), n_(n) {
    consecutive_ = n > 0;
    for (int k = 1; k < n && consecutive_; ++k) consecutive_ = list[k] == list[0] + k;
  }

  template <class F>
  void each(F&& f) const {
    if (consecutive_) {
      const int first = list_[0] - 1;
      for (int i = first; i < first + n_; ++i) f(i);
      return;
    }
    for (int k = 0; k < n_; ++k) f(list_[k] - 1);
  }
  // a . b, summed per component and rounded to single precision.
  float dot(CV a, CV b) const {
    double sx = 0.0, sy = 0.0, sz = 0.0;
    each([&](int i) {
      sx += static_cast<double>(a.x[i]) * b.x[i];
      sy += static_cast<double>(a.y[i]) * b.y[i];
      sz += static_cast<double>(a.z[i]) * b.z[i];
    });
    return static_cast<float>(sx + sy + sz);
  }
  // (a - b) . c
  float dot_diff(CV a, CV b, CV c) const {
    double s = 0.0;
    each([&](int i) {
      s += static_cast<double>(a.x[i] - b.x[i]) * c.x[i] +
           static_cast<double>(a.y[i] - b.y[i]) * c.y[i] +
           static_cast<double>(a.z[i] - b.z[i]) * c.z[i];
    });
    return static_cast<float>(s);
  }
  void copy(CV a, V d) const {
    each([&](int i) { d.x[i] = a.x[i], d.y[i] = a.y[i], d.z[i] = a.z[i]; });
  }
  // d = t a + u b + v c
  void comb(V d, float t, CV a, float u, CV b, float v, CV c) const {
    each([&](int i) {
      d.x[i] = t * a.x[i] + u * b.x[i] + v * c.x[i];
      d.y[i] = t * a.y[i] + u * b.y[i] + v * c.y[i];
      d.z[i] = t * a.z[i] + u * b.z[i] + v * c.z[i];
    });
  }

 private:
  const int* list_;
  int n_;
  bool consecutive_ = false;
};

CV c(V v) { return {v.x, v.y, v.z}; }

// Step lengths stay within [-1e9, 1e9]; not a number gives 1e9.
float alffun(float a) {
  if (std::isnan(a)) return 1.0e9f;
  return std::clamp(a, -1.0e9f, 1.0e9f);
}

}  // namespace

int conmin(OptProblem& p, opt_common& opt, int max_calls, float min_shift) {
  const Ops ops(p.list, p.n);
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
    ops.comb(s, -1.0f, g, 0.0f, g, 0.0f, g);
    const float xsq = ops.dot(c(x), c(x));
    gsq = ops.dot(g, g);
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
      step = std::sqrt(ops.dot(c(s), c(s)));
      ops.copy(c(x), x0);
      ops.copy(g, g0);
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
        ops.comb(x, 1.0f, c(x0), alpha, c(s), 0.0f, c(s));
        if (!evaluate(f)) {
          status = kCgError, failed_eval = true;
          goto end;
        }
        if (opt.icount[2] > max_calls) {
          status = kCgMaxCalls;
          goto end;
        }
        dal = ops.dot(g, c(s));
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

      // The step is accepted.
      stepped = true;
      gsq = ops.dot(g, g);
      {
        double sum = 0.0;
        float big = 0.0f;
        ops.each([&](int i) {
          const float dx = x.x[i] - x0.x[i], dy2 = x.y[i] - x0.y[i], dz = x.z[i] - x0.z[i];
          const float dist = std::sqrt(dx * dx + dy2 * dy2 + dz * dz);
          big = std::max(big, dist);
          sum += dist;
        });
        opt.shfmax = big;
        opt.shfsum = static_cast<float>(sum / std::max(1, p.n));
        opt.shfupd += opt.shfmax;
      }
      if (opt.shfmax <= min_shift) goto end;  // converged

      ops.comb(s, alpha, c(s), 0.0f, c(s), 0.0f, c(s));
      if (std::fabs(divide2(ops.dot(g, c(g0)), gsq)) > 0.2f) nrst = nvar;
      if (nrst == nvar) {
        ops.comb(yr, 1.0f, g, -1.0f, c(g0), 0.0f, g);
        ops.copy(c(s), dr);
        yy = ops.dot(c(yr), c(yr));
        dy = ops.dot(c(s), c(yr));
      }
      // The direction from the restart pair (divisions guarded).
      {
        const float a = ops.dot(c(dr), g), b = ops.dot(c(yr), g);
        const float u1 = -divide2(a, yy), u2 = divide2(2.0f * a, dy) - divide2(b, yy);
        const float u3 = divide2(dy, yy);
        ops.comb(d, -u3, g, -u1, c(yr), -u2, c(dr));
      }
      if (nrst != nvar) {
        // The update with the last step s and y = g - g0.
        const float a = ops.dot_diff(g, c(g0), c(dr)), b = ops.dot_diff(g, c(g0), c(yr));
        const float u1 = -divide2(a, yy), u2 = divide2(2.0f * a, dy) - divide2(b, yy);
        const float u3 = ops.dot_diff(g, c(g0), c(s));
        const float scale = divide2(dy, yy);
        double u4 = 0.0;
        ops.each([&](int i) {
          const float rx = g.x[i] - g0.x[i], ry = g.y[i] - g0.y[i], rz = g.z[i] - g0.z[i];
          g0.x[i] = scale * rx + u1 * yr.x[i] + u2 * dr.x[i];
          g0.y[i] = scale * ry + u1 * yr.y[i] + u2 * dr.y[i];
          g0.z[i] = scale * rz + u1 * yr.z[i] + u2 * dr.z[i];
          u4 += static_cast<double>(rx) * g0.x[i] + static_cast<double>(ry) * g0.y[i] +
                static_cast<double>(rz) * g0.z[i];
        });
        const float sg = ops.dot(c(s), g), hg = ops.dot(c(g0), g);
        const float v1 = -divide2(sg, u3);
        const float v2 = (1.0f + divide2(static_cast<float>(u4), u3)) * divide2(sg, u3) - divide2(hg, u3);
        ops.comb(d, 1.0f, c(d), -v1, c(g0), -v2, c(s));
      }
      ops.copy(c(d), s);
      dg1 = ops.dot(g, c(s));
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
      ops.copy(c(x0), x);
      opt.ecurr = fmin;
    }
  } else if (have_x0) {
    // The better of the last trial point and the start of its line search.
    ops.copy(c(x), d);
    ops.copy(c(x0), x);
    float f0 = 0.0f;
    const bool ok = p.evaluate(false, f0);
    if (!ok || !(f > f0)) {
      ops.copy(c(d), x);
      opt.ecurr = f;
    } else {
      opt.ecurr = f0;
    }
  }
  return status;
}
