// The tape files of a turbo tape: a loader program in the machine's own pulses, and directly
// behind it the tape file that loader reads, in pulses 2 to 4 times shorter. The machine's own
// reading finds the loader; the pulses behind it are read by a second reading with finer edges.
// A loader is known by what follows it: a tape file with attribute 01 whose body is followed at
// once (no silence between) by a leader whose pulses stand to the loader's own as a turbo speed
// makes them on that machine. The speed is the one whose short and long pulses fit best.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "sonotrack/format/machine.h"
#include "sonotrack/read/tape_report.h"

namespace sonotrack {

// A loader of the first reading and the tape file it loads in the fine reading.
struct TurboFile {
  size_t Loader = 0;   // index in the first reading's files
  size_t Carried = 0;  // index in the fine reading's files
  int Speed = 0;
  double From = 0, To = 0;  // seconds: the end of the loader's body, the end of the carried file
};

// Whether a reading without the fine one may have found a turbo loader: a tape file with
// attribute 01 and one copy of its header, behind whose body no silence begins (the turbo
// pulses follow at once, and may read as nothing at all). Only then is the fine reading worth
// its time where the samples can be read again.
bool MayHoldTurboFiles(const TapeReport& first);

// The loaders of `first` and their tape files in `fine`; `machine` is the machine the pulses are
// judged by (when given), else each loader's is recognised from its own leader. Each file's
// Leader must hold its pulse lengths.
std::vector<TurboFile> FindTurboFiles(const TapeReport& first, const TapeReport& fine,
                                      std::optional<MachineType> machine);

// Whether a first-reading tape file starting at `start` lies in what a loader's tape file
// covers (it is a reading of the turbo pulses, replaced).
bool InTurboStretch(const std::vector<TurboFile>& found, double start);

// Puts each found tape file of `fine` in the place of whatever `report` (the first reading) made
// of its stretch: its files and regions there. The loader and its tape file get their kind and
// speed; the speeds of the carried file's copies and leader are taken against the turbo timing
// of `machine`'s pulses.
void PlaceTurboFiles(TapeReport& report, const TapeReport& fine, const std::vector<TurboFile>& found,
                     MachineType machine);

}  // namespace sonotrack
