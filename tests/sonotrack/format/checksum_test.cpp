// Bit-count checksums of the tape format.
#include "sonotrack/format/checksum.h"

#include <gtest/gtest.h>

#include <vector>

namespace sonotrack {
namespace {

TEST(SingleByteChecksum, CountsTheOneBitsOfAByte) {
  const struct {
    uint8_t b;
    uint8_t ones;
  } cases[] = {{0x00, 0}, {0x01, 1}, {0x80, 1}, {0xA5, 4}, {0x7F, 7}, {0xFE, 7}, {0xFF, 8}};
  // The byte is streamed as an int because a uint8_t would print as a character.
  for (const auto& c : cases) EXPECT_EQ(GetSingleByteChecksum(c.b), c.ones) << int(c.b);
}

// Each 0xFF adds 8 to a 16-bit sum: 8191 of them give 65528, 8192 give 65536, which wraps to 0,
// and 8193 give 8. 65535 of them make 524280, 8 short of eight full wraps, so 65528 again.
TEST(ByteSliceChecksum, SumsTheOneBitsAndWrapsAtSixteenBits) {
  const struct {
    std::vector<uint8_t> bytes;
    uint16_t sum;
  } cases[] = {
      {{}, 0},
      {{0x01, 0x02, 0x03}, 4},
      {{0x00, 0x00}, 0},
      {std::vector<uint8_t>(8191, 0xFF), 65528},
      {std::vector<uint8_t>(8192, 0xFF), 0},
      {std::vector<uint8_t>(8193, 0xFF), 8},
      {std::vector<uint8_t>(65535, 0xFF), 65528},
  };
  for (const auto& c : cases) EXPECT_EQ(GetByteSliceChecksum(c.bytes), c.sum) << c.bytes.size();
}

}  // namespace
}  // namespace sonotrack
