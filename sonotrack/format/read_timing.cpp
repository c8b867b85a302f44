#include "sonotrack/format/read_timing.h"

#include <cmath>

#include "sonotrack/format/sample_clock.h"

namespace sonotrack {

namespace {

// Where each machine's loader samples after a rising edge. The MZ-700 loader samples 368 us
// after it; the others are placed as far between their short and long high parts.
struct ReadPoint {
  MachineType Machine;
  double Us;
};
constexpr ReadPoint kReadPoints[] = {
    {MACHINE_MZ_700, 368.0}, {MACHINE_MZ_80K, 368.0}, {MACHINE_MZ_80A, 368.0},
    {MACHINE_MZ_80B, 270.0}, {MACHINE_MZ_800, 393.0},
};

double microseconds(int64_t ticks) { return double(ticks) * 1e6 / TICKS_PER_SECOND; }

}  // namespace

std::optional<ReadTiming> ReadTimingOf(MachineType machine) {
  for (const ReadPoint& rp : kReadPoints) {
    if (rp.Machine != machine) continue;
    const machineRelatedConfig p = getMachineRelatedConfigByType(machine);
    if (p.Unsupported) return std::nullopt;
    return ReadTiming{microseconds(p.ShortPulseSampleTotal), microseconds(p.LongPulseSampleTotal),
                      microseconds(p.ShortPulseSampleHigh), microseconds(p.LongPulseSampleHigh), rp.Us};
  }
  return std::nullopt;
}

MachineType RecogniseMachine(double shortUs, double longUs) {
  MachineType best = MACHINE_MZ_700;
  if (!(shortUs > 0)) return best;
  const bool haveLong = longUs > shortUs;
  double bestScore = INFINITY;
  for (const Machine& m : MACHINES) {
    // Machines that record alike cannot be told apart: the first of them stands for all.
    const auto t = ReadTimingOf(m.Type);
    if (!t || m.Type != MachineRecordingLike(m.Type)) continue;
    double score = std::fabs(std::log(shortUs / t->ShortUs));
    if (haveLong) score += 2 * std::fabs(std::log((longUs / shortUs) / (t->LongUs / t->ShortUs)));
    if (score < bestScore) {
      bestScore = score;
      best = m.Type;
    }
  }
  return best;
}

MachineType MachineRecordingLike(MachineType machine) {
  const machineRelatedConfig p = getMachineRelatedConfigByType(machine);
  for (const Machine& m : MACHINES) {
    const machineRelatedConfig& q = m.Profile;
    if (q.ShortPulseSampleHigh == p.ShortPulseSampleHigh && q.ShortPulseSampleTotal == p.ShortPulseSampleTotal &&
        q.LongPulseSampleHigh == p.LongPulseSampleHigh && q.LongPulseSampleTotal == p.LongPulseSampleTotal) {
      return m.Type;
    }
  }
  return machine;
}

}  // namespace sonotrack
