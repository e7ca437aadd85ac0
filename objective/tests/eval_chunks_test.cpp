// The evaluation spread over threads: the same value, gradient, group
// energies and messages for any number of threads, and the sums of a single
// pass up to rounding.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "objective/eval_chunks.h"
#include "objective/objfunc.h"
#include "objective/pairs.h"
#include "objective/preppdf.h"
#include "objective/tests/objective_fixture.h"
#include "objective/tests/pdb_atoms.h"
#include "objective/tests/real_restraints.h"

namespace {

TEST(EvalChunks, PlanFollowsTheSizesAlone) {
  // Small evaluations are one pass.
  EXPECT_EQ(plan_chunks(0, 0).count(), 0);
  EXPECT_EQ(plan_chunks(5000, 11000).count(), 0);
  EXPECT_EQ(plan_chunks(16384, 0).count(), 0);
  // Larger ones are cut, restraints and pairs by their shares of the work.
  const ChunkPlan a = plan_chunks(40000, 8500);
  EXPECT_EQ(a.restraint_chunks, 2);
  EXPECT_EQ(a.pair_chunks, 1);
  const ChunkPlan b = plan_chunks(0, 40000);
  EXPECT_EQ(b.restraint_chunks, 0);
  EXPECT_EQ(b.pair_chunks, 3);
  // The largest are cut into a bounded number of chunks.
  const ChunkPlan c = plan_chunks(4000000, 1000000);
  EXPECT_EQ(c.restraint_chunks, 6);
  EXPECT_EQ(c.pair_chunks, 2);
  EXPECT_EQ(plan_chunks(4000000, 0).restraint_chunks, 8);
}

std::string structure(const char* name) {
  const std::string path = std::string(TESSARIN_DATA_DIR) + "/structures/" + name;
  return std::filesystem::exists(path) ? path : "";
}

// What one evaluation gave.
struct Result {
  bool ok = false;
  float value = 0.0f;
  std::vector<float> gx, gy, gz;
  std::array<float, 34> ephy{};
  std::string log;

  bool operator==(const Result&) const = default;
};

// Haemoglobin (1HHO, 287 residues) with the restraints of a model selected
// (about 50,000), the soft sphere over its pair list.
class RealModel : public testing::Test {
 protected:
  void SetUp() override {
    const std::string path = structure("1HHO.pdb");
    if (path.empty()) GTEST_SKIP() << "no shared structures";
    p = read_pdb_atoms(path);
    f = std::make_unique<ObjectiveRun>(p.xyz, p.residue);
    ::Run& run = f->run();
    const std::vector<RestraintKind> kinds = add_real_restraints(run, p);
    ASSERT_FALSE(kinds.empty());
    restr_common& r = run.restr;
    r.nindcsr = 0;
    update_maxcns(run, 0, r.ncsr + 10);
    for (const RestraintKind& k : kinds)
      for (int idx : k.restraints) r.indcsr(++r.nindcsr) = idx;
    top_common& top = f->top();
    top.l(topvar::DYNAMIC_SPHERE) = 1;
    top.r(topvar::CONTACT_SHELL) = 4.0f;
    run.opt.threads = 1;
  }

  // Prepares and builds the pair list (one thread).
  void prepare() {
    ::Run& run = f->run();
    run.opt.threads = 1;
    preppdf(run, f->top().i(topvar::OPTIMIZATON_METHOD));
    float e = 0.0f;
    ASSERT_TRUE(objfunc(run, false, false, e));
    ASSERT_GT(run.restr.npairs, 1000);
  }

  // One evaluation on that many threads (0: as many as the run has).
  Result evaluate(int threads, bool groups) {
    ::Run& run = f->run();
    if (threads > 0) run.opt.threads = threads;
    Result res;
    f->t.take_log();
    res.ok = objfunc(run, true, groups, res.value);
    const int n = run.model.natmps;
    res.gx.assign(run.opt.dvx.data(), run.opt.dvx.data() + n);
    res.gy.assign(run.opt.dvy.data(), run.opt.dvy.data() + n);
    res.gz.assign(run.opt.dvz.data(), run.opt.dvz.data() + n);
    if (groups) res.ephy = run.opt.ephy;
    res.log = f->t.take_log();
    return res;
  }

  PdbAtoms p;
  std::unique_ptr<ObjectiveRun> f;
};

TEST_F(RealModel, SameForAnyNumberOfThreads) {
  prepare();
  ::Run& run = f->run();
  const ChunkPlan plan = plan_chunks(run.restr.nindcsr, run.restr.npairs);
  ASSERT_GE(plan.restraint_chunks, 1);
  ASSERT_GE(plan.pair_chunks, 1);
  for (bool groups : {false, true}) {
    const Result one = evaluate(1, groups);
    ASSERT_TRUE(one.ok);
    for (int threads : {2, 3, 8}) {
      const Result many = evaluate(threads, groups);
      EXPECT_EQ(many.value, one.value) << threads << " threads";
      EXPECT_TRUE(many == one) << threads << " threads, groups " << groups;
    }
    // Again on one thread, after the others: nothing carried over.
    EXPECT_TRUE(evaluate(1, groups) == one);
  }
}

TEST_F(RealModel, ForkedProcessTakesItsOwnThreads) {
  // A process forked after evaluations on threads (one model of many) reads
  // TESSARIN_THREADS again, makes threads of its own and evaluates as the
  // parent did; the parent's threads go on working.
  prepare();
  ::Run& run = f->run();
  run.opt.threads_pid = static_cast<long>(getpid());  // as read by preppdf
  const Result parent = evaluate(4, false);
  ASSERT_TRUE(parent.ok);
  ASSERT_EQ(evaluation_threads(run)->size(), 4);
  std::fflush(nullptr);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv("TESSARIN_THREADS", "3", 1);
    preppdf(run, f->top().i(topvar::OPTIMIZATON_METHOD));
    int status = run.opt.threads == 3 ? 0 : 2;
    f->t.take_log();
    const Result child = evaluate(0, false);
    if (status == 0 && (evaluation_threads(run) == nullptr || evaluation_threads(run)->size() != 3)) status = 3;
    if (status == 0 && !(child == parent)) status = 4;
    _exit(status);
  }
  int wstatus = 0;
  ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
  ASSERT_TRUE(WIFEXITED(wstatus)) << wstatus;
  EXPECT_EQ(WEXITSTATUS(wstatus), 0) << "2: threads not read again, 3: no threads of its own, 4: "
                                        "another evaluation";
  EXPECT_TRUE(evaluate(4, false) == parent);
}

TEST_F(RealModel, SumsThoseOfASinglePass) {
  prepare();
  ::Run& run = f->run();
  const Result chunked = evaluate(4, false);
  ASSERT_TRUE(chunked.ok);

  // The same terms summed in one pass, into a gradient of their own.
  const int n = run.model.natmps;
  std::vector<float> gx(n, 0.0f), gy(n, 0.0f), gz(n, 0.0f);
  EvalContext ctx = eval_context(run, f->top().i(topvar::SCHEDULE_STEP));
  ctx.grad = Grad{gx.data(), gy.data(), gz.data()};
  restr_common& r = run.restr;
  const RestraintViews views = restraint_views(r);
  std::array<double, 34> groups{};
  double total = 0.0;
  restraint_energies(true, false, r.indcsr.data(), r.nindcsr, views, ctx.factor, ctx.nphycns,
                     ctx.settings, ctx.coords, ctx.grad, groups, total);
  std::vector<SphereAtom> atoms(n);
  for (int a = 0; a < n; ++a)
    atoms[a] = {run.model.x(a + 1), run.model.y(a + 1), run.model.z(a + 1), run.lib.soltab[1]};
  pair_terms(ctx, true, false, atoms.data(), r.iapairs.data(), r.npairs, groups, total);

  EXPECT_NEAR(chunked.value, total, 1e-5 * std::fabs(total));
  double largest = 0.0;
  for (int a = 0; a < n; ++a) largest = std::max<double>(largest, std::fabs(gx[a]));
  for (int a = 0; a < n; ++a) {
    EXPECT_NEAR(chunked.gx[a], gx[a], 1e-5 * largest) << a;
    EXPECT_NEAR(chunked.gy[a], gy[a], 1e-5 * largest) << a;
    EXPECT_NEAR(chunked.gz[a], gz[a], 1e-5 * largest) << a;
  }
}

TEST_F(RealModel, OtherDynamicTermsPairByPair) {
  // The soft sphere with the Coulomb term goes pair by pair through every
  // term that is on.
  ::Run& run = f->run();
  f->top().l(topvar::DYNAMIC_COULOMB) = 1;
  for (int a = 1; a <= run.model.natm; ++a) run.model.charge(a) = a % 3 == 0 ? -0.4f : 0.2f;
  prepare();
  ASSERT_GE(plan_chunks(run.restr.nindcsr, run.restr.npairs).pair_chunks, 1);
  const Result one = evaluate(1, true);
  ASSERT_TRUE(one.ok);
  EXPECT_NE(one.ephy[GRP_COULOMB], 0.0f);
  for (int threads : {2, 8}) EXPECT_TRUE(evaluate(threads, true) == one) << threads;
}

TEST_F(RealModel, MessagesInTheOrderOfASinglePass) {
  // Two selected numbers outside the set, in the first and the last chunk:
  // each reported with its position, in selection order, whatever the
  // number of threads.
  ::Run& run = f->run();
  f->top().i(topvar::STOP_ON_ERROR) = 99;
  restr_common& r = run.restr;
  const int nsel = r.nindcsr;
  r.indcsr(5) = r.ncsr + 7;
  r.indcsr(nsel - 3) = r.ncsr + 9;
  preppdf(run, f->top().i(topvar::OPTIMIZATON_METHOD));
  std::vector<std::string> logs;
  for (int threads : {1, 4, 1}) {
    f->top().i(topvar::ERROR_STATUS) = 0;
    const Result res = evaluate(threads, false);
    EXPECT_FALSE(res.ok);  // the evaluation met errors
    logs.push_back(res.log);
  }
  // The lines of the message: position and index last, eight columns each.
  std::vector<std::string> lines;
  std::istringstream in(logs[0]);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("objfunc_565E>", 0) == 0) lines.push_back(line);
  auto ends = [](int position, int index) {
    char tail[32];
    std::snprintf(tail, sizeof tail, "%8d%8d", position, index);
    return std::string(tail);
  };
  ASSERT_EQ(lines.size(), 2u) << logs[0];
  EXPECT_TRUE(lines[0].ends_with(ends(5, r.ncsr + 7))) << lines[0];
  EXPECT_TRUE(lines[1].ends_with(ends(nsel - 3, r.ncsr + 9))) << lines[1];
  EXPECT_EQ(logs[1], logs[0]);
  EXPECT_EQ(logs[2], logs[0]);
}

}  // namespace
