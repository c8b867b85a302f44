#include "sonotrack/read_timing.h"

#include <cmath>

namespace sonotrack {

namespace {

struct TimingRow {
  MachineType Machine;
  ReadTiming Timing;
};

// Nominal lengths of the machines' pulses. The MZ-700 loader samples 368 us after each rising
// edge; the read points of the others are placed as far between their short and long high parts.
constexpr TimingRow kTimings[] = {
    {MACHINE_MZ_700, {476.2, 952.4, 226.8, 453.5, 368.0}},
    {MACHINE_MZ_80K, {476.2, 952.4, 226.8, 453.5, 368.0}},
    {MACHINE_MZ_80A, {476.2, 952.4, 226.8, 453.5, 368.0}},
    {MACHINE_MZ_80B, {317.5, 680.3, 158.7, 340.1, 270.0}},
    {MACHINE_MZ_800, {521.5, 975.1, 249.4, 476.2, 393.0}},
};

// The machines a recording can be told apart by: one per distinct timing.
constexpr MachineType kRecognisable[] = {MACHINE_MZ_700, MACHINE_MZ_80B, MACHINE_MZ_800};

}  // namespace

std::optional<ReadTiming> ReadTimingOf(MachineType machine) {
  for (const TimingRow& row : kTimings) {
    if (row.Machine == machine) return row.Timing;
  }
  return std::nullopt;
}

MachineType RecogniseMachine(double shortUs, double longUs) {
  MachineType best = MACHINE_MZ_700;
  if (!(shortUs > 0)) return best;
  const bool haveLong = longUs > shortUs;
  double bestScore = INFINITY;
  for (MachineType m : kRecognisable) {
    const ReadTiming t = *ReadTimingOf(m);
    double score = std::fabs(std::log(shortUs / t.ShortUs));
    if (haveLong) score += 2 * std::fabs(std::log((longUs / shortUs) / (t.LongUs / t.ShortUs)));
    if (score < bestScore) {
      bestScore = score;
      best = m;
    }
  }
  return best;
}

}  // namespace sonotrack
