/*
 * Decodes a WAV file with a fixed 44-byte header into its header fields and 16-bit samples, so
 * that tests can check both. ReadWavFile loads the whole file and passes it to ParseWav, which
 * checks identifiers and sizes before it copies any sample. The little-endian helpers do no bounds
 * checks of their own and rely on those size checks.
 */
#include "tests/support/wav_reader.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace testing_support {

namespace {

uint16_t u16(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

// Each byte is widened before its shift, because a byte of 0x80 or more shifted by 24 would not
// fit a signed int.
uint32_t u32(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
         (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

bool idAt(std::span<const uint8_t> b, size_t at, const char* id) {
  return std::memcmp(b.data() + at, id, 4) == 0;
}

}  // namespace

common::Result<WavData> ParseWav(std::span<const uint8_t> bytes) {
  if (bytes.size() < 44) return {{}, common::Errorf("WAV file of %zu bytes", bytes.size())};
  if (!idAt(bytes, 0, "RIFF")) return {{}, common::Error("no RIFF identifier")};
  if (!idAt(bytes, 8, "WAVE")) return {{}, common::Error("no WAVE form type")};
  if (!idAt(bytes, 12, "fmt ")) return {{}, common::Error("no format chunk at offset 12")};
  if (!idAt(bytes, 36, "data")) return {{}, common::Error("no data chunk at offset 36")};
  WavData w;
  w.riffSize = u32(bytes, 4);
  w.formatChunkSize = u32(bytes, 16);
  w.formatTag = u16(bytes, 20);
  w.channels = u16(bytes, 22);
  w.sampleRate = u32(bytes, 24);
  w.byteRate = u32(bytes, 28);
  w.blockAlign = u16(bytes, 32);
  w.bitsPerSample = u16(bytes, 34);
  w.dataSize = u32(bytes, 40);
  // The fixed offsets hold only for a 16-byte format chunk: 12 + 8 + 16 puts the data identifier
  // at 36 and the samples at 44.
  if (w.formatChunkSize != 16) {
    return {{}, common::Errorf("format chunk of %u bytes", w.formatChunkSize)};
  }
  if (w.bitsPerSample == 8) {
    // Chunks are padded to an even length. With 5 data bytes, 6 must follow the header and the
    // RIFF size must be 36 + 5 + 1 = 42.
    const uint64_t pad = w.dataSize & 1;
    if (bytes.size() - 44 != w.dataSize + pad || w.riffSize != 36 + w.dataSize + pad) {
      return {{}, common::Errorf("8-bit data size %u, RIFF size %u, but %zu bytes follow the header",
                                 w.dataSize, w.riffSize, bytes.size() - 44)};
    }
    // Stops at dataSize, so the pad byte never becomes a sample.
    w.bytes8.assign(bytes.begin() + 44, bytes.begin() + 44 + w.dataSize);
    w.samples.reserve(w.dataSize);
    for (uint8_t b : w.bytes8) w.samples.push_back(static_cast<int16_t>((b - 128) * 256));
    return {std::move(w), {}};
  }
  if (bytes.size() - 44 != w.dataSize) {
    return {{}, common::Errorf("data size %u but %zu bytes follow the header", w.dataSize,
                               bytes.size() - 44)};
  }
  if (w.dataSize % 2 != 0) return {{}, common::Errorf("odd data size %u", w.dataSize)};
  w.samples.resize(w.dataSize / 2);
  for (size_t i = 0; i < w.samples.size(); ++i) {
    w.samples[i] = static_cast<int16_t>(u16(bytes, 44 + 2 * i));
  }
  return {std::move(w), {}};
}

common::Result<WavData> ReadWavFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {{}, common::Errorf("cannot open '%s'", path)};
  // The extra parentheses keep this from being parsed as a function declaration.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return ParseWav(bytes);
}

}  // namespace testing_support
