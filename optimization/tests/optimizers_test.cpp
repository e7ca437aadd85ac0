// The optimisers on analytic objectives: conjugate gradients reach the
// minimum of quadratic and Rosenbrock functions and honour their limits and
// exits; molecular dynamics conserves energy on harmonic wells, holds the
// temperature by rescaling, caps velocities and keeps its statistics.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numeric>
#include <vector>

#include "foundation/random.h"
#include "foundation/threads.h"
#include "optimization/optimizers.h"
#include "state/md_common.h"
#include "state/opt_common.h"
#include "state/test_run.h"

namespace {

// n atoms with coordinates and gradient, the listed ones 1..n moving, and an
// objective given as a function of the coordinates that fills the gradient.
struct Analytic {
  using Fn = std::function<double(const std::vector<float>& x, std::vector<float>& g)>;
  explicit Analytic(int n, Fn f) : x(3 * n), g(3 * n), list(n), fn(std::move(f)) {
    std::iota(list.begin(), list.end(), 1);
    p.natm = n;
    p.n = n;
    p.list = list.data();
    rebind();
    p.evaluate = [this](bool, float& v) {
      ++calls;
      if (fail_after >= 0 && calls > fail_after) {
        v = -999.0f;
        return false;
      }
      // Coordinates live as x[0..n), y[n..2n), z[2n..3n).
      v = static_cast<float>(fn(x, g));
      return true;
    };
  }
  void rebind() {
    const int n = p.n;
    p.x = x.data(), p.y = x.data() + n, p.z = x.data() + 2 * n;
    p.gx = g.data(), p.gy = g.data() + n, p.gz = g.data() + 2 * n;
  }
  std::vector<float> x, g;
  std::vector<int> list;
  Fn fn;
  OptProblem p;
  int calls = 0;
  int fail_after = -1;  // evaluations after this many fail
};

// Sum over coordinates of w_i (x_i - c_i)^2 with a spread of curvatures.
double quadratic(const std::vector<float>& x, std::vector<float>& g) {
  double f = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double w = 1.0 + 9.0 * static_cast<double>(i % 7), c = 0.5 * static_cast<double>(i) - 3.0;
    f += w * (x[i] - c) * (x[i] - c);
    g[i] = static_cast<float>(2.0 * w * (x[i] - c));
  }
  return f;
}

// Rosenbrock in the x and y of atom 1, and z^2.
double rosenbrock(const std::vector<float>& v, std::vector<float>& g) {
  const double x = v[0], y = v[1], z = v[2];
  g[0] = static_cast<float>(-2.0 * (1.0 - x) - 400.0 * x * (y - x * x));
  g[1] = static_cast<float>(200.0 * (y - x * x));
  g[2] = static_cast<float>(2.0 * z);
  return (1.0 - x) * (1.0 - x) + 100.0 * (y - x * x) * (y - x * x) + z * z;
}

// Harmonic wells of force constant k (kcal/mol/A^2) around the origin.
Analytic::Fn harmonic(double k) {
  return [k](const std::vector<float>& x, std::vector<float>& g) {
    double f = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
      f += 0.5 * k * x[i] * x[i];
      g[i] = static_cast<float>(k * x[i]);
    }
    return f;
  };
}

// Room for the coordinates of the lowest point of a run over n atoms.
void alloc_lowest(md_common& mdc, int n) {
  alloc(mdc.xmin, {1}, {n}, false);
  alloc(mdc.ymin, {1}, {n}, false);
  alloc(mdc.zmin, {1}, {n}, false);
}

}  // namespace

TEST(ConjugateGradients, ReachTheMinimumOfAnalyticObjectives) {
  TestRun t;
  {
    Analytic a(8, quadratic);
    opt_common opt;
    const int status = conmin(a.p, opt, 2000, 1.0e-5f);
    EXPECT_EQ(status, kCgConverged);
    for (std::size_t i = 0; i < a.x.size(); ++i) EXPECT_NEAR(a.x[i], 0.5 * i - 3.0, 1e-3) << i;
    EXPECT_NEAR(opt.ecurr, 0.0f, 1e-4);
    EXPECT_GT(opt.einit, 100.0f);
    EXPECT_GE(opt.icount[2], opt.icount[1]);
  }
  {
    Analytic a(1, rosenbrock);
    a.x = {-1.2f, 1.0f, 0.5f};
    a.rebind();
    opt_common opt;
    const int status = conmin(a.p, opt, 5000, 1.0e-6f);
    EXPECT_NE(status, kCgError);
    EXPECT_NEAR(a.x[0], 1.0f, 2e-2);
    EXPECT_NEAR(a.x[1], 1.0f, 4e-2);
    EXPECT_NEAR(a.x[2], 0.0f, 1e-3);
    EXPECT_LT(opt.ecurr, 1e-3f);
  }
}

// A straight downhill line, -sum(x): the cubic fit of a line search has no
// finite minimum there, and the search extrapolates by doubling its step
// instead of jumping to the largest step there is. The calls run out before
// any step is accepted, which is said (609).
TEST(ConjugateGradients, AStraightLineIsFollowedStepByStep) {
  TestRun t;
  Analytic a(2, [](const std::vector<float>& x, std::vector<float>& g) {
    double f = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) f -= x[i], g[i] = -1.0f;
    return f;
  });
  opt_common opt;
  EXPECT_EQ(conmin(a.p, opt, 6, 0.0f), kCgMaxCalls);
  for (float v : a.x) EXPECT_LT(std::fabs(v), 100.0f);
  EXPECT_LT(opt.ecurr, -1.0f);
  EXPECT_EQ(opt.icount[1], 1);
  EXPECT_EQ(count_message(t.take_log(), 609), 1);
}

TEST(ConjugateGradients, LimitsAndExits) {
  TestRun t;
  auto start = [](Analytic& a) {
    for (std::size_t i = 0; i < a.x.size(); ++i) a.x[i] = 1.0f + 0.1f * i;
  };
  // MAX_ITERATIONS 0: status 1 after the first evaluation, nothing moved.
  {
    Analytic a(3, quadratic);
    start(a);
    const std::vector<float> x0 = a.x;
    opt_common opt;
    EXPECT_EQ(conmin(a.p, opt, 0, 0.0f), kCgMaxCalls);
    EXPECT_EQ(opt.icount[2], 1);
    EXPECT_EQ(opt.icount[1], 0);
    EXPECT_EQ(a.x, x0);
    EXPECT_EQ(a.calls, 1);
  }
  // MAX_ITERATIONS m: m + 1 counted evaluations and one uncounted at the end.
  {
    Analytic a(3, quadratic);
    start(a);
    opt_common opt;
    EXPECT_EQ(conmin(a.p, opt, 5, 0.0f), kCgMaxCalls);
    EXPECT_EQ(opt.icount[2], 6);
    EXPECT_EQ(a.calls, 7);
    // The model holds the better evaluated point and its value.
    std::vector<float> g(a.g.size());
    EXPECT_FLOAT_EQ(opt.ecurr, static_cast<float>(quadratic(a.x, g)));
    EXPECT_LT(opt.ecurr, opt.einit);
  }
  // Neither stop took a line search that found no step: no 609.
  EXPECT_EQ(count_message(t.take_log(), 609), 0);
  // A vanishing gradient at the start: status 0 after one evaluation.
  {
    Analytic a(2, quadratic);
    for (std::size_t i = 0; i < a.x.size(); ++i) a.x[i] = 0.5f * i - 3.0f;
    opt_common opt;
    EXPECT_EQ(conmin(a.p, opt, 100, 0.01f), kCgConverged);
    EXPECT_EQ(opt.icount[1], 0);
    EXPECT_EQ(a.calls, 1);
  }
  // An error at the first evaluation: status 3, nothing moved.
  {
    Analytic a(2, quadratic);
    start(a);
    const std::vector<float> x0 = a.x;
    a.fail_after = 0;
    opt_common opt;
    EXPECT_EQ(conmin(a.p, opt, 100, 0.01f), kCgError);
    EXPECT_EQ(a.x, x0);
  }
  // An error later: status 3; the model is the last evaluated start of a line
  // search, with its value, never a search direction.
  {
    Analytic a(2, quadratic);
    start(a);
    a.fail_after = 4;
    opt_common opt;
    EXPECT_EQ(conmin(a.p, opt, 100, 0.0f), kCgError);
    std::vector<float> g(a.g.size());
    EXPECT_FLOAT_EQ(opt.ecurr, static_cast<float>(quadratic(a.x, g)));
    EXPECT_LE(opt.ecurr, opt.einit);
  }
}

TEST(ConjugateGradients, OnlyListedAtomsMove) {
  TestRun t;
  Analytic a(4, quadratic);
  a.list = {2, 4};
  a.p.list = a.list.data();
  a.p.n = 2;
  const std::vector<float> x0 = a.x;
  opt_common opt;
  conmin(a.p, opt, 500, 1.0e-5f);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(a.x[4 * c + 0], x0[4 * c + 0]);
    EXPECT_EQ(a.x[4 * c + 2], x0[4 * c + 2]);
    EXPECT_NEAR(a.x[4 * c + 1], 0.5 * (4 * c + 1) - 3.0, 1e-3);
  }
}

// Many atoms (their passes cut into blocks that threads share), all of them
// or every atom but each seventh listed: the path and the end are the same
// on one thread and on several, bit for bit.
TEST(ConjugateGradients, SameOnAnyNumberOfThreads) {
  TestRun t;
  constexpr int kAtoms = 10000;
  // Wells of many curvatures with a quartic wall: not a quadratic, so that
  // the search both restarts and updates its direction.
  auto wells = [](const std::vector<float>& x, std::vector<float>& g) {
    double f = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
      const double w = 1.0 + static_cast<double>(i % 13), d = x[i] - std::sin(0.1 * i);
      f += w * d * d + 0.5 * d * d * d * d;
      g[i] = static_cast<float>(2.0 * w * d + 2.0 * d * d * d);
    }
    return f;
  };
  for (bool every : {true, false}) {
    struct End {
      std::vector<float> x;
      float value, shfmax, shfsum;
      int status, steps, calls;
    };
    std::vector<End> ends;
    for (int threads : {1, 2, 3}) {
      Analytic a(kAtoms, wells);
      if (!every) {
        a.list.clear();
        for (int k = 1; k <= kAtoms; ++k)
          if (k % 7 != 0) a.list.push_back(k);
        a.p.list = a.list.data();
        a.p.n = static_cast<int>(a.list.size());
      }
      for (std::size_t i = 0; i < a.x.size(); ++i) a.x[i] = std::cos(0.37 * i);
      WorkThreads pool(threads);
      a.p.threads = threads > 1 ? &pool : nullptr;
      opt_common opt;
      const int status = conmin(a.p, opt, 80, 1.0e-6f);
      ends.push_back({a.x, opt.ecurr, opt.shfmax, opt.shfsum, status, opt.icount[1], opt.icount[2]});
    }
    ASSERT_GT(ends[0].steps, 10);
    for (std::size_t k = 1; k < ends.size(); ++k) {
      EXPECT_TRUE(ends[k].x == ends[0].x) << k + 1 << " threads, every atom " << every;
      EXPECT_EQ(ends[k].value, ends[0].value);
      EXPECT_EQ(ends[k].shfmax, ends[0].shfmax);
      EXPECT_EQ(ends[k].shfsum, ends[0].shfsum);
      EXPECT_EQ(ends[k].status, ends[0].status);
      EXPECT_EQ(ends[k].steps, ends[0].steps);
      EXPECT_EQ(ends[k].calls, ends[0].calls);
    }
  }
}

TEST(ConjugateGradients, TraceAtEveryIterationAndAtTheEnd) {
  TestRun t;
  Analytic a(3, quadratic);
  std::vector<TraceColumns> lines;
  std::vector<bool> closing;
  a.p.trace = [&](bool c, const TraceColumns& col) {
    closing.push_back(c);
    lines.push_back(col);
  };
  opt_common opt;
  conmin(a.p, opt, 200, 1.0e-5f);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_FALSE(closing.front());
  EXPECT_TRUE(closing.back());
  EXPECT_EQ(lines.front().step, 0);
  EXPECT_EQ(lines.back().step, opt.icount[1]);
  EXPECT_EQ(static_cast<int>(lines.size()), opt.icount[1] + 1);
  EXPECT_FLOAT_EQ(lines.front().value, opt.einit);
}

TEST(MolecularDynamics, ConservesEnergyWithoutRescaling) {
  TestRun t;
  const int n = 20;
  Analytic a(n, harmonic(10.0));
  for (std::size_t i = 0; i < a.x.size(); ++i) a.x[i] = 0.3f * std::sin(1.0f + i);
  std::vector<float> vx(n), vy(n), vz(n);
  ranlib_common rng;
  int seed = -12345;
  std::vector<double> total;
  std::vector<double> kinetic;
  a.p.trace = [&](bool closing, const TraceColumns& c) {
    if (!closing) total.push_back(c.total), kinetic.push_back(c.kinetic);
  };
  MdSettings s;
  s.init_velocities = true, s.temperature = 300.0f, s.time_step = 1.0f, s.cap_shift = 10.0f;
  s.steps = 2000, s.equilibrate = 0, s.return_final = true;
  opt_common opt;
  md_common mdc;
  alloc_lowest(mdc, n);
  ASSERT_TRUE(md(a.p, opt, mdc, s, vx.data(), vy.data(), vz.data(), rng, seed));
  ASSERT_EQ(total.size(), 2001u);
  const double mean_k = std::accumulate(kinetic.begin(), kinetic.end(), 0.0) / kinetic.size();
  const auto [lo, hi] = std::minmax_element(total.begin(), total.end());
  EXPECT_GT(mean_k, 1.0);
  EXPECT_LT(*hi - *lo, 0.05 * mean_k) << *lo << " " << *hi;
  // The statistics of the run.
  EXPECT_EQ(opt.icount[1], 2000);
  EXPECT_LE(mdc.emin, mdc.eave);
  EXPECT_GE(mdc.emax, mdc.eave);
  EXPECT_GT(mdc.esd, 0.0f);
  EXPECT_GT(mdc.shfave, 0.0f);
}

// Many atoms, with rescaling, a velocity cap that bites and the lowest
// point returned: the same trajectory, statistics and end on one thread and
// on several, bit for bit.
TEST(MolecularDynamics, SameOnAnyNumberOfThreads) {
  TestRun t;
  constexpr int kAtoms = 10000;
  struct End {
    std::vector<float> x, v;
    std::vector<double> kinetic;
    float emin, eave, esd, shfave, shfsum, shfmax;
  };
  std::vector<End> ends;
  for (int threads : {1, 2, 3}) {
    Analytic a(kAtoms, harmonic(5.0));
    for (std::size_t i = 0; i < a.x.size(); ++i) a.x[i] = 0.5f * std::sin(0.37f * i);
    std::vector<float> vx(kAtoms), vy(kAtoms), vz(kAtoms);
    ranlib_common rng;
    int seed = -4242;
    std::vector<double> kinetic;
    a.p.trace = [&](bool, const TraceColumns& c) { kinetic.push_back(c.kinetic); };
    WorkThreads pool(threads);
    a.p.threads = threads > 1 ? &pool : nullptr;
    MdSettings s;
    s.init_velocities = true, s.temperature = 300.0f, s.time_step = 4.0f, s.cap_shift = 0.05f;
    s.steps = 60, s.equilibrate = 7, s.return_final = false;
    opt_common opt;
    md_common mdc;
    alloc_lowest(mdc, kAtoms);
    ASSERT_TRUE(md(a.p, opt, mdc, s, vx.data(), vy.data(), vz.data(), rng, seed));
    std::vector<float> v = vx;
    v.insert(v.end(), vy.begin(), vy.end());
    v.insert(v.end(), vz.begin(), vz.end());
    ends.push_back({a.x, v, kinetic, mdc.emin, mdc.eave, mdc.esd, mdc.shfave, opt.shfsum, opt.shfmax});
  }
  for (std::size_t k = 1; k < ends.size(); ++k) {
    EXPECT_TRUE(ends[k].x == ends[0].x) << k + 1 << " threads";
    EXPECT_TRUE(ends[k].v == ends[0].v) << k + 1 << " threads";
    EXPECT_TRUE(ends[k].kinetic == ends[0].kinetic) << k + 1 << " threads";
    EXPECT_EQ(ends[k].emin, ends[0].emin);
    EXPECT_EQ(ends[k].eave, ends[0].eave);
    EXPECT_EQ(ends[k].esd, ends[0].esd);
    EXPECT_EQ(ends[k].shfave, ends[0].shfave);
    EXPECT_EQ(ends[k].shfsum, ends[0].shfsum);
    EXPECT_EQ(ends[k].shfmax, ends[0].shfmax);
  }
}

TEST(MolecularDynamics, RescalingHoldsTheTemperature) {
  TestRun t;
  const int n = 30;
  Analytic a(n, harmonic(5.0));
  std::vector<float> vx(n), vy(n), vz(n);
  ranlib_common rng;
  int seed = -777;
  std::vector<double> temps;
  a.p.trace = [&](bool closing, const TraceColumns& c) {
    if (!closing && c.step > 100) temps.push_back(c.temperature);
  };
  MdSettings s;
  s.init_velocities = true, s.temperature = 50.0f, s.time_step = 2.0f, s.cap_shift = 10.0f;
  s.steps = 600, s.equilibrate = 5;
  opt_common opt;
  md_common mdc;
  alloc_lowest(mdc, n);
  // Drawn at ten times the target: without rescaling the model would stay
  // near 250 K.
  s.temperature = 500.0f;
  speeda(vx.data(), vy.data(), vz.data(), a.list.data(), n, rng, seed, 500.0f);
  s.init_velocities = false;
  s.temperature = 50.0f;
  ASSERT_TRUE(md(a.p, opt, mdc, s, vx.data(), vy.data(), vz.data(), rng, seed));
  const double mean = std::accumulate(temps.begin(), temps.end(), 0.0) / temps.size();
  EXPECT_NEAR(mean, 50.0, 10.0);
}

TEST(MolecularDynamics, CapsStatisticsAndReturns) {
  TestRun t;
  const int n = 5;
  md_common mdc;
  alloc_lowest(mdc, n);
  ranlib_common rng;
  int seed = -5;
  // No steps: one evaluation, every statistic the starting value.
  {
    Analytic a(n, harmonic(1.0));
    for (auto& v : a.x) v = 1.0f;
    std::vector<float> vx(n), vy(n), vz(n);
    MdSettings s;
    s.time_step = 4.0f, s.cap_shift = 0.39f, s.steps = 0, s.equilibrate = 0;
    opt_common opt;
    ASSERT_TRUE(md(a.p, opt, mdc, s, vx.data(), vy.data(), vz.data(), rng, seed));
    EXPECT_FLOAT_EQ(mdc.eave, 7.5f);
    EXPECT_FLOAT_EQ(mdc.emin, 7.5f);
    EXPECT_FLOAT_EQ(mdc.emax, 7.5f);
    EXPECT_FLOAT_EQ(mdc.esd, 0.0f);
    EXPECT_FLOAT_EQ(mdc.shfave, 0.0f);
    EXPECT_EQ(a.calls, 1);
  }
  // A steep well: the cap holds every velocity component at 0.2 / 4.
  {
    Analytic a(n, harmonic(1.0e4));
    for (auto& v : a.x) v = 1.0f;
    std::vector<float> vx(n), vy(n), vz(n);
    float vmax = 0.0f;
    a.p.trace = [&](bool, const TraceColumns&) {
      for (int i = 0; i < n; ++i) vmax = std::max({vmax, std::fabs(vx[i]), std::fabs(vy[i]), std::fabs(vz[i])});
    };
    MdSettings s;
    s.time_step = 4.0f, s.cap_shift = 0.2f, s.steps = 50, s.equilibrate = 0, s.return_final = false;
    opt_common opt;
    ASSERT_TRUE(md(a.p, opt, mdc, s, vx.data(), vy.data(), vz.data(), rng, seed));
    EXPECT_LE(vmax, 0.05f + 1e-7f);
    EXPECT_GT(vmax, 0.049f);
    // Returned at the lowest value seen: the coordinates of step istmin.
    std::vector<float> g(a.g.size());
    EXPECT_FLOAT_EQ(static_cast<float>(harmonic(1.0e4)(a.x, g)), mdc.emin);
    EXPECT_FLOAT_EQ(opt.ecurr, mdc.emin);
  }
  // An error in step 3: the statistics describe steps 0 to 2.
  {
    Analytic a(n, harmonic(1.0));
    for (auto& v : a.x) v = 1.0f;
    a.fail_after = 3;
    std::vector<float> vx(n), vy(n), vz(n);
    MdSettings s;
    s.time_step = 1.0f, s.cap_shift = 1.0f, s.steps = 10, s.equilibrate = -2, s.temperature = 10.0f;
    opt_common opt;
    EXPECT_FALSE(md(a.p, opt, mdc, s, vx.data(), vy.data(), vz.data(), rng, seed));
    EXPECT_LE(mdc.emin, mdc.eave);
    EXPECT_LE(mdc.eave, mdc.emax);
    EXPECT_LT(mdc.eave, 7.6f);
    EXPECT_EQ(opt.icount[1], 3);
  }
}
