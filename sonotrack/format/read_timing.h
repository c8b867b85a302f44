// The pulse timing a tape reader judges a recording against (the machine table's pulses in
// microseconds, and each loader's read point), and the recognition of the machine from pulse
// lengths measured on a recording. Reading itself never depends on these numbers: it measures
// the pulses on each gap and follows the tape's speed.
#pragma once

#include <optional>

#include "sonotrack/format/machine.h"

namespace sonotrack {

struct ReadTiming {
  double ShortUs;      // whole short pulse (high part, then low part), microseconds
  double LongUs;       // whole long pulse
  double ShortHighUs;  // high part of a short pulse
  double LongHighUs;   // high part of a long pulse
  double ReadPointUs;  // the loader's sampling point after a rising edge: a pulse whose high
                       // part lasts longer reads as a 1 bit
};

// The row for `machine`; none for a code without a timing.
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
