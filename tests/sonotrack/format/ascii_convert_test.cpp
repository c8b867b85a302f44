// The MZ-700 character table and the tape header's text fields.
#include "sonotrack/format/ascii_convert.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "sonotrack/format/mz700_ascii_convert_table.h"

namespace {

using sonotrack::ASCII2MZ700;
using sonotrack::ASCII_TO_MZ700_TABLE;
using sonotrack::ConvertFilename;
using sonotrack::ConvertStringCommnet;
using sonotrack::MZ700ToASCII;
using sonotrack::PaddingRawComment;
using Bytes = std::vector<uint8_t>;

// The MZ-700 codes of the printable ASCII characters that differ between the two sets.
const std::map<uint8_t, uint8_t> kExpectedMapping{
    {'^', 0x8B}, {'_', 0x90}, {'`', 0x93}, {'a', 0xA1}, {'b', 0x9A}, {'c', 0x9F}, {'d', 0x9C},
    {'e', 0x92}, {'f', 0xAA}, {'g', 0x97}, {'h', 0x98}, {'i', 0xA6}, {'j', 0xAF}, {'k', 0xA9},
    {'l', 0xB8}, {'m', 0xB3}, {'n', 0xB0}, {'o', 0xB7}, {'p', 0x9E}, {'q', 0xA0}, {'r', 0x9D},
    {'s', 0xA4}, {'t', 0x96}, {'u', 0xA5}, {'v', 0xAB}, {'w', 0xA3}, {'x', 0x9B}, {'y', 0xBD},
    {'z', 0xA2}, {'{', 0xBE}, {'|', 0xC0}, {'}', 0x80}, {'~', 0x94},
};

TEST(MZ700Table, HoldsTheThirtyThreeCodesAndZeroEverywhereElse) {
  for (int ascii = 0; ascii < 256; ++ascii) {
    const auto it = kExpectedMapping.find(static_cast<uint8_t>(ascii));
    const uint8_t expected = it == kExpectedMapping.end() ? 0 : it->second;
    EXPECT_EQ(ASCII_TO_MZ700_TABLE[ascii], expected) << "ASCII 0x" << std::hex << ascii;
  }
}

TEST(MZ700Table, ReverseMapGivesEachMappedCodeItsCharacterAndZeroOtherwise) {
  std::map<uint8_t, uint8_t> reverse;
  for (const auto& [ascii, mz] : kExpectedMapping) reverse[mz] = ascii;
  ASSERT_EQ(reverse.size(), kExpectedMapping.size()) << "codes are not all different";
  for (int mz = 0; mz < 256; ++mz) {
    const auto it = reverse.find(static_cast<uint8_t>(mz));
    const uint8_t expected = it == reverse.end() ? 0 : it->second;
    EXPECT_EQ(MZ700ToASCII(static_cast<uint8_t>(mz)), expected) << "MZ-700 0x" << std::hex << mz;
  }
}

TEST(ASCII2MZ700, MapsLowerCaseAndKeepsTheSharedCodes) {
  EXPECT_EQ(ASCII2MZ700("hello"), (Bytes{0x98, 0x92, 0xB8, 0xB8, 0xB7}));
  EXPECT_EQ(ASCII2MZ700("HELLO \\[]09!"), (Bytes{'H', 'E', 'L', 'L', 'O', ' ', '\\', '[', ']',
                                                 '0', '9', '!'}));
  EXPECT_EQ(ASCII2MZ700("^"), (Bytes{0x8B}));
  EXPECT_EQ(ASCII2MZ700(""), Bytes{});
}

TEST(ASCII2MZ700, DropsControlCodesDeleteAndNonASCIIBytes) {
  EXPECT_EQ(ASCII2MZ700("A\tB\r\nC\x7F" "D\x01"), (Bytes{'A', 'B', 'C', 'D'}));
  EXPECT_EQ(ASCII2MZ700("caf\xC3\xA9!"), (Bytes{0x9F, 0xA1, 0xAA, '!'}));
  std::string everyByte;
  for (int c = 0; c < 256; ++c) everyByte.push_back(static_cast<char>(c));
  Bytes displayable;
  for (int c = 0x20; c <= 0x7E; ++c) {
    const auto it = kExpectedMapping.find(static_cast<uint8_t>(c));
    displayable.push_back(it == kExpectedMapping.end() ? static_cast<uint8_t>(c) : it->second);
  }
  EXPECT_EQ(ASCII2MZ700(everyByte), displayable);
}

TEST(ConvertFilename, PadsWithReturnsToSeventeenBytes) {
  EXPECT_EQ(ConvertFilename(""), Bytes(17, 0x0D));

  Bytes game{'G', 'A', 'M', 'E'};
  game.resize(17, 0x0D);
  EXPECT_EQ(ConvertFilename("GAME"), game);

  Bytes lower{0x98, 0x92, 0xB8, 0xB8, 0xB7};
  lower.resize(17, 0x0D);
  EXPECT_EQ(ConvertFilename("hello"), lower);
}

TEST(ConvertFilename, CutsLongNamesToSixteenCharactersAndOneReturn) {
  Bytes sixteen{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P',
                0x0D};
  EXPECT_EQ(ConvertFilename("ABCDEFGHIJKLMNOP"), sixteen);
  EXPECT_EQ(ConvertFilename("ABCDEFGHIJKLMNOPQRST"), sixteen);
}

TEST(ConvertFilename, DropsUndisplayableBytesBeforeCounting) {
  Bytes sixteen{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P',
                0x0D};
  EXPECT_EQ(ConvertFilename("ABCDEFGH\tIJKLMNOP"), sixteen);
  EXPECT_EQ(ConvertFilename("ABCDEFGHIJKLMNO\xC3\xA9P"), sixteen);
}

TEST(ConvertStringCommnet, EndsTheTextWithOneReturnAndFillsWithZeros) {
  Bytes empty(104, 0x00);
  empty[0] = 0x0D;
  EXPECT_EQ(ConvertStringCommnet(""), empty);

  Bytes hi{'H', 0xA6, 0x0D};
  hi.resize(104, 0x00);
  EXPECT_EQ(ConvertStringCommnet("Hi"), hi);
}

TEST(ConvertStringCommnet, KeepsAtMostOneHundredAndThreeCharacters) {
  const std::string exact(103, 'x');
  Bytes expected(103, 0x9B);
  expected.push_back(0x0D);
  EXPECT_EQ(ConvertStringCommnet(exact), expected);
  EXPECT_EQ(ConvertStringCommnet(exact + "yz"), expected);
  EXPECT_EQ(ConvertStringCommnet("\t\r\n" + exact), expected);
}

TEST(PaddingRawComment, FillsWithZerosToOneHundredAndFourBytes) {
  EXPECT_EQ(PaddingRawComment({}), Bytes(104, 0x00));

  const Bytes raw{0x0D, 0xFF, 0x00, 0x41};
  Bytes padded = raw;
  padded.resize(104, 0x00);
  EXPECT_EQ(PaddingRawComment(raw), padded);

  Bytes full(104);
  for (size_t i = 0; i < full.size(); ++i) full[i] = static_cast<uint8_t>(0xFF - i);
  EXPECT_EQ(PaddingRawComment(full), full);
}

}  // namespace
