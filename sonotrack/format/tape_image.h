// Tape images (.mzf, .mzt, .m12, .mzb): the tape files of a cassette as bytes, each its 128
// header bytes followed by the body of the size the header gives, one pair after another.
// Reading turns image bytes into tape files (or refuses them, naming the byte offset); writing
// turns tape files back into image bytes. No file names here: the caller reads and writes files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/error.h"
#include "sonotrack/format/tape_file.h"

namespace sonotrack {

struct TapeImage {
  std::vector<TapeFile> Files;        // at least one when reading succeeds
  std::vector<size_t> Offsets;        // where each file's header starts in the image
  std::vector<std::string> Warnings;  // bytes ignored, one line each
};

// Reads every tape file of `image`. The rules for images that are not clean:
// - An empty image, one shorter than a header, and a first body shorter than its size field
//   are refused.
// - Fewer than 128 bytes after a complete tape file are ignored with a warning.
// - 128 bytes or more after a complete tape file must be another tape file: a header that is
//   plausible (attribute 01 to 05, or a 0x0D in its name field) whose body fits in the image.
//   Anything else is refused, not guessed at.
// - A size field of 0 with bytes behind it is trusted only when the whole image reads as tape
//   files to its last byte; otherwise the image is refused at that header.
// - The first header may hold any attribute, and any name field, 0x0D or not.
// Error texts give the byte offset, counted from 0.
common::Result<TapeImage> ReadTapeImage(std::span<const uint8_t> image);

// The image of `files`, in order. Refuses a body over 65535 bytes ("file too long (%d/%d
// bytes)") and a header whose size field does not give its body's length. Every header the
// tape file writer forms reads back (its name field ends with 0x0D); a raw header behind the
// first one with neither a named attribute nor a 0x0D is written as given, and reading refuses it.
common::Result<std::vector<uint8_t>> WriteTapeImage(std::span<const TapeFile> files);

}  // namespace sonotrack
