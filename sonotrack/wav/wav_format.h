// The WAV container's format: the descriptor of a PCM recording (channels, rate, sample width),
// the one check that its header fields can hold it, and the canonical 44-byte header.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/error.h"
#include "sonotrack/wav/pcm_sample.h"

namespace sonotrack {

// Size of the canonical header in front of the data.
inline constexpr size_t WAV_HEADER_SIZE = 44;
// The header's sizes are unsigned 32-bit: the RIFF size 36 + N must fit.
inline constexpr uint64_t MAX_WAV_DATA_BYTES = 0xFFFFFFFFull - 36;  // 4294967259

struct WavFormat {
  uint16_t Channels = 1;
  uint32_t SampleRate = 44100;
  const SampleWidth* Width = &PCM_16_BIT;
  uint16_t BlockSize = 2;   // bytes of one frame: channels x bytes per sample
  uint32_t ByteRate = 88200;  // sample rate x block size
};

// The format of `channels` channels at `sampleRate` samples per second of `bitsPerSample` bits,
// when the header can describe it: a sample width of the table (pcm_sample.h), 1 to 65535
// channels, a rate of at least 1, a block size that fits 16 bits and a byte rate that fits 32.
// Fails with "unsupported sample width (%d bits)", "unsupported channel count (%d)",
// "unsupported sample rate (%d)", or names the block size or byte rate that does not fit.
common::Result<WavFormat> CheckWavFormat(int channels, int sampleRate, int bitsPerSample);

// None when `dataBytes` of samples fit a WAV file, else "recording too long for a WAV file
// (%llu data bytes, at most 4294967259)".
common::Error CheckWavDataSize(uint64_t dataBytes);

// The canonical header of a file of `format` holding `dataBytes`. An odd number of data bytes
// (8-bit samples) is followed by one pad byte, which the RIFF size counts and the data size
// does not; `dataBytes` plus that byte must be at most MAX_WAV_DATA_BYTES.
std::array<uint8_t, WAV_HEADER_SIZE> WavHeader(const WavFormat& format, uint32_t dataBytes);

}  // namespace sonotrack
