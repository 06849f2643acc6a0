#include "platform/sound/exact_math.h"

#include <cmath>

namespace pc::sound_math {

namespace {

// Taylor series of sin on [-pi, pi]: 30 terms leave an error below 1e-17.
double SineReduced(double r) {
  double term = r;
  double sum = r;
  double r2 = r * r;
  for (int n = 1; n < 30; ++n) {
    term = -term * r2 / ((2.0 * n) * (2.0 * n + 1.0));
    sum += term;
  }
  return sum;
}

// x - 2 pi k, k the nearest whole number of turns (floor is exact in IEEE).
double ReduceTurns(double x) {
  double turns = std::floor(x / (2 * kPi) + 0.5);
  return x - turns * (2 * kPi);
}

}  // namespace

double Sine(double x) { return SineReduced(ReduceTurns(x)); }

double Cosine(double x) {
  double r = ReduceTurns(x);
  double term = 1;
  double sum = 1;
  double r2 = r * r;
  for (int n = 1; n < 30; ++n) {
    term = -term * r2 / ((2.0 * n - 1.0) * (2.0 * n));
    sum += term;
  }
  return sum;
}

double Tangent(double x) { return Sine(x) / Cosine(x); }

double Exp(double x) {
  // e^x = (e^(x / 2^k))^(2^k), with |x / 2^k| <= 1/2 for a series of 25 terms.
  int halvings = 0;
  while (std::fabs(x) > 0.5) {
    x /= 2;
    ++halvings;
  }
  double term = 1;
  double sum = 1;
  for (int n = 1; n < 25; ++n) {
    term = term * x / n;
    sum += term;
  }
  for (int i = 0; i < halvings; ++i) sum *= sum;
  return sum;
}

double BesselI0(double x) {
  // sum over k of ((x/2)^k / k!)^2; 60 terms reach 1e-17 for x up to 20.
  double half = x / 2;
  double term = 1;
  double sum = 1;
  for (int k = 1; k < 60; ++k) {
    term *= half / k;
    sum += term * term;
  }
  return sum;
}

}  // namespace pc::sound_math
