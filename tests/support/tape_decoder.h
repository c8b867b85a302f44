// A small decoder of Sharp MZ tape recordings for tests: turns samples back into pulses (by the
// run lengths of the high and low level, for a given profile and polarity), pulses into bytes,
// and a whole recording into its tape files, each block with both copies and their checksums.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/error.h"
#include "sonotrack/machine.h"

namespace testing_support {

// ---- Pulses -------------------------------------------------------------------------------

enum class PulseKind { Short, Long, Silence, Other };

// One element of the signal. A pulse is `high` samples at the high level and then `low` samples
// at the low level; Silence is a maximal run of `high` zero samples (low is 0). A pulse whose
// counts match neither pulse of the profile, or any other sample value, is Other.
struct Pulse {
  PulseKind kind;
  uint64_t offset;  // index of its first sample
  uint64_t high;
  uint64_t low;
  uint64_t Length() const { return high + low; }
};

std::vector<Pulse> DecodePulses(std::span<const int16_t> samples, sonotrack::MachineType machine,
                                bool invertPolarity);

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
std::string ToString(const std::vector<PulseRun>& runs);

// Reads `count` data bytes starting at pulse `at` (nine pulses each, the ninth a long stop
// pulse). Fails on a pulse that is neither short nor long or a missing stop pulse.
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
// good header copy. Fails when the structure is broken or no header copy holds its checksum.
common::Result<DecodedTape> DecodeTapeFiles(std::span<const int16_t> samples,
                                            sonotrack::MachineType machine, bool invertPolarity);

// The same for a whole WAV file in memory, which must be a canonical mono 16-bit 44100 Hz file.
common::Result<DecodedTape> DecodeTapeWav(std::span<const uint8_t> wavBytes,
                                          sonotrack::MachineType machine, bool invertPolarity);

}  // namespace testing_support
