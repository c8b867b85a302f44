/*
 * Derives the shorter pulses of a turbo recording from a machine's profile, and from those pulses
 * the leader length and the lowest sample rate. TurboProfile comes first: the other two expect the
 * profile it returns. Gap and tape mark counts pass through it unchanged, since they count pulses
 * and not ticks.
 */
#include "sonotrack/format/turbo_format.h"

#include <algorithm>
#include <cmath>


namespace sonotrack {

namespace {

// `ticks` / `speed` to the nearest tick, a half to the even one, at least one.
int64_t divided(int64_t ticks, int speed) {
  int64_t q = ticks / speed;
  const int64_t twice = 2 * (ticks % speed);
  // A tie goes to the even tick: 11 / 2 has q = 5 and becomes 6, while 21 / 2 stays at 10.
  if (twice > speed || (twice == speed && (q & 1) != 0)) ++q;
  return std::max<int64_t>(1, q);
}

}  // namespace

bool IsTurboSpeed(int speed) {
  return std::find(TURBO_SPEEDS.begin(), TURBO_SPEEDS.end(), speed) != TURBO_SPEEDS.end();
}

machineRelatedConfig TurboProfile(const machineRelatedConfig& mc, int speed) {
  machineRelatedConfig t = mc;
  t.ShortPulseSampleHigh = divided(mc.ShortPulseSampleHigh, speed);
  // Each part is divided on its own, so neither drops below one tick: 10 high and 11 low at speed
  // 2 give 5 + 6 = 11.
  t.ShortPulseSampleTotal =
      t.ShortPulseSampleHigh + divided(mc.ShortPulseSampleTotal - mc.ShortPulseSampleHigh, speed);
  t.LongPulseSampleHigh = divided(mc.LongPulseSampleHigh, speed);
  t.LongPulseSampleTotal =
      t.LongPulseSampleHigh + divided(mc.LongPulseSampleTotal - mc.LongPulseSampleHigh, speed);
  return t;
}

uint64_t TurboLeaderPulses(const machineRelatedConfig& turbo, double seconds) {
  const double ticks = std::ceil(seconds * TICKS_PER_SECOND);
  const auto pulse = static_cast<double>(turbo.ShortPulseSampleTotal);
  return static_cast<uint64_t>(std::ceil(ticks / pulse));
}

int TurboMinSampleRate(const machineRelatedConfig& turbo) {
  const int64_t shortest = std::min({turbo.ShortPulseSampleHigh,
                                     turbo.ShortPulseSampleTotal - turbo.ShortPulseSampleHigh,
                                     turbo.LongPulseSampleHigh,
                                     turbo.LongPulseSampleTotal - turbo.LongPulseSampleHigh});
  const int64_t need = int64_t{TURBO_MIN_PART_SAMPLES} * TICKS_PER_SECOND;
  // Rounded up so that the shortest part still spans TURBO_MIN_PART_SAMPLES samples. Parts from
  // TurboProfile are at least one tick, which keeps the divisor above 0.
  return static_cast<int>((need + shortest - 1) / shortest);
}

}  // namespace sonotrack
