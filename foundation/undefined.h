// Undefined values, comparisons of reals, guarded division and exchanges.
//
// An integer is undefined when it equals -999. A real is undefined when it
// equals exactly one of three markers: -999.0, 9999.9 (as a float) or 9999.0;
// every operation that has no defined real result returns -999.0.
#pragma once

#include <string>
#include <utility>

inline constexpr int UNDEFINED_I = -999;
inline constexpr float UNDEFINED_R = -999.0f;
// Further markers that old files use for "no value"; read as undefined, never
// written.
inline constexpr float UNDEFINED_R_ALT1 = 9999.9f;
inline constexpr float UNDEFINED_R_ALT2 = 9999.0f;

// Magnitude below which a real counts as zero (strict test).
inline constexpr float ZERO_TOLERANCE = 1.2e-6f;
// Smallest divisor that the guarded divisions use.
inline constexpr float DIVISION_GUARD = 1e-15f;

// Exact comparison of two reals.
constexpr bool equal(float a, float b) { return a == b; }

constexpr bool undefined_i(int i) { return i == UNDEFINED_I; }
constexpr bool defined_i(int i) { return !undefined_i(i); }
constexpr bool undefined_r(float x) {
  return equal(x, UNDEFINED_R) || equal(x, UNDEFINED_R_ALT1) || equal(x, UNDEFINED_R_ALT2);
}
constexpr bool defined_r(float x) { return !undefined_r(x); }
// A point has coordinates when none of x, y, z is undefined.
constexpr bool defined_xyz(float x, float y, float z) {
  return defined_r(x) && defined_r(y) && defined_r(z);
}

constexpr bool zero_r(float x) { return (x < 0 ? -x : x) < ZERO_TOLERANCE; }
constexpr bool not_zero_r(float x) { return !zero_r(x); }
constexpr bool zero_i(int i) { return i == 0; }
constexpr bool not_zero_i(int i) { return i != 0; }

// Both indices point at an entry.
constexpr bool select(int i, int j) { return i > 0 && j > 0; }

// a / b, or 0.0 when |b| < 1e-15.
constexpr float divide2(float a, float b) {
  return (b < 0 ? -b : b) >= DIVISION_GUARD ? a / b : 0.0f;
}
// The safe divisor of x: x itself, or 1e-15 with the sign of x (+ for 0).
constexpr float divide3(float x) {
  if ((x < 0 ? -x : x) >= DIVISION_GUARD) return x;
  return x < 0 ? -DIVISION_GUARD : DIVISION_GUARD;
}
// As divide3; a divisor below the guard also writes message 213 and sets
// ierr to 1 (else 0).
float divide(float x, int& ierr);

inline void swap_i(int& a, int& b) { std::swap(a, b); }
inline void swap_r(float& a, float& b) { std::swap(a, b); }
inline void swap_l(bool& a, bool& b) { std::swap(a, b); }
// Exchanges two fixed-length texts: each receives the other's former value
// cut or padded with blanks to its own length.
void swap_c(std::string& a, std::string& b);
