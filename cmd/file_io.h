// Reading and writing the program's input and output files by name. Files are read in pieces
// of bounded size, so no input, an endless device included, costs more memory than its use
// needs. Error texts name the file and carry the system's reason ("open game.bin: No such
// file or directory"); a name holding a NUL byte, which the system would cut at the NUL, is
// refused before anything is opened ("open "a\x00b": file name holds a NUL byte").
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "common/error.h"

namespace cmd {

// The pieces a file is read in.
inline constexpr size_t kReadPieceSize = 64 * 1024;

// None, or the error for a file name holding a NUL byte.
common::Error CheckFileName(const std::string& path);

// The whole content of `path`.
common::Result<std::vector<uint8_t>> ReadWholeFile(const std::string& path);

// A piece of a file turned into other bytes (a character conversion, say), without regard to
// where the pieces begin and end.
using PieceTransform = std::function<std::vector<uint8_t>(std::span<const uint8_t>)>;

struct LimitedRead {
  std::vector<uint8_t> data;
  bool tooLong = false;  // the content comes to more than the limit; `data` is then empty
  uint64_t size = 0;     // the content's size; at least limit + 1 when tooLong (see below)
};

// The content of `path`, transformed piece by piece when `transform` is given, if it comes to
// at most `limit` bytes. A larger content is not kept: for a regular file `size` is then its
// whole size (counted to the end the file had when opened), for any other file, which may
// never end, limit + 1. An untransformed regular file is judged by its size, without reading.
common::Result<LimitedRead> ReadFileUpTo(const std::string& path, size_t limit,
                                         const PieceTransform& transform = nullptr);

// Writes `data` to `path`, created (0666 before the umask) or truncated.
common::Error WriteWholeFile(const std::string& path, std::span<const uint8_t> data);

// The failure of TransformFile, on the side where it happened.
struct TransformFailure {
  common::Error read;
  common::Error write;
};

// Writes the content of `in`, transformed piece by piece, to `out` (created, 0666 before the
// umask, or truncated; an existing file keeps its permissions). `out` is opened only after the
// first piece was read, so an input that cannot be read leaves it untouched. When `out` is the
// regular file `in` itself, under any name, the result goes to a temporary file first and is
// then copied into it.
TransformFailure TransformFile(const std::string& in, const std::string& out, const PieceTransform& transform);

}  // namespace cmd
