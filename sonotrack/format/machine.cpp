/*
 * Looks up machines in the MACHINES table, converts their pulse lengths from ticks to microseconds
 * and finds the machine whose timing lies closest to measured pulses. Machines with equal pulse
 * lengths are represented by the first such row, so the order of the table affects the result.
 */
#include "sonotrack/format/machine.h"

#include <cmath>

namespace sonotrack {

namespace {

const Machine* rowOf(MachineType mt) {
  for (const Machine& m : MACHINES) {
    if (m.Type == mt) return &m;
  }
  return nullptr;
}

double microseconds(int64_t ticks) { return double(ticks) * 1e6 / TICKS_PER_SECOND; }

bool samePulses(const machineRelatedConfig& p, const machineRelatedConfig& q) {
  return q.ShortPulseSampleHigh == p.ShortPulseSampleHigh && q.ShortPulseSampleTotal == p.ShortPulseSampleTotal &&
         q.LongPulseSampleHigh == p.LongPulseSampleHigh && q.LongPulseSampleTotal == p.LongPulseSampleTotal;
}

}  // namespace

const Machine* FindMachine(std::string_view name) {
  for (const Machine& m : MACHINES) {
    if (m.Name == name) return &m;
  }
  return nullptr;
}

machineRelatedConfig getMachineRelatedConfigByType(MachineType mt) {
  if (const Machine* m = rowOf(mt)) return m->Profile;
  // A type without a row gets a zeroed profile, so callers must check Unsupported before using its
  // lengths.
  machineRelatedConfig none{};
  none.Unsupported = true;
  return none;
}

std::optional<ReadTiming> ReadTimingOf(MachineType machine) {
  const Machine* m = rowOf(machine);
  if (!m || m->Profile.Unsupported) return std::nullopt;
  const machineRelatedConfig& p = m->Profile;
  return ReadTiming{microseconds(p.ShortPulseSampleTotal), microseconds(p.LongPulseSampleTotal),
                    microseconds(p.ShortPulseSampleHigh), microseconds(p.LongPulseSampleHigh), m->ReadPointUs};
}

MachineType RecogniseMachine(double shortUs, double longUs) {
  MachineType best = MACHINE_MZ_700;
  // Written as a negation so that NaN is turned away along with zero and negative lengths.
  if (!(shortUs > 0)) return best;
  const bool haveLong = longUs > shortUs;
  double bestScore = INFINITY;
  for (const Machine& m : MACHINES) {
    // Machines that record alike cannot be told apart: the first of them stands for all.
    const auto t = ReadTimingOf(m.Type);
    if (!t || m.Type != MachineRecordingLike(m.Type)) continue;
    // The logarithm treats too long and too short alike: double and half the expected length both
    // score about 0.69.
    double score = std::fabs(std::log(shortUs / t->ShortUs));
    // A wrong tape speed scales both pulses and leaves their ratio alone, so the ratio weighs
    // double.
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
    if (samePulses(p, m.Profile)) return m.Type;
  }
  return machine;
}

}  // namespace sonotrack
