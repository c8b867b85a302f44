// The recording's output as the tape library wants it: a file opened by name (written under a
// temporary name and put in place by its Close, as common::OutputFile opens it) behind the
// library's byte-sink interface.
#pragma once

#include <memory>
#include <string>

#include "common/error.h"
#include "sonotrack/write/output_stream.h"

namespace job {

// Opens `path` for writing only. Closed, the recording takes the place of `path` (permission
// bits of a plain create, or of the file it replaces); dropped unclosed, or after a failed
// write, it leaves `path` as it was. The error text is the system's alone ("No such file or
// directory", ...).
common::Result<std::unique_ptr<sonotrack::OutputStream>> OpenOutputFile(const std::string& path);

}  // namespace job
