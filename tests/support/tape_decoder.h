// A small decoder of Sharp MZ tape recordings for tests, with its own pulse timings and levels:
// turns samples back into pulses (each checked against the exact shape of the machine's short or
// long pulse), pulses into bytes, and a recording into its tape files with both block copies.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "common/error.h"
#include "sonotrack/format/machine.h"

namespace testing_support {

// ---- Pulses -------------------------------------------------------------------------------

enum class PulseKind { Short, Long, Silence, Other };

// One element of the signal. A pulse is `high` samples at the high level (16383, or -16384 with
// inverted polarity) and then `low` samples at the other level; Silence is a maximal run of
// `high` zero samples (low is 0). Any other sample value, or a run that starts at the low level,
// is Other.
//
// A pulse is told short or long the way a loader does it: by whether its high part lasts longer
// than the midpoint between the machine's short and long high part (`heard`). It is then checked
// against the exact shape of that pulse: each part must last its expected time to the nearest
// sample (within half a sample at the recording's rate), else `kind` is Other. So a part one
// sample too short or too long makes the pulse Other, while a loader would still read it.
struct Pulse {
  PulseKind kind;
  uint64_t offset;  // index of its first sample
  uint64_t high;
  uint64_t low;
  PulseKind heard = PulseKind::Other;  // Short or Long by the threshold alone
  uint64_t Length() const { return high + low; }
};

// How a recording is read.
struct DecodeOptions {
  uint32_t sampleRate = 44100;
  // Tolerant: a sample is high or low by its sign alone (any level, any width), and each part of
  // a pulse may be off its exact length by up to one sample, as edges placed on the nearest
  // sample of a rate that is not a multiple of the timing can be.
  bool tolerant = false;
  // Copies of each block behind its tape mark: 2 in the standard layout, 1 in the fast one.
  int copies = 2;
};

// Pulses of a recording at `sampleRate` samples per second. A machine type without timings
// (codes 5 to 255) gives only Silence and Other.
std::vector<Pulse> DecodePulses(std::span<const int16_t> samples, sonotrack::MachineType machine,
                                bool invertPolarity, uint32_t sampleRate = 44100);
std::vector<Pulse> DecodePulses(std::span<const int16_t> samples, sonotrack::MachineType machine,
                                bool invertPolarity, const DecodeOptions& options);

// Consecutive elements of one kind. `count` is the number of pulses, or for Silence the number
// of zero samples.
struct PulseRun {
  PulseKind kind;
  uint64_t count;
  friend bool operator==(const PulseRun&, const PulseRun&) = default;
};

std::vector<PulseRun> RunLengths(const std::vector<Pulse>& pulses);

// Builds an expected pulse sequence as runs, merging neighbours of the same kind.
class PulseRunBuilder {
 public:
  PulseRunBuilder& Add(PulseKind kind, uint64_t count = 1);
  // Eight bits, most significant first (1 long, 0 short), then one long stop pulse.
  PulseRunBuilder& AddByte(uint8_t b);
  PulseRunBuilder& AddBytes(std::span<const uint8_t> bytes);
  PulseRunBuilder& AddUint16BigEndian(uint16_t v);
  const std::vector<PulseRun>& Runs() const { return runs_; }

 private:
  std::vector<PulseRun> runs_;
};

std::string ToString(PulseKind kind);
// Lets googletest print a kind by its letter.
inline void PrintTo(PulseKind kind, std::ostream* os) { *os << ToString(kind); }
std::string ToString(const std::vector<PulseRun>& runs);

// Reads `count` data bytes starting at pulse `at` (nine pulses each, the ninth a long stop
// pulse). Fails on a pulse that is not an exact short or long pulse, or a missing stop pulse.
common::Result<std::vector<uint8_t>> ReadBytes(const std::vector<Pulse>& pulses, size_t at,
                                               size_t count);

// ---- Tape files ---------------------------------------------------------------------------

inline constexpr size_t HEADER_BLOCK_SIZE = 128;

// One recorded copy of a block and the checksum recorded behind it.
struct BlockCopy {
  size_t firstPulse = 0;     // index in the pulse list of the first bit of the first byte
  uint64_t firstSample = 0;  // index of that pulse's first sample
  std::vector<uint8_t> bytes;
  uint16_t recordedChecksum = 0;
  uint16_t computedChecksum = 0;  // 1 bits of `bytes`, wrapping at 16 bits
  bool ChecksumOk() const { return recordedChecksum == computedChecksum; }
};

// A header or body block: the gap and tape mark in front, and both copies.
struct TapeBlock {
  uint64_t gapShortPulses = 0;
  uint64_t markLongPulses = 0;
  uint64_t markShortPulses = 0;
  uint64_t markEndLongPulses = 0;
  uint64_t shortPulsesBeforeCopy[2] = {0, 0};  // skipped before each copy's start pulse
  BlockCopy copies[2];
  int copiesRead = 0;

  // Read the way the machine does: the first copy whose checksum holds, else none.
  const BlockCopy* Good() const;
};

struct DecodedTapeFile {
  uint64_t silenceBefore = 0;  // zero samples in front of the tape file
  TapeBlock header;
  TapeBlock body;

  // The good copies' bytes (empty when neither copy holds).
  std::vector<uint8_t> HeaderBytes() const;
  std::vector<uint8_t> BodyBytes() const;
};

struct DecodedTape {
  std::vector<DecodedTapeFile> files;
  uint64_t silenceAfter = 0;  // zero samples behind the last tape file
};

// Decodes every tape file of a recording. Each block is read the machine's way: skip the gap's
// short pulses, read the tape mark (long pulses, short pulses, its closing long pulses); for
// each copy skip short pulses, wait for a long start pulse, then read the bytes and the
// big-endian checksum. The header copies are 128 bytes; the body's size comes from the first
// good header copy. Fails when the structure is broken, a pulse is misshapen, or no header copy
// holds its checksum.
common::Result<DecodedTape> DecodeTapeFiles(std::span<const int16_t> samples,
                                            sonotrack::MachineType machine, bool invertPolarity,
                                            uint32_t sampleRate = 44100);
common::Result<DecodedTape> DecodeTapeFiles(std::span<const int16_t> samples,
                                            sonotrack::MachineType machine, bool invertPolarity,
                                            const DecodeOptions& options);

// The same for a whole WAV file in memory, which must be a canonical mono 16-bit file; its
// sample rate is taken from the header.
common::Result<DecodedTape> DecodeTapeWav(std::span<const uint8_t> wavBytes,
                                          sonotrack::MachineType machine, bool invertPolarity);

}  // namespace testing_support
