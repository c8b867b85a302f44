// What a recording is, as verify's report names it: container, sample encoding, rate and
// channels ("WAV, 16-bit, 44100 Hz, mono"), whoever read it. Both readers of recordings (the
// command line's audio files, the page's WAV stream) name the sample encodings from one table
// here and refuse the same recordings in the same words.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"

namespace verify {

// Lowest sample rate whose pulses can still be told apart (the robustness ladder reads 6000 Hz).
inline constexpr int MIN_SAMPLE_RATE = 6000;
// Highest sample rate read, the highest the writer records. The reader's memory grows with the
// rate (its spans are so many seconds long), and up to this rate it stays within its 16 MiB;
// a header claiming more (up to the 4 GHz a WAV header can say) is refused rather than believed.
inline constexpr int MAX_SAMPLE_RATE = 192000;
// Most channels read, as many as libsndfile reads.
inline constexpr int MAX_CHANNELS = 1024;

struct AudioFormat {
  int SampleRate = 0;
  int Channels = 0;
  std::string Container;  // "WAV", "AIFF", "FLAC", ...
  std::string Encoding;   // "16-bit", "8-bit unsigned", "32-bit float", ...
};

std::string DescribeAudioFormat(const AudioFormat& format);

// How a sample is stored: whole numbers with or without a sign, or floating point.
enum class SampleKind { Unsigned, Signed, Float };

// The report's name of a sample encoding ("8-bit unsigned", "24-bit", "64-bit float"), or none
// for one it has no name for.
std::optional<std::string_view> EncodingName(SampleKind kind, int bits);

// None for a recording the reader can read, judged by the rate and channels its header claims,
// else why not: "no audio channel", "65535 channels, more than 1024", "sample rate of 4000 Hz
// too low (6000 Hz at least)", "sample rate of 1000000000 Hz too high (192000 Hz at most)".
common::Error CheckRecordingFormat(int64_t sampleRate, int64_t channels);

}  // namespace verify
