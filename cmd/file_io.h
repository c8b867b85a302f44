// Whole-file reading and writing for the program's inputs and outputs. Error texts name the
// file and carry the system's reason ("open game.bin: No such file or directory").
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/error.h"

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

// Writes `data` to `path`, created (0666 before the umask) or truncated.
common::Error WriteWholeFile(const std::string& path, std::span<const uint8_t> data);

}  // namespace cmd
