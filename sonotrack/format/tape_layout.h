// How a tape file is laid on the tape: the structure every recording of it shares, and the
// layouts, as rows of one table, that choose the gaps in front of the header and the body and how
// many copies of each block follow its tape mark.
//
// A tape file is two blocks: the 128-byte header, then the body of the size the header gives.
// Each copy of a block is its bytes followed by a checksum of two bytes, every byte framed as
// nine pulses (eight data bits, most significant first, then a long stop pulse). The gaps and
// tape marks in front of each block are counted in the machine's profile (machine.h).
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
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sonotrack/format/machine.h"

namespace sonotrack {

// The header block and its fields (attribute, name, size, load and execution address, comment).
inline constexpr size_t TAPE_HEADER_SIZE = 128;
inline constexpr size_t NAME_FIELD_SIZE = 17;
inline constexpr size_t COMMENT_FIELD_SIZE = 104;
// Longest body the header's 16-bit size field can describe.
inline constexpr size_t MAX_BODY_SIZE = 65535;
// The checksum behind every block copy, high byte first.
inline constexpr size_t CHECKSUM_SIZE = 2;
// Pulses that frame one byte: eight data bits and the stop pulse.
inline constexpr size_t PULSES_PER_BYTE = 9;
// Short pulses between the copies of a block; a long pulse follows them, then the next copy.
inline constexpr size_t SHORT_PULSES_BETWEEN_COPIES = 256;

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
