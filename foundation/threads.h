// The threads of a run: how many it may use, and a small pool of them that
// lives as long as its owner and runs one batch of tasks at a time.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

// The cores the process may run on (a CPU affinity set by taskset or a
// container's CPU set counts, not the machine's whole count).
int usable_cores();

// The threads a run spreads its work over: TESSARIN_THREADS, or every usable
// core when it is not set. A value that is not a whole number above 0 gives
// every usable core and, with warn, message 650 under the routine's name. At
// most 1024 threads, also for a whole number beyond the range of a long.
int thread_count(std::string_view routine, bool warn = true);

// Threads that wait for work. run(n, task) calls task(i) for i = 0..n-1,
// each once, on the pool's threads and the calling one, and returns when
// every call has returned; the tasks are handed out in increasing order to
// whichever thread is free. A task that throws has the first exception
// rethrown by run once every task is done. One run at a time.
class WorkThreads {
 public:
  // A pool of `threads` threads in all, the caller of run among them (so
  // threads - 1 are started; fewer when the system refuses more).
  explicit WorkThreads(int threads);
  ~WorkThreads();
  WorkThreads(const WorkThreads&) = delete;
  WorkThreads& operator=(const WorkThreads&) = delete;

  // The threads that take tasks, the caller's included.
  int size() const { return static_cast<int>(workers_.size()) + 1; }

  // This process is not the one that made the pool (it was forked since):
  // the pool's threads are not here. Such a pool is to be left alone, not
  // run nor destroyed (destroying it would join threads that do not exist).
  bool forked() const;

  template <class Task>
  void run(int n, Task&& task) {
    using T = std::remove_reference_t<Task>;
    run_tasks(n, [](void* t, int i) { (*static_cast<T*>(t))(i); }, const_cast<void*>(static_cast<const void*>(&task)),
              false);
  }

  // task(k) for k = 0..size()-1, each once, task k always on the same thread
  // (0: the caller), and returns when every call has returned. Work cut the
  // same way batch after batch (the atoms of an optimisation) finds its data
  // in the cache of the thread that last touched it, where tasks handed to
  // whichever thread is free would move it from core to core each time.
  template <class Task>
  void run_per_thread(Task&& task) {
    using T = std::remove_reference_t<Task>;
    run_tasks(size(), [](void* t, int i) { (*static_cast<T*>(t))(i); },
              const_cast<void*>(static_cast<const void*>(&task)), true);
  }
  // block(b) for b = 0..nblocks-1, thread k running the k-th of size() runs
  // of consecutive blocks (run_per_thread): the same blocks on the same
  // thread every time.
  template <class Block>
  void run_blocks(int nblocks, Block&& block) {
    const int t = size();
    run_per_thread([&](int k) {
      const int end = static_cast<int>(static_cast<long long>(nblocks) * (k + 1) / t);
      for (int b = static_cast<int>(static_cast<long long>(nblocks) * k / t); b < end; ++b) block(b);
    });
  }

 private:
  using Fn = void (*)(void*, int);
  void run_tasks(int n, Fn fn, void* ctx, bool pinned);
  // Runs tasks of the batch until none is left: with pinned, task `self`
  // alone (the thread's own number, 0 for the caller).
  void work(std::uint32_t batch, Fn fn, void* ctx, int n, bool pinned, int self);
  void worker(int self);
  // Takes the next task of batch `batch` of n tasks; -1 when none is left
  // or another batch has begun.
  int claim(std::uint32_t batch, int n);

  std::vector<std::thread> workers_;
  long owner_ = 0;  // the process that made the pool
  std::mutex lock_;
  std::condition_variable wake_;      // a batch has begun, or the end
  std::condition_variable finished_;  // the last task of a batch has returned
  bool stop_ = false;
  // The batch: its number (0: none yet), task function, context, count;
  // written under the lock.
  std::uint32_t batch_ = 0;
  Fn fn_ = nullptr;
  void* ctx_ = nullptr;
  int n_ = 0;
  bool pinned_ = false;
  // The batch number in the high half, the next task in the low half, so
  // that a thread that wakes late can never take a task of a later batch.
  std::atomic<std::uint64_t> next_{0};
  std::atomic<int> done_{0};  // tasks of the batch that have returned
  // The batch number and the end, for the threads that watch for them
  // without the lock.
  std::atomic<std::uint32_t> published_{0};
  std::atomic<bool> stopping_{false};
  std::exception_ptr failure_;
  std::mutex failure_lock_;
};
