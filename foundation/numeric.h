// Special functions and two small statistics: ln gamma, the incomplete gamma
// and beta functions, the straight-line fit and Pearson's correlation.
// Single-precision arguments and results, double inside; no state.
#pragma once

#include <span>

float gammln(float xx);                   // ln Gamma(xx), xx > 0
float gammq(float a, float x);            // Q(a, x) = 1 - P(a, x)
float gser(float a, float x, float& gln);  // P(a, x) by its series; gln = ln Gamma(a)
float gcf(float a, float x, float& gln);   // Q(a, x) by its continued fraction
float betai(float a, float b, float x);   // I_x(a, b)
float betacf(float a, float b, float x);  // continued fraction of I_x(a, b)

// Least-squares line y = a + b x; with weighting each point has the standard
// deviation sig(i).
struct LineFit {
  float a = 0, b = 0;        // intercept and slope
  float siga = 0, sigb = 0;  // their standard errors
  float chi2 = 0;            // chi-square
  float q = 1;               // goodness of fit (1 without weighting)
};
LineFit linfit(std::span<const float> x, std::span<const float> y, int n,
               std::span<const float> sig, bool weighted);

struct Correlation {
  float r = 0;     // Pearson's correlation coefficient
  float prob = 0;  // its two-sided significance
  float z = 0;     // Fisher's z
};
Correlation pearsn(std::span<const float> x, std::span<const float> y, int n);
