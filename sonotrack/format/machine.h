// Sharp MZ machine types as one table of machines: each row gives the name, the code, the pulse
// timing profile the writer records with, and the point at which the machine's loader samples a
// pulse, which a tape reader judges recordings by. Adding a machine is adding a row.
//
// A profile is one row of numbers: the sample counts of the short and long pulse (high part
// first, then low part) in ticks, one sample at 44100 per second (TICKS_PER_SECOND), and the
// lengths of gaps and tape marks in pulses. The MZ-700, MZ-80K and MZ-80A share one profile.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace sonotrack {

using MachineType = uint8_t;

// Ticks per second: the profiles' unit of time. The writer places ticks on the samples of its
// rate (sonotrack/write/sample_clock.h).
inline constexpr uint32_t TICKS_PER_SECOND = 44100;

inline constexpr MachineType MACHINE_MZ_700 = 0;
inline constexpr MachineType MACHINE_MZ_80K = 1;
inline constexpr MachineType MACHINE_MZ_80A = 2;
inline constexpr MachineType MACHINE_MZ_80B = 3;
inline constexpr MachineType MACHINE_MZ_800 = 4;

struct machineRelatedConfig {
  bool Unsupported;
  int64_t ShortPulseSampleHigh;
  int64_t ShortPulseSampleTotal;
  int64_t LongPulseSampleHigh;
  int64_t LongPulseSampleTotal;
  int64_t LongGapSize;
  int64_t ShortGapSize;
  int64_t ShortTapemarkSize;
  int64_t LongTapemarkSize;
  int64_t TapemarkEndLongPulse;

  friend bool operator==(const machineRelatedConfig&, const machineRelatedConfig&) = default;
};

inline constexpr machineRelatedConfig MZ_700_PROFILE{
    .Unsupported = false,
    .ShortPulseSampleHigh = 10,
    .ShortPulseSampleTotal = 21,
    .LongPulseSampleHigh = 20,
    .LongPulseSampleTotal = 42,
    .LongGapSize = 22000,
    .ShortGapSize = 11000,
    .ShortTapemarkSize = 20,
    .LongTapemarkSize = 40,
    .TapemarkEndLongPulse = 1,
};

inline constexpr machineRelatedConfig MZ_80B_PROFILE{
    .Unsupported = false,
    .ShortPulseSampleHigh = 7,
    .ShortPulseSampleTotal = 14,
    .LongPulseSampleHigh = 15,
    .LongPulseSampleTotal = 30,
    .LongGapSize = 10000,
    .ShortGapSize = 5000,
    .ShortTapemarkSize = 20,
    .LongTapemarkSize = 40,
    .TapemarkEndLongPulse = 1,
};

inline constexpr machineRelatedConfig MZ_800_PROFILE{
    .Unsupported = false,
    .ShortPulseSampleHigh = 11,
    .ShortPulseSampleTotal = 23,
    .LongPulseSampleHigh = 21,
    .LongPulseSampleTotal = 43,
    .LongGapSize = 22000,
    .ShortGapSize = 11000,
    .ShortTapemarkSize = 20,
    .LongTapemarkSize = 40,
    .TapemarkEndLongPulse = 1,
};

// One machine: its name as jobs and options spell it, its code, its pulse profile, and its
// loader's read point: how long after a rising edge the loader samples the level, so that a
// pulse whose high part lasts longer reads as a 1 bit.
struct Machine {
  std::string_view Name;
  MachineType Type;
  machineRelatedConfig Profile;
  double ReadPointUs;
};

// Every machine reelcast records for, in the order the help lists them. The MZ-700 loader
// samples 368 us after the rising edge; the others are placed as far between their short and
// long high parts.
inline constexpr std::array<Machine, 5> MACHINES{{
    {"mz-700", MACHINE_MZ_700, MZ_700_PROFILE, 368.0},
    {"mz-80k", MACHINE_MZ_80K, MZ_700_PROFILE, 368.0},
    {"mz-80a", MACHINE_MZ_80A, MZ_700_PROFILE, 368.0},
    {"mz-80b", MACHINE_MZ_80B, MZ_80B_PROFILE, 270.0},
    {"mz-800", MACHINE_MZ_800, MZ_800_PROFILE, 393.0},
}};

// The row named `name` (exact, case-sensitive), or nullptr.
const Machine* FindMachine(std::string_view name);

// A copy of the profile for `mt`; codes without a row (5 to 255) give one whose `Unsupported`
// is true and whose counts are all 0.
machineRelatedConfig getMachineRelatedConfigByType(MachineType mt);

// The pulse timing a tape reader judges a recording against: a row's pulses in microseconds and
// its loader's read point. Reading itself never depends on these numbers: it measures the pulses
// on each gap and follows the tape's speed.
struct ReadTiming {
  double ShortUs;      // whole short pulse (high part, then low part), microseconds
  double LongUs;       // whole long pulse
  double ShortHighUs;  // high part of a short pulse
  double LongHighUs;   // high part of a long pulse
  double ReadPointUs;  // the loader's sampling point after a rising edge
};

// The timing of the row for `machine`; none for a code without a row.
std::optional<ReadTiming> ReadTimingOf(MachineType machine);

// The machine whose nominal pulses are nearest to a recording's: `shortUs` measured on a gap,
// `longUs` on a tape mark. The speed shifts both lengths alike, so the ratio of the two weighs
// more than the lengths themselves; the MZ-80K and MZ-80A record like the MZ-700 and come out
// as the MZ-700.
MachineType RecogniseMachine(double shortUs, double longUs);

// The first machine of the table whose pulses are those of `machine` (the MZ-700 for the
// MZ-80K and MZ-80A).
MachineType MachineRecordingLike(MachineType machine);

}  // namespace sonotrack
