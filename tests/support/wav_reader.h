// Reads a canonical WAV file (44-byte RIFF/WAVE header, PCM, then the data) back into its
// header fields and its 16-bit samples, checking that the file is exactly that and no more.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/error.h"

namespace testing_support {

struct WavData {
  uint32_t riffSize = 0;
  uint32_t formatChunkSize = 0;
  uint16_t formatTag = 0;
  uint16_t channels = 0;
  uint32_t sampleRate = 0;
  uint32_t byteRate = 0;
  uint16_t blockAlign = 0;
  uint16_t bitsPerSample = 0;
  uint32_t dataSize = 0;
  std::vector<int16_t> samples;  // little-endian 16-bit samples of the data chunk
};

// Fails on a wrong chunk identifier, a format chunk that is not 16 bytes, a data size that does
// not match the bytes that follow the header, or a data size that is not whole 16-bit samples.
common::Result<WavData> ParseWav(std::span<const uint8_t> bytes);
common::Result<WavData> ReadWavFile(const std::string& path);

}  // namespace testing_support
