// A strict load check for tests: hears a recording the way a Sharp MZ machine does (the sign of
// each sample, and the level a fixed time after each rising edge as the bit) and walks the tape
// as the machine's loader does, reporting every pulse that the machine would read wrong.
//
// It is no tolerant reader: a pulse whose length is off is fine as long as the machine reads
// the right level at its read point, and a pulse that reads the other level is a fault however
// close it comes. Timings are its own (read delays in microseconds), not the writer's.
//
// Typical use, for every rate, width, level, layout and polarity of a recording:
//
//   for (double speed : kPlaybackSpeeds) {
//     Playback p{.sampleRate = rate, .speed = speed, .invertPolarity = inverted,
//                .readDelayMicros = *MachineReadDelayMicros(machine)};
//     LoadReport r = LoadAsMachine(samples, p, TapeLayout::Fast, expectedFiles);
//     EXPECT_TRUE(r.Ok()) << r.ToString();
//   }
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sonotrack/format/machine.h"

namespace testing_support {

// Playback speeds a recording must load at: a player 5% slow, exact, and 5% fast.
inline constexpr double kPlaybackSpeeds[] = {0.95, 1.0, 1.05};

// How long after a pulse's rising edge the machine reads its bit, in microseconds; none for a
// machine code without pulse timings (5 to 255).
//   MZ-700, MZ-80K, MZ-80A: 358, where the MZ-700 monitor reads (349 to 366 after the edge).
//   MZ-800: 363, halfway between the end of the short pulse's high part (249) and the end of
//           the long pulse's (476).
//   MZ-80B: 238, halfway between the end of the short pulse's high part (159) and the end of
//           the short pulse itself (317), which comes before the long pulse's high part ends.
std::optional<double> MachineReadDelayMicros(sonotrack::MachineType machine);

// How the machine hears the samples.
struct Playback {
  uint32_t sampleRate = 44100;  // samples per second of the recording
  // The player's speed: 1.05 plays the recording 5% fast, so every pulse is 5% shorter against
  // the machine's fixed read delay. Each sample holds its value for 1 / (sampleRate * speed).
  double speed = 1.0;
  // Set: the machine sees the signal negated (a recording made with inverted polarity, played
  // through a player that inverts it back).
  bool invertPolarity = false;
  double readDelayMicros = 358;
};

// One pulse as the machine reads it.
struct TapeBit {
  uint64_t sample;  // index of the sample at its rising edge
  bool value;       // the level at the read point: true (high) a long pulse, a 1 bit
  friend bool operator==(const TapeBit&, const TapeBit&) = default;
};

struct TapeBits {
  std::vector<TapeBit> bits;
  uint64_t sampleCount = 0;  // of the recording
};

// The pulses the machine reads. A sample is high when it is above the zero level (0 for 16-bit
// samples, 128 for unsigned 8-bit ones; below it with invertPolarity), else low, so silence is
// low; the recording starts from low, so a high first sample is a rising edge. After each
// rising edge the machine waits the read delay and takes the level then as the bit; it sees no
// edge while it waits, so it looks for the next rising edge behind its read point. A pulse whose
// read point lies beyond the end of the recording gives no bit.
TapeBits ReadTapeBits(std::span<const int16_t> samples, const Playback& playback);
TapeBits ReadTapeBits(std::span<const uint8_t> samples, const Playback& playback);

// Where the block copies stand on the tape. Standard: each block twice, the second copy behind
// 256 short pulses and a long start pulse. Fast: each block once.
enum class TapeLayout { Standard, Fast };

// A tape file as the test expects the machine to read it.
struct ExpectedTapeFile {
  std::array<uint8_t, 128> header{};
  std::vector<uint8_t> body;  // exactly as many bytes as the header's size field gives
};

struct LoadFault {
  uint64_t sample = 0;  // rising edge of the pulse concerned (the recording's end if missing)
  double seconds = 0;   // the same in the recording's time
  std::string where;    // e.g. "tape file 1, header copy 2, byte 17, bit 3"
  std::string what;     // e.g. "want 1 (long pulse), read 0 (short pulse)"
  // "sample 464751 (10.539 s): <where>: <what>"
  std::string ToString() const;
};

// One block's gap as read: the short pulses in a row in front of its tape mark, and how long
// they play (from the first one's rising edge to the tape mark's, at the playback speed).
struct GapRead {
  uint64_t shortPulses = 0;
  double seconds = 0;
};

struct LoadReport {
  static constexpr size_t kMaxFaultsKept = 200;
  std::vector<LoadFault> faults;  // the first kMaxFaultsKept faults, in tape order
  uint64_t faultCount = 0;        // all of them
  std::vector<GapRead> gaps;      // every gap read, in tape order (header, body, header, ...)
  bool Ok() const { return faultCount == 0; }
  // "loads" when there are no faults, else the count and one line per kept fault.
  std::string ToString() const;
};

// Walks the pulses as the machine's loader does, for each expected tape file and each block
// (the header block of 128 bytes, then the body of the header's size):
//  - the gap: at least 100 short pulses in a row up to the first long pulse;
//  - the tape mark: 40 long and 40 short pulses for the header, 20 and 20 for the body, then
//    one closing long pulse;
//  - each copy: 256 short pulses (second copy only), a long start pulse, every byte as 8 bits
//    (most significant first) and a long stop pulse, then the checksum (the number of 1 bits of
//    the block, 16 bits, high byte first) framed the same way.
// Every pulse from the tape mark on is held against the one expected there and each that
// differs is a fault; a gap too short is a fault, as is a recording that ends early or carries
// pulses behind the last tape file. Silence holds no pulses, so any amount of it may stand
// between tape files.
LoadReport CheckTapeBits(const TapeBits& heard, const Playback& playback, TapeLayout layout,
                         std::span<const ExpectedTapeFile> files);

// ReadTapeBits, then CheckTapeBits.
LoadReport LoadAsMachine(std::span<const int16_t> samples, const Playback& playback,
                         TapeLayout layout, std::span<const ExpectedTapeFile> files);
LoadReport LoadAsMachine(std::span<const uint8_t> samples, const Playback& playback,
                         TapeLayout layout, std::span<const ExpectedTapeFile> files);

}  // namespace testing_support
