// What the affine kernel and the kernel with a gap function share: the
// diagonal band and the building of the result lists by the tracebacks.
#pragma once

#include <algorithm>
#include <cmath>

#include "aligners/dp_kernel.h"

// Magnitude of the worst value, which fills the cells outside the band.
inline constexpr double kDpSentinel = 1.0e7;

// The band of rows i = 1..na over columns 1..nb: row i computes the columns
// lo(i)..hi(i), both computed in single precision as the band has always
// been, and truncated toward zero. A negative band width is used as 0.
struct Band {
  float g = 1.0f, h = 1.0f, w = 0.0f;
  int nb = 0;

  // trunc((i/G -/+ w) * H), kept within -1..nb+1 so that a huge band width
  // never overflows an integer.
  int edge(float x) const {
    if (!(x > -1.0f)) return -1;
    if (x >= float(nb + 1)) return nb + 1;
    return static_cast<int>(x);
  }
  int lo(int i) const { return edge((float(i) / g - w) * h); }
  int hi(int i) const { return edge((float(i) / g + w) * h); }
};

inline Band make_band(int na, int nb, int diagonal) {
  Band b;
  b.g = float(na + 1);
  b.h = float(nb + 1);
  b.nb = nb;
  const float diag = float(diagonal < 0 ? 0 : diagonal);
  b.w = (diag / std::sqrt(2.0f)) * (b.g / b.h + b.h / b.g) / std::sqrt(b.g * b.g + b.h * b.h);
  return b;
}

// The result lists of a traceback, built backwards and reversed at the end.
// Each append takes one slot; an alignment that would fill the lists is
// abandoned with message 252 under the traceback's routine name, the lists
// left incomplete.
class PathBuilder {
 public:
  PathBuilder(DpPath& path, const char* routine)
      : path_(path), routine_(routine), cap_(static_cast<int>(std::min(path.la.size(), path.lb.size()))) {}
  bool ok() const { return ok_; }
  void append(int a, int b);
  // Sets the count and the completion flag; reverses complete lists.
  bool finish();

 private:
  DpPath& path_;
  const char* routine_;
  int cap_;
  int n_ = 0;
  bool ok_ = true;
};
