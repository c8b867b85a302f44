// The recording's output as the tape library wants it: a file opened by name (created or
// truncated, as common::OutputFile opens it) behind the library's byte-sink interface.
#pragma once

#include <memory>
#include <string>

#include "common/error.h"
#include "sonotrack/write/output_stream.h"

namespace job {

// Opens `path` for writing only, creating it (permission bits 0666 before the process's
// file-creation mask) or truncating it. The error text is the system's alone ("No such file or
// directory", ...).
common::Result<std::unique_ptr<sonotrack::OutputStream>> OpenOutputFile(const std::string& path);

}  // namespace job
