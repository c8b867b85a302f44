/*
 * Converts short field texts into numbers and names, and indents multi-line text for display.
 * ParseUnsigned does the digit work for both parsers: ParseFileAttrib calls it for 8 bits in base
 * 16, and ParseUInt16WithMultiBase first strips the base marker and then calls it for 16 bits.
 * Failures come back as error texts, and nothing is kept between calls.
 */
#include "job/field_text.h"

#include "sonotrack/format/file_attr.h"

namespace job {

namespace {

// Letters past f give 16 to 35 and other characters 99, so the one test against the base rejects
// them all.
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

}  // namespace

const char* FileAttributeName(uint8_t code) {
  // The table's names are string literals, so their data ends in a NUL.
  return sonotrack::FileAttributeName(code).data();
}

common::Result<uint64_t> ParseUnsigned(std::string_view text, int base, int bits) {
  auto fail = [&](const char* why) {
    return common::Result<uint64_t>{
        0, common::Errorf("parsing %q: %s", text, why)};
  };
  if (text.empty()) return fail("invalid syntax");
  // Shifting a 64-bit value by 64 is undefined, hence the separate case.
  const uint64_t max = bits >= 64 ? UINT64_MAX : (uint64_t{1} << bits) - 1;
  uint64_t n = 0;
  for (char c : text) {
    int d = DigitValue(c);
    if (d >= base) return fail("invalid syntax");
    // Tested before multiplying, so n cannot wrap. In base 16 with 8 bits, "100" has n = 16 at its
    // last digit, above 255 / 16 = 15, and fails; "FF" passes, as 15 is not above (255 - 15) / 16
    // = 15.
    if (n > (max - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) {
      return fail("value out of range");
    }
    n = n * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  return {n, {}};
}

common::Result<FileAttrib> ParseFileAttrib(std::string_view str) {
  auto parsed = ParseUnsigned(str, 16, 8);
  if (parsed.err) return {{}, common::Errorf("failed parse file attribute: %s", parsed.err)};
  auto code = static_cast<uint8_t>(parsed.value);
  return {{code, FileAttributeName(code)}, {}};
}

std::string AddTabBeforeEachLine(std::string_view in) {
  std::string out;
  out.reserve(in.size() + 16);
  size_t start = 0;
  // The text after the last line feed counts as a line even when empty: "a\n" gives "\ta\n\t\n".
  while (true) {
    size_t lf = in.find('\n', start);
    std::string_view piece = in.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
    out += '\t';
    out += piece;
    out += '\n';
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return out;
}

common::Result<uint16_t> ParseUInt16WithMultiBase(std::string_view str) {
  std::string_view text = str;
  int base = 10;
  bool found = false;
  if (text.starts_with("0x")) {
    text.remove_prefix(2);
    base = 16;
    found = true;
  }
  // Each suffix letter is tested once, in this order, on the text left at that moment.
  static constexpr struct { char letter; int base; } kSuffixes[] = {
      {'h', 16}, {'H', 16}, {'o', 8}, {'O', 8}, {'b', 2}, {'B', 2}};
  // "1bh" loses its h and is then read as 0x1b, while "10bo" becomes octal, still ends in b and is
  // refused for its second marker.
  for (const auto& s : kSuffixes) {
    // In a hexadecimal number a final b or B is the digit eleven.
    if (base == 16 && s.base == 2) continue;
    if (!text.ends_with(s.letter)) continue;
    if (found) return {0, common::Error("do not use multiple base indicator")};
    text.remove_suffix(1);
    base = s.base;
    found = true;
  }
  auto parsed = ParseUnsigned(text, base, 16);
  if (parsed.err) return {0, parsed.err};
  return {static_cast<uint16_t>(parsed.value), {}};
}

}  // namespace job
