/*
 * Merges the reader's successive reports into one report whose list of tape files only grows.
 * Interim reports come through Take, and the last one through Finish; both append the new files
 * and return their indices.
 */
#include "verify/live_capture.h"

#include <algorithm>

namespace verify {

std::vector<size_t> LiveCapture::takeFiles(const sonotrack::TapeReport& from) {
  std::vector<size_t> taken;
  if (report_.Files.empty() && !from.Files.empty()) {
    report_.Machine = from.Machine;
    report_.MachineDetected = from.MachineDetected;
    report_.InvertedPolarity = from.InvertedPolarity;
  }
  // Each file is compared with the last one taken, which may come from this same report: after a
  // file whose last copy ends at 40 s, one starting at 38 s is skipped and one at 40 s is taken.
  for (const sonotrack::TapeFileReport& f : from.Files) {
    // A tape file taken already, read again (perhaps in the other polarity), is left out.
    if (!report_.Files.empty() && f.StartSeconds < report_.Files.back().LastCopyEnd()) continue;
    report_.Files.push_back(f);
    taken.push_back(report_.Files.size() - 1);
  }
  return taken;
}

std::vector<size_t> LiveCapture::Take(const sonotrack::TapeReport& interim) {
  report_.SampleRate = interim.SampleRate;
  report_.LengthSeconds = interim.LengthSeconds;
  return takeFiles(interim);
}

std::vector<size_t> LiveCapture::Finish(const sonotrack::TapeReport& finished) {
  // Must be read before takeFiles adds to the list. When the finished report has no tape files
  // either, takeFiles leaves the machine and polarity alone, and the block below sets them.
  const bool none = report_.Files.empty();
  std::vector<size_t> taken = takeFiles(finished);
  report_.SampleRate = finished.SampleRate;
  report_.LengthSeconds = finished.LengthSeconds;
  report_.Events = finished.Events;
  report_.Histogram = finished.Histogram;
  if (none) {
    // Nothing was taken before: the report is the finished one's.
    report_.Machine = finished.Machine;
    report_.MachineDetected = finished.MachineDetected;
    report_.InvertedPolarity = finished.InvertedPolarity;
  }
  return taken;
}

}  // namespace verify
