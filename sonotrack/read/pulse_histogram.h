// The histogram of pulses by the length of their high part, as the report shows it against the
// machine's read point: counted pulse by pulse while a polarity is read, folded into the
// report's bins at the end, and its two peaks (the short and the long pulse) found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sonotrack/read/tape_report.h"

namespace sonotrack {

// First parts of pulses counted into bins of kBinUs, in four copies (neighbouring pulses count
// into different copies, so one count need not wait for the one before it) summed at the end.
class FirstPartCounts {
 public:
  static constexpr double kBinUs = 10;
  static constexpr size_t kBins = 1000;

  // `binsPerSample`: bins a sample long (the sample's length over kBinUs).
  explicit FirstPartCounts(double binsPerSample) : perBin_(float(binsPerSample)), counts_(4 * kBins, 0) {}

  // Pulse `i` with a first part of `first` samples (a break, and a first part beyond the last
  // bin, count not). Written without branches: it is called for every pulse.
  struct Tally {
    uint64_t* counts;
    float perBin;
    void operator()(size_t i, float first, bool isBreak) const {
      const float at = first * perBin;
      const bool counted = (at >= 0) & (at < float(kBins)) & !isBreak;
      const size_t bin = counted ? size_t(at) : 0;
      counts[(i & 3) * kBins + bin] += counted;
    }
  };
  // For a loop over many pulses: the counts' place and scale in a value of the loop's own, so
  // that they stay in registers while the loop writes other bytes.
  Tally Counter() { return {counts_.data(), perBin_}; }
  void Count(size_t i, float first, bool isBreak) { Counter()(i, first, isBreak); }

  // The report's histogram: the copies summed, the empty bins at the end dropped, the peaks found.
  PulseHistogram Histogram(double readPointUs) const;

 private:
  float perBin_;
  std::vector<uint64_t> counts_;
};

// The short and the long peak of a histogram: the highest bin, and the highest at least half as
// far again above it or as far below it (a long pulse's first part is about twice a short
// one's), each refined to the mean of the bins around it. Only the short one where no second
// peak stands out; neither in an empty histogram.
void FindPeaks(PulseHistogram& h);

}  // namespace sonotrack
