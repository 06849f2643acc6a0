// The sound's own transcendental functions: close to the C library's over
// the arguments the synthesis table and the filters use, exact where the
// sound leans on it (zero, symmetry), and the same bits on every call and
// every machine.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/sound/exact_math.h"

namespace pc::sound_math {
namespace {

// Arguments from the window and sinc of the step table (up to about 60) and
// the filters' corner angles (small), with both signs.
std::vector<double> Arguments(double limit, double step) {
  std::vector<double> xs;
  for (double x = -limit; x <= limit; x += step) xs.push_back(x);
  for (double x : {0.0, 1e-300, 1e-9, 0.5, 1.0, kPi / 2, kPi, 2 * kPi, 3.0}) {
    if (x <= limit) {
      xs.push_back(x);
      xs.push_back(-x);
    }
  }
  return xs;
}

TEST(ExactMathTest, AgreesWithTheCLibraryWithinABound) {
  struct Case {
    const char* name;
    double (*ours)(double);
    double (*library)(double);
    double limit, step;
    bool relative;  // else absolute
    double bound;
  };
  const Case cases[] = {
      {"Sine", Sine, [](double x) { return std::sin(x); }, 60, 0.0137, false, 1e-14},
      {"Cosine", Cosine, [](double x) { return std::cos(x); }, 60, 0.0137, false, 1e-14},
      {"Tangent", Tangent, [](double x) { return std::tan(x); }, 1.5, 0.001, true, 1e-14},
      {"Exp", Exp, [](double x) { return std::exp(x); }, 40, 0.013, true, 2e-13},
      {"BesselI0", BesselI0, [](double x) { return std::cyl_bessel_i(0.0, std::fabs(x)); }, 20, 0.01, true, 1e-14},
  };
  for (const Case& c : cases) {
    double worst = 0, at = 0;
    for (double x : Arguments(c.limit, c.step)) {
      double expected = c.library(x);
      double error = std::fabs(c.ours(x) - expected);
      if (c.relative && expected != 0) error /= std::fabs(expected);
      if (error > worst) worst = error, at = x;
    }
    EXPECT_LT(worst, c.bound) << c.name << " at " << at;
  }
}

TEST(ExactMathTest, ExactAtZeroAndSymmetricBitForBit) {
  EXPECT_EQ(Sine(0), 0.0);
  EXPECT_EQ(Tangent(0), 0.0);
  EXPECT_EQ(Cosine(0), 1.0);
  EXPECT_EQ(Exp(0), 1.0);
  EXPECT_EQ(BesselI0(0), 1.0);
  // The step table's windowed sinc comes out symmetric when Sine is odd and
  // BesselI0 even to the last bit (the sign of a zero aside, which no
  // sample keeps). The one exception is an odd multiple of pi, a half turn:
  // the reduction rounds x and -x to the same side, so both give sin(-pi),
  // a few 1e-16 from 0.
  auto halfTurn = [](double x) { return x / (2 * kPi) + 0.5 == std::floor(x / (2 * kPi) + 0.5); };
  for (double x : Arguments(60, 0.0137)) {
    if (halfTurn(x) || halfTurn(-x)) {
      EXPECT_EQ(Sine(x), Sine(-x)) << x;
      EXPECT_LT(std::fabs(Sine(x)), 1e-15) << x;
      continue;
    }
    EXPECT_EQ(Sine(-x), -Sine(x)) << x;
    EXPECT_EQ(Cosine(-x), Cosine(x)) << x;
    EXPECT_EQ(BesselI0(-x), BesselI0(x)) << x;
  }
  for (double x : Arguments(1.5, 0.001)) EXPECT_EQ(Tangent(-x), -Tangent(x)) << x;
}

TEST(ExactMathTest, TheSameBitsOnEveryCallAndEveryMachine) {
  // Bits of a few results, from additions, multiplications and divisions
  // alone: a C library or processor of another kind gives these too.
  struct Pinned {
    double (*f)(double);
    double x;
    uint64_t bits;
  };
  const Pinned pinned[] = {
      {Sine, 1.0, 0x3feaed548f090ceeull},   {Cosine, 1.0, 0x3fe14a280fb5068bull},
      {Tangent, 0.5, 0x3fe17b4f5bf3474aull}, {Exp, -1.0, 0x3fd78b56362cef35ull},
      {BesselI0, 9.5, 0x409b65ec88c7e222ull},
  };
  for (const Pinned& p : pinned) EXPECT_EQ(std::bit_cast<uint64_t>(p.f(p.x)), p.bits) << p.x;

  auto table = [] {
    std::vector<uint64_t> bits;
    for (double x : Arguments(20, 0.37)) {
      for (double (*f)(double) : {Sine, Cosine, Tangent, Exp, BesselI0}) bits.push_back(std::bit_cast<uint64_t>(f(x)));
    }
    return bits;
  };
  EXPECT_EQ(table(), table());
}

}  // namespace
}  // namespace pc::sound_math
