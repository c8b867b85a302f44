// The header fields a person reads, shown as text: the comment field in ASCII when it holds a
// text comment (MZ-700 characters up to one 0x0D, then 0x00 bytes), otherwise in hex as well;
// the oddities of a header that the machine loads anyway but a person should know of, and
// where a body would land on top of the machine's monitor.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sonotrack/format/machine.h"
#include "sonotrack/format/tape_header.h"

namespace sonotrack {

struct CommentText {
  // The comment in ASCII: the field up to its first 0x0D (all 104 bytes if it has none),
  // trailing 0x00 bytes dropped, '?' for a byte without a printable ASCII form.
  std::string Text;
  // Whether the field is a text comment: every byte before the first 0x0D printable, and only
  // 0x00 bytes (or nothing but 0x00 bytes at all) after it.
  bool IsText = true;
  // When it is not: the field in hex, two digits a byte separated by blanks, up to its last
  // byte that is not 0x00.
  std::string Hex;
};

CommentText HeaderCommentText(const TapeHeader& h);

// The address one past the body's last byte when the header loads it at its load address
// (can exceed 0xFFFF: the body then runs past the end of memory).
constexpr uint32_t BodyEnd(const TapeHeader& h) { return uint32_t{h.LoadAddress} + h.Size; }

// "body runs past 0xFFFF (load 0x%04X + %u bytes)" when it does, else none.
std::optional<std::string> BodyPastEndNote(const TapeHeader& h);

// The oddities of a header, one line each: "name field without 0x0D", "attribute 0x%02X is
// none of 01 to 05", and the body running past 0xFFFF.
std::vector<std::string> HeaderOddities(const TapeHeader& h);

// The memory a machine's monitor needs while it loads a tape: its ROM and the work area it keeps
// in RAM behind it. A body loaded there overwrites the monitor's variables (or lands in ROM and
// is lost). Machines whose loader leaves all memory to the program have no row.
struct MonitorArea {
  MachineType Machine;
  uint16_t First;
  uint16_t Last;
};

inline constexpr std::array<MonitorArea, 4> MONITOR_AREAS{{
    {MACHINE_MZ_700, 0x0000, 0x11FF},  // 1Z-013A ROM 0000-0FFF, work area 1000-11FF
    {MACHINE_MZ_80K, 0x0000, 0x11FF},  // SP-1002 ROM 0000-0FFF, work area 1000-11FF
    {MACHINE_MZ_80A, 0x0000, 0x11FF},  // SA-1510 ROM 0000-0FFF, work area 1000-11FF
    {MACHINE_MZ_800, 0x0000, 0x11FF},  // the MZ-700 monitor of its ROM, and its work area
}};

// "body overlaps the monitor area of the mz-700 (0x0000-0x11FF)" when the body of a machine code
// program (attribute 01, which the monitor loads at its load address) has a byte in that
// machine's monitor area; else none. `machineName` names the
// machine in the note.
std::optional<std::string> MonitorAreaNote(const TapeHeader& h, MachineType machine, std::string_view machineName);

}  // namespace sonotrack
