// One tape file described by the fields of the standard tape header and its body, and the
// builder of the tape file they make: the 128 header bytes formed from the fields, then the body.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/error.h"
#include "sonotrack/format/tape_file.h"
#include "sonotrack/format/tape_header.h"

namespace sonotrack {

struct StandardTapeFile {
  uint8_t FileAttribute = 0;
  std::string Filename;           // ASCII; becomes the 17-byte name field
  uint16_t LoadAddress = 0;
  bool ExecuteAfterLoad = false;  // clear: the execution address field holds 0x00AD
  uint16_t ExecuteAddress = 0;
  bool IsStringComment = false;   // set: comment from StringComment, clear: from BinaryComment
  std::string StringComment;      // ASCII; becomes the 104-byte comment field
  std::vector<uint8_t> BinaryComment;  // raw comment bytes, at most 104
  std::vector<uint8_t> File;      // the body, at most 65535 bytes

  // The header these fields form: the name through ConvertFilename, a text comment through
  // ConvertStringCommnet, a raw comment padded with 0x00, the size as the low 16 bits of the
  // body's length, and 0x00AD as execution address unless the file is to be started. A raw
  // comment longer than the field is cut to it here (Build refuses it).
  TapeHeaderBytes HeaderBytes() const;

  // The tape file: HeaderBytes() and the body. Refuses a body over 65535 bytes ("file too long
  // (%d/%d bytes)"), then a raw comment over 104 bytes ("comment too long").
  common::Result<TapeFile> Build() const&;
  common::Result<TapeFile> Build() &&;  // the body moved into the tape file
};

}  // namespace sonotrack
