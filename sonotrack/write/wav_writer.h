// The WAV writer: collects appended sample templates in a Recording and, at its close, writes
// the canonical header and the data to the OutputStream it owns, in whole aligned buffers; it
// never opens files by name. The format is checked once, when the writer is created. At the
// close two threads take turns expanding a buffer and writing it, so that the expanding of one
// overlaps the writing of the other: expanding costs time of the same order as writing and
// would otherwise add to it (write_ahead.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "common/error.h"
#include "sonotrack/write/output_stream.h"
#include "sonotrack/write/recording.h"
#include "sonotrack/wav/wav_format.h"

namespace sonotrack {

// The file is written through a buffer of this size: the header and the first data bytes
// fill the first one, so every write covers a whole buffer's span of the file.
inline constexpr size_t WAV_WRITE_BUFFER_SIZE = 1u << 20;

class WavWriter {
 public:
  // Creates a writer for the format CheckWavFormat accepts, and refuses any other with its
  // error. Only on success is `out` moved from.
  static common::Result<std::unique_ptr<WavWriter>> New(std::unique_ptr<OutputStream>&& out,
                                                        int channels, int sampleRate,
                                                        int bitsPerSample);

  // A writer that only measures: without a stream, it keeps the length of what is appended
  // and nothing of the data (Recording without references), and its Close writes nothing.
  // Used to learn a recording's length before its file is opened.
  static common::Result<std::unique_ptr<WavWriter>> NewMeasuring(int channels, int sampleRate,
                                                                 int bitsPerSample);

  // Stores `runs` (timed in ticks of 1/44100 s, placed on the file's rate when written) as an
  // immutable template.
  Recording::TemplateId AddTemplate(std::span<const SampleRun> runs);

  // Appends `repeat` copies of a template to the data. Refuses a template shorter than one
  // block ("writing data need at least %d bytes") or not a whole number of blocks ("writing data
  // must be a multiple of %d bytes"), measured at one sample per tick; an unknown template; and
  // any append after Close. Nothing reaches the stream.
  common::Error Append(Recording::TemplateId id, uint64_t repeat = 1);
  // Appends template `first + b` for each byte b of `bytes`, with the same refusals.
  common::Error AppendBytes(Recording::TemplateId first, std::span<const uint8_t> bytes);

  // Samples and data bytes collected so far.
  uint64_t SampleCount() const { return recording_.SampleCount(); }
  uint64_t DataBytes() const { return recording_.ByteCount(); }

  // Writes the header and the data (and a pad byte behind an odd number of data bytes) in
  // pieces of WAV_WRITE_BUFFER_SIZE bytes, the header at the front of the first, then closes
  // the stream. The stream is written from either of the two threads, one write at a time, in
  // order; it is closed on the calling thread. The first failing write ends it: nothing after
  // it is written and the stream stays open. Running out of memory ends it the same way ("out
  // of memory"). A recording too long for the header's sizes
  // writes no byte, closes the stream and reports the CheckWavDataSize error. A measuring
  // writer reports that error too, or none.
  common::Error Close();

 private:
  WavWriter(std::unique_ptr<OutputStream> out, const WavFormat& format, bool measuring = false);
  // None when template `id` can be appended, else why not.
  common::Error checkTemplate(Recording::TemplateId id) const;

  std::unique_ptr<OutputStream> out_;
  WavFormat format_;
  Recording recording_;
  std::vector<bool> wholeBlocks_;  // per template: at least one block, and whole blocks
  bool closed_ = false;
};

}  // namespace sonotrack
