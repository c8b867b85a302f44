// What a recording is, as verify's report names it: container, sample encoding, rate and
// channels ("WAV, 16-bit, 44100 Hz, mono"), whoever read it.
#pragma once

#include <string>

namespace cmd {

struct AudioFormat {
  int SampleRate = 0;
  int Channels = 0;
  std::string Container;  // "WAV", "AIFF", "FLAC", ...
  std::string Encoding;   // "16-bit", "8-bit unsigned", "32-bit float", ...
};

std::string DescribeAudioFormat(const AudioFormat& format);

}  // namespace cmd
