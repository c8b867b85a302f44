// The byte sink a recording is written to.
//
// The WAV writer owns one of these from the generator's creation until its close. It only
// appends: every write lands directly behind the previous one, and the stream is never sought.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/error.h"

namespace sonotrack {

class OutputStream {
 public:
  virtual ~OutputStream() = default;
  // Appends `n` bytes. Returns an error when not all of them could be written.
  virtual common::Error Write(const uint8_t* data, size_t n) = 0;
  // Flushes and releases the stream. Called at most once.
  virtual common::Error Close() = 0;
};

// Opens `path` for writing only, creating it (permission bits 0666 before the process's
// file-creation mask) or truncating it. The error text is the system's ("No such file or
// directory", "Is a directory", ...).
common::Result<std::unique_ptr<OutputStream>> OpenOutputFile(const std::string& path);

}  // namespace sonotrack
