// One tape file as it stands on tape: the 128 header bytes and the body. Tape images are read
// into these and written from them, the job's data sources deliver them, the writer records them
// and the tape reader gives back those it recovered. Where a header is made from its fields
// (attribute, name, addresses, comment), standard_file.h builds its bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/error.h"
#include "sonotrack/format/tape_header.h"

namespace sonotrack {

struct TapeFile {
  TapeHeaderBytes Header{};  // every byte as recorded
  std::vector<uint8_t> Body;

  friend bool operator==(const TapeFile&, const TapeFile&) = default;
};

// Fails with "file too long (%d/%d bytes)" when a body of `bodySize` bytes is more than the
// size field can describe.
common::Error CheckBodySize(size_t bodySize);

// Fails when the size field of `header` does not give `bodySize`:
// "header size field (%d bytes) does not match the body (%d bytes)".
common::Error CheckSizeField(const TapeHeaderBytes& header, size_t bodySize);

// Whether `f` can stand on tape: its body no longer than the size field can describe (checked
// first), and the size field giving the body's length.
common::Error CheckTapeFile(const TapeFile& f);

}  // namespace sonotrack
