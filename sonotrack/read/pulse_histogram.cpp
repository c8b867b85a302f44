/*
 * Sums the interleaved count copies into one histogram, then searches it by bin index and converts
 * only the peaks found to microseconds.
 */
#include "sonotrack/read/pulse_histogram.h"

#include <algorithm>

namespace sonotrack {

PulseHistogram FirstPartCounts::Histogram(double readPointUs) const {
  PulseHistogram h;
  h.BinUs = kBinUs;
  h.Counts.assign(kBins, 0);
  // The copies lie end to end, so index 2005 is bin 5 of the third.
  for (size_t i = 0; i < counts_.size(); ++i) h.Counts[i % kBins] += counts_[i];
  while (!h.Counts.empty() && h.Counts.back() == 0) h.Counts.pop_back();
  FindPeaks(h);
  h.ReadPointUs = readPointUs;
  return h;
}

void FindPeaks(PulseHistogram& h) {
  const auto& c = h.Counts;
  if (c.empty()) return;
  auto highest = [&](size_t from, size_t to) {
    size_t best = from;
    for (size_t i = from; i < to; ++i) best = c[i] > c[best] ? i : best;
    return best;
  };
  auto around = [&](size_t at) {
    double sum = 0, weight = 0;
    for (size_t i = at > 3 ? at - 3 : 0; i <= at + 3 && i < c.size(); ++i) {
      // Weighs bin centres: counts in bin 24 alone give 24.5, or 245 us with bins of 10 us.
      sum += double(c[i]) * (double(i) + 0.5);
      weight += double(c[i]);
    }
    return weight > 0 ? sum / weight * h.BinUs : 0;
  };
  const size_t top = highest(0, c.size());
  // With the top at bin 20 of a long histogram, bins from 31 up and bins 0 to 13 are searched,
  // which leaves out the top's own flanks.
  const size_t above = highest(std::min(c.size() - 1, top * 3 / 2 + 1), c.size());
  const size_t below = highest(0, top * 2 / 3 + 1);
  const size_t other = c[above] >= c[below] ? above : below;
  if (c[other] == 0 || other == top) {
    h.ShortPeakUs = around(top);
    return;
  }
  h.ShortPeakUs = around(std::min(top, other));
  h.LongPeakUs = around(std::max(top, other));
}

}  // namespace sonotrack
