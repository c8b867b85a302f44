/*
 * Finds a sample width's table row by comparing bit counts in turn.
 */
#include "sonotrack/wav/pcm_sample.h"

namespace sonotrack {

const SampleWidth* FindSampleWidth(int bits) {
  for (const SampleWidth& w : SAMPLE_WIDTHS) {
    if (w.Bits == bits) return &w;
  }
  return nullptr;
}

}  // namespace sonotrack
