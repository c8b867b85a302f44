/*
 * Turns the fields of a StandardTapeFile into a tape file. Both Build overloads run the same
 * checks before forming the header, because HeaderBytes refuses nothing itself: it cuts an
 * overlong size or raw comment to fit. They differ only in whether the body is copied or moved.
 */
#include "sonotrack/format/standard_file.h"

#include <algorithm>
#include <span>

#include "sonotrack/format/ascii_convert.h"

namespace sonotrack {

namespace {

template <size_t N>
void copyField(std::array<uint8_t, N>& field, std::span<const uint8_t> from) {
  // Zeroing first pads a shorter source with 0x00; a longer one is cut at N bytes.
  field.fill(0);
  std::copy_n(from.begin(), std::min(from.size(), N), field.begin());
}

common::Error checkFields(const StandardTapeFile& f) {
  if (auto err = CheckBodySize(f.File.size())) return err;
  if (!f.IsStringComment && f.BinaryComment.size() > COMMENT_FIELD_SIZE) return common::Error("comment too long");
  return {};
}

}  // namespace

TapeHeaderBytes StandardTapeFile::HeaderBytes() const {
  TapeHeader h;
  h.FileAttribute = FileAttribute;
  copyField(h.NameField, ConvertFilename(Filename));
  h.Size = static_cast<uint16_t>(File.size());
  h.LoadAddress = LoadAddress;
  h.ExecuteAddress = ExecuteAfterLoad ? ExecuteAddress : NO_EXECUTE_ADDRESS;
  if (IsStringComment) {
    copyField(h.CommentField, ConvertStringCommnet(StringComment));
  } else {
    copyField(h.CommentField, BinaryComment);
  }
  return EncodeTapeHeader(h);
}

common::Result<TapeFile> StandardTapeFile::Build() const& {
  if (auto err = checkFields(*this)) return {{}, err};
  return {TapeFile{HeaderBytes(), File}, {}};
}

common::Result<TapeFile> StandardTapeFile::Build() && {
  if (auto err = checkFields(*this)) return {{}, err};
  // The header must be formed before the body is moved out, as HeaderBytes takes the size field
  // from File.size().
  TapeFile f{HeaderBytes(), {}};
  f.Body = std::move(File);
  return {std::move(f), {}};
}

}  // namespace sonotrack
