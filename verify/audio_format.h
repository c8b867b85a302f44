// What a recording is, as verify's report names it: container, sample encoding, rate and
// channels ("WAV, 16-bit, 44100 Hz, mono"), whoever read it. Both readers of recordings (the
// command line's audio files, the page's WAV stream) name the sample encodings from one table
// here and refuse the same recordings in the same words.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"

namespace verify {

// Lowest sample rate whose pulses can still be told apart.
inline constexpr int MIN_SAMPLE_RATE = 8000;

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

// None for a recording the reader can read, else why not: "sample rate of 4000 Hz too low
// (8000 Hz at least)", "no audio channel".
common::Error CheckRecordingFormat(int sampleRate, int channels);

}  // namespace verify
