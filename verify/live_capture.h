// A recording reported as it is read (a live capture from a tape deck): each tape file is taken
// as soon as the tape reader has read its last copy, and kept as it was taken, so that what was
// printed and written for it stands; the machine and polarity are those known when the first
// was taken. When the recording ends, the tape files read after the last one taken join them.
#pragma once

#include <cstddef>
#include <vector>

#include "sonotrack/read/tape_report.h"

namespace verify {

class LiveCapture {
 public:
  // The tape files of `interim` (the reader's report so far) behind those taken: taken, and
  // their indices in Report().
  std::vector<size_t> Take(const sonotrack::TapeReport& interim);
  // The recording ended with `finished` (the reader's report of all of it): the tape files in
  // it behind those taken are taken as well (their indices returned), and the rest of the report
  // (length, regions, histogram) is its.
  std::vector<size_t> Finish(const sonotrack::TapeReport& finished);

  // The tape files taken so far, with the machine and polarity known at the first.
  sonotrack::TapeReport& Report() { return report_; }

 private:
  std::vector<size_t> takeFiles(const sonotrack::TapeReport& from);

  sonotrack::TapeReport report_;
};

}  // namespace verify
