/*
 * Reduces the rate against TICKS_PER_SECOND: 48000 Hz shares the divisor 300, so 147 ticks span
 * 160 samples.
 */
#include "sonotrack/write/sample_clock.h"

#include <numeric>

namespace sonotrack {

SampleClock::SampleClock(uint32_t sampleRate)
    : rate_(sampleRate),
      period_(TICKS_PER_SECOND / std::gcd(TICKS_PER_SECOND, sampleRate)),
      periodSamples_(sampleRate / std::gcd(TICKS_PER_SECOND, sampleRate)) {}

}  // namespace sonotrack
