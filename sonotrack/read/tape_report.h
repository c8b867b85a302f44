// What a tape reader found on a recording: every tape file with the state of each copy of its
// header and body and where its data came from, the regions of the tape over time, and the
// pulse lengths seen. Plain values, filled by the reader and read by whoever reports them; a tape
// file recovered whole comes out as the tape file type every room shares.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sonotrack/format/machine.h"
#include "sonotrack/format/tape_file.h"

namespace sonotrack {

// State of one copy of a block (header or body) on the recording.
// ChecksumRecordedWrong: every pulse of the copy read clearly (none near the read threshold, every
// frame's stop pulse long) and the checksum still differs: the tape holds a wrong checksum.
enum class CopyState : uint8_t { Ok, ChecksumMismatch, CutShort, Missing, ChecksumRecordedWrong };

struct PulseStats {            // the pulses of a copy, those read clearly
  double ShortUs = 0;          // mean short pulse length, microseconds (0 when none seen)
  double LongUs = 0;           // mean long pulse length (0 when none seen)
  double Speed = 1.0;          // tape speed against the machine's nominal timing: 1.1 runs 10 %
                               // fast (its pulses 10 % short)
};

struct BlockCopyReport {
  CopyState State = CopyState::Missing;
  double StartSeconds = 0;     // first data pulse
  double EndSeconds = 0;
  size_t BytesRead = 0;        // bytes of the block framed (not counting the checksum)
  size_t BadBytes = 0;         // bytes whose pulses were missing or malformed (of those the copy
                               // got to, when it was cut short)
  uint16_t ChecksumRead = 0;   // as recorded behind the copy
  uint16_t ChecksumComputed = 0;
  PulseStats Pulses;
  std::string Reason;          // why it failed, for a verbose report ("" when Ok)
};

enum class BlockSource : uint8_t { None, FirstCopy, SecondCopy, Repaired };

// Bytes First..Last of a block (both counted).
struct ByteRange {
  size_t First = 0, Last = 0;
  bool operator==(const ByteRange&) const = default;
};

struct BlockReport {
  std::array<BlockCopyReport, 2> Copies;
  BlockSource Source = BlockSource::None;  // which copy the data came from
  // The block's bytes: as recovered when Source is not None; else the best reading there is
  // (for a person to look at), empty when no copy was found.
  std::vector<uint8_t> Data;
  // When Source is None: the bytes of Data that no copy read clearly (unread, or a pulse close to
  // the limit between short and long), or that two copies read clearly but differently; in
  // order, each run of them one range. The rest of Data is as sound as the frames it came from.
  std::vector<ByteRange> Uncertain;
  // Nothing of a second copy followed the first one read through: the next gap, a long silence
  // or the recording's end came directly behind it, where the machine's own layout has 256 short
  // pulses and the second copy (a tape recorded with each block once).
  bool OneCopy = false;
  bool Recovered() const { return Source != BlockSource::None; }
};

// What a tape file is on a turbo tape: the loader program the machine loads in its own pulses,
// or the tape file behind it in pulses 2 to 4 times shorter, which that loader reads.
enum class TapeFileKind : uint8_t { Plain, TurboLoader, Turbo };

struct TapeFileReport {
  double StartSeconds = 0;                 // start of the gap in front of its first block
  BlockReport Header;                      // Data: the 128 header bytes as recorded
  BlockReport Body;                        // Data: the body (size from the header)
  bool InvertedPolarity = false;           // read from pulses beginning at falling edges
  // The pulses on the gap (or leader) and tape mark in front of the block that began it; for a
  // Turbo one, the speed against the turbo timing.
  PulseStats Leader;
  TapeFileKind Kind = TapeFileKind::Plain;
  int TurboSpeed = 0;                      // TurboLoader and Turbo: 2, 3 or 4

  // The tape file, when its header (all 128 bytes) and its body were both recovered.
  std::optional<TapeFile> RecoveredFile() const;
  // Where the last copy found of its header or body ends; its start when none was found.
  double LastCopyEnd() const;
};

// Regions of the recording, for a plot.
enum class TapeEventKind : uint8_t { Gap, TapeMark, HeaderCopy, BodyCopy, Silence, Noise };
struct TapeEvent {
  TapeEventKind Kind = TapeEventKind::Noise;
  double StartSeconds = 0, EndSeconds = 0;
  CopyState State = CopyState::Ok;         // for block copies
};

// The pulses by the length of their high part (from the rising edge that begins a pulse to its
// falling edge): what the machine's loader judges, sampling the level a fixed time (its read
// point) after the rising edge.
struct PulseHistogram {
  double BinUs = 10;                       // width of one bin
  std::vector<uint64_t> Counts;            // Counts[i]: high parts of [i*BinUs, (i+1)*BinUs)
  double ShortPeakUs = 0, LongPeakUs = 0;  // the two peaks found (0 when none)
  double ReadPointUs = 0;                  // the machine's read point (e.g. ~368 us on the MZ-700)
};

struct TapeReport {
  double LengthSeconds = 0;
  int SampleRate = 0;
  MachineType Machine = MACHINE_MZ_700;
  bool MachineDetected = false;            // recognised from the pulse lengths, not given
  bool InvertedPolarity = false;          // pulses begin at falling edges
  std::vector<TapeFileReport> Files;
  std::vector<TapeEvent> Events;
  PulseHistogram Histogram;
};

}  // namespace sonotrack
