// Formatting messages: texts are kept whole, NUL bytes included, and numbers are written as
// printf writes them.
#include "common/format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "common/error.h"

namespace {

using common::Error;
using common::Errorf;
using common::Format;
using namespace std::string_literals;

// Compares the results of Format and Errorf with literal texts, covering text arguments, wrapped
// errors, number conversions, padding and quoting. Expected values with a NUL byte are s literals,
// because a plain literal turned into a std::string would end at the first NUL and hide a cut
// text.
TEST(Format, KeepsEveryByteOfATextArgument) {
  const std::string nul = "victim.txt\0.wav"s;
  EXPECT_EQ(Format("open %s: %s", nul, "denied"), "open victim.txt\0.wav: denied"s);
  // The length is given explicitly, since a view made from the bare literal would stop after the
  // a.
  EXPECT_EQ(Format("[%s]", std::string_view("a\0b", 3)), "[a\0b]"s);
  EXPECT_EQ(Format("%s|%s", "", std::string()), "|");
}

// Covers an Error passed straight to %s, also when wrapped twice: each layer only puts its own
// words in front.
TEST(Errorf, WrapsAnInnerErrorWithoutCuttingItsMessage) {
  const Error inner("line 1: cannot unmarshal !!str `a\0b` into uint16\n  line 2: more"s);
  const Error outer = Errorf("failed parse yaml: %s", inner);
  EXPECT_EQ(outer.Message(), "failed parse yaml: line 1: cannot unmarshal !!str `a\0b` into uint16\n  line 2: more"s);
  EXPECT_EQ(Errorf("a: %s", Errorf("b: %s", inner)).Message(), "a: b: " + inner.Message());
}

TEST(Format, TakesCStringsAsBefore) {
  const char* text = "abc";
  char buffer[8] = "xyz";
  const char* none = nullptr;
  // A null C string prints as (null) instead of being read.
  EXPECT_EQ(Format("%s %s %s %s", text, buffer, none, Error("e").c_str()), "abc xyz (null) e");
}

// The argument's own type decides its width and sign: %d with the largest uint64_t prints
// 18446744073709551615, not -1, while %x with the int -1 prints eight f digits.
TEST(Format, WritesNumbersAsPrintfDoes) {
  struct Case {
    std::string got;
    std::string want;
  } cases[] = {
      {Format("%d", -42), "-42"},
      {Format("%d/%d", 65536, 65535), "65536/65535"},
      {Format("%zu", size_t{18446744073709551615u}), "18446744073709551615"},
      {Format("%llu", 4294967259ull), "4294967259"},
      {Format("0x%02X", uint8_t{0x0A}), "0x0A"},
      {Format("0x%04X", uint16_t{0xAD}), "0x00AD"},
      {Format("%x", -1), "ffffffff"},
      {Format("%u", -1), "4294967295"},
      {Format("%d", uint64_t{18446744073709551615u}), "18446744073709551615"},
      {Format("%5d|%-5d|%05d", 42, 42, -42), "   42|42   |-0042"},
      {Format("%c%c", 'o', 107), "ok"},
      {Format("%d %d", true, false), "1 0"},
      {Format("%.2f", 2.5), "2.50"},
      {Format("100%% of %d", 3), "100% of 3"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Format, PadsAndCutsTextsByBytes) {
  // A width pads on the left, or on the right with a minus sign; a precision keeps only the first
  // bytes.
  EXPECT_EQ(Format("[%5s][%-5s][%.2s]", "ab", "ab", "abcdef"), "[   ab][ab   ][ab]");
}

TEST(Format, QuotesATextWithQ) {
  EXPECT_EQ(Format("Required flag %q not set", "in"), "Required flag \"in\" not set");
  // Control bytes without a short escape become \x and two lowercase hex digits, while the two
  // UTF-8 bytes of ä pass unchanged.
  EXPECT_EQ(Format("%q", "a\0b\"\\\n\t\r\x7F\xC3\xA4"s), "\"a\\x00b\\\"\\\\\\n\\t\\r\\x7f\xC3\xA4\"");
}

}  // namespace
