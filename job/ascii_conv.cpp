/*
 * Translates a text byte by byte in one pass, testing for the line end before the ign filter,
 * which would otherwise drop it as a control byte.
 */
#include "job/ascii_conv.h"

#include "sonotrack/format/mz700_ascii_convert_table.h"

namespace cmd {

namespace {

constexpr uint8_t kLF = 0x0A;
constexpr uint8_t kCR = 0x0D;  // also the MZ-700 line end

constexpr bool isDisplayableASCII(uint8_t c) { return c >= 0x20 && c <= 0x7E; }

}  // namespace

std::vector<uint8_t> _ASCII2MZ700(std::span<const uint8_t> in, bool ign, bool ir) {
  std::vector<uint8_t> out;
  out.reserve(in.size());
  for (uint8_t c : in) {
    if (c == kLF) {
      out.push_back(kCR);
    } else if (c == kCR && ir) {
      continue;
    } else if (ign && !isDisplayableASCII(c)) {
      // With ir off, a CR is still dropped here, as 0x0D is below 0x20.
      continue;
    } else {
      const uint8_t mapped = sonotrack::ASCII_TO_MZ700_TABLE[c];
      out.push_back(mapped != 0 ? mapped : c);
    }
  }
  return out;
}

std::vector<uint8_t> _MZ7002ASCII(std::span<const uint8_t> in, bool ign, bool ir) {
  std::vector<uint8_t> out;
  // With ir a 0x0D becomes two bytes, so the output never outgrows this.
  out.reserve(ir ? in.size() * 2 : in.size());
  for (uint8_t c : in) {
    if (c == kCR) {
      if (ir) out.push_back(kCR);
      out.push_back(kLF);
    } else if (c >= 0x20 && c <= 0x5D) {
      out.push_back(c);  // shared by both character sets
    } else {
      const uint8_t ascii = sonotrack::MZ700ToASCII(c);
      // The converted character is tested, not the code; without ign an unmapped code stays as a 0
      // byte.
      if (ign && !isDisplayableASCII(ascii)) continue;
      out.push_back(ascii);
    }
  }
  return out;
}

}  // namespace cmd
