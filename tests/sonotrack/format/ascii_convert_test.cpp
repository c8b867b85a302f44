// The MZ-700 character table, the tape header's text fields, and whole-text conversions between
// ASCII text files and MZ-700 character codes.
#include "sonotrack/format/ascii_convert.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>

namespace {

using sonotrack::ASCII2MZ700;
using sonotrack::ASCII_TO_MZ700_TABLE;
using sonotrack::ConvertFilename;
using sonotrack::ConvertStringCommnet;
using sonotrack::MZ700ToASCII;
using sonotrack::PaddingRawComment;
using sonotrack::_ASCII2MZ700;
using sonotrack::_MZ7002ASCII;
using Bytes = std::vector<uint8_t>;

// The MZ-700 codes of the printable ASCII characters that differ between the two sets.
const std::map<uint8_t, uint8_t> kExpectedMapping{
    {'^', 0x8B}, {'_', 0x90}, {'`', 0x93}, {'a', 0xA1}, {'b', 0x9A}, {'c', 0x9F}, {'d', 0x9C},
    {'e', 0x92}, {'f', 0xAA}, {'g', 0x97}, {'h', 0x98}, {'i', 0xA6}, {'j', 0xAF}, {'k', 0xA9},
    {'l', 0xB8}, {'m', 0xB3}, {'n', 0xB0}, {'o', 0xB7}, {'p', 0x9E}, {'q', 0xA0}, {'r', 0x9D},
    {'s', 0xA4}, {'t', 0x96}, {'u', 0xA5}, {'v', 0xAB}, {'w', 0xA3}, {'x', 0x9B}, {'y', 0xBD},
    {'z', 0xA2}, {'{', 0xBE}, {'|', 0xC0}, {'}', 0x80}, {'~', 0x94},
};

// Zero in the table means that there is no separate code, not that the character is unusable: 'A'
// has a zero entry and keeps its own value when converted. Code that reads the table directly has
// to handle that case itself.
TEST(MZ700Table, HoldsTheThirtyThreeCodesAndZeroEverywhereElse) {
  for (int ascii = 0; ascii < 256; ++ascii) {
    const auto it = kExpectedMapping.find(static_cast<uint8_t>(ascii));
    const uint8_t expected = it == kExpectedMapping.end() ? 0 : it->second;
    EXPECT_EQ(ASCII_TO_MZ700_TABLE[ascii], expected) << "ASCII 0x" << std::hex << ascii;
  }
}

// Builds the inverse from the expected mapping instead of the real table, so an error in the table
// cannot hide itself.
TEST(MZ700Table, ReverseMapGivesEachMappedCodeItsCharacterAndZeroOtherwise) {
  std::map<uint8_t, uint8_t> reverse;
  for (const auto& [ascii, mz] : kExpectedMapping) reverse[mz] = ascii;
  // Two characters with the same code would overwrite each other in the inverse map and make it
  // smaller. The reverse lookup is well defined just while the sizes agree, hence the hard stop.
  ASSERT_EQ(reverse.size(), kExpectedMapping.size()) << "codes are not all different";
  for (int mz = 0; mz < 256; ++mz) {
    const auto it = reverse.find(static_cast<uint8_t>(mz));
    const uint8_t expected = it == reverse.end() ? 0 : it->second;
    // Shared codes give zero here as well: 0x41 is 'A' in both sets, but this lookup covers
    // remapped codes alone. The whole-text conversion passes 0x20 to 0x5D through unchanged.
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
  // The literal is split after \x7F because a hex escape takes in as many hex digits as follow,
  // and the D would become part of it.
  EXPECT_EQ(ASCII2MZ700("A\tB\r\nC\x7F" "D\x01"), (Bytes{'A', 'B', 'C', 'D'}));
  // The accented letter is two bytes in UTF-8, and both are dropped without a substitute.
  EXPECT_EQ(ASCII2MZ700("caf\xC3\xA9!"), (Bytes{0x9F, 0xA1, 0xAA, '!'}));
  // Built byte by byte so that the string also contains NUL, which a literal passed as a C string
  // would end at.
  std::string everyByte;
  for (int c = 0; c < 256; ++c) everyByte.push_back(static_cast<char>(c));
  Bytes displayable;
  for (int c = 0x20; c <= 0x7E; ++c) {
    const auto it = kExpectedMapping.find(static_cast<uint8_t>(c));
    displayable.push_back(it == kExpectedMapping.end() ? static_cast<uint8_t>(c) : it->second);
  }
  // Of the 256 bytes, the 95 from 0x20 to 0x7E remain, in their original order.
  EXPECT_EQ(ASCII2MZ700(everyByte), displayable);
}

TEST(ConvertFilename, PadsWithReturnsToSeventeenBytes) {
  // An empty name is still a full field: 17 returns, not zeros.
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
  // Sixteen characters fill the name exactly and leave room for the one return that has to end it.
  // The twenty-character name below is cut to the same bytes.
  EXPECT_EQ(ConvertFilename("ABCDEFGHIJKLMNOP"), sixteen);
  EXPECT_EQ(ConvertFilename("ABCDEFGHIJKLMNOPQRST"), sixteen);
}

TEST(ConvertFilename, DropsUndisplayableBytesBeforeCounting) {
  Bytes sixteen{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P',
                0x0D};
  // The inputs have 17 and 18 bytes but 16 displayable characters. Cutting before filtering would
  // lose the final P in both.
  EXPECT_EQ(ConvertFilename("ABCDEFGH\tIJKLMNOP"), sixteen);
  EXPECT_EQ(ConvertFilename("ABCDEFGHIJKLMNO\xC3\xA9P"), sixteen);
}

// Unlike the file name, which is padded with returns, the comment gets a single return and then
// zeros up to 104 bytes.
TEST(ConvertStringCommnet, EndsTheTextWithOneReturnAndFillsWithZeros) {
  Bytes empty(104, 0x00);
  empty[0] = 0x0D;
  EXPECT_EQ(ConvertStringCommnet(""), empty);

  Bytes hi{'H', 0xA6, 0x0D};
  hi.resize(104, 0x00);
  EXPECT_EQ(ConvertStringCommnet("Hi"), hi);
}

TEST(ConvertStringCommnet, KeepsAtMostOneHundredAndThreeCharacters) {
  // 103 characters and the return fill the field with no zero after them. The longer text loses
  // its last two characters, and the three leading control codes are dropped before counting, so
  // they take no room.
  const std::string exact(103, 'x');
  Bytes expected(103, 0x9B);
  expected.push_back(0x0D);
  EXPECT_EQ(ConvertStringCommnet(exact), expected);
  EXPECT_EQ(ConvertStringCommnet(exact + "yz"), expected);
  EXPECT_EQ(ConvertStringCommnet("\t\r\n" + exact), expected);
}

// Raw comments are neither converted nor ended with a return: 0x0D, 0xFF and 0x00 come through as
// they are, and just the missing length is filled.
TEST(PaddingRawComment, FillsWithZerosToOneHundredAndFourBytes) {
  EXPECT_EQ(PaddingRawComment({}), Bytes(104, 0x00));

  const Bytes raw{0x0D, 0xFF, 0x00, 0x41};
  Bytes padded = raw;
  padded.resize(104, 0x00);
  EXPECT_EQ(PaddingRawComment(raw), padded);

  Bytes full(104);
  // Descending values from 0xFF to 0x98 make a shifted or altered byte show up in a field that is
  // already full.
  for (size_t i = 0; i < full.size(); ++i) full[i] = static_cast<uint8_t>(0xFF - i);
  EXPECT_EQ(PaddingRawComment(full), full);
}

// Copies text into bytes. A literal arrives as a C string and stops at its first NUL, so rows that
// need a zero byte list their bytes in braces instead.
Bytes B(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Shared by both directions, where ir acts differently. Towards MZ-700 it removes the carriage
// return of a CR LF pair; towards ASCII it writes CR LF for a return. In both directions ign drops
// bytes that have no displayable counterpart, while line ends are still converted.
struct Case {
  const char* what;
  Bytes in;
  bool ign;
  bool ir;
  Bytes out;
};

// A line feed becomes the return code 0x0D and a carriage return passes as the same code, so CR LF
// gives two returns with both flags clear. Either flag brings that down to one. Without ign, tabs,
// NUL, DEL and UTF-8 bytes pass unchanged, unlike in ASCII2MZ700, which drops them.
TEST(ASCIIToMZ700Text, FollowsTheLineEndAndFlagRules) {
  const Case cases[] = {
      {"empty input", {}, false, false, {}},
      {"lower case letters", B("hello"), false, false, {0x98, 0x92, 0xB8, 0xB8, 0xB7}},
      {"shared codes pass", B("AZ09 \\[]!"), true, true, B("AZ09 \\[]!")},
      {"caret", B("^"), false, false, {0x8B}},
      {"braces bar tilde", B("{|}~"), false, false, {0xBE, 0xC0, 0x80, 0x94}},
      {"LF becomes return", B("A\nB\n"), false, false, {'A', 0x0D, 'B', 0x0D}},
      {"LF stays a return with ign", B("A\n"), true, false, {'A', 0x0D}},
      {"CR LF, both flags clear", B("A\r\nB"), false, false, {'A', 0x0D, 0x0D, 'B'}},
      {"CR LF, ir", B("A\r\nB"), false, true, {'A', 0x0D, 'B'}},
      {"CR LF, ign", B("A\r\nB"), true, false, {'A', 0x0D, 'B'}},
      {"CR LF, both flags", B("A\r\nB"), true, true, {'A', 0x0D, 'B'}},
      {"lone CR passes", B("A\rB"), false, false, {'A', 0x0D, 'B'}},
      {"tab kept", B("A\tB"), false, false, {'A', 0x09, 'B'}},
      {"tab dropped with ign", B("A\tB"), true, false, B("AB")},
      {"UTF-8 passes byte for byte", B("\xC3\xA9"), false, false, {0xC3, 0xA9}},
      {"UTF-8 dropped with ign", B("\xC3\xA9!"), true, false, B("!")},
      {"DEL and NUL kept", {0x7F, 0x00}, false, true, {0x7F, 0x00}},
      {"DEL and NUL dropped with ign", {0x7F, 0x00, 'x'}, true, false, {0x9B}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(_ASCII2MZ700(c.in, c.ign, c.ir), c.out) << c.what;
  }
}

// Without ign a code that has no ASCII character becomes a zero byte, so the length is kept. That
// includes 0x0A, which does not end a line in MZ-700 text, and 0x61 to 0x7A, which are not the
// lower case letters there.
TEST(MZ700ToASCIIText, FollowsTheLineEndAndFlagRules) {
  const Case cases[] = {
      {"empty input", {}, false, false, {}},
      {"empty input with ir", {}, true, true, {}},
      {"lower case letters", {0x98, 0x92, 0xB8, 0xB8, 0xB7}, false, false, B("hello")},
      {"a and right brace", {0xA1, 0x80}, false, false, B("a}")},
      {"shared codes pass", B("AZ09 \\[]!"), true, false, B("AZ09 \\[]!")},
      {"return becomes LF", {'A', 0x0D}, false, false, B("A\n")},
      {"return becomes CR LF with ir", {'A', 0x0D, 0x0D}, false, true, B("A\r\n\r\n")},
      {"unmapped code becomes zero", {0xFF}, false, false, {0x00}},
      {"unmapped code dropped with ign", {'A', 0xFF, 'B'}, true, false, B("AB")},
      {"MZ-700 0x5E has no ASCII", {0x5E}, false, false, {0x00}},
      {"MZ-700 0x5E dropped with ign", {0x5E}, true, false, {}},
      {"LF is no line end", {0x0A, 0x09}, false, false, {0x00, 0x00}},
      {"LF dropped with ign", {0x0A, 'A'}, true, true, B("A")},
      {"ASCII lower case code is not MZ-700 text", B("az"), false, false, {0x00, 0x00}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(_MZ7002ASCII(c.in, c.ign, c.ir), c.out) << c.what;
  }
}

TEST(MZ700ToASCIIText, TurnsEveryByteIntoItsMappedCharacterOrZero) {
  // Each byte on its own line, so line ends and codes can be told apart in one pass.
  for (int code = 0; code < 256; ++code) {
    const auto mz = static_cast<uint8_t>(code);
    const Bytes out = _MZ7002ASCII(Bytes{mz}, false, false);
    // With both flags clear one byte in gives one byte out; the checks below read out[0] and
    // depend on it.
    ASSERT_EQ(out.size(), 1u) << code;
    if (mz == 0x0D) {
      EXPECT_EQ(out[0], 0x0A);
    } else if (mz >= 0x20 && mz <= 0x5D) {
      EXPECT_EQ(out[0], mz);
    } else if (out[0] != 0) {
      // A mapped code: converting its character back gives the same code.
      EXPECT_EQ(_ASCII2MZ700(out, false, false), Bytes{mz}) << code;
      // Remapped characters lie between '^' and '~', the 33 places where the two sets differ.
      EXPECT_GE(out[0], 0x5E) << code;
      EXPECT_LE(out[0], 0x7E) << code;
    }
  }
}

TEST(ASCIITextRoundTrip, GivesBackEveryDisplayableCharacterAndLineFeed) {
  Bytes text;
  for (int c = 0x20; c <= 0x7E; ++c) {
    text.push_back(static_cast<uint8_t>(c));
    // Adds a line feed after 0x20, 0x30 and so on up to 0x70, so line ends are tested between
    // characters and not just at the end.
    if (c % 16 == 0) text.push_back('\n');
  }
  text.push_back('\n');
  for (bool ign : {false, true}) {
    // The ir flag stays off in both directions: on the way back it would turn each return into CR
    // LF and the text would no longer match. ign may take either value, since the text has nothing
    // for it to drop.
    const Bytes mz = _ASCII2MZ700(text, ign, false);
    ASSERT_EQ(mz.size(), text.size());
    // A line feed left in the output would not be read back as a line end.
    for (uint8_t b : mz) EXPECT_NE(b, 0x0A);
    EXPECT_EQ(_MZ7002ASCII(mz, ign, false), text) << "ign " << ign;
  }
}

TEST(ASCIITextRoundTrip, EveryDisplayableCharacterHasItsOwnCode) {
  std::vector<bool> seen(256, false);
  for (int c = 0x20; c <= 0x7E; ++c) {
    const Bytes mz = _ASCII2MZ700(Bytes{static_cast<uint8_t>(c)}, false, false);
    ASSERT_EQ(mz.size(), 1u) << c;
    // Indexed by the converted code, so a second character arriving at the same code finds its
    // place already marked.
    EXPECT_FALSE(seen[mz[0]]) << "two characters share MZ-700 code " << int(mz[0]);
    seen[mz[0]] = true;
    // A character converted to 0x0D would come back as a line feed, so that code is reserved for
    // line ends.
    EXPECT_NE(mz[0], 0x0D) << c;
  }
}

}  // namespace
