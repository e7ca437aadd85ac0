// The natural cubic spline through equally spaced values: its second
// derivatives, its interpolation and its slope, and the same on the
// parameter block of a spline restraint (form 10).
//
// A spline block of n knots has 2n + 6 parameters (1-based positions):
//   1 leading value (1.0), 2 min, 3 max, 4 knot spacing dx, 5 slope at min,
//   6 slope at max, 7..n+6 energies V at the knots min + (i - 1) dx,
//   n+7..2n+6 second derivatives V'' at the knots.
// Outside [min, max] the spline is extended by straight lines with the end
// slopes.
#pragma once

#include <span>

// The knot interval of x for an interpolation over n >= 2 knots: 1..n-1.
// A value that is not a number, or lies outside the knots, gives an end
// interval (never a float-to-int conversion of an out-of-range value).
template <class R>
inline int spline_interval(R x, R xmin, R dx, int n) {
  R t = (x - xmin) / dx + R(1);
  if (!(t >= R(1))) return 1;
  if (t >= R(n - 1)) return n - 1;
  return static_cast<int>(t);
}

// The spline's value at x (splint). v and v2 hold V(1..n) and V''(1..n) at
// v[0..n-1] and v2[0..n-1]. At and below min the line through V(1) with the
// slope at min; at and above max the line through V(n) with the slope at max.
// A spline of fewer than 2 knots or with a spacing that is not positive
// cannot interpolate: its value is V(1) (0.0 without knots).
template <class R>
inline R splint(const R* v, const R* v2, int n, R x, R xmin, R xmax, R dx, R slope_min,
                R slope_max) {
  if (n < 2 || !(dx > R(0))) return n >= 1 ? v[0] : R(0);
  if (x <= xmin) return (x - xmin) * slope_min + v[0];
  if (x >= xmax) return (x - xmax) * slope_max + v[n - 1];
  const int i = spline_interval(x, xmin, dx, n);
  const R xl = xmin + R(i - 1) * dx;
  const R a = (xl + dx - x) / dx;
  const R b = (x - xl) / dx;
  return a * v[i - 1] + b * v[i] +
         ((a * a * a - a) * v2[i - 1] + (b * b * b - b) * v2[i]) * (dx * dx) / R(6);
}

// The spline's slope at x (dsplint): the end slopes strictly outside
// [min, max], the slope of the interpolation from min to max included (so
// that dsplint at min and max gives the spline's own end slopes). A spline
// that cannot interpolate has slope 0.0.
template <class R>
inline R dsplint(const R* v, const R* v2, int n, R x, R xmin, R xmax, R dx, R slope_min,
                 R slope_max) {
  if (n < 2 || !(dx > R(0))) return R(0);
  if (x < xmin) return slope_min;
  if (x > xmax) return slope_max;
  const int i = spline_interval(x, xmin, dx, n);
  const R xl = xmin + R(i - 1) * dx;
  const R a = (xl + dx - x) / dx;
  const R b = (x - xl) / dx;
  return (v[i] - v[i - 1]) / dx - (R(3) * a * a - R(1)) / R(6) * dx * v2[i - 1] +
         (R(3) * b * b - R(1)) / R(6) * dx * v2[i];
}

// The value and slope of a spline restraint from its parameter block p
// (2n + 6 values, p[0] is position 1).
template <class R>
inline R spline_value(const R* p, int n, R x) {
  return splint(p + 6, p + 6 + n, n, x, p[1], p[2], p[3], p[4], p[5]);
}
template <class R>
inline R spline_slope(const R* p, int n, R x) {
  return dsplint(p + 6, p + 6 + n, n, x, p[1], p[2], p[3], p[4], p[5]);
}

// Second derivatives v2(1..n) of the natural cubic spline through v(1..n)
// spaced h apart (zero at both ends; all zero for n = 2, and when h is not
// positive).
void mkspline(float h, std::span<const float> v, int n, std::span<float> v2);

// Second derivatives v2(1..n) of the periodic cubic spline through v(1..n)
// spaced h apart, whose last knot is the first one a period on (v(n) is
// taken to equal v(1)): value, slope and curvature agree at both ends, so
// that a function of an angle has no step where the angle wraps. Fewer than
// 4 knots, or a spacing that is not positive, give the natural spline.
void mkspline_periodic(float h, std::span<const float> v, int n, std::span<float> v2);
