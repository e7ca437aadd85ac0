/*
 * Computes means, centred copies, distances, angles and root-mean-square deviations over float
 * arrays, mostly for sets of points. A set comes either as three parallel arrays x, y, z or as one
 * array of consecutive triples, and several functions exist in both forms. Sums are gathered in
 * double and rounded to float for the caller. Most of the rms functions end in rms_of, which turns
 * a sum and a count into the result. Index lists count from 1, loops from 0. The caller must pass
 * spans that cover the n elements or the listed positions, since n is not compared with their
 * lengths.
 */
#include "foundation/vectors.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/run_end.h"
#include "foundation/undefined.h"

namespace {

double sq(double v) { return v * v; }

// Squared distance between point i of (x1, y1, z1) and point j of (x2, y2, z2).
double pair_sq(FloatSpan x1, FloatSpan y1, FloatSpan z1, std::size_t i, FloatSpan x2,
               FloatSpan y2, FloatSpan z2, std::size_t j) {
  // Widening one operand makes each subtraction run in double, so nearly equal coordinates lose
  // nothing before the squaring.
  return sq(double(x2[j]) - x1[i]) + sq(double(y2[j]) - y1[i]) + sq(double(z2[j]) - z1[i]);
}

// The index counts from 0: i = 2 gives elements 6, 7 and 8.
Vec3In point(FloatSpan triples, int i) {
  return triples.subspan(3 * static_cast<std::size_t>(i)).first<3>();
}

// sqrt(sum / count), or 0.0 without dividing when nothing was counted.
float rms_of(double sum, std::int64_t count) {
  return count > 0 ? static_cast<float>(std::sqrt(sum / static_cast<double>(count))) : 0.0f;
}

}  // namespace

float aver1(FloatSpan x, int n) {
  if (n <= 0) return 0.0f;
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += x[i];
  return static_cast<float>(sum / n);
}

Vec3 aver2(FloatSpan triples, int n) {
  if (n < 1) return {0.0f, 0.0f, 0.0f};
  double s[3] = {0.0, 0.0, 0.0};
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < 3; ++k) s[k] += triples[3 * i + k];
  return {float(s[0] / n), float(s[1] / n), float(s[2] / n)};
}

Vec3 aver3(FloatSpan x, FloatSpan y, FloatSpan z, int n) {
  return {aver1(x, n), aver1(y, n), aver1(z, n)};
}

Vec3 aver4(FloatSpan x, FloatSpan y, FloatSpan z, std::span<const int> list, int nl) {
  if (nl <= 0) return {0.0f, 0.0f, 0.0f};
  double sx = 0.0, sy = 0.0, sz = 0.0;
  for (int k = 0; k < nl; ++k) {
    // An entry of 1 means element 0, so an entry of 0 would read before the array.
    const int i = list[k] - 1;
    sx += x[i];
    sy += y[i];
    sz += z[i];
  }
  return {float(sx / nl), float(sy / nl), float(sz / nl)};
}

// The mean is subtracted after its rounding to float, so the centred values may still average
// slightly off zero. With n <= 0 the mean is 0.0 and nothing is changed.
float centr1(std::span<float> x, int n) {
  const float c = aver1(x, n);
  for (int i = 0; i < n; ++i) x[i] -= c;
  return c;
}

Vec3 centr2(std::span<float> triples, int n) {
  const Vec3 c = aver2(triples, n);
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < 3; ++k) triples[3 * i + k] -= c[k];
  return c;
}

Vec3 centr3(std::span<float> x, std::span<float> y, std::span<float> z, int n) {
  return {centr1(x, n), centr1(y, n), centr1(z, n)};
}

Vec3 centr4(FloatSpan x, FloatSpan y, FloatSpan z, std::span<float> x2,
            std::span<float> y2, std::span<float> z2, int n) {
  // The mean is complete before anything is written, so x2, y2 and z2 may be the very arrays x, y
  // and z.
  const Vec3 c = aver3(x, y, z, n);
  for (int i = 0; i < n; ++i) {
    x2[i] = x[i] - c[0];
    y2[i] = y[i] - c[1];
    z2[i] = z[i] - c[2];
  }
  return c;
}

float dist1sq(float x1, float y1, float z1, float x2, float y2, float z2) {
  return static_cast<float>(sq(double(x2) - x1) + sq(double(y2) - y1) + sq(double(z2) - z1));
}

float dist1(float x1, float y1, float z1, float x2, float y2, float z2) {
  return static_cast<float>(
      std::sqrt(sq(double(x2) - x1) + sq(double(y2) - y1) + sq(double(z2) - z1)));
}

float dist2(Vec3In a, Vec3In b) { return dist1(a[0], a[1], a[2], b[0], b[1], b[2]); }
float dist2sq(Vec3In a, Vec3In b) { return dist1sq(a[0], a[1], a[2], b[0], b[1], b[2]); }

float vsize2(Vec3In a) {
  return static_cast<float>(std::sqrt(sq(a[0]) + sq(a[1]) + sq(a[2])));
}

float scalr2(Vec3In a, Vec3In b) {
  return static_cast<float>(double(a[0]) * b[0] + double(a[1]) * b[1] + double(a[2]) * b[2]);
}

// The cross product a x b, whose sign flips when the arguments are swapped: (1, 0, 0) and (0, 1,
// 0) give (0, 0, 1).
Vec3 vectr1(float ax, float ay, float az, float bx, float by, float bz) {
  return {static_cast<float>(double(ay) * bz - double(az) * by),
          static_cast<float>(double(az) * bx - double(ax) * bz),
          static_cast<float>(double(ax) * by - double(ay) * bx)};
}

Vec3 vectr2(Vec3In a, Vec3In b) { return vectr1(a[0], a[1], a[2], b[0], b[1], b[2]); }

float angle2(Vec3In a, Vec3In b) {
  // The product of two floats cannot underflow in double, so it is zero only when one of the
  // lengths is itself zero; such a vector has no direction and the angle is undefined.
  const double lengths = double(vsize2(a)) * vsize2(b);
  if (lengths == 0.0) return UNDEFINED_R;
  // Rounding may carry the cosine of (anti)parallel vectors beyond 1.
  const double c = std::clamp(double(scalr2(a, b)) / lengths, -1.0, 1.0);
  // The angle is in radians, from 0 to pi.
  return static_cast<float>(std::acos(c));
}

// Scales the vector in place to length 1: (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8).
void norml1(float& x, float& y, float& z) {
  const double length = std::sqrt(sq(x) + sq(y) + sq(z));
  // The run ends through the orderly end, so the log is complete and every
  // written file closed; it ends as a failure (status 1).
  if (std::fabs(length) < 1e-8f) {
    log_line("norml1_E> size < tenm8.");
    finish(1);
  }
  const float l = static_cast<float>(length);
  x /= l;
  y /= l;
  z /= l;
}

float rmsq1(FloatSpan a, FloatSpan b, int n) {
  if (n <= 0) return 0.0f;
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += sq(double(b[i]) - a[i]);
  return rms_of(sum, n);
}

// The divisor is the number of points, not of coordinates: two points, one matching and one
// displaced by (3, 4, 0), give sqrt(25 / 2), about 3.54.
float rmsq2(FloatSpan a, FloatSpan b, int n) {
  if (n < 1) return 0.0f;
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += dist2sq(point(a, i), point(b, i));
  return rms_of(sum, n);
}

float rmsq3(FloatSpan x1, FloatSpan y1, FloatSpan z1, FloatSpan x2, FloatSpan y2,
            FloatSpan z2, int n) {
  if (n < 1) return 0.0f;
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += dist1sq(x1[i], y1[i], z1[i], x2[i], y2[i], z2[i]);
  return rms_of(sum, n);
}

float rmsq4(FloatSpan x1, FloatSpan y1, FloatSpan z1, FloatSpan x2, FloatSpan y2,
            FloatSpan z2, int n, float cut, int& count) {
  // Squares are compared with the squared cutoff, which spares a root per point. With cut = 3.5,
  // distances 1, 2 and 6 give 1, 4 and 36 against 12.25: two points count and the result is sqrt(5
  // / 2), about 1.58.
  const float cut2 = cut * cut;
  double sum = 0.0;
  count = 0;
  for (int i = 0; i < n; ++i) {
    const float q = dist1sq(x1[i], y1[i], z1[i], x2[i], y2[i], z2[i]);
    if (q <= cut2) {
      ++count;
      sum += q;
    }
  }
  return rms_of(sum, count);
}

float rmsq5(FloatSpan x, int n) {
  const float m = aver1(x, n);
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += sq(double(x[i]) - m);
  // The spread is divided by n, not n - 1: 2, 4, 6 give sqrt(8 / 3), about 1.63. The max keeps an
  // empty input from dividing by zero.
  return static_cast<float>(std::sqrt(sum / std::max(n, 1)));
}

// The result is the largest distance between matching points, not a mean; one root at the end is
// enough, as the largest square belongs to the largest distance.
float rmsq6(FloatSpan x1, FloatSpan y1, FloatSpan z1, FloatSpan x2, FloatSpan y2,
            FloatSpan z2, int n) {
  float largest = 0.0f;
  for (int i = 0; i < n; ++i)
    largest = std::max(largest, dist1sq(x1[i], y1[i], z1[i], x2[i], y2[i], z2[i]));
  return std::sqrt(largest);
}

float rmsq7(FloatSpan x1, FloatSpan y1, FloatSpan z1, FloatSpan x2, FloatSpan y2,
            FloatSpan z2, std::span<const int> list, int nl, float cut, int& count) {
  const float cut2 = cut * cut;
  double sum = 0.0;
  count = 0;
  for (int k = 0; k < nl; ++k) {
    // One index picks the point in both sets; an entry listed twice is counted twice.
    const int i = list[k] - 1;
    const float q = dist1sq(x1[i], y1[i], z1[i], x2[i], y2[i], z2[i]);
    if (q <= cut2) {
      ++count;
      sum += q;
    }
  }
  return rms_of(sum, count);
}

namespace {

// Sum over the pairs i < j of the squared difference between the distance
// within set 1 and within set 2: all pairs, or with use_cut only those whose
// difference is at most cut in magnitude.
struct PairDeviation {
  double sum = 0.0;
  // Pairs grow with the square of n and outrun an int: 70000 points make 2449965000.
  std::int64_t count = 0;
};

// Only distances within each set are compared, so the sets need not be superposed first. The work
// grows with the square of n.
PairDeviation pair_deviation(FloatSpan x1, FloatSpan y1, FloatSpan z1, FloatSpan x2,
                             FloatSpan y2, FloatSpan z2, int n, bool use_cut,
                             float cut) {
  PairDeviation p;
  for (int i = 0; i < n - 1; ++i) {
    for (int j = i + 1; j < n; ++j) {
      const float d1 = static_cast<float>(std::sqrt(pair_sq(x1, y1, z1, i, x1, y1, z1, j)));
      const float d2 = static_cast<float>(std::sqrt(pair_sq(x2, y2, z2, i, x2, y2, z2, j)));
      const float d = d1 - d2;
      if (!use_cut || std::fabs(d) <= cut) {
        p.sum += sq(d);
        ++p.count;
      }
    }
  }
  return p;
}

// Widening n comes before the multiplication, which would overflow an int from n = 46342 on. The
// halving is exact, as n or n - 1 is even.
double pair_count(int n) { return static_cast<double>(std::int64_t{n} * (n - 1) / 2); }

}  // namespace

float drmsq1(FloatSpan x1, FloatSpan y1, FloatSpan z1, FloatSpan x2, FloatSpan y2,
             FloatSpan z2, int n) {
  if (n < 2) {
    log_line("drmsq1__W> n<2");
    // No rms is negative, so -1 marks the lack of a pair.
    return -1.0f;
  }
  const PairDeviation p = pair_deviation(x1, y1, z1, x2, y2, z2, n, false, 0.0f);
  return static_cast<float>(std::sqrt(p.sum / pair_count(n)));
}

float drmsq2(FloatSpan a, FloatSpan b, int n) {
  // Too few points go to immediate_stop here, where drmsq1 and drmsq3 log a warning and return -1.
  if (n < 2) immediate_stop("error[drmsq2]; n<2.");
  double sum = 0.0;
  for (int i = 0; i < n - 1; ++i) {
    for (int j = i + 1; j < n; ++j) {
      const float d = dist2(point(a, i), point(a, j)) - dist2(point(b, i), point(b, j));
      sum += sq(d);
    }
  }
  return static_cast<float>(std::sqrt(sum / pair_count(n)));
}

float drmsq3(FloatSpan x1, FloatSpan y1, FloatSpan z1, FloatSpan x2, FloatSpan y2,
             FloatSpan z2, int n, float cut, std::int64_t& count) {
  if (n < 2) {
    log_line("drmsq3__W> n<2");
    return -1.0f;
  }
  const PairDeviation p = pair_deviation(x1, y1, z1, x2, y2, z2, n, true, cut);
  count = p.count;
  // The mean is over the pairs within the cutoff; when none is, the result is 0.0 with a count of
  // 0.
  return rms_of(p.sum, p.count);
}

// The standard error of the mean, the deviation over n divided by sqrt(n): 2, 4, 6 give 1.633 /
// 1.732, about 0.943.
float errvec(FloatSpan x, int n) {
  if (n <= 0) return 0.0f;
  const float m = aver1(x, n);
  double s = 0.0;
  for (int i = 0; i < n; ++i) s += sq(double(x[i]) - m);
  return static_cast<float>(std::sqrt(s / n) / std::sqrt(double(n)));
}

float rmsvec(FloatSpan a, FloatSpan b, int n, RealFn2 f) {
  if (n < 1) return 0.0f;
  double sum = 0.0;
  // The element of b is the first argument of f, as in rms2vec.
  for (int i = 0; i < n; ++i) sum += sq(f(b[i], a[i]));
  return rms_of(sum, n);
}

float rms2vec(FloatSpan a, FloatSpan b, std::span<const int> list1,
              std::span<const int> list2, int n, int& count, RealFn2 f, float cut) {
  double sum = 0.0;
  count = 0;
  for (int i = 0; i < n; ++i) {
    const int i1 = list1[i], i2 = list2[i];
    // The list entries go to select before they serve as indices, so a and b are read only for
    // pairs it accepts.
    if (!select(i1, i2) || !defined_r(a[i1 - 1]) || !defined_r(b[i2 - 1])) continue;
    const float d = f(b[i2 - 1], a[i1 - 1]);
    if (std::fabs(d) <= cut) {
      ++count;
      sum += sq(d);
    }
  }
  return rms_of(sum, count);
}

float rms3vec(FloatSpan a, FloatSpan b, int n, int& count, float cut) {
  double sum = 0.0;
  count = 0;
  for (int i = 0; i < n; ++i) {
    // A position undefined in either array adds to neither sum nor count, so it does not dilute
    // the mean.
    if (!defined_r(a[i]) || !defined_r(b[i])) continue;
    const float d = b[i] - a[i];
    if (std::fabs(d) <= cut) {
      ++count;
      sum += sq(d);
    }
  }
  return rms_of(sum, count);
}

// The values are taken as deviations already: the rms is about zero, not about their mean.
float rms4vec(FloatSpan a, int n, int& count, float cut) {
  double sum = 0.0;
  count = 0;
  for (int i = 0; i < n; ++i) {
    if (defined_r(a[i]) && std::fabs(a[i]) <= cut) {
      ++count;
      sum += sq(a[i]);
    }
  }
  return rms_of(sum, count);
}

// Elements are copied in ascending order, so when the spans overlap b must not start after a, or
// values would be overwritten before they are read.
void vcopy(FloatSpan a, std::span<float> b, int n) {
  for (int i = 0; i < n; ++i) b[i] = a[i];
}

void ivcopy(std::span<const int> a, std::span<int> b, int n) {
  for (int i = 0; i < n; ++i) b[i] = a[i];
}

void vcopy2(FloatSpan x, FloatSpan y, FloatSpan z, std::span<float> x2, std::span<float> y2,
            std::span<float> z2, std::span<const int> list, int nl) {
  for (int k = 0; k < nl; ++k) {
    const int i = list[k] - 1;
    // Elements keep their positions and are not packed together: a list of 5 and 2 writes elements
    // 4 and 1 and leaves the others of x2 as they were.
    x2[i] = x[i];
    y2[i] = y[i];
    z2[i] = z[i];
  }
}
