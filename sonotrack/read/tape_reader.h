// The tolerant tape reader: turns a recording, pushed as chunks of samples or read span by span, back into the
// tape files on it (both copies of every header and body checked against their checksums), with
// what a person needs to see where a recording went wrong (pulse statistics, a histogram of
// pulse lengths, the regions of the tape). Memory does not grow with the recording's length.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "sonotrack/format/machine.h"
#include "sonotrack/read/pcm_source.h"
#include "sonotrack/read/tape_report.h"

namespace sonotrack {

struct TapeReaderOptions {
  std::optional<MachineType> Machine;      // judge against this machine; else recognise it
  // Work in stages on threads of the reader's own beside the caller's (finding edges, and
  // reading each polarity); the report is the same either way.
  bool Threads = true;
  // Threads that find edges: 0 for one a core the reader may run on, up to four. With more than
  // two, each polarity is read on a thread of its own, else on theirs.
  unsigned EdgeThreads = 0;
  // Also read what a turbo loader reads: a second reading of the same samples with edges found
  // in fine steps, whose tape files behind a loader take the place of what the first reading
  // made of their pulses (too short for its edges). Everything else comes from the first one.
  bool TurboPulses = false;
  // Edges in fine steps alone (the second reading's own setting).
  bool FineEdges = false;
};

// Streaming: memory does not grow with the recording's length.
class TapeReader {
 public:
  // `sampleRate` > 0 and `channels` >= 1.
  TapeReader(int sampleRate, int channels, TapeReaderOptions options);
  ~TapeReader();
  TapeReader(const TapeReader&) = delete;
  TapeReader& operator=(const TapeReader&) = delete;

  // Interleaved frames, samples in [-1, 1], or 16-bit samples (full scale 32768, as most
  // recordings hold them, scaled where they are smoothed). Any chunk size, including a part of a
  // frame; both kinds may follow one another. Ignored once Finish or Pull was called.
  void Push(std::span<const float> interleaved);
  void Push(std::span<const int16_t> interleaved);
  using PcmSource = sonotrack::PcmSource;
  // A mono recording of `count` 16-bit samples, taken from `source` instead of pushed (before
  // any sample is pushed): each span is read by the thread that finds its edges, where it is
  // worked, and without threads a chunk at a time. The report is that of pushing them all;
  // false when a read failed (the report is then of no use). Samples pushed after it are
  // ignored.
  bool Pull(uint64_t count, const PcmSource& source);
  // Ends the recording and returns what was found on it; called again, the same report.
  TapeReport Finish();

  // While samples are still pushed, without threads (TapeReaderOptions::Threads off; with
  // threads, an empty report): the report of what the samples pushed so far hold, as Finish
  // would make it if the recording ended here, but without the tape file still being read (the
  // last one, while no copy of its body has ended). A tape file in it stays as it is there, only
  // the choice of polarity for its stretch may still change with what follows. Made anew at each
  // call: ask when BlocksRead has grown.
  TapeReport Interim() const;
  // Without threads: the blocks (headers and bodies) both readings have read to their end so
  // far (with threads, 0).
  size_t BlocksRead() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sonotrack
