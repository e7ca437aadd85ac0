// Angles between radians and degrees, wrapped into one turn, wrapped
// differences, and kcal to kJ. An undefined argument gives -999.0.
#pragma once

inline constexpr float DEGREES_PER_RADIAN = 57.29578f;
inline constexpr float RADIANS_PER_DEGREE = 0.01745329f;
inline constexpr float TURN_DEGREES = 360.0f;
inline constexpr float HALF_TURN_DEGREES = 180.0f;
inline constexpr float TURN_RADIANS = 6.2831855f;
inline constexpr float HALF_TURN_RADIANS = 3.1415927f;
inline constexpr float KJ_PER_KCAL = 4.1868f;

float degrees2(float x);  // radians to degrees, not wrapped
float degrees(float x);   // radians to degrees, wrapped into [-180, 180]
float radians2(float x);  // degrees to radians, not wrapped
float radians(float x);   // degrees to radians, wrapped into [-pi, pi]
float angdeg(float x);    // wraps degrees into [-180, 180]
float angrad(float x);    // wraps radians into [-pi, pi]

// a - b wrapped by one correction in each direction; a difference beyond a
// turn and a half stays out of range (359 - (-359) gives 358).
float diffdeg(float a, float b);
float diffrad(float a, float b);
float diffrad2(float a, float b);  // as diffrad, with no test for undefined values

float diff(float a, float b);  // a - b
float joules(float x);         // kcal to kJ
