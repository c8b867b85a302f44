// The files the program opens by name: its inputs, read in pieces
// of bounded size, so no input, an endless device included, costs more memory than its use
// needs. Error texts name the file and carry the system's reason ("open game.bin: No such
// file or directory"); a name holding a NUL byte, which the system would cut at the NUL, is
// refused before anything is opened ("open "a\x00b": file name holds a NUL byte").
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/staged_file.h"

namespace common {

// The name that stands for standard input where a file is read, and for standard output where
// one is written. A file of that name is reached as "./-".
inline constexpr std::string_view kStandardStream = "-";
inline bool IsStandardStream(std::string_view path) { return path == kStandardStream; }

// The pieces a file is read in.
inline constexpr size_t kReadPieceSize = 64 * 1024;

// The whole content of `path` (standard input for "-", as for every reading function here).
Result<std::vector<uint8_t>> ReadWholeFile(const std::string& path);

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
Result<LimitedRead> ReadFileUpTo(const std::string& path, size_t limit,
                                         const PieceTransform& transform = nullptr);

// A file opened for writing only (standard output for "-"). Recordings, job files, texts and
// images are written through one of these. It only appends. A file by name is written under a
// temporary name beside it and put in its place by Close (common/staged_file.h: the permission
// bits, links, devices written directly); destroyed unclosed, or after a failed write or close,
// it leaves the file that was there as it was.
class OutputFile {
 public:
  using Link = StagedFile::Link;
  // The error text is the system's alone ("No such file or directory", ...).
  static Result<std::unique_ptr<OutputFile>> Open(const std::string& path, Link link = Link::Follow);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Appends `n` bytes; the error text is the system's.
  Error Write(const uint8_t* data, size_t n);
  // Closes the file and puts it in place. Called at most once.
  Error Close();

 private:
  explicit OutputFile(int fd) : fd_(fd) {}
  explicit OutputFile(std::unique_ptr<StagedFile> file) : file_(std::move(file)) {}
  int fd_ = -1;                       // standard output
  std::unique_ptr<StagedFile> file_;  // a file by name
};

// Writes `data` to `path` through an OutputFile.
Error WriteWholeFile(const std::string& path, std::span<const uint8_t> data,
                     OutputFile::Link link = OutputFile::Link::Follow);

// The failure of TransformFile, on the side where it happened.
struct TransformFailure {
  Error read;
  Error write;
};

// Writes the content of `in`, transformed piece by piece, to `out` through an OutputFile, so
// `out` is replaced only by a complete result; it may be `in` itself, under any name. `out` is
// opened only after the first piece was read, so an input that cannot be read leaves it
// untouched.
TransformFailure TransformFile(const std::string& in, const std::string& out, const PieceTransform& transform);

}  // namespace common
