// Transcendental functions built from IEEE additions, multiplications and
// divisions only, so that the synthesis table and the filter coefficients,
// and with them every output sample, come out bit for bit the same on every
// machine and C library.
#pragma once

namespace pc::sound_math {

constexpr double kPi = 3.14159265358979323846;

double Sine(double x);
double Cosine(double x);
double Tangent(double x);
double Exp(double x);
// The modified Bessel function of the first kind, order 0 (Kaiser window).
double BesselI0(double x);

}  // namespace pc::sound_math
