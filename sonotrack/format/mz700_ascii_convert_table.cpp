#include "sonotrack/format/mz700_ascii_convert_table.h"

#include <cstddef>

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

}  // namespace

const std::array<uint8_t, 256> ASCII_TO_MZ700_TABLE = kTable;

uint8_t MZ700ToASCII(uint8_t mz) { return kReverse[mz]; }

}  // namespace sonotrack
