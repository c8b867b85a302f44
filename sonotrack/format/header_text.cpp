/*
 * Turns tape header fields into text for a reader and words the notes on unusual headers. The
 * comment is decoded character by character, with a hex dump added when it does not pass as text.
 * The notes compare the body's address range, whose end is exclusive, with the end of memory and
 * with the monitor area of a machine.
 */
#include "sonotrack/format/header_text.h"

#include <algorithm>

#include "common/format.h"
#include "sonotrack/format/file_attr.h"
#include "sonotrack/format/ascii_convert.h"

namespace sonotrack {

namespace {

// The ASCII form of one MZ-700 code, or 0 for none.
char Printable(uint8_t c) {
  if (c >= 0x20 && c <= 0x5D) return static_cast<char>(c);  // the same in both character sets
  // The reverse map gives 0 for the shared codes 0x20 to 0x5D, so they have to be handled before
  // this lookup.
  const uint8_t a = MZ700ToASCII(c);
  return a >= 0x20 && a < 0x7F ? static_cast<char>(a) : 0;
}

}  // namespace

CommentText HeaderCommentText(const TapeHeader& h) {
  const auto& field = h.CommentField;
  CommentText out;
  auto end = std::find(field.begin(), field.end(), MZ700_CR);
  const bool zerosBehind = end == field.end() || std::all_of(end + 1, field.end(), [](uint8_t b) { return b == 0; });
  auto textEnd = end;
  while (textEnd != field.begin() && *(textEnd - 1) == 0x00) --textEnd;
  const bool allZero = std::all_of(field.begin(), field.end(), [](uint8_t b) { return b == 0; });
  // An all-zero field has no 0x0D but passes as an empty comment. The bytes 41 0D and then zeros
  // are the text "A"; 41 0D 42 also shows "A" but counts as not text, with "41 0D 42" in Hex.
  out.IsText = allZero || (end != field.end() && zerosBehind);
  for (auto it = field.begin(); it != textEnd; ++it) {
    const char c = Printable(*it);
    if (c == 0) out.IsText = false;
    out.Text.push_back(c ? c : '?');
  }
  if (!out.IsText) {
    auto last = field.end();
    while (last != field.begin() && *(last - 1) == 0x00) --last;
    for (auto it = field.begin(); it != last; ++it) {
      if (!out.Hex.empty()) out.Hex += ' ';
      out.Hex += common::Format("%02X", *it);
    }
  }
  return out;
}

std::vector<std::string> HeaderOddities(const TapeHeader& h) {
  std::vector<std::string> notes;
  if (std::find(h.NameField.begin(), h.NameField.end(), MZ700_CR) == h.NameField.end()) {
    notes.emplace_back("name field without 0x0D");
  }
  if (FileAttributeName(h.FileAttribute) == "UNKNOWN") {
    notes.push_back(common::Format("attribute 0x%02X is none of 01 to 05", h.FileAttribute));
  }
  if (auto past = BodyPastEndNote(h)) notes.push_back(*past);
  return notes;
}

std::optional<std::string> BodyPastEndNote(const TapeHeader& h) {
  // The end is exclusive, so 0x10000 still fits: load 0xFF00 with 0x100 bytes ends exactly at
  // 0xFFFF.
  if (BodyEnd(h) <= 0x10000) return std::nullopt;
  return common::Format("body runs past 0xFFFF (load 0x%04X + %u bytes)", h.LoadAddress,
                        static_cast<unsigned>(h.Size));
}

std::optional<std::string> MonitorAreaNote(const TapeHeader& h, MachineType machine, std::string_view machineName) {
  // Only a machine code program is loaded by the monitor at its load address; BASIC programs and
  // data files go wherever the program that reads them puts them.
  if (h.Size == 0 || h.FileAttribute != FILE_ATTRIBUTE_MACHINE_CODE) return std::nullopt;
  for (const MonitorArea& area : MONITOR_AREAS) {
    if (area.Machine != machine) continue;
    // `Last` is inclusive and BodyEnd exclusive, hence the different comparisons: with an area up
    // to 0x11FF, a load at 0x11FF overlaps and one at 0x1200 does not.
    if (h.LoadAddress > area.Last || BodyEnd(h) <= area.First) return std::nullopt;
    return common::Format("body overlaps the monitor area of the %s (0x%04X-0x%04X)", std::string(machineName),
                          area.First, area.Last);
  }
  return std::nullopt;
}

}  // namespace sonotrack
