// How the recording commands word their failures around the error underneath, shared with the
// page, which records through the same code and reports in the same words.
#pragma once

#include "common/error.h"

namespace job {

// "failed parse args: %s": an option or field that does not read.
inline common::Error ArgsFailure(const common::Error& err) { return common::Errorf("failed parse args: %s", err); }

// "failed do converting: %s": the job runner's failure.
inline common::Error ConvertingFailure(const common::Error& err) {
  return common::Errorf("failed do converting: %s", err);
}

}  // namespace job
