// Random numbers: the subtractive generator ran3 that every randomising
// command draws from, small congruential generators, shuffled generators and
// normal deviates.
//
// Each generator keeps its own state for the whole run (ranlib_common); the
// caller owns the seed variable and passes it on every call. A generator
// with a table initialises on its first call and again whenever the seed is
// negative. ran3 and ran1 then set the seed to 1, so a later positive seed
// changes nothing and a script re-seeds the ran3 stream by setting RAND_SEED
// negative; ran2 and iran1 keep running on the seed; ran6 initialises its
// table from |seed| and then runs on the seed.
#pragma once

#include <array>
#include <cstdint>


struct Ran3State {
  std::array<std::int32_t, 56> ma{};  // 1-based, ma[1..55]
  int inext = 0, inextp = 0;
  bool initialised = false;
};

struct Ran1State {
  std::array<float, 98> r{};  // 1-based
  std::int32_t ix1 = 0, ix2 = 0, ix3 = 0;
  bool initialised = false;
};

// The shuffled generator behind ran2 and iran1 (each has its own).
struct Ran2State {
  std::array<std::int32_t, 98> ir{};  // 1-based
  std::int32_t iy = 0;
  bool initialised = false;
};

struct Ran6State {
  std::array<float, 257> table{};  // 1-based
  bool initialised = false;
};

struct ranlib_common {
  Ran3State ran3;
  Ran1State ran1;
  Ran2State ran2;
  Ran2State iran1;
  Ran6State ran6;
};

// The congruential generator of ran4 and iran2 (and a part of ran1 and ran6):
// x -> (8121 x + 28411) mod 134456. The sequence shuffles step it inline.
inline constexpr std::int32_t kLcgMultiplier = 8121, kLcgIncrement = 28411,
                               kLcgModulus = 134456;

float ran3(ranlib_common& st, int& seed);  // uniform in [0, 1)
float ran4(int& seed);                     // uniform in [0, 1), the seed is the state
int iran2(int& seed, int lo, int hi);      // integer in [lo, hi], the seed is the state
int iran1(ranlib_common& st, int& seed, int lo, int hi);  // integer in [lo, hi]
float ran1(ranlib_common& st, int& seed);  // uniform in [0, 1)
float ran2(ranlib_common& st, int& seed);  // uniform in [0, 1)
float ran6(ranlib_common& st, int& seed);  // uniform in [0, 1)

// Normal deviate of mean 0 and standard deviation 1 from the ran3 stream.
float ran21(ranlib_common& st, int& seed);
// mean + stdev * ran21, limited to [lower, upper].
float ran22(ranlib_common& st, int& seed, float mean, float stdev, float lower, float upper);
// Normal deviate of standard deviation stdev from ran6 (Box-Muller).
float ran23(ranlib_common& st, float stdev, int& seed);

// Start-up warm-up: 200 draws of ran3 with the run's seed (RAND_SEED); the
// first initialises the generator and leaves the seed at 1.
void warm_up_random(ranlib_common& st, int& seed);
