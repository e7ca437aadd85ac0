// The batches of a sequence search spread over threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

// Runs task(t, b) for every batch b = 0..n-1 on up to `threads` threads (the
// calling one among them), t being the index of the thread that runs it;
// each thread takes the next batch when it is done with one. The results
// must depend on b alone, never on t or on the order.
template <class Task>
void for_each_batch(int n, int threads, Task&& task) {
  threads = std::clamp(threads, 1, std::max(n, 1));
  if (threads == 1) {
    for (int b = 0; b < n; ++b) task(0, b);
    return;
  }
  // A batch that fails (out of memory) stops the others; the first
  // failure goes on in the calling thread once every thread has ended.
  std::atomic<int> next{0};
  std::exception_ptr failure;
  std::mutex failure_lock;
  auto work = [&](int t) {
    try {
      for (int b = next.fetch_add(1); b < n; b = next.fetch_add(1)) task(t, b);
    } catch (...) {
      next = n;
      const std::lock_guard<std::mutex> hold(failure_lock);
      if (!failure) failure = std::current_exception();
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(size_t(threads - 1));
  for (int t = 1; t < threads; ++t) {
    try {
      pool.emplace_back(work, t);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: those running take every batch
    }
  }
  work(0);
  for (std::thread& th : pool) th.join();
  if (failure) std::rethrow_exception(failure);
}
