/*
 * Feeds scalar texts to the YAML scalar resolver and compares the type or value it reports.
 * Classification and conversion are tested apart: ResolvePlain and TypeOfTag name a ScalarType
 * from unquoted text or from a tag, while ParseInt and ParseFloat turn text into numbers and give
 * an empty result for forms they refuse. The longer lists are tables walked by a loop that prints
 * the failing text, so a new form needs just one more row.
 */
#include "job/yaml/resolve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace job::yaml {
namespace {

struct PlainCase {
  std::string text;
  ScalarType type;
};

TEST(ResolvePlain, TellsEachUnquotedFormItsType) {
  // Words count in lower, capitalised and upper case, so nULL and yEs stay text. An underscore has
  // to stand between digits: 1_000 is an integer, while 1_, _1 and 0x_1 are text. 08 cannot be
  // octal because of the 8 and falls through to Float. One-digit months and days need a time after
  // them, so 2001-1-4 alone is text.
  const std::vector<PlainCase> cases = {
      {"", ScalarType::Null}, {"~", ScalarType::Null}, {"null", ScalarType::Null},
      {"Null", ScalarType::Null}, {"NULL", ScalarType::Null}, {"nULL", ScalarType::Str},
      {"y", ScalarType::Bool}, {"Y", ScalarType::Bool}, {"yes", ScalarType::Bool},
      {"Yes", ScalarType::Bool}, {"YES", ScalarType::Bool}, {"true", ScalarType::Bool},
      {"True", ScalarType::Bool}, {"TRUE", ScalarType::Bool}, {"on", ScalarType::Bool},
      {"On", ScalarType::Bool}, {"ON", ScalarType::Bool}, {"n", ScalarType::Bool},
      {"N", ScalarType::Bool}, {"no", ScalarType::Bool}, {"off", ScalarType::Bool},
      {"OFF", ScalarType::Bool}, {"False", ScalarType::Bool}, {"tRUE", ScalarType::Str},
      {"yEs", ScalarType::Str},
      {"0", ScalarType::Int}, {"4608", ScalarType::Int}, {"-1", ScalarType::Int},
      {"+7", ScalarType::Int}, {"0x1200", ScalarType::Int}, {"0xfF", ScalarType::Int},
      {"0o17", ScalarType::Int}, {"01200", ScalarType::Int}, {"0b1010", ScalarType::Int},
      {"1_000", ScalarType::Int}, {"0x_1", ScalarType::Str}, {"1_", ScalarType::Str},
      {"_1", ScalarType::Str}, {"0X10", ScalarType::Str}, {"0b102", ScalarType::Str},
      {"99999999999999999999999", ScalarType::Int},
      {"1.5", ScalarType::Float}, {".5", ScalarType::Float}, {"1.", ScalarType::Float},
      {"-2.5e3", ScalarType::Float}, {"1e5", ScalarType::Float}, {"08", ScalarType::Float},
      {".inf", ScalarType::Float}, {"-.Inf", ScalarType::Float}, {".NaN", ScalarType::Float},
      {".", ScalarType::Str}, {"1e", ScalarType::Str}, {"1.5.2", ScalarType::Str},
      {"-", ScalarType::Str}, {"1_0.5", ScalarType::Str},
      {"2001-12-14", ScalarType::Timestamp}, {"2001-12-14t21:59:43.10-05:00", ScalarType::Timestamp},
      {"2001-12-14 21:59:43.10 -5", ScalarType::Timestamp}, {"2001-1-4 1:59:43Z", ScalarType::Timestamp},
      {"2001-1-4", ScalarType::Str}, {"2001-12-14x", ScalarType::Str},
      {"<<", ScalarType::Merge}, {"mz-700", ScalarType::Str}, {"01a", ScalarType::Str},
  };
  for (const PlainCase& c : cases) {
    EXPECT_EQ(ResolvePlain(c.text), c.type) << "text: " << c.text;
  }
}

struct IntCase {
  std::string text;
  bool negative;
  // Holds the absolute value, with the sign kept apart: -0x10 gives negative = true and magnitude
  // 16.
  uint64_t magnitude;
};

TEST(ParseInt, ReadsEveryBaseWithSignAndUnderscores) {
  const std::vector<IntCase> cases = {
      {"4608", false, 4608},   {"0x1200", false, 4608}, {"01200", false, 640},
      {"0o1200", false, 640},  {"0b101", false, 5},     {"-0x10", true, 16},
      {"+1_000", false, 1000}, {"0_7", false, 7},        {"00", false, 0},
  };
  for (const IntCase& c : cases) {
    const auto v = ParseInt(c.text);
    // Stops the test on an empty result, which the lines below would otherwise dereference.
    ASSERT_TRUE(v) << c.text;
    EXPECT_EQ(v->negative, c.negative) << c.text;
    EXPECT_EQ(v->magnitude, c.magnitude) << c.text;
    EXPECT_FALSE(v->overflow) << c.text;
  }
  // 2^64 is one more than uint64_t can hold. The parse still gives a result, with the overflow
  // flag set, so the text remains an integer.
  EXPECT_TRUE(ParseInt("18446744073709551616")->overflow);
  EXPECT_FALSE(ParseInt("18446744073709551615")->overflow);
}

TEST(ParseFloat, ReadsDecimalFormsAndTheSpecialWords) {
  EXPECT_EQ(ParseFloat("1.5"), 1.5);
  EXPECT_EQ(ParseFloat("+.5"), 0.5);
  EXPECT_EQ(ParseFloat("-2.5e3"), -2500.0);
  EXPECT_EQ(ParseFloat("1E+2"), 100.0);
  // Too large an exponent gives infinity and too small a one gives zero; neither counts as a parse
  // failure.
  EXPECT_TRUE(std::isinf(*ParseFloat("1e999")));
  EXPECT_EQ(ParseFloat("1e-999"), 0.0);
  EXPECT_TRUE(std::isinf(*ParseFloat("-.inf")));
  EXPECT_TRUE(std::isnan(*ParseFloat(".nan")));
  // The infinity word takes a sign, but the not-a-number word does not.
  EXPECT_FALSE(ParseFloat("-.nan"));
  EXPECT_FALSE(ParseFloat("0x1p3"));
  EXPECT_FALSE(ParseFloat(""));
}

TEST(TypeOfTag, MapsCoreTagsAndTreatsTheBareTagAsText) {
  EXPECT_EQ(TypeOfTag("tag:yaml.org,2002:int"), ScalarType::Int);
  EXPECT_EQ(TypeOfTag("tag:yaml.org,2002:binary"), ScalarType::Binary);
  EXPECT_EQ(TypeOfTag("!"), ScalarType::Str);
  EXPECT_EQ(TypeOfTag("!local"), ScalarType::Other);
  // A sequence is no scalar, so even this standard tag maps to Other.
  EXPECT_EQ(TypeOfTag("tag:yaml.org,2002:seq"), ScalarType::Other);
}

}  // namespace
}  // namespace job::yaml
