/*
 * Counts 1 bits byte by byte; the sum is cut to 16 bits at each addition, so 65535 plus 1 gives 0.
 */
#include "sonotrack/format/checksum.h"

namespace sonotrack {

uint8_t GetSingleByteChecksum(uint8_t b) {
  uint8_t count = 0;
  for (int i = 0; i < 8; ++i) {
    if (b & (1u << i)) ++count;
  }
  return count;
}

uint16_t GetByteSliceChecksum(std::span<const uint8_t> bs) {
  uint16_t total = 0;
  for (uint8_t b : bs) total = static_cast<uint16_t>(total + GetSingleByteChecksum(b));
  return total;
}

}  // namespace sonotrack
