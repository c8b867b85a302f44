/*
 * Checks a tape file's body length against the header's 16-bit size field, returning an empty
 * error on success.
 */
#include "sonotrack/format/tape_file.h"

namespace sonotrack {

common::Error CheckBodySize(size_t bodySize) {
  if (bodySize <= MAX_BODY_SIZE) return {};
  return common::Errorf("file too long (%zu/%zu bytes)", bodySize, MAX_BODY_SIZE);
}

common::Error CheckSizeField(const TapeHeaderBytes& header, size_t bodySize) {
  const uint16_t size = DecodeTapeHeader(header).Size;
  // Compared at full width, so a body of 65536 bytes does not match a field of 0.
  if (size == bodySize) return {};
  return common::Errorf("header size field (%u bytes) does not match the body (%zu bytes)",
                        static_cast<unsigned>(size), bodySize);
}

common::Error CheckTapeFile(const TapeFile& f) {
  if (auto err = CheckBodySize(f.Body.size())) return err;
  return CheckSizeField(f.Header, f.Body.size());
}

}  // namespace sonotrack
