// One run of verify over recordings, one after another, as the command line and the page both
// make it: each recording read (or refused) is added once its images are extracted; its tape
// bodies are then dropped, its verdict joins the run's, and it is kept for the JSON document and
// the picture when those are wanted.
#pragma once

#include <string>
#include <vector>

#include "common/error.h"
#include "verify/verified_recording.h"

namespace verify {

// The error of a recording that could not be read: "failed read recording 'NAME': WHY".
common::Error ReadFailure(const std::string& path, const common::Error& why);

class VerifyRun {
 public:
  // `keepRecordings`: every recording is kept for Json and Plot.
  explicit VerifyRun(bool keepRecordings) : keep_(keepRecordings) {}

  // Takes `recording`, its bodies dropped (but for the best readings of bodies not recovered,
  // when salvaging), and returns it as kept (valid until the next Add).
  const VerifiedRecording& Add(VerifiedRecording recording);
  // A failure of the run's own (a picture that could not be written), joining the verdict.
  void Fail(const common::Error& err);

  // None, or every failure of the run in order, joined by "; ".
  common::Error Verdict() const;
  // The JSON document and the picture of the recordings kept.
  std::string Json() const;
  std::string Plot() const;
  const std::vector<VerifiedRecording>& Recordings() const { return kept_; }

 private:
  bool keep_;
  std::vector<VerifiedRecording> kept_;
  VerifiedRecording last_;  // the latest recording when none is kept
  std::string failures_;
};

}  // namespace verify
