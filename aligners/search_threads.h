// The batches of a sequence search spread over threads.
#pragma once

#include <algorithm>
#include <type_traits>

// Runs call(context, t, b) for every batch b = 0..n-1 on the calling thread
// and up to threads - 1 more; see for_each_batch.
void run_batches(int n, int threads, void (*call)(void*, int, int), void* context);

// Runs task(t, b) for every batch b = 0..n-1 on up to `threads` threads (the
// calling one among them), t being the index of the thread that runs it
// (0 for the calling one, below `threads` for all); each thread takes the
// next batch when it is done with one. The results must depend on b alone,
// never on t or on the order. A batch that throws stops the others; the
// first failure goes on in the calling thread once every batch has ended.
template <class Task>
void for_each_batch(int n, int threads, Task&& task) {
  threads = std::clamp(threads, 1, std::max(n, 1));
  if (threads == 1) {
    for (int b = 0; b < n; ++b) task(0, b);
    return;
  }
  using T = std::remove_reference_t<Task>;
  run_batches(n, threads, [](void* c, int t, int b) { (*static_cast<T*>(c))(t, b); },
              const_cast<void*>(static_cast<const void*>(&task)));
}
