// Floating-point numbers to and from text without the standard library's floating-point
// to_chars and from_chars (as the page's WebAssembly build has to): the same texts and values
// as those give, which the native library here has to compare against.
#include "common/float_chars.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

std::string ToChars(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

TEST(ShortestDoubleByPrintf, WritesWhatToCharsWrites) {
  // Whole numbers, fractions, both forms and where they tie, the ends of the range.
  const std::vector<double> values = {1, -2.5, 0.5, 0.1, 0.001, 0.0001, 1e-7, 2.5e-5, 3.14159, 368.2, 44100,
                                      1.0 / 3, 100, 1e15, 1e16, 1e20, 1e21, 1e22, 1e23, 123456789012345678.0,
                                      12345678901234567890.0, 9.5367431640625e-07, -4.5e-05,
                                      std::numeric_limits<double>::denorm_min(),
                                      std::numeric_limits<double>::min(), std::numeric_limits<double>::max(),
                                      std::numeric_limits<double>::infinity(), -0.0, 0.0};
  for (double v : values) EXPECT_EQ(common::ShortestDoubleByPrintf(v), ToChars(v)) << v;
}

TEST(ShortestDoubleByPrintf, WritesWhatToCharsWritesForManyDoubles) {
  std::mt19937_64 bits(12345);
  int compared = 0;
  for (int i = 0; i < 30000; ++i) {
    const uint64_t b = bits();
    double v;
    std::memcpy(&v, &b, sizeof v);
    // Any bit pattern, and numbers like those of reports: few digits, of every size.
    if (i % 3 == 1) v = static_cast<double>(b % 1000000) / 1000.0;
    if (i % 3 == 2) v = std::ldexp(static_cast<double>(b % 100000), static_cast<int>(b % 120) - 60);
    if (std::isnan(v)) continue;
    ASSERT_EQ(common::ShortestDoubleByPrintf(v), ToChars(v)) << v;
    ++compared;
  }
  EXPECT_GT(compared, 29000);
}

TEST(ShortestDoubleByPrintf, ExamplesOfBothForms) {
  EXPECT_EQ(common::ShortestDoubleByPrintf(1e20), "1e+20");
  EXPECT_EQ(common::ShortestDoubleByPrintf(0.001), "0.001");  // a tie: the fixed form
  EXPECT_EQ(common::ShortestDoubleByPrintf(0.0001), "1e-04");
  EXPECT_EQ(common::ShortestDoubleByPrintf(12345678901234567890.0), "12345678901234567168");
}

TEST(ParseFixedDoubleByStrtod, ReadsWhatFromCharsReadsWhole) {
  const std::string texts[] = {"1", "1.", "-.5", ".5", "-3", "-30.25", "0.000", "007", "+1", "1e5", "1E5", "",
                         "-", ".", "-.", "1.2.3", " 1", "1 ", "inf", "-Infinity", "INF", "nan", "NaN",
                         "nan(abc_1)", "nan(a-b)", "0x10", "1" + std::string(400, '0'),
                         "0." + std::string(400, '0') + "1", "123456789012345678901234567890.5"};
  for (const std::string& text : texts) {
    double want = -99;
    const char* end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, want, std::chars_format::fixed);
    const bool wantOk = r.ec == std::errc() && r.ptr == end;
    double got = -99;
    EXPECT_EQ(common::ParseFixedDoubleByStrtod(text, got), wantOk) << text;
    if (!wantOk) continue;
    if (std::isnan(want)) {
      EXPECT_TRUE(std::isnan(got)) << text;
    } else {
      EXPECT_EQ(got, want) << text;
    }
  }
}

}  // namespace
