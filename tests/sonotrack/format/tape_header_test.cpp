// The header codec: fields to the 128 bytes and back, and the name shown in ASCII.
#include "sonotrack/format/tape_header.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sonotrack {
namespace {

TEST(TapeHeader, DecodingGivesBackEveryByte) {
  TapeHeaderBytes bytes;
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
  const TapeHeader h = DecodeTapeHeader(bytes);
  EXPECT_EQ(h.FileAttribute, 11);
  EXPECT_EQ(h.NameField[0], static_cast<uint8_t>(37 + 11));
  EXPECT_EQ(h.Size, (static_cast<uint8_t>(19 * 37 + 11) << 8) | static_cast<uint8_t>(18 * 37 + 11));
  EXPECT_EQ(h.LoadAddress, (static_cast<uint8_t>(21 * 37 + 11) << 8) | static_cast<uint8_t>(20 * 37 + 11));
  EXPECT_EQ(h.ExecuteAddress, (static_cast<uint8_t>(23 * 37 + 11) << 8) | static_cast<uint8_t>(22 * 37 + 11));
  EXPECT_EQ(h.CommentField[103], static_cast<uint8_t>(127 * 37 + 11));
  EXPECT_EQ(EncodeTapeHeader(h), bytes);
}

TEST(TapeHeader, TheNameInASCII) {
  struct Case {
    std::vector<uint8_t> field;
    std::string want;
  };
  const Case cases[] = {
      {{'H', 'E', 'L', 'L', 'O'}, "HELLO"},                          // 0x0D fill
      {{}, ""},                                                      // all 0x0D
      {{0xA1, 0x9A, 0x9F, ' ', '1', 0x80}, "abc 1}"},                // MZ-700 codes mapped back
      {std::vector<uint8_t>(17, 'X'), std::string(17, 'X')},         // no 0x0D at all
      {{'A', 'B', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "AB"},  // zero padding
      {{'A', 0x01, 0xFF, 'B', 0x0D, 'C'}, "A??B"},                   // no ASCII form; stops at 0x0D
  };
  for (const Case& c : cases) {
    TapeHeader h;
    std::vector<uint8_t> field = c.field;
    field.resize(17, 0x0D);
    std::copy(field.begin(), field.end(), h.NameField.begin());
    EXPECT_EQ(TapeHeaderNameToASCII(h), c.want);
  }
}

}  // namespace
}  // namespace sonotrack
