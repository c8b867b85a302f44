// A WAV file read as its bytes arrive, in pieces of any size, for the page: the format from its
// header, then the samples delivered in the forms the command line's reader hands the tape
// reader (16-bit integers for samples of 16 bits or fewer, 8-bit ones shifted up; floats in
// [-1, 1] for wider and floating-point samples), so that a recording read here gives the same
// report. Memory does not grow with the recording's length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "verify/audio_format.h"
#include "common/error.h"
#include "sonotrack/wav/wav_chunks.h"

namespace web {

class WavStream {
 public:
  // Called once the header is read; `pcm16` says which of the two sample sinks will be fed.
  using FormatSink = std::function<void(const verify::AudioFormat& format, bool pcm16)>;
  using Pcm16Sink = std::function<void(std::span<const int16_t>)>;
  using FloatSink = std::function<void(std::span<const float>)>;

  WavStream(FormatSink onFormat, Pcm16Sink onPcm16, FloatSink onFloat);

  // The next bytes of the file. After the first failure every call returns it again.
  common::Error Feed(std::span<const uint8_t> bytes);
  // The end of the file: fails when no sample data was found.
  common::Error Finish();

 private:
  common::Error parseHeader();
  common::Error setFormat(std::span<const uint8_t> fmt);
  // Sample data as it comes: whole frames converted, a part of one held back.
  void deliver(std::span<const uint8_t> data);
  // Whole frames to the sinks.
  void convert(std::span<const uint8_t> data);

  FormatSink onFormat_;
  Pcm16Sink onPcm16_;
  FloatSink onFloat_;
  common::Error failed_;
  std::vector<uint8_t> head_;    // bytes before the data chunk not yet walked past
  uint64_t headAt_ = 0;          // where head_ begins in the file
  uint64_t next_ = sonotrack::RIFF_HEADER_SIZE;  // where the next chunk header begins
  bool seen_ = false;            // whether any byte came
  bool inData_ = false;
  uint64_t dataLeft_ = 0;        // bytes of the data chunk still to come
  std::vector<uint8_t> partial_; // a part of a frame held back for the next piece
  int channels_ = 0, bytesPerSample_ = 0, sampleRate_ = 0;
  bool float_ = false, haveFormat_ = false;
  std::vector<int16_t> shorts_;
  std::vector<float> floats_;
};

}  // namespace web
