// The threads of a run: the count from TESSARIN_THREADS, the pool that runs
// batches of tasks, and the messages of other threads kept for the log.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/messages.h"
#include "foundation/threads.h"
#include "state/test_run.h"

namespace {

// Sets TESSARIN_THREADS (unset for nullopt) while it lives.
class ThreadsVariable {
 public:
  explicit ThreadsVariable(std::optional<std::string> value) {
    if (const char* old = std::getenv("TESSARIN_THREADS")) before_ = old;
    if (value)
      setenv("TESSARIN_THREADS", value->c_str(), 1);
    else
      unsetenv("TESSARIN_THREADS");
  }
  ~ThreadsVariable() {
    if (before_)
      setenv("TESSARIN_THREADS", before_->c_str(), 1);
    else
      unsetenv("TESSARIN_THREADS");
  }

 private:
  std::optional<std::string> before_;
};

TEST(ThreadCount, FromTheVariable) {
  TestRun t;
  const int cores = usable_cores();
  EXPECT_GE(cores, 1);
  struct Case {
    std::optional<std::string> value;
    int threads;
    bool warned;
  } cases[] = {
      {std::nullopt, cores, false},
      {"", cores, false},
      {"1", 1, false},
      {"3", 3, false},
      {" 8\t", 8, false},
      {"99999999999999999999", 1024, false},  // beyond a long: the most there are
      {"0", cores, true},
      {"-2", cores, true},
      {"two", cores, true},
      {"4x", cores, true},
      {"4 4", cores, true},
  };
  for (const Case& c : cases) {
    const ThreadsVariable set(c.value);
    t.take_log();
    EXPECT_EQ(thread_count("optimiz"), c.threads) << c.value.value_or("(unset)");
    const std::string log = t.take_log();
    EXPECT_EQ(count_message(log, 650), c.warned ? 1 : 0) << log;
    if (c.warned) {
      EXPECT_NE(log.find("optimiz_650W> "), std::string::npos) << log;
      EXPECT_NE(log.find(*c.value), std::string::npos) << log;
    }
    // Without the warning asked for, the count alone.
    EXPECT_EQ(thread_count("optimiz", false), c.threads);
    EXPECT_EQ(t.take_log(), "");
  }
}

TEST(WorkThreads, EveryTaskOnceInEveryBatch) {
  for (int threads : {1, 2, 3, 8}) {
    WorkThreads pool(threads);
    EXPECT_GE(pool.size(), 1);
    EXPECT_LE(pool.size(), threads);
    // Batches of every size in a row, more and fewer tasks than threads.
    for (int n : {0, 1, 2, 7, 64, 1000, 3}) {
      std::vector<std::atomic<int>> calls(static_cast<std::size_t>(n));
      pool.run(n, [&](int i) { calls[static_cast<std::size_t>(i)].fetch_add(1); });
      for (int i = 0; i < n; ++i) EXPECT_EQ(calls[static_cast<std::size_t>(i)].load(), 1) << n;
    }
  }
}

TEST(WorkThreads, TasksShareTheWork) {
  // With tasks that wait for each other, the batch ends only when they run
  // side by side on the pool's threads.
  WorkThreads pool(3);
  if (pool.size() < 3) GTEST_SKIP() << "the system gave fewer threads";
  std::atomic<int> arrived{0};
  pool.run(3, [&](int) {
    arrived.fetch_add(1);
    while (arrived.load() < 3) std::this_thread::yield();
  });
  EXPECT_EQ(arrived.load(), 3);
}

TEST(WorkThreads, PerThreadTasksStayOnTheirThreads) {
  for (int threads : {1, 3}) {
    WorkThreads pool(threads);
    const std::size_t n = static_cast<std::size_t>(pool.size());
    std::vector<std::thread::id> first(n);
    // Batches of either kind in turn: each per-thread task once, and task k
    // on the thread that ran it before (task 0 on the caller).
    for (int batch = 0; batch < 50; ++batch) {
      std::vector<std::atomic<int>> calls(n);
      std::vector<std::thread::id> ran(n);
      pool.run_per_thread([&](int k) {
        calls[static_cast<std::size_t>(k)].fetch_add(1);
        ran[static_cast<std::size_t>(k)] = std::this_thread::get_id();
      });
      for (std::size_t k = 0; k < n; ++k) {
        EXPECT_EQ(calls[k].load(), 1) << k;
        if (batch == 0) first[k] = ran[k];
        EXPECT_EQ(ran[k], first[k]) << k;
      }
      EXPECT_EQ(ran[0], std::this_thread::get_id());
      std::atomic<int> shared{0};
      pool.run(batch % 7, [&](int) { shared.fetch_add(1); });
      EXPECT_EQ(shared.load(), batch % 7);
    }
    for (std::size_t k = 1; k < n; ++k) EXPECT_NE(first[k], first[0]) << k;
  }
}

TEST(WorkThreads, FailureReachesTheCaller) {
  WorkThreads pool(4);
  std::atomic<int> done{0};
  EXPECT_THROW(pool.run(20,
                        [&](int i) {
                          if (i == 5) throw std::runtime_error("task 5");
                          done.fetch_add(1);
                        }),
               std::runtime_error);
  EXPECT_EQ(done.load(), 19);  // the other tasks all ran
  // The pool goes on working after the failure.
  std::atomic<int> again{0};
  pool.run(10, [&](int) { again.fetch_add(1); });
  EXPECT_EQ(again.load(), 10);
}

TEST(DeferredLog, KeptInOrderAndWrittenLater) {
  TestRun t;
  t.take_log();
  DeferredLog kept;
  std::vector<int> values{3, 4};
  {
    const DeferLog defer(kept);
    std::string routine = "objfunc";
    std::string text = "a text";
    wrtmsg(204, routine, {.I = {30}, .R = {2.5f}});
    log_line("a line of its own");
    wrtmsg(650, "preppdf", {.S = {text}});
    wrtmsg(541, "arrays", {.i = {values}});
    // The copies hold: the texts the arguments pointed at may go.
    routine.assign("changed");
    text.assign("changed too");
    values.assign({9, 9});
  }
  EXPECT_EQ(t.take_log(), "");
  EXPECT_FALSE(kept.empty());
  kept.write();
  EXPECT_TRUE(kept.empty());
  const std::string log = t.take_log();
  const std::size_t a = log.find("objfunc_204W> "), b = log.find("a line of its own"),
                    c = log.find("preppdf_650W> ");
  ASSERT_NE(a, std::string::npos) << log;
  ASSERT_NE(b, std::string::npos) << log;
  ASSERT_NE(c, std::string::npos) << log;
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_NE(log.find("a text"), std::string::npos) << log;
  EXPECT_EQ(log.find("changed"), std::string::npos) << log;
  EXPECT_NE(log.find("      30       2.5000"), std::string::npos) << log;
  EXPECT_NE(log.find("       3       4"), std::string::npos) << log;
}

TEST(DeferredLog, OnlyTheThreadThatDefers) {
  TestRun t;
  t.take_log();
  DeferredLog kept;
  const DeferLog defer(kept);
  // Another thread at the same time writes its lines to the log.
  std::thread other([] { log_line("from the other thread"); });
  other.join();
  log_line("kept");
  EXPECT_EQ(t.take_log(), "from the other thread\n");
  kept.write();  // still deferring: kept again, not written
  EXPECT_EQ(t.take_log(), "");
  EXPECT_FALSE(kept.empty());
}

}  // namespace
