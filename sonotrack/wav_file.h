// The WAV container: a RIFF/WAVE file with PCM samples, exactly the canonical 44-byte header
// followed by the data. The writer collects appended sample templates in a Recording and, at
// its close, writes header and data to the OutputStream it owns; it never opens files by name.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "common/error.h"
#include "sonotrack/output_stream.h"
#include "sonotrack/recording.h"

namespace sonotrack {

// Size of the canonical header in front of the data.
inline constexpr size_t WAV_HEADER_SIZE = 44;
// The header's sizes are unsigned 32-bit: the RIFF size 36 + N must fit.
inline constexpr uint64_t MAX_WAV_DATA_BYTES = 0xFFFFFFFFull - 36;  // 4294967259
// The data is written through a buffer of this size.
inline constexpr size_t WAV_WRITE_BUFFER_SIZE = 1u << 20;

// None when `dataBytes` of samples fit a WAV file, else "recording too long for a WAV file
// (%llu data bytes, at most 4294967259)".
common::Error CheckWavDataSize(uint64_t dataBytes);

class WavWriter {
 public:
  // Creates a writer for 16-bit samples. Only on success is `out` moved from.
  static common::Result<std::unique_ptr<WavWriter>> New(std::unique_ptr<OutputStream>&& out,
                                                        int channels, int sampleRate,
                                                        int bitsPerSample);

  // Stores `samples` (little-endian, low byte first) as an immutable template.
  Recording::TemplateId AddSamples(std::span<const int16_t> samples);

  // Appends `repeat` copies of a template to the data. Refuses a template shorter than one
  // block ("writing data need at least %d bytes") or not a whole number of blocks ("writing data
  // must be a multiple of %d bytes"), and any append after Close. Nothing reaches the stream.
  common::Error Append(Recording::TemplateId id, uint64_t repeat = 1);

  // Data bytes collected so far.
  uint64_t DataBytes() const { return recording_.ByteCount(); }
  uint16_t BlockSize() const { return blockSize_; }

  // Writes the header (each field its own write) and then the data in pieces of
  // WAV_WRITE_BUFFER_SIZE bytes, then closes the stream. The first failing write ends it: nothing
  // after it is written and the stream stays open. A recording too long for the header's sizes
  // writes no byte, closes the stream and reports the CheckWavDataSize error.
  common::Error Close();

 private:
  WavWriter(std::unique_ptr<OutputStream> out, uint16_t channels, uint32_t sampleRate,
            uint16_t bitsPerSample);

  std::unique_ptr<OutputStream> out_;
  uint16_t channels_;
  uint32_t sampleRate_;
  uint16_t bitsPerSample_;
  uint16_t blockSize_;
  Recording recording_;
  bool closed_ = false;
};

}  // namespace sonotrack
