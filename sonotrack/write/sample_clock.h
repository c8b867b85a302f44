// Where the edges of a signal timed in ticks land at a given sample rate.
//
// The pulse profiles count their timing in ticks, one tick being one sample at 44100 Hz. At
// another rate an edge at tick t lies at the exact sample position t * rate / 44100; it is
// placed on the nearest sample, a position exactly halfway going to the later one. Positions
// are always taken from the start of the recording, so the fraction left over at one edge is
// carried to the next: no edge is off by more than half a sample and long runs keep exact time.
#pragma once

#include <cstdint>

#include "sonotrack/format/machine.h"

namespace sonotrack {

class SampleClock {
 public:
  explicit SampleClock(uint32_t sampleRate);

  uint32_t Rate() const { return rate_; }

  // Placement repeats every Period() ticks, PeriodSamples() samples later, so a run of ticks
  // that starts at tick t is placed the same way as one starting at PhaseOf(t): there are
  // Period() phases. The rate 44100 and its multiples have one.
  uint64_t Period() const { return period_; }
  uint64_t PeriodSamples() const { return periodSamples_; }
  uint64_t PhaseOf(uint64_t tick) const { return period_ == 1 ? 0 : tick % period_; }

  // Index of the sample at which an edge at `tick` (from the start of the recording) lands.
  uint64_t SampleAt(uint64_t tick) const {
    const uint64_t phase = PhaseOf(tick);
    return (tick / period_) * periodSamples_ +
           (2 * phase * rate_ + TICKS_PER_SECOND) / (2 * uint64_t{TICKS_PER_SECOND});
  }

 private:
  uint32_t rate_;
  uint64_t period_;
  uint64_t periodSamples_;
};

}  // namespace sonotrack
