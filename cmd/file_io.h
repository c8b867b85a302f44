// The files the program opens: whole-file reading for its inputs, and the output stream on a
// file through which it writes its recordings, job files and texts. Error texts name the file
// and carry the system's reason ("open game.bin: No such file or directory").
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/error.h"
#include "sonotrack/output_stream.h"

namespace cmd {

// The whole content of `path`.
common::Result<std::vector<uint8_t>> ReadWholeFile(const std::string& path);

struct LimitedRead {
  std::vector<uint8_t> data;
  bool tooLong = false;  // the file holds more than the limit; `data` is then empty
  uint64_t size = 0;     // the file's size when known (at least limit + 1 when tooLong)
};

// The content of `path` if it is at most `limit` bytes; a larger file is not read whole.
common::Result<LimitedRead> ReadFileUpTo(const std::string& path, size_t limit);

// Opens `path` for writing only, creating it (permission bits 0666 before the process's
// file-creation mask) or truncating it. The error text is the system's alone ("No such file or
// directory", "Is a directory", ...).
common::Result<std::unique_ptr<sonotrack::OutputStream>> OpenOutputFile(const std::string& path);

// Writes `data` to `path` through OpenOutputFile.
common::Error WriteWholeFile(const std::string& path, std::span<const uint8_t> data);

}  // namespace cmd
