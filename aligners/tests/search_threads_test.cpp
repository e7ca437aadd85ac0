#include "aligners/search_threads.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace {

// Every batch runs once, on a thread index below the count asked for, and
// the threads kept from one call serve the next, whatever their counts.
TEST(SearchThreads, EveryBatchOnceOnThreadsOfTheCountAskedFor) {
  struct Case {
    int n, threads;
  };
  for (const Case c : {Case{0, 4}, Case{1, 8}, Case{3, 8}, Case{100, 8}, Case{100, 2}, Case{57, 5}, Case{9, 1}}) {
    std::vector<std::atomic<int>> runs(size_t(c.n));
    std::atomic<int> bad_thread{0};
    for_each_batch(c.n, c.threads, [&](int t, int b) {
      if (t < 0 || t >= std::max(c.threads, 1)) ++bad_thread;
      ++runs[size_t(b)];
    });
    for (int b = 0; b < c.n; ++b) EXPECT_EQ(runs[size_t(b)], 1) << c.n << " " << c.threads << " batch " << b;
    EXPECT_EQ(bad_thread, 0);
  }
}

// A batch that throws: the failure reaches the caller, the threads stay
// usable; a batch may itself spread work over threads.
TEST(SearchThreads, FailuresReachTheCallerAndBatchesMayNest) {
  EXPECT_THROW(for_each_batch(64, 8,
                              [](int, int b) {
                                if (b == 17) throw std::runtime_error("batch 17");
                              }),
               std::runtime_error);
  std::atomic<int> sum{0};
  for_each_batch(6, 4, [&](int, int b) { for_each_batch(10, 4, [&](int, int c) { sum += b * 10 + c; }); });
  EXPECT_EQ(sum, 59 * 60 / 2);
}

// A process forked after the threads were made has none of them: its
// batches still all run.
TEST(SearchThreads, AForkedProcessRunsItsBatches) {
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
  // The sanitizer's allocator may be locked by a thread of the parent at
  // the fork, and the child's first allocation then waits for ever inside
  // the sanitizer runtime: the case runs in the uninstrumented builds.
  GTEST_SKIP() << "fork of a process with threads under AddressSanitizer";
#endif
#endif
  for_each_batch(16, 4, [](int, int) {});
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::alarm(30);
    std::atomic<int> runs{0};
    for_each_batch(40, 4, [&](int, int) { ++runs; });
    ::_exit(runs == 40 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
