// How a tape file's blocks are laid on the tape, as rows of one table: the gaps in front of the
// header and the body, and how many copies of each block follow its tape mark.
//
// `standard` is the machine's own SAVE layout: the profile's long gap before the header, its
// short gap before the body, and each block twice, the second copy behind 256 short pulses and
// a long pulse, so the loader can fall back to it. `fast` records each block once behind a gap
// of 3 seconds of short pulses: the machine waits about 1.8 s after starting the motor and then
// needs 100 short pulses in a row, and 3 s leaves room for tape speed. Without a second copy the
// loader has nothing to retry with. `turbo` records a loader program in the fast layout, and
// behind it the tape file in shorter pulses for that loader to read (turbo_format.h).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "sonotrack/format/machine.h"

namespace sonotrack {

struct TapeLayout {
  std::string_view Name;
  int GapSeconds;  // 0: the profile's own gaps; else both gaps this many seconds of short pulses
  int Copies;      // copies of each block
  bool Turbo = false;  // the tape file behind a loader, in turbo pulses (turbo_format.h)

  // Short pulses in the gap before the header (`isLong`) or the body.
  uint64_t GapPulses(const machineRelatedConfig& mc, bool isLong) const;
};

inline constexpr std::array<TapeLayout, 3> TAPE_LAYOUTS{{
    {"standard", 0, 2},
    {"fast", 3, 1},
    {"turbo", 3, 1, true},
}};

inline constexpr const TapeLayout& STANDARD_LAYOUT = TAPE_LAYOUTS[0];

// The row named `name` (exact), or nullptr.
const TapeLayout* FindTapeLayout(std::string_view name);

}  // namespace sonotrack
