#include "verify/verify_run.h"

#include <utility>

#include "verify/verify_json.h"
#include "verify/verify_plot.h"

namespace verify {

common::Error ReadFailure(const std::string& path, const common::Error& why) {
  return common::Errorf("failed read recording '%s': %s", path, why);
}

const VerifiedRecording& VerifyRun::Add(VerifiedRecording recording) {
  // The reports show the bodies' sizes and checksums, never their bytes; the sizes of the best
  // readings salvaged are kept.
  for (auto& f : recording.Report.Files) {
    if (!recording.Salvage || f.Body.Recovered()) std::vector<uint8_t>().swap(f.Body.Data);
  }
  if (common::Error verdict = verify::Verdict(recording)) Fail(verdict);
  if (!keep_) {
    last_ = std::move(recording);
    return last_;
  }
  kept_.push_back(std::move(recording));
  return kept_.back();
}

void VerifyRun::Fail(const common::Error& err) { failures_ += (failures_.empty() ? "" : "; ") + err.Message(); }

common::Error VerifyRun::Verdict() const { return failures_.empty() ? common::Error() : common::Error(failures_); }

std::string VerifyRun::Json() const { return RecordingsToJson(kept_, Verdict()); }

std::string VerifyRun::Plot() const { return PlotRecordings(kept_); }

}  // namespace verify
