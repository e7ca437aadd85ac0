#include "foundation/random.h"

#include <cmath>
#include <cstdlib>

#include "foundation/run_end.h"

// All integer arithmetic of the generators is 32-bit with two's-complement
// wrap-around: products are formed in 64 bits and wrapped, so that the
// streams stay those of the published generators without undefined overflow.

namespace {

using i32 = std::int32_t;
using i64 = std::int64_t;

i32 wrap(i64 v) { return static_cast<i32>(v); }  // modular since C++20

// The truncating remainder (sign of the dividend) of a wrapped value.
i32 rem(i64 v, i32 m) { return wrap(v) % m; }

// |seed| with 32-bit semantics.
i64 magnitude(i32 seed) { return std::llabs(i64{seed}); }

// The residue of v in [0, m): a state driven negative by an odd seed still
// gives an integer inside the requested range.
i64 nonnegative(i32 v, i32 m) { return v < 0 ? i64{v} + m : i64{v}; }

constexpr i32 MBIG = 1000000000;
constexpr i32 MSEED = 161803398;

constexpr i32 LCG_M = kLcgModulus;
i32 lcg(i32 x) { return rem(i64{kLcgMultiplier} * x + kLcgIncrement, LCG_M); }

constexpr i32 M1 = 259200, M3 = 243000;
i32 step1(i32 x) { return rem(7141LL * x + 54773, M1); }
i32 step3(i32 x) { return rem(4561LL * x + 51349, M3); }
float ran1_entry(i32 ix1, i32 ix2) { return (ix1 + ix2 * 7.4373773e-6f) * 3.8580247e-6f; }

constexpr i32 M2 = 714025;
i32 step2(i32 x) { return rem(1366LL * x + 150889, M2); }

// The largest single-precision value below 1: a deviate that rounds up to 1
// is kept inside [0, 1), so callers may scale it into table indices.
float below_one(float u) { return u < 1.0f ? u : std::nextafter(1.0f, 0.0f); }

// The shuffled generator of ran2 and iran1: the next table value iy.
i32 ran2_next(Ran2State& st, int& seed, const char* stop_text) {
  if (seed < 0 || !st.initialised) {
    st.initialised = true;
    seed = rem(150889LL - seed, M2);
    for (int j = 1; j <= 97; ++j) {
      seed = step2(seed);
      st.ir[j] = seed;
    }
    seed = step2(seed);
    st.iy = seed;
  }
  const i64 j = 1 + (97LL * st.iy) / M2;
  if (j < 1 || j > 97) immediate_stop(stop_text);
  st.iy = st.ir[j];
  seed = step2(seed);
  st.ir[j] = seed;
  return st.iy;
}

}  // namespace

float ran3(ranlib_common& rl, int& seed) {
  Ran3State& st = rl.ran3;
  auto& ma = st.ma;
  if (seed < 0 || !st.initialised) {
    st.initialised = true;
    i32 mj = rem(MSEED - magnitude(seed), MBIG);
    ma[55] = mj;
    i32 mk = 1;
    for (int i = 1; i <= 54; ++i) {
      const int ii = (21 * i) % 55;
      ma[ii] = mk;
      mk = wrap(i64{mj} - mk);
      if (mk < 0) mk = wrap(i64{mk} + MBIG);
      mj = ma[ii];
    }
    for (int k = 1; k <= 4; ++k) {
      for (int i = 1; i <= 55; ++i) {
        ma[i] = wrap(i64{ma[i]} - ma[1 + (i + 30) % 55]);
        if (ma[i] < 0) ma[i] = wrap(i64{ma[i]} + MBIG);
      }
    }
    st.inext = 0;
    st.inextp = 31;
    seed = 1;
  }
  if (++st.inext == 56) st.inext = 1;
  if (++st.inextp == 56) st.inextp = 1;
  i32 mj = wrap(i64{ma[st.inext]} - ma[st.inextp]);
  if (mj < 0) mj = wrap(i64{mj} + MBIG);
  ma[st.inext] = mj;
  const float u = static_cast<float>(mj) * 1.0e-9f;
  return mj < MBIG ? below_one(u) : u;
}

float ran4(int& seed) {
  seed = lcg(seed);
  // A negative seed keeps negative remainders; taken modulo the modulus the
  // number stays in [0, 1) as for iran2.
  return static_cast<float>(nonnegative(seed, LCG_M)) / static_cast<float>(LCG_M);
}

int iran2(int& seed, int lo, int hi) {
  seed = lcg(seed);
  const i64 range = i64{hi} - lo + 1;
  return static_cast<int>(lo + nonnegative(seed, LCG_M) * range / LCG_M);
}

float ran1(ranlib_common& rl, int& seed) {
  Ran1State& st = rl.ran1;
  if (seed < 0 || !st.initialised) {
    st.initialised = true;
    st.ix1 = rem(54773LL - seed, M1);
    st.ix1 = step1(st.ix1);
    st.ix2 = st.ix1 % LCG_M;
    st.ix1 = step1(st.ix1);
    st.ix3 = st.ix1 % M3;
    for (int j = 1; j <= 97; ++j) {
      st.ix1 = step1(st.ix1);
      st.ix2 = lcg(st.ix2);
      st.r[j] = ran1_entry(st.ix1, st.ix2);
    }
    seed = 1;
  }
  st.ix1 = step1(st.ix1);
  st.ix2 = lcg(st.ix2);
  st.ix3 = step3(st.ix3);
  const i64 j = 1 + (97LL * st.ix3) / M3;
  if (j < 1 || j > 97) immediate_stop("ran1__E>");
  const float result = st.r[j];
  st.r[j] = ran1_entry(st.ix1, st.ix2);
  return result;
}

float ran2(ranlib_common& rl, int& seed) {
  return static_cast<float>(ran2_next(rl.ran2, seed, "ran2__E>")) * 1.4005112e-6f;
}

int iran1(ranlib_common& rl, int& seed, int lo, int hi) {
  const i32 iy = ran2_next(rl.iran1, seed, "iran1__E>");
  const i64 range = i64{hi} - lo + 1;
  return static_cast<int>(lo + range * nonnegative(iy, M2) / M2);
}

float ran6(ranlib_common& rl, int& seed) {
  Ran6State& st = rl.ran6;
  if (seed < 0 || !st.initialised) {
    st.initialised = true;
    i32 x = wrap(magnitude(seed));
    for (int j = 1; j <= 256; ++j) {
      x = lcg(x);
      st.table[j] = static_cast<float>(x) / static_cast<float>(LCG_M);
    }
  }
  // The product keeps its low 31 bits.
  seed = static_cast<i32>((static_cast<std::uint32_t>(seed) * 32771u) & 0x7fffffffu);
  const int k = seed / 8388608 + 1;
  const float result = st.table[k];
  st.table[k] = static_cast<float>(seed) * 4.656612e-10f;
  return result;
}

float ran21(ranlib_common& rl, int& seed) {
  double a, r;
  do {
    a = 2.0 * ran3(rl, seed) - 1.0;
    const double b = 2.0 * ran3(rl, seed) - 1.0;
    r = a * a + b * b;
  } while (r >= 1.0 || r == 0.0);  // (0, 0) has no direction: drawn again
  return static_cast<float>(a * std::sqrt(-2.0 * std::log(r) / r));
}

float ran22(ranlib_common& rl, int& seed, float mean, float stdev, float lower, float upper) {
  const float x = stdev * ran21(rl, seed) + mean;
  return std::fmin(std::fmax(x, lower), upper);
}

float ran23(ranlib_common& rl, float stdev, int& seed) {
  const double u1 = ran6(rl, seed), u2 = ran6(rl, seed);
  return static_cast<float>(stdev * std::sqrt(-2.0 * std::log(u1)) * std::cos(6.2831850f * u2));
}

void warm_up_random(ranlib_common& rl, int& seed) {
  for (int i = 0; i < 200; ++i) ran3(rl, seed);
}
