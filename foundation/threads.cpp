#include "foundation/threads.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <sched.h>
#include <unistd.h>
#include <string>
#include <system_error>

#include "foundation/messages.h"

int usable_cores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

int thread_count(std::string_view routine, bool warn) {
  const int cores = usable_cores();
  const char* text = std::getenv("TESSARIN_THREADS");
  if (text == nullptr || *text == '\0') return cores;
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(text, &end, 10);
  while (end != text && (*end == ' ' || *end == '\t')) ++end;
  if (end == text || *end != '\0' || (errno != 0 && n != LONG_MAX) || n < 1) {
    if (warn) wrtmsg(650, routine, {.S = {text}});
    return cores;
  }
  return static_cast<int>(std::min(n, 1024L));
}

namespace {

// A hint to the processor that the thread is waiting in a loop.
inline void spin_pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// How long a thread waits awake (for the next batch, or for the last tasks
// of its own) before it sleeps: the batches of an optimisation follow each
// other closer than that, and a sleeping thread takes longer to wake.
constexpr auto kSpin = std::chrono::microseconds(100);

}  // namespace

WorkThreads::WorkThreads(int threads) : owner_(static_cast<long>(::getpid())) {
  const int more = std::clamp(threads, 1, 1024) - 1;
  workers_.reserve(static_cast<std::size_t>(more));
  for (int t = 0; t < more; ++t) {
    try {
      workers_.emplace_back([this, t] { worker(t + 1); });
    } catch (const std::system_error&) {
      break;  // no more threads to be had: those running take every task
    }
  }
}

WorkThreads::~WorkThreads() {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    stop_ = true;
  }
  stopping_.store(true, std::memory_order_release);
  wake_.notify_all();
  for (std::thread& t : workers_) t.join();
}

bool WorkThreads::forked() const { return static_cast<long>(::getpid()) != owner_; }

int WorkThreads::claim(std::uint32_t batch, int n) {
  std::uint64_t v = next_.load(std::memory_order_relaxed);
  for (;;) {
    if (static_cast<std::uint32_t>(v >> 32) != batch) return -1;
    const int i = static_cast<int>(static_cast<std::uint32_t>(v));
    if (i >= n) return -1;
    if (next_.compare_exchange_weak(v, v + 1, std::memory_order_acq_rel)) return i;
  }
}

void WorkThreads::work(std::uint32_t batch, Fn fn, void* ctx, int n, bool pinned, int self) {
  auto one = [&](int i) {
    try {
      fn(ctx, i);
    } catch (...) {
      const std::lock_guard<std::mutex> hold(failure_lock_);
      if (!failure_) failure_ = std::current_exception();
    }
    if (done_.fetch_add(1, std::memory_order_acq_rel) + 1 == n) {
      // The last task of the batch: the caller may be asleep waiting for it.
      const std::lock_guard<std::mutex> hold(lock_);
      finished_.notify_one();
    }
  };
  if (pinned) {
    // The batch cannot end before this thread has run its task, so no
    // later batch can have begun.
    if (self < n) one(self);
    return;
  }
  for (int i = claim(batch, n); i >= 0; i = claim(batch, n)) one(i);
}

void WorkThreads::worker(int self) {
  std::uint32_t seen = 0;
  for (;;) {
    // Wait a little for the next batch awake, then asleep.
    const auto until = std::chrono::steady_clock::now() + kSpin;
    for (int k = 1; published_.load(std::memory_order_acquire) == seen &&
                    !stopping_.load(std::memory_order_acquire);
         ++k) {
      spin_pause();
      if (k % 64 == 0 && std::chrono::steady_clock::now() > until) break;
    }
    Fn fn;
    void* ctx;
    int n;
    bool pinned;
    {
      std::unique_lock<std::mutex> hold(lock_);
      wake_.wait(hold, [&] { return stop_ || batch_ != seen; });
      if (stop_) return;
      seen = batch_;
      fn = fn_;
      ctx = ctx_;
      n = n_;
      pinned = pinned_;
    }
    work(seen, fn, ctx, n, pinned, self);
  }
}

void WorkThreads::run_tasks(int n, Fn fn, void* ctx, bool pinned) {
  if (n <= 0) return;
  if (workers_.empty() || n == 1) {
    for (int i = 0; i < n; ++i) fn(ctx, i);
    return;
  }
  std::uint32_t batch;
  {
    const std::lock_guard<std::mutex> hold(lock_);
    batch_ = batch_ == UINT32_MAX ? 1 : batch_ + 1;
    batch = batch_;
    fn_ = fn;
    ctx_ = ctx;
    n_ = n;
    pinned_ = pinned;
    done_.store(0, std::memory_order_relaxed);
    next_.store(static_cast<std::uint64_t>(batch) << 32, std::memory_order_release);
    published_.store(batch, std::memory_order_release);
  }
  wake_.notify_all();
  work(batch, fn, ctx, n, pinned, 0);
  // The tasks still running elsewhere are short: wait for them awake a
  // little, then asleep (their threads may need this core).
  const auto until = std::chrono::steady_clock::now() + kSpin;
  for (int k = 1; done_.load(std::memory_order_acquire) < n; ++k) {
    spin_pause();
    if (k % 64 == 0 && std::chrono::steady_clock::now() > until) {
      std::unique_lock<std::mutex> hold(lock_);
      finished_.wait(hold, [&] { return done_.load(std::memory_order_acquire) >= n; });
      break;
    }
  }
  if (failure_) {
    std::exception_ptr e;
    std::swap(e, failure_);
    std::rethrow_exception(e);
  }
}
