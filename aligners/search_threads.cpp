#include "search_threads.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using Call = void (*)(void*, int, int);

// One job's batches, taken in turn by the threads that run it; the first
// failure stops the rest.
struct Job {
  Call call = nullptr;
  void* context = nullptr;
  int n = 0;
  std::atomic<int> next{0};
  std::exception_ptr failure;
  std::mutex failure_lock;

  void work(int t) {
    try {
      for (int b = next.fetch_add(1); b < n; b = next.fetch_add(1)) call(context, t, b);
    } catch (...) {
      next = n;
      const std::lock_guard<std::mutex> hold(failure_lock);
      if (!failure) failure = std::current_exception();
    }
  }
};

// Threads kept for the searches' jobs, made when a job first needs them:
// a search runs several jobs in turn (the scan, the counts, the shuffles,
// the database read), and starting threads for each would cost more than
// the small ones take. One job at a time: a job asked for while another
// runs (from another thread, or from a job's batch), or in a process forked
// after the threads were made, gets threads of its own.
class Pool {
 public:
  bool run(Job& job, int helpers) {
    // A process forked after the threads were made has none of them, and
    // one of them may have held the lock at the fork: there the lock is
    // never taken.
    const pid_t me = ::getpid();
    const pid_t owner = owner_.load();
    if (owner != 0 && owner != me) return false;
    {
      std::unique_lock<std::mutex> hold(lock_);
      if (busy_) return false;
      owner_ = me;
      while (int(threads_.size()) < helpers) {
        try {
          threads_.emplace_back([this] { serve(); });
        } catch (const std::system_error&) {
          break;  // no more threads to be had: those there take every batch
        }
      }
      busy_ = true;
      job_ = &job;
      wanted_ = std::min(helpers, int(threads_.size()));
      joined_ = running_ = 0;
      ++generation_;
    }
    wake_.notify_all();
    job.work(0);
    std::unique_lock<std::mutex> hold(lock_);
    wanted_ = joined_;  // no thread joins the job from now on
    done_.wait(hold, [this] { return running_ == 0; });
    job_ = nullptr;
    busy_ = false;
    return true;
  }

 private:
  void serve() {
    std::unique_lock<std::mutex> hold(lock_);
    std::uint64_t seen = 0;
    for (;;) {
      wake_.wait(hold, [&] { return generation_ != seen && joined_ < wanted_; });
      seen = generation_;
      const int t = ++joined_;
      ++running_;
      Job* job = job_;
      hold.unlock();
      job->work(t);
      hold.lock();
      if (--running_ == 0) done_.notify_all();
    }
  }

  std::mutex lock_;
  std::condition_variable wake_, done_;
  std::vector<std::thread> threads_;
  std::atomic<pid_t> owner_{0};
  bool busy_ = false;
  Job* job_ = nullptr;
  std::uint64_t generation_ = 0;
  int wanted_ = 0, joined_ = 0, running_ = 0;
};

// The pool lives as long as the process: its threads wait for work until
// the process ends, and no thread ever waits for them at exit.
Pool& pool() {
  static Pool* p = new Pool;
  return *p;
}

// The job on threads started for it alone.
void run_alone(Job& job, int helpers) {
  std::vector<std::thread> threads;
  threads.reserve(size_t(helpers));
  for (int t = 1; t <= helpers; ++t) {
    try {
      threads.emplace_back([&job, t] { job.work(t); });
    } catch (const std::system_error&) {
      break;
    }
  }
  job.work(0);
  for (std::thread& th : threads) th.join();
}

}  // namespace

void run_batches(int n, int threads, Call call, void* context) {
  Job job;
  job.call = call;
  job.context = context;
  job.n = n;
  const int helpers = std::clamp(threads, 1, std::max(n, 1)) - 1;
  if (helpers > 0 && !pool().run(job, helpers)) run_alone(job, helpers);
  else if (helpers == 0) job.work(0);
  if (job.failure) std::rethrow_exception(job.failure);
}
