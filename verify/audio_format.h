// What a recording is, as verify's report names it: container, sample encoding, rate and
// channels ("WAV, 16-bit, 44100 Hz, mono"), whoever read it; and the rates and channel counts
// verify reads, checked by one function for the command line and the page alike.
#pragma once

#include <cstdint>
#include <string>

#include "common/error.h"

namespace cmd {

struct AudioFormat {
  int SampleRate = 0;
  int Channels = 0;
  std::string Container;  // "WAV", "AIFF", "FLAC", ...
  std::string Encoding;   // "16-bit", "8-bit unsigned", "32-bit float", ...
};

std::string DescribeAudioFormat(const AudioFormat& format);

// Lowest sample rate whose pulses can still be told apart (the robustness ladder reads 6000 Hz).
inline constexpr int MIN_SAMPLE_RATE = 6000;
// Highest sample rate read: more than any recording device makes. The reader's memory is sized
// by the rate, so a header claiming more is refused rather than believed.
inline constexpr int MAX_SAMPLE_RATE = 768000;
// Most channels read, as many as libsndfile reads.
inline constexpr int MAX_CHANNELS = 1024;

// None, or why a recording of `sampleRate` Hz and `channels` channels, as its header claims
// them, is not read: "no audio channel", "%lld channels, more than 1024", "sample rate of %lld
// Hz too low (6000 Hz at least)", "sample rate of %lld Hz too high (768000 Hz at most)".
common::Error CheckRecordingFormat(int64_t sampleRate, int64_t channels);

}  // namespace cmd
