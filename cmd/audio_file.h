// Recordings opened by name and read through libsndfile: WAV in any sample format, AIFF, FLAC
// and whatever else the library reads, delivered as interleaved float frames in [-1, 1] a
// chunk at a time, so that memory does not depend on the recording's length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "verify/audio_format.h"
#include "common/error.h"

namespace cmd {

class AudioFile {
 public:
  // Fails with the system's reason ("No such file or directory"), "empty file", libsndfile's
  // reason for a file it cannot read, or the refusal of verify::CheckRecordingFormat (a rate
  // or channel count no recording has), for a WAV file as its header claims them.
  static common::Result<std::unique_ptr<AudioFile>> Open(const std::string& path);
  ~AudioFile();
  AudioFile(const AudioFile&) = delete;
  AudioFile& operator=(const AudioFile&) = delete;

  const verify::AudioFormat& Format() const { return format_; }

  // Fills `out` with whole interleaved frames (its size rounded down to whole frames) and
  // returns the number of floats written, 0 at the end of the recording.
  common::Result<size_t> Read(std::span<float> out);
  // Whether the samples have 16 bits or fewer, so that reading them as 16-bit integers loses
  // nothing of them.
  bool HoldsPcm16() const { return viaShorts_; }
  // The same as 16-bit integers (full scale 32768; narrower samples shifted up to 16 bits).
  common::Result<size_t> Read(std::span<int16_t> out);

  // A mono WAV file of plain 16-bit samples, as the writer records them, can also be read at
  // any sample, from several threads at once: then its number of samples, else none.
  std::optional<uint64_t> RandomAccessSamples() const { return plainSamples_; }
  // All of out.size() samples from sample `first` on, read where they lie in the file.
  common::Error ReadAt(uint64_t first, std::span<int16_t> out) const;
  // The descriptor the recording is read through (a copy of standard input's for "-").
  int Descriptor() const;
  // From here on, the frames a read got before it failed are delivered, and the failure comes
  // with the next read (a capture whose input was made non-blocking keeps its last frames).
  void KeepFramesBeforeAFailure() { keepBeforeError_ = true; }

 private:
  struct Handle;
  AudioFile(std::unique_ptr<Handle> handle, verify::AudioFormat format, bool viaShorts);
  std::unique_ptr<Handle> handle_;
  verify::AudioFormat format_;
  // Samples of 16 bits or fewer are read as 16-bit integers and scaled here: libsndfile's own
  // conversion to float costs several times what reading the file does.
  bool viaShorts_;
  std::vector<int16_t> shorts_;
  bool keepBeforeError_ = false;
  // For RandomAccessSamples: where the samples begin in the file, and how many there are.
  uint64_t dataOffset_ = 0;
  std::optional<uint64_t> plainSamples_;
};

}  // namespace cmd
