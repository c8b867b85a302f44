// The PCM sample widths a recording can be stored in, as rows of one table: how one signed
// 16-bit signal value becomes the bytes of one sample in the WAV data.
#pragma once

#include <cstdint>
#include <span>

namespace sonotrack {

// Stores `value` into the width's bytes at `out`.
using SampleEncoder = void (*)(int16_t value, uint8_t* out);

struct SampleWidth {
  int Bits;
  int Bytes;
  SampleEncoder Encode;
};

// Signed 16-bit, little-endian: the value itself.
inline constexpr SampleWidth PCM_16_BIT{16, 2, [](int16_t value, uint8_t* out) {
  const auto u = static_cast<uint16_t>(value);
  out[0] = static_cast<uint8_t>(u);
  out[1] = static_cast<uint8_t>(u >> 8);
}};

// Unsigned 8-bit: the top byte of the value moved up by 128, so silence is 128 and the levels
// keep their place relative to full scale (16383 and -16384 become 191 and 64).
inline constexpr SampleWidth PCM_8_BIT{8, 1, [](int16_t value, uint8_t* out) {
  out[0] = static_cast<uint8_t>((static_cast<uint16_t>(value) ^ 0x8000u) >> 8);
}};

inline constexpr SampleWidth SAMPLE_WIDTHS[] = {PCM_8_BIT, PCM_16_BIT};

// The row for `bits`, or nullptr when there is none.
const SampleWidth* FindSampleWidth(int bits);

}  // namespace sonotrack
