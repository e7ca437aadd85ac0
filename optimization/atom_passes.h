// Passes of an optimiser over the atoms that move.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

#include "foundation/threads.h"

// The vector operations run over the listed atoms, cut into blocks of
// consecutive list positions whose bounds follow from the list's length
// alone. A sum is taken per block in list order, and the blocks' sums are
// added in block order: its value is the same whichever threads run the
// blocks, one included. The operations of one stage of an iteration share a
// pass over the atoms. A list of consecutive atoms (all of them, as a rule)
// is run as a plain range, which the compiler turns into vector
// instructions; the values are the same.
class AtomPasses {
 public:
  static constexpr int kBlock = 2048;     // list positions of a block
  static constexpr int kThreaded = 8192;  // fewer atoms are run on one thread
  static constexpr int kSums = 12;        // most sums of a pass

  AtomPasses(const int* list, int n, WorkThreads* threads)
      : list_(list), n_(n), nblocks_(std::max(1, (n + kBlock - 1) / kBlock)) {
    consecutive_ = n > 0;
    for (int k = 1; k < n && consecutive_; ++k) consecutive_ = list[k] == list[0] + k;
    if (threads && threads->size() > 1 && n >= kThreaded) threads_ = threads;
    partial_.resize(static_cast<std::size_t>(nblocks_) * kSums);
  }

  // f(i) for every listed atom i (from 0), list positions first..last-1.
  template <class F>
  void each(int first, int last, F&& f) const {
    if (consecutive_) {
      const int base = list_[0] - 1;
      for (int i = base + first; i < base + last; ++i) f(i);
      return;
    }
    for (int k = first; k < last; ++k) f(list_[k] - 1);
  }
  template <class F>
  void each(F&& f) const {
    each(0, n_, f);
  }

  // A pass: f(i, sums) for every listed atom i, sums the kSums partial sums
  // of its block (from zero); answers the blocks' sums added in block order.
  // The slots of the bit mask max_slots take the largest value instead.
  template <class F>
  std::array<double, kSums> pass(F&& f, unsigned max_slots = 0) {
    auto block = [&](int b) {
      double sums[kSums] = {};
      each(b * kBlock, std::min(n_, (b + 1) * kBlock), [&](int i) { f(i, sums); });
      std::copy_n(sums, kSums, &partial_[static_cast<std::size_t>(b) * kSums]);
    };
    if (threads_)
      // Each thread the same run of blocks at every pass: the atoms' vectors
      // stay in its cache from one pass to the next.
      threads_->run_blocks(nblocks_, block);
    else
      for (int b = 0; b < nblocks_; ++b) block(b);
    std::array<double, kSums> total{};
    for (int b = 0; b < nblocks_; ++b)
      for (int k = 0; k < kSums; ++k) {
        const double v = partial_[static_cast<std::size_t>(b) * kSums + k];
        total[k] = (max_slots >> k & 1u) ? std::max(total[k], v) : total[k] + v;
      }
    return total;
  }

 private:
  const int* list_;
  int n_;
  int nblocks_;
  bool consecutive_ = false;
  WorkThreads* threads_ = nullptr;
  std::vector<double> partial_;  // kSums per block
};
