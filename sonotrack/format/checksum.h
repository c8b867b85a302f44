// Bit-count checksums of the Sharp MZ tape format.
//
// The machine protects every header and body copy with the number of 1 bits in its bytes,
// kept as an unsigned 16-bit value that wraps modulo 65536.
#pragma once

#include <cstdint>
#include <span>

namespace sonotrack {

// Number of 1 bits of `b`, 0 to 8.
uint8_t GetSingleByteChecksum(uint8_t b);

// Sum of the 1 bits of all bytes of `bs`, wrapping at 16 bits; 0 for no bytes.
uint16_t GetByteSliceChecksum(std::span<const uint8_t> bs);

}  // namespace sonotrack
