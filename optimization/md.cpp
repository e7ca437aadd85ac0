// Molecular dynamics: leapfrog integration at the carbon mass, with a
// velocity cap, velocity rescaling and statistics of the objective value.
#include <algorithm>
#include <cmath>

#include "foundation/messages.h"
#include "foundation/random.h"
#include "optimization/atom_passes.h"
#include "optimization/optimizers.h"
#include "state/md_common.h"
#include "state/opt_common.h"

namespace {

// Each step turns the gradient left by the previous evaluation into new velocities, moves the
// listed atoms with them and evaluates again, so evaluation must come before the first step and
// after every move. Velocities live in the caller's arrays and carry over between calls unless
// they are drawn afresh. Kinetic energy is summed in mass times squared velocity and divided by
// kCal before it becomes a temperature. The lowest-value coordinates are kept aside throughout, so
// that they can replace the final ones.
constexpr double kCal = 4.1868e-7;      // kcal/mol from the kinetic units
constexpr double kMass = 0.012011;      // kg/mol, every atom
constexpr double kHalfMass = 0.0060055;
constexpr double kPerAtom = 0.00297879009;  // 1.5 R in kcal/(mol K)

}  // namespace

void speeda(float* vx, float* vy, float* vz, const int* list, int n, ranlib_common& rng,
            int& seed, float t) {
  // Spread of one velocity component, sqrt(RT/m) in Angstrom/fs: at 300 K it is about 0.00456. A
  // negative temperature gives 0.
  const float sd = static_cast<float>(std::sqrt(std::max(0.0, 8.31441e-10 * t / kMass)));
  for (int k = 0; k < n; ++k) {
    const int i = list[k] - 1;
    vx[i] = ran22(rng, seed, 0.0f, sd, -8.5e37f, 8.5e37f);
    vy[i] = ran22(rng, seed, 0.0f, sd, -8.5e37f, 8.5e37f);
    vz[i] = ran22(rng, seed, 0.0f, sd, -8.5e37f, 8.5e37f);
  }
}

double ekinetic(const float* vx, const float* vy, const float* vz, const int* list, int n) {
  double sx = 0.0, sy = 0.0, sz = 0.0;
  for (int k = 0; k < n; ++k) {
    const int i = list[k] - 1;
    sx += static_cast<double>(vx[i]) * vx[i];
    sy += static_cast<double>(vy[i]) * vy[i];
    sz += static_cast<double>(vz[i]) * vz[i];
  }
  return (sx + sy + sz) * kHalfMass;
}

// Takes kcal/mol, so the result of ekinetic must be divided by kCal first.
float tmpkin(double k, int n) { return n <= 0 ? 0.0f : static_cast<float>(k / (n * kPerAtom)); }

bool md(OptProblem& p, opt_common& opt, md_common& mdc, const MdSettings& s, float* vx,
        float* vy, float* vz, ranlib_common& rng, int& seed) {
  const int n = p.n;
  const int* list = p.list;
  const float dt = s.time_step;
  float* xmin = mdc.xmin.data();
  float* ymin = mdc.ymin.data();
  float* zmin = mdc.zmin.data();

  if (s.init_velocities) speeda(vx, vy, vz, list, n, rng, seed, s.temperature);
  if (dt < 1.0e-4f) wrtmsg(509, "md", {.R = {dt}});
  // Velocity change per unit of gradient, negative so that atoms move downhill. With dt = 4 it is
  // about -1.39e-4, so a gradient of 10 changes a velocity by -0.00139 Angstrom/fs.
  const float cforce = static_cast<float>(-(dt * kCal / kMass));

  // Statistics over the starting state and every completed step.
  double s1 = 0.0, s2 = 0.0, s3 = 0.0;
  int done = 0;
  auto finish_statistics = [&] {
    // The starting state counts as a sample of the value but has no shift, hence done + 1 here and
    // done for shfave. Values 10 and 12 after one step give mean 11 and deviation 1.
    const double m1 = static_cast<double>(done) + 1.0;
    mdc.eave = static_cast<float>(s1 / m1);
    // Rounding can push the difference just below zero, which would make the square root NaN.
    const double var = std::max(0.0, s2 / m1 - static_cast<double>(mdc.eave) * mdc.eave);
    mdc.esd = static_cast<float>(std::sqrt(var));
    mdc.shfave = done > 0 ? static_cast<float>(s3 / done) : 0.0f;
  };
  // The passes over the atoms, on the run's threads for many atoms; the
  // sums are the same for any number of threads.
  AtomPasses passes(list, n, p.threads);
  auto save_minimum = [&] {
    passes.pass([&](int i, double*) { xmin[i] = p.x[i], ymin[i] = p.y[i], zmin[i] = p.z[i]; });
  };

  opt.icount[1] = 0;
  float e = 0.0f;
  const bool ok0 = p.evaluate(true, e);
  opt.einit = opt.ecurr = e;
  mdc.emin = mdc.emax = mdc.eave = e;
  mdc.esd = mdc.shfave = 0.0f;
  mdc.istmin = mdc.istmax = 0;
  if (!ok0) return false;
  // The start is the first minimum; without this copy, a run that never goes lower would return
  // stale coordinates.
  save_minimum();
  s1 = e;
  s2 = static_cast<double>(e) * e;

  // Limits each axis separately, so a whole shift can reach sqrt(3) times cap_shift. The division
  // needs a time step above 0, which optimize checks beforehand.
  const float vcap = s.cap_shift / dt;
  double kin = ekinetic(vx, vy, vz, list, n) / kCal;
  float temp = tmpkin(kin, n);
  if (p.trace)
    p.trace(false, TraceColumns{0, 0, e, opt.shfsum, opt.shfmax, 0.0f, static_cast<float>(kin),
                                temp, e + static_cast<float>(kin)});

  auto cap = [vcap](float v) {
    const float m = std::min(std::fabs(v), vcap);
    return v >= 0.0f ? m : -m;
  };
  const int every = s.equilibrate < 0 ? -s.equilibrate : s.equilibrate;
  for (int k = 1; k <= s.steps; ++k) {
    opt.icount[1] = k;
    // The step, its shifts and the kinetic energy of the new velocities.
    const auto t = passes.pass(
        [&](int i, double* sums) {
          const float ux = cap(vx[i] + cforce * p.gx[i]);
          const float uy = cap(vy[i] + cforce * p.gy[i]);
          const float uz = cap(vz[i] + cforce * p.gz[i]);
          // The capped velocity is stored, so the excess is lost for later steps too.
          vx[i] = ux, vy[i] = uy, vz[i] = uz;
          const float dx = dt * ux, dy = dt * uy, dz = dt * uz;
          p.x[i] += dx, p.y[i] += dy, p.z[i] += dz;
          const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
          // Slot 0 keeps a maximum, while slots 1 to 4 accumulate totals.
          sums[0] = std::max(sums[0], static_cast<double>(d));
          sums[1] += d;
          sums[2] += static_cast<double>(ux) * ux;
          sums[3] += static_cast<double>(uy) * uy;
          sums[4] += static_cast<double>(uz) * uz;
        },
        1u);
    const double sum = t[1];
    opt.shfmax = static_cast<float>(t[0]);
    // Despite its name, shfsum holds the mean shift per atom.
    opt.shfsum = static_cast<float>(n > 0 ? sum / n : sum);
    opt.shfupd += opt.shfmax;

    // Also refreshes the gradient that the next step uses. On failure done is not advanced, so
    // this step stays out of the averages.
    const bool ok = p.evaluate(true, e);
    opt.ecurr = e;
    if (!ok) {
      // The statistics describe the steps before this one.
      finish_statistics();
      return false;
    }
    kin = (t[2] + t[3] + t[4]) * kHalfMass / kCal;
    temp = tmpkin(kin, n);
    // Strict comparisons keep the earliest step when values tie.
    if (e < mdc.emin) {
      mdc.emin = e, mdc.istmin = k;
      save_minimum();
    } else if (e > mdc.emax) {
      mdc.emax = e, mdc.istmax = k;
    }
    s1 += e;
    s2 += static_cast<double>(e) * e;
    s3 += opt.shfsum;
    done = k;
    if (p.trace)
      p.trace(false, TraceColumns{k, k, e, opt.shfsum, opt.shfmax, 0.0f, static_cast<float>(kin),
                                  temp, e + static_cast<float>(kin)});
    // Rescaling follows the trace, so the traced temperature is the one before it. The lower bound
    // on temp avoids dividing by zero when the atoms are at rest.
    if (every > 0 && k % every == 0 && temp > 1.0e-6f) {
      // Temperature goes with the square of velocity: 400 K with a target of 300 K gives a factor
      // of 0.866.
      const float f = std::sqrt(s.temperature / temp);
      passes.pass([&](int i, double*) { vx[i] *= f, vy[i] *= f, vz[i] *= f; });
    }
  }

  finish_statistics();
  if (!s.return_final) {
    // Velocities are not restored; they remain those of the last step.
    passes.pass([&](int i, double*) { p.x[i] = xmin[i], p.y[i] = ymin[i], p.z[i] = zmin[i]; });
    // The value that goes with the coordinates returned.
    opt.ecurr = mdc.emin;
  }
  const int m = opt.icount[1];
  if (p.trace)
    p.trace(true, TraceColumns{m, m, opt.ecurr, opt.shfsum, opt.shfmax, 0.0f,
                               static_cast<float>(kin), temp, opt.ecurr + static_cast<float>(kin)});
  return true;
}
