// The histogram of pulses' high parts: counted pulse by pulse into bins of 10 us, breaks and
// parts beyond the last bin left out, and its short and long peak found where they stand.
#include "sonotrack/read/pulse_histogram.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using sonotrack::FindPeaks;
using sonotrack::FirstPartCounts;
using sonotrack::PulseHistogram;

// A histogram of 100 bins of 10 us with the given counts in the given bins (none: empty).
PulseHistogram HistogramOf(const std::map<size_t, uint64_t>& bins) {
  PulseHistogram h;
  h.BinUs = 10;
  if (!bins.empty()) h.Counts.assign(100, 0);
  for (const auto& [bin, count] : bins) {
    if (h.Counts.size() <= bin) h.Counts.resize(bin + 1, 0);
    h.Counts[bin] = count;
  }
  return h;
}

TEST(FindPeaks, FindsTheShortAndTheLongPeakWhereTheyStand) {
  struct Case {
    std::string name;
    std::map<size_t, uint64_t> bins;
    double shortUs, longUs;  // expected, 0 for none
  };
  const Case cases[] = {
      {"empty", {}, 0, 0},
      {"nothing counted", {{40, 0}}, 0, 0},
      // One bin: its middle.
      {"short pulses alone", {{25, 100}}, 255, 0},
      {"the short peak higher", {{25, 100}, {50, 60}}, 255, 505},
      {"the long peak higher", {{25, 40}, {50, 60}}, 255, 505},
      // The bins around the highest weigh in: (24.5 * 1 + 25.5 * 3) / 4 bins of 10 us.
      {"a peak over two bins", {{24, 1}, {25, 3}, {49, 2}}, 252.5, 495},
      // Closer than half as far again: no second peak.
      {"two bins close together", {{25, 100}, {30, 80}}, 255, 0},
      // Bins more than three away from a peak are not part of it.
      {"a bin beside the peak's", {{25, 100}, {29, 7}, {50, 60}}, 255, 505},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PulseHistogram h = HistogramOf(c.bins);
    FindPeaks(h);
    EXPECT_DOUBLE_EQ(h.ShortPeakUs, c.shortUs);
    EXPECT_DOUBLE_EQ(h.LongPeakUs, c.longUs);
  }
}

TEST(FirstPartCounts, CountsHighPartsIntoBinsOfTenMicroseconds) {
  // At 100000 Hz a sample is 10 us: one bin.
  FirstPartCounts counts(1.0);
  // Pulse numbers spread over the four copies, all summed in the end.
  counts.Count(0, 25.5f, false);
  counts.Count(1, 25.0f, false);
  counts.Count(2, 25.9f, false);
  counts.Count(3, 50.2f, false);
  counts.Count(4, 50.0f, false);
  counts.Count(5, 30.0f, true);      // a break: not counted
  counts.Count(6, 1000.0f, false);   // beyond the last bin
  counts.Count(7, -1.0f, false);     // no first part
  const PulseHistogram h = counts.Histogram(368);
  EXPECT_EQ(h.BinUs, 10);
  ASSERT_EQ(h.Counts.size(), 51u);  // the empty bins behind the last count dropped
  EXPECT_EQ(h.Counts[25], 3u);
  EXPECT_EQ(h.Counts[50], 2u);
  EXPECT_EQ(h.Counts[30], 0u);
  uint64_t total = 0;
  for (uint64_t c : h.Counts) total += c;
  EXPECT_EQ(total, 5u);
  EXPECT_DOUBLE_EQ(h.ShortPeakUs, 255);
  EXPECT_DOUBLE_EQ(h.LongPeakUs, 505);
  EXPECT_EQ(h.ReadPointUs, 368);
}

TEST(FirstPartCounts, ScalesSamplesToBins) {
  // At 44100 Hz a sample is 22.68 us: a first part of 11 samples is 249.5 us, bin 24.
  FirstPartCounts counts(1e6 / 44100 / 10);
  counts.Count(0, 11.0f, false);
  const PulseHistogram h = counts.Histogram(0);
  ASSERT_EQ(h.Counts.size(), 25u);
  EXPECT_EQ(h.Counts[24], 1u);
}

TEST(FirstPartCounts, NothingCountedGivesAnEmptyHistogram) {
  const PulseHistogram h = FirstPartCounts(1.0).Histogram(368);
  EXPECT_TRUE(h.Counts.empty());
  EXPECT_EQ(h.ShortPeakUs, 0);
  EXPECT_EQ(h.LongPeakUs, 0);
}

}  // namespace
