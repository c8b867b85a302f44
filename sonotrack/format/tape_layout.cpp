/*
 * Finds a layout by its name and works out its gap lengths in short pulses.
 */
#include "sonotrack/format/tape_layout.h"

namespace sonotrack {

uint64_t TapeLayout::GapPulses(const machineRelatedConfig& mc, bool isLong) const {
  if (GapSeconds == 0) return static_cast<uint64_t>(isLong ? mc.LongGapSize : mc.ShortGapSize);
  // Whole short pulses lasting at least GapSeconds.
  const auto ticks = static_cast<uint64_t>(GapSeconds) * TICKS_PER_SECOND;
  const auto pulse = static_cast<uint64_t>(mc.ShortPulseSampleTotal);
  // Rounded up: 3 seconds are 132300 ticks, which at 23 ticks a pulse take 5753 pulses, not 5752.
  return (ticks + pulse - 1) / pulse;
}

const TapeLayout* FindTapeLayout(std::string_view name) {
  for (const TapeLayout& layout : TAPE_LAYOUTS) {
    if (layout.Name == name) return &layout;
  }
  return nullptr;
}

}  // namespace sonotrack
