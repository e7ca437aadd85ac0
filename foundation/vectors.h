// Means and centroids, distances, 3-vector products, root-mean-square
// deviations between point sets and copies.
//
// Point sets come as coordinate arrays (x, y, z, one value per point), as
// triples (x, y, z of point 1, then of point 2, ...) or as a list of 1-based
// point numbers into coordinate arrays. Two sets are paired by position.
// Every span must hold at least the n points (or listed points) named;
// n <= 0 reads nothing. Sums are formed in double.
#pragma once

#include <array>
#include <cstdint>
#include <span>

using Vec3 = std::array<float, 3>;
using FloatSpan = std::span<const float>;
using Vec3In = std::span<const float, 3>;

// Means and centroids. The centring operations subtract the centre from the
// points and return it.
float aver1(FloatSpan x, int n);                      // 0.0 when n <= 0
Vec3 aver2(FloatSpan triples, int n);                 // 0.0 each when n < 1
Vec3 aver3(FloatSpan x, FloatSpan y, FloatSpan z, int n);
// Mean of the nl listed points; (0, 0, 0) for an empty list.
Vec3 aver4(FloatSpan x, FloatSpan y, FloatSpan z, std::span<const int> list, int nl);
float centr1(std::span<float> x, int n);
Vec3 centr2(std::span<float> triples, int n);
Vec3 centr3(std::span<float> x, std::span<float> y, std::span<float> z, int n);
inline Vec3 centr5(std::span<float> x, std::span<float> y, std::span<float> z, int n) {
  return centr3(x, y, z, n);
}
// Centred copies into x2, y2, z2; the input stays unchanged.
Vec3 centr4(FloatSpan x, FloatSpan y, FloatSpan z, std::span<float> x2,
            std::span<float> y2, std::span<float> z2, int n);

// Distances and 3-vectors.
float dist1(float x1, float y1, float z1, float x2, float y2, float z2);
float dist1sq(float x1, float y1, float z1, float x2, float y2, float z2);
float dist2(Vec3In a, Vec3In b);
float dist2sq(Vec3In a, Vec3In b);
float vsize2(Vec3In a);
float scalr2(Vec3In a, Vec3In b);
Vec3 vectr1(float ax, float ay, float az, float bx, float by, float bz);  // a x b
Vec3 vectr2(Vec3In a, Vec3In b);                                          // a x b
// Angle between a and b in radians; -999.0 when either has length 0.
float angle2(Vec3In a, Vec3In b);
// Scales (x, y, z) to unit length; a vector shorter than 1e-8 stops the run.
void norml1(float& x, float& y, float& z);

// Root-mean-square deviations between two point sets (0.0 for no points).
float rmsq1(FloatSpan a, FloatSpan b, int n);
float rmsq2(FloatSpan a, FloatSpan b, int n);  // triples
float rmsq3(FloatSpan x1, FloatSpan y1, FloatSpan z1, FloatSpan x2, FloatSpan y2,
            FloatSpan z2, int n);
// Over the pairs no farther apart than cut, counted in count.
float rmsq4(FloatSpan x1, FloatSpan y1, FloatSpan z1, FloatSpan x2, FloatSpan y2,
            FloatSpan z2, int n, float cut, int& count);
float rmsq5(FloatSpan x, int n);  // standard deviation, divided by max(n, 1)
// The largest distance between paired points.
float rmsq6(FloatSpan x1, FloatSpan y1, FloatSpan z1, FloatSpan x2, FloatSpan y2,
            FloatSpan z2, int n);
// As rmsq4 over the listed points only.
float rmsq7(FloatSpan x1, FloatSpan y1, FloatSpan z1, FloatSpan x2, FloatSpan y2,
            FloatSpan z2, std::span<const int> list, int nl, float cut, int& count);

// Distance root-mean-square deviations over all pairs i < j of two
// structures. drmsq1 and drmsq3 write "drmsqN__W> n<2" to the log and give
// -1.0 for n < 2 (drmsq3 then leaves count alone); drmsq2 stops the run.
float drmsq1(FloatSpan x1, FloatSpan y1, FloatSpan z1, FloatSpan x2, FloatSpan y2,
             FloatSpan z2, int n);
float drmsq2(FloatSpan a, FloatSpan b, int n);  // triples
// Over the pairs whose distance difference is at most cut in magnitude; the
// count of pairs outgrows an int past 65,536 points.
float drmsq3(FloatSpan x1, FloatSpan y1, FloatSpan z1, FloatSpan x2, FloatSpan y2,
             FloatSpan z2, int n, float cut, std::int64_t& count);

// Root-mean-square of value vectors; undefined values are skipped where the
// operation tests for them.
using RealFn2 = float (*)(float, float);
float errvec(FloatSpan x, int n);  // standard error of the mean
float rmsvec(FloatSpan a, FloatSpan b, int n, RealFn2 f);
// Over the listed pairs (a(list1(i)), b(list2(i))) with both entries
// selected and both values defined, |f(b, a)| <= cut.
float rms2vec(FloatSpan a, FloatSpan b, std::span<const int> list1,
              std::span<const int> list2, int n, int& count, RealFn2 f, float cut);
float rms3vec(FloatSpan a, FloatSpan b, int n, int& count, float cut);
float rms4vec(FloatSpan a, int n, int& count, float cut);

// Copies.
void vcopy(FloatSpan a, std::span<float> b, int n);
void ivcopy(std::span<const int> a, std::span<int> b, int n);
void vcopy2(FloatSpan x, FloatSpan y, FloatSpan z, std::span<float> x2, std::span<float> y2,
            std::span<float> z2, std::span<const int> list, int nl);
