/*
 * Turns a requested channel count, rate and sample width into a checked descriptor, and turns that
 * descriptor into header bytes. CheckWavFormat derives the block size and byte rate once, and
 * WavHeader copies them as they are, so a descriptor should come from the check. WavHeader fills
 * its array front to back, each helper returning where the next field starts.
 */
#include "sonotrack/wav/wav_format.h"

#include <cstring>

namespace sonotrack {

namespace {

constexpr uint16_t kFormatPCM = 1;
constexpr uint32_t kFormatChunkSize = 16;

// Writes the low `bytes` bytes of `v`, lowest first: 88200 in 4 bytes becomes 88 58 01 00 in hex.
// `bytes` must be at most 4, the width of `v`.
uint8_t* putLE(uint8_t* at, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) *at++ = static_cast<uint8_t>(v >> (8 * i));
  return at;
}

uint8_t* putTag(uint8_t* at, const char (&tag)[5]) {
  std::memcpy(at, tag, 4);
  return at + 4;
}

}  // namespace

common::Result<WavFormat> CheckWavFormat(int channels, int sampleRate, int bitsPerSample) {
  const SampleWidth* width = FindSampleWidth(bitsPerSample);
  if (!width) return {{}, common::Errorf("unsupported sample width (%d bits)", bitsPerSample)};
  if (channels < 1 || channels > 0xFFFF) {
    return {{}, common::Errorf("unsupported channel count (%d)", channels)};
  }
  if (sampleRate < 1) return {{}, common::Errorf("unsupported sample rate (%d)", sampleRate)};
  // Channels within 16 bits can still make too large a block: 40000 channels fit at 8 bits, but
  // make 80000 bytes at 16.
  const uint64_t blockSize = uint64_t(channels) * uint64_t(width->Bytes);
  if (blockSize > 0xFFFF) {
    return {{}, common::Errorf("unsupported format: %d channels of %d bits make blocks of %llu bytes, "
                               "at most 65535",
                               channels, bitsPerSample, static_cast<unsigned long long>(blockSize))};
  }
  // The product is taken in 64 bits so that the comparison sees it whole: blocks of 65535 bytes
  // pass at rate 65537, which gives exactly 4294967295, and fail at 65538.
  const uint64_t byteRate = blockSize * uint64_t(sampleRate);
  if (byteRate > 0xFFFFFFFFull) {
    return {{}, common::Errorf("unsupported format: %d samples per second in blocks of %llu bytes "
                               "make %llu bytes per second, at most 4294967295",
                               sampleRate, static_cast<unsigned long long>(blockSize),
                               static_cast<unsigned long long>(byteRate))};
  }
  return {{static_cast<uint16_t>(channels), static_cast<uint32_t>(sampleRate), width,
           static_cast<uint16_t>(blockSize), static_cast<uint32_t>(byteRate)},
          {}};
}

common::Error CheckWavDataSize(uint64_t dataBytes) {
  if (dataBytes > MAX_WAV_DATA_BYTES) {
    return common::Errorf("recording too long for a WAV file (%llu data bytes, at most %llu)",
                          static_cast<unsigned long long>(dataBytes),
                          static_cast<unsigned long long>(MAX_WAV_DATA_BYTES));
  }
  return {};
}

std::array<uint8_t, WAV_HEADER_SIZE> WavHeader(const WavFormat& format, uint32_t dataBytes) {
  std::array<uint8_t, WAV_HEADER_SIZE> h{};
  uint8_t* at = h.data();
  at = putTag(at, "RIFF");
  // For 5 data bytes this is 36 + 5 + 1 = 42, while the data size below stays 5.
  at = putLE(at, 36 + dataBytes + (dataBytes & 1), 4);  // an odd data chunk has a pad byte
  at = putTag(at, "WAVE");
  at = putTag(at, "fmt ");
  at = putLE(at, kFormatChunkSize, 4);
  at = putLE(at, kFormatPCM, 2);
  at = putLE(at, format.Channels, 2);
  at = putLE(at, format.SampleRate, 4);
  at = putLE(at, format.ByteRate, 4);
  at = putLE(at, format.BlockSize, 2);
  at = putLE(at, static_cast<uint32_t>(format.Width->Bits), 2);
  at = putTag(at, "data");
  putLE(at, dataBytes, 4);
  return h;
}

}  // namespace sonotrack
