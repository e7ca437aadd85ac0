#include "foundation/angles.h"

#include <cmath>

#include "foundation/undefined.h"

namespace {

// The remainder of x by the turn t with the sign of x, exact before it is
// rounded to single precision.
float turn_remainder(float x, float t) {
  return static_cast<float>(std::fmod(static_cast<double>(x), static_cast<double>(t)));
}

// One correction in each direction into [-h, h].
float wrap_once(float r, float t, float h) {
  if (r < -h) r += t;
  if (r > h) r -= t;
  return r;
}

float wrap(float x, float t, float h) {
  if (undefined_r(x)) return UNDEFINED_R;
  return wrap_once(turn_remainder(x, t), t, h);
}

float wrapped_difference(float a, float b, float t, float h) {
  return wrap_once(turn_remainder(a, t) - turn_remainder(b, t), t, h);
}

}  // namespace

float degrees2(float x) { return defined_r(x) ? x * DEGREES_PER_RADIAN : UNDEFINED_R; }
float radians2(float x) { return defined_r(x) ? x * RADIANS_PER_DEGREE : UNDEFINED_R; }

// The product is rounded to single precision and tested once more by the
// wrap, so a product that lands on a marker also gives -999.0.
float degrees(float x) { return defined_r(x) ? angdeg(x * DEGREES_PER_RADIAN) : UNDEFINED_R; }
float radians(float x) { return defined_r(x) ? angrad(x * RADIANS_PER_DEGREE) : UNDEFINED_R; }

float angdeg(float x) { return wrap(x, TURN_DEGREES, HALF_TURN_DEGREES); }
float angrad(float x) { return wrap(x, TURN_RADIANS, HALF_TURN_RADIANS); }

float diffdeg(float a, float b) {
  if (undefined_r(b) || undefined_r(a)) return UNDEFINED_R;
  return wrapped_difference(a, b, TURN_DEGREES, HALF_TURN_DEGREES);
}

float diffrad(float a, float b) {
  if (undefined_r(b) || undefined_r(a)) return UNDEFINED_R;
  return diffrad2(a, b);
}

float diffrad2(float a, float b) {
  return wrapped_difference(a, b, TURN_RADIANS, HALF_TURN_RADIANS);
}

float diff(float a, float b) {
  if (undefined_r(a) || undefined_r(b)) return UNDEFINED_R;
  return a - b;
}

float joules(float x) { return defined_r(x) ? x * KJ_PER_KCAL : UNDEFINED_R; }
