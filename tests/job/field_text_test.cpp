/*
 * Checks how the text fields of a job become numbers and how comment text is indented for display.
 * Each parser runs over a table of accepted texts and a table of refused ones, where the exact
 * message matters as much as the refusal. A refused text must also leave a zero value behind, not
 * a half-read number.
 */
#include "job/field_text.h"

#include <gtest/gtest.h>

namespace {

using job::AddTabBeforeEachLine;
using job::ParseFileAttrib;
using job::ParseUInt16WithMultiBase;

struct AttribCase {
  const char* text;
  uint8_t code;
  const char* name;
};

// The text is hexadecimal without a prefix, so "10" is 0x10 and not ten. A code without a name of
// its own still parses and is called UNKNOWN.
TEST(ParseFileAttrib, ReadsHexadecimalCodesAndNamesThem) {
  const AttribCase cases[] = {
      {"1", 0x01, "MACHINE CODE PROGRAM FILE"}, {"01", 0x01, "MACHINE CODE PROGRAM FILE"},
      {"001", 0x01, "MACHINE CODE PROGRAM FILE"}, {"02", 0x02, "MZ-80 BASIC PROGRAM FILE"},
      {"03", 0x03, "MZ-80 DATA FILE"},            {"04", 0x04, "MZ-700 DATA FILE"},
      {"05", 0x05, "MZ-700 BASIC PROGRAM FILE"},  {"10", 0x10, "UNKNOWN"},
      {"ff", 0xFF, "UNKNOWN"},                    {"FF", 0xFF, "UNKNOWN"},
      {"0", 0x00, "UNKNOWN"},                     {"06", 0x06, "UNKNOWN"},
  };
  for (const auto& c : cases) {
    auto r = ParseFileAttrib(c.text);
    ASSERT_FALSE(r.err) << c.text << ": " << r.err.Message();
    EXPECT_EQ(r.value.code, c.code) << c.text;
    EXPECT_EQ(r.value.name, c.name) << c.text;
  }
}

// Digits are taken from the left: "1FFG" passes 0xFF at its third digit, before the G is reached,
// so it is out of range, while "G1FF" already fails at its first character.
TEST(ParseFileAttrib, RefusesTextThatIsNotAnEightBitHexNumber) {
  const std::pair<const char*, const char*> cases[] = {
      {"0x01", "failed parse file attribute: parsing \"0x01\": invalid syntax"},
      {"+1", "failed parse file attribute: parsing \"+1\": invalid syntax"},
      {"1_0", "failed parse file attribute: parsing \"1_0\": invalid syntax"},
      {" 01", "failed parse file attribute: parsing \" 01\": invalid syntax"},
      {"", "failed parse file attribute: parsing \"\": invalid syntax"},
      {"100", "failed parse file attribute: parsing \"100\": value out of range"},
      {"1FF", "failed parse file attribute: parsing \"1FF\": value out of range"},
      // The first fault from the left decides.
      {"1FFG", "failed parse file attribute: parsing \"1FFG\": value out of range"},
      {"G1FF", "failed parse file attribute: parsing \"G1FF\": invalid syntax"},
  };
  for (const auto& [text, message] : cases) {
    auto r = ParseFileAttrib(text);
    EXPECT_EQ(r.err.Message(), message);
    EXPECT_EQ(r.value.code, 0);
    EXPECT_EQ(r.value.name, "");
  }
}

// A prefix outranks a suffix letter that is also a hexadecimal digit: "0xb" is 11, not an empty
// binary number. Without a prefix, "11011b" is 16 + 8 + 2 + 1 = 27.
TEST(ParseUInt16WithMultiBase, ReadsEveryNotation) {
  const std::pair<const char*, uint16_t> cases[] = {
      {"4096", 4096}, {"0x1000", 4096}, {"1000h", 4096}, {"1000H", 4096}, {"10000o", 4096},
      {"10000O", 4096}, {"1000000000000b", 4096}, {"1000000000000B", 4096},
      {"27", 27}, {"33o", 27}, {"11011b", 27}, {"65535", 65535}, {"0xFFFF", 65535},
      {"0", 0}, {"0xb", 11},
      // In a hexadecimal number a final B is a digit.
      {"0x1B", 27}, {"0x1b", 27}, {"1Bh", 27}, {"1bh", 27}, {"1BH", 27}, {"0x120B", 0x120B},
  };
  for (const auto& [text, value] : cases) {
    auto r = ParseUInt16WithMultiBase(text);
    ASSERT_FALSE(r.err) << text << ": " << r.err.Message();
    EXPECT_EQ(r.value, value) << text;
  }
}

// The message quotes what is left once the base indicator is taken off, so "2b" is reported as "2"
// and "0x10000" as "10000". A capital "0X" is no indicator and stays in the quoted text.
TEST(ParseUInt16WithMultiBase, RefusesBadNotations) {
  const std::pair<const char*, const char*> cases[] = {
      {"0xh", "do not use multiple base indicator"},
      {"0x10h", "do not use multiple base indicator"},
      {"10bo", "do not use multiple base indicator"},
      {"0X1F", "parsing \"0X1F\": invalid syntax"},
      {"10hh", "parsing \"10h\": invalid syntax"},
      {"", "parsing \"\": invalid syntax"},
      {"-1", "parsing \"-1\": invalid syntax"},
      {"12 ", "parsing \"12 \": invalid syntax"},
      {"65536", "parsing \"65536\": value out of range"},
      {"0x10000", "parsing \"10000\": value out of range"},
      {"2b", "parsing \"2\": invalid syntax"},
  };
  for (const auto& [text, message] : cases) {
    auto r = ParseUInt16WithMultiBase(text);
    EXPECT_EQ(r.err.Message(), message) << text;
    EXPECT_EQ(r.value, 0) << text;
  }
}

// A line feed at the end leaves an empty last piece, which gets its own tab and line feed. A CR is
// not a separator and stays with its piece.
TEST(AddTabBeforeEachLine, IndentsEveryPieceBetweenLineFeeds) {
  EXPECT_EQ(AddTabBeforeEachLine(""), "\t\n");
  EXPECT_EQ(AddTabBeforeEachLine("A"), "\tA\n");
  EXPECT_EQ(AddTabBeforeEachLine("A\nB"), "\tA\n\tB\n");
  EXPECT_EQ(AddTabBeforeEachLine("A\n"), "\tA\n\t\n");
  EXPECT_EQ(AddTabBeforeEachLine("A\r\nB"), "\tA\r\n\tB\n");
}

}  // namespace
