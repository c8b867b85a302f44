// The header fields as a person reads them: the comment as text or in hex, the oddities of a
// header, and a body that lands past 0xFFFF or over the machine's monitor.
#include "sonotrack/format/header_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using sonotrack::TapeHeader;

TapeHeader WithComment(std::vector<uint8_t> bytes) {
  TapeHeader h;
  std::copy(bytes.begin(), bytes.end(), h.CommentField.begin());
  return h;
}

TEST(HeaderText, TheCommentIsTextUpToItsCarriageReturnWhenOnlyZerosFollow) {
  struct Case {
    std::vector<uint8_t> field;
    std::string text;
    bool isText;
    std::string hex;
  };
  const Case cases[] = {
      {{}, "", true, ""},                                      // all zeros: no comment
      {{'H', 'I', 0x0D}, "HI", true, ""},                      // as a text comment is recorded
      {{'A', 0xA1, 0x0D}, "Aa", true, ""},                     // MZ-700 lower case
      {{'A', 0x0D, 0x00, 0x07}, "A", false, "41 0D 00 07"},    // bytes behind the 0x0D
      {{'A', 0x01, 0x0D}, "A?", false, "41 01 0D"},            // a code without a printable form
      {{'A', 'B'}, "AB", false, "41 42"},                      // no 0x0D at all
  };
  for (const Case& c : cases) {
    const sonotrack::CommentText t = sonotrack::HeaderCommentText(WithComment(c.field));
    EXPECT_EQ(t.Text, c.text) << c.hex;
    EXPECT_EQ(t.IsText, c.isText) << c.hex;
    EXPECT_EQ(t.Hex, c.hex);
  }
}

TEST(HeaderText, ABodyOverTheMonitorOrPastTheEndOfMemoryIsNoted) {
  struct Case {
    sonotrack::MachineType machine;
    uint16_t load, size;
    bool monitor, pastEnd;
  };
  const Case cases[] = {
      {sonotrack::MACHINE_MZ_700, 0x1200, 0x100, false, false},  // the usual program area
      {sonotrack::MACHINE_MZ_700, 0x11FF, 1, true, false},       // the last byte of the work area
      {sonotrack::MACHINE_MZ_700, 0x1100, 0x200, true, false},
      {sonotrack::MACHINE_MZ_700, 0x0000, 0, false, false},      // nothing is loaded
      {sonotrack::MACHINE_MZ_80K, 0x0800, 0x10, true, false},
      {sonotrack::MACHINE_MZ_800, 0x1000, 0x10, true, false},
      {sonotrack::MACHINE_MZ_80B, 0x0000, 0x100, false, false},  // its loader leaves memory to the program
      {sonotrack::MACHINE_MZ_700, 0xFFF0, 0x10, false, false},   // up to 0xFFFF exactly
      {sonotrack::MACHINE_MZ_700, 0xFFF0, 0x11, false, true},
  };
  for (const Case& c : cases) {
    TapeHeader h;
    h.FileAttribute = 0x01;
    h.LoadAddress = c.load;
    h.Size = c.size;
    EXPECT_EQ(sonotrack::MonitorAreaNote(h, c.machine, "m").has_value(), c.monitor) << c.load << " " << c.size;
    EXPECT_EQ(sonotrack::BodyPastEndNote(h).has_value(), c.pastEnd) << c.load << " " << c.size;
  }
  TapeHeader h;
  h.LoadAddress = 0x1100;
  h.Size = 0x200;
  h.FileAttribute = 0x05;  // a BASIC program goes where BASIC puts it
  EXPECT_FALSE(sonotrack::MonitorAreaNote(h, sonotrack::MACHINE_MZ_700, "mz-700"));
  h.FileAttribute = 0x01;
  EXPECT_EQ(sonotrack::MonitorAreaNote(h, sonotrack::MACHINE_MZ_700, "mz-700"),
            "body overlaps the monitor area of the mz-700 (0x0000-0x11FF)");
  h.LoadAddress = 0xFFF0;
  EXPECT_EQ(sonotrack::BodyPastEndNote(h), "body runs past 0xFFFF (load 0xFFF0 + 512 bytes)");
}

}  // namespace
