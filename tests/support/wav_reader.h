// Reads a canonical WAV file (44-byte RIFF/WAVE header, PCM, then the data) back into its
// header fields and its samples, checking that the file is exactly that and no more. 16-bit
// samples are read as they are; unsigned 8-bit samples b as the 16-bit (b - 128) * 256.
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
  std::vector<int16_t> samples;  // the samples of the data chunk, as 16-bit values
  std::vector<uint8_t> bytes8;   // for 8-bit files: the data bytes as they are
};

// Fails on a wrong chunk identifier, a format chunk that is not 16 bytes, a data size that does
// not match the bytes that follow the header (with one pad byte behind odd 8-bit data, which
// the RIFF size must count), or a 16-bit data size that is not whole samples.
common::Result<WavData> ParseWav(std::span<const uint8_t> bytes);
common::Result<WavData> ReadWavFile(const std::string& path);

}  // namespace testing_support
