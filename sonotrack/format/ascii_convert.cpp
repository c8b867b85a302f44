#include "sonotrack/format/ascii_convert.h"

#include <algorithm>
#include <cstddef>

#include "sonotrack/format/mz700_ascii_convert_table.h"

namespace sonotrack {

namespace {

constexpr std::size_t kFilenameFieldSize = 17;
constexpr std::size_t kCommentFieldSize = 104;
constexpr uint8_t kMZ700Return = 0x0D;

}  // namespace

std::vector<uint8_t> ASCII2MZ700(std::string_view asciiStr) {
  std::vector<uint8_t> out;
  out.reserve(asciiStr.size());
  for (char ch : asciiStr) {
    const auto c = static_cast<uint8_t>(ch);
    if (c < 0x20 || c > 0x7E) continue;  // control codes, DEL and every non-ASCII byte
    const uint8_t mapped = ASCII_TO_MZ700_TABLE[c];
    out.push_back(mapped != 0 ? mapped : c);
  }
  return out;
}

std::vector<uint8_t> ConvertFilename(std::string_view ascii) {
  std::vector<uint8_t> field = ASCII2MZ700(ascii);
  // The name field always keeps at least one closing 0x0D, so at most 16 characters fit.
  field.resize(std::min(field.size(), kFilenameFieldSize - 1));
  field.resize(kFilenameFieldSize, kMZ700Return);
  return field;
}

std::vector<uint8_t> ConvertStringCommnet(std::string_view comment) {
  std::vector<uint8_t> field = ASCII2MZ700(comment);
  field.resize(std::min(field.size(), kCommentFieldSize - 1));
  field.push_back(kMZ700Return);
  field.resize(kCommentFieldSize, 0x00);
  return field;
}

std::vector<uint8_t> PaddingRawComment(std::span<const uint8_t> cb) {
  std::vector<uint8_t> field(cb.begin(), cb.end());
  if (field.size() < kCommentFieldSize) field.resize(kCommentFieldSize, 0x00);
  return field;
}

}  // namespace sonotrack
