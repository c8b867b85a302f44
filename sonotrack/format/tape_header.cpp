/*
 * Converts the 128 header bytes to fields and back, and makes a displayable name from the name
 * field. Both directions share one set of offsets and a matching pair of word helpers, so a
 * decoded header encodes to the same bytes again. Neither direction checks or converts a value.
 */
#include "sonotrack/format/tape_header.h"

#include <algorithm>

#include "sonotrack/format/ascii_convert.h"

namespace sonotrack {

namespace {

// Byte offsets of the fields.
constexpr size_t kAttributeAt = 0;
constexpr size_t kNameAt = 1;
constexpr size_t kSizeAt = 18;
constexpr size_t kLoadAt = 20;
constexpr size_t kExecuteAt = 22;
constexpr size_t kCommentAt = 24;
// The last field has to end where the block ends: 24 + 104 = 128.
static_assert(kCommentAt + COMMENT_FIELD_SIZE == TAPE_HEADER_SIZE);
static_assert(kNameAt + NAME_FIELD_SIZE == kSizeAt);

void putWord(TapeHeaderBytes& b, size_t at, uint16_t v) {
  // Low byte first: 0x00AD is stored as AD 00.
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

uint16_t getWord(std::span<const uint8_t, TAPE_HEADER_SIZE> b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

template <size_t N>
void copyField(std::array<uint8_t, N>& field, std::span<const uint8_t> from) {
  field.fill(0);
  std::copy_n(from.begin(), std::min(from.size(), N), field.begin());
}

}  // namespace

TapeHeaderBytes EncodeTapeHeader(const TapeHeader& h) {
  TapeHeaderBytes b{};
  b[kAttributeAt] = h.FileAttribute;
  std::copy(h.NameField.begin(), h.NameField.end(), b.begin() + kNameAt);
  putWord(b, kSizeAt, h.Size);
  putWord(b, kLoadAt, h.LoadAddress);
  putWord(b, kExecuteAt, h.ExecuteAddress);
  std::copy(h.CommentField.begin(), h.CommentField.end(), b.begin() + kCommentAt);
  return b;
}

TapeHeader DecodeTapeHeader(std::span<const uint8_t, TAPE_HEADER_SIZE> bytes) {
  TapeHeader h;
  h.FileAttribute = bytes[kAttributeAt];
  copyField(h.NameField, bytes.subspan(kNameAt, NAME_FIELD_SIZE));
  h.Size = getWord(bytes, kSizeAt);
  h.LoadAddress = getWord(bytes, kLoadAt);
  h.ExecuteAddress = getWord(bytes, kExecuteAt);
  copyField(h.CommentField, bytes.subspan(kCommentAt, COMMENT_FIELD_SIZE));
  return h;
}

std::string TapeHeaderNameToASCII(const TapeHeader& h) {
  // Without a 0x0D, `end` is the field's end. The loop below then strips trailing 0x00 bytes only;
  // one between other characters stays and shows as '?'.
  auto end = std::find(h.NameField.begin(), h.NameField.end(), MZ700_CR);
  while (end != h.NameField.begin() && *(end - 1) == 0x00) --end;
  std::string out;
  for (auto it = h.NameField.begin(); it != end; ++it) {
    const uint8_t c = *it;
    // Tested before the reverse lookup because the table yields no codes in this range:
    // MZ700ToASCII would give 0 and capitals, digits and spaces would all become '?'.
    if (c >= 0x20 && c <= 0x5D) {
      out.push_back(static_cast<char>(c));  // the same in both character sets
    } else if (const uint8_t a = MZ700ToASCII(c); a != 0) {
      out.push_back(static_cast<char>(a));
    } else {
      out.push_back('?');
    }
  }
  return out;
}

}  // namespace sonotrack
