#include "sonotrack/format/ascii_convert.h"

#include <algorithm>
#include <cstddef>

#include "sonotrack/format/tape_layout.h"

namespace sonotrack {

namespace {

// MZ-700 codes of the printable ASCII characters 0x5E ('^') to 0x7E ('~'), in ASCII order.
constexpr uint8_t kFirstMapped = 0x5E;
constexpr std::array<uint8_t, 33> kMappedCodes{
    0x8B,  // 0x5E ^
    0x90,  // 0x5F _
    0x93,  // 0x60 `
    0xA1,  // 0x61 a
    0x9A,  // 0x62 b
    0x9F,  // 0x63 c
    0x9C,  // 0x64 d
    0x92,  // 0x65 e
    0xAA,  // 0x66 f
    0x97,  // 0x67 g
    0x98,  // 0x68 h
    0xA6,  // 0x69 i
    0xAF,  // 0x6A j
    0xA9,  // 0x6B k
    0xB8,  // 0x6C l
    0xB3,  // 0x6D m
    0xB0,  // 0x6E n
    0xB7,  // 0x6F o
    0x9E,  // 0x70 p
    0xA0,  // 0x71 q
    0x9D,  // 0x72 r
    0xA4,  // 0x73 s
    0x96,  // 0x74 t
    0xA5,  // 0x75 u
    0xAB,  // 0x76 v
    0xA3,  // 0x77 w
    0x9B,  // 0x78 x
    0xBD,  // 0x79 y
    0xA2,  // 0x7A z
    0xBE,  // 0x7B {
    0xC0,  // 0x7C |
    0x80,  // 0x7D }
    0x94,  // 0x7E ~
};

constexpr std::array<uint8_t, 256> buildTable() {
  std::array<uint8_t, 256> t{};
  for (std::size_t i = 0; i < kMappedCodes.size(); ++i) t[kFirstMapped + i] = kMappedCodes[i];
  return t;
}

// The reverse map, built once from the table at compile time.
constexpr std::array<uint8_t, 256> buildReverse(const std::array<uint8_t, 256>& table) {
  std::array<uint8_t, 256> r{};
  for (std::size_t ascii = 0; ascii < table.size(); ++ascii) {
    if (table[ascii] != 0) r[table[ascii]] = static_cast<uint8_t>(ascii);
  }
  return r;
}

constexpr std::array<uint8_t, 256> kTable = buildTable();
constexpr std::array<uint8_t, 256> kReverse = buildReverse(kTable);

constexpr uint8_t kLF = '\n';
constexpr uint8_t kCR = '\r';  // ASCII's carriage return, of a CR LF line end

constexpr bool isDisplayableASCII(uint8_t c) { return c >= 0x20 && c <= 0x7E; }

// The MZ-700 code of an ASCII byte: through the table where it has an entry, else unchanged.
constexpr uint8_t toMZ700(uint8_t c) {
  const uint8_t mapped = kTable[c];
  return mapped != 0 ? mapped : c;
}

}  // namespace

const std::array<uint8_t, 256> ASCII_TO_MZ700_TABLE = kTable;

uint8_t MZ700ToASCII(uint8_t mz) { return kReverse[mz]; }

std::vector<uint8_t> ASCII2MZ700(std::string_view asciiStr) {
  std::vector<uint8_t> out;
  out.reserve(asciiStr.size());
  for (char ch : asciiStr) {
    const auto c = static_cast<uint8_t>(ch);
    if (!isDisplayableASCII(c)) continue;  // control codes, DEL and every non-ASCII byte
    out.push_back(toMZ700(c));
  }
  return out;
}

std::vector<uint8_t> ConvertFilename(std::string_view ascii) {
  std::vector<uint8_t> field = ASCII2MZ700(ascii);
  // The name field always keeps at least one closing 0x0D, so at most 16 characters fit.
  field.resize(std::min(field.size(), NAME_FIELD_SIZE - 1));
  field.resize(NAME_FIELD_SIZE, MZ700_CR);
  return field;
}

std::vector<uint8_t> ConvertStringCommnet(std::string_view comment) {
  std::vector<uint8_t> field = ASCII2MZ700(comment);
  field.resize(std::min(field.size(), COMMENT_FIELD_SIZE - 1));
  field.push_back(MZ700_CR);
  field.resize(COMMENT_FIELD_SIZE, 0x00);
  return field;
}

std::vector<uint8_t> PaddingRawComment(std::span<const uint8_t> cb) {
  std::vector<uint8_t> field(cb.begin(), cb.end());
  if (field.size() < COMMENT_FIELD_SIZE) field.resize(COMMENT_FIELD_SIZE, 0x00);
  return field;
}

std::vector<uint8_t> _ASCII2MZ700(std::span<const uint8_t> in, bool ign, bool ir) {
  std::vector<uint8_t> out;
  out.reserve(in.size());
  for (uint8_t c : in) {
    if (c == kLF) {
      out.push_back(MZ700_CR);
    } else if (c == kCR && ir) {
      continue;
    } else if (ign && !isDisplayableASCII(c)) {
      continue;
    } else {
      out.push_back(toMZ700(c));
    }
  }
  return out;
}

std::vector<uint8_t> _MZ7002ASCII(std::span<const uint8_t> in, bool ign, bool ir) {
  std::vector<uint8_t> out;
  out.reserve(ir ? in.size() * 2 : in.size());
  for (uint8_t c : in) {
    if (c == MZ700_CR) {
      if (ir) out.push_back(kCR);
      out.push_back(kLF);
    } else if (c >= 0x20 && c <= 0x5D) {
      out.push_back(c);  // shared by both character sets
    } else {
      const uint8_t ascii = kReverse[c];
      if (ign && !isDisplayableASCII(ascii)) continue;
      out.push_back(ascii);
    }
  }
  return out;
}

}  // namespace sonotrack
