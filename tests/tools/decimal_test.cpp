/*
 * Runs a table of strings through IsDecimalNumber and checks that the whole text must be one
 * decimal number, so a space, a hex prefix, nan or a missing digit makes it fail.
 */
#include "support/decimal.h"

#include <gtest/gtest.h>

namespace {

TEST(DecimalNumber, TakesPlainDecimalsOnly) {
  struct Case {
    const char* text;
    bool decimal;
  };
  const Case cases[] = {
      {"0", true},      {"83.59", true}, {"-1", true},    {"+2.", true},    {".5", true},    {"1e3", true},
      {"1.5E-2", true}, {"2e+07", true}, {"", false},     {"-", false},     {".", false},    {"+.", false},
      {"1e", false},    {"e5", false},   {"1e+", false},  {"0x10", false},  {"nan", false},  {"inf", false},
      {" 1", false},    {"1 ", false},   {"1.2.3", false}, {"--1", false},  {"1,5", false},  {"١", false},
  };
  // The quotes in the failure message make the empty text and a leading or trailing space visible.
  for (const Case& c : cases) EXPECT_EQ(support::IsDecimalNumber(c.text), c.decimal) << '"' << c.text << '"';
}

}  // namespace
