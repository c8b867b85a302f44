// The JSON form of verify's report: one document with every recording, its tape files, each
// block copy with its position, checksums and pulse lengths, the regions of the tape, the pulse
// histogram, and the verdict.
#pragma once

#include <string>
#include <vector>

#include "verify/verified_recording.h"

namespace verify {

// `verdict` is the run's failure, or none.
std::string RecordingsToJson(const std::vector<VerifiedRecording>& recordings, const common::Error& verdict);

}  // namespace verify
