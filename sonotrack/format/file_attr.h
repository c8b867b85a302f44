// The file attribute codes of the Sharp MZ tape header (header byte 0) that have names, as one
// table: code, name in the verbose display, description in the help. Every code from 0x00 to
// 0xFF can be recorded.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace sonotrack {

inline constexpr uint8_t FILE_ATTRIBUTE_MACHINE_CODE = 0x01;
inline constexpr uint8_t FILE_ATTRIBUTE_MZ80_BASIC = 0x02;
inline constexpr uint8_t FILE_ATTRIBUTE_MZ80_DATA = 0x03;
inline constexpr uint8_t FILE_ATTRIBUTE_MZ700_DATA = 0x04;
inline constexpr uint8_t FILE_ATTRIBUTE_MZ700_BASIC = 0x05;

struct FileAttribute {
  uint8_t Code;
  std::string_view DisplayName;
  std::string_view Description;
};

inline constexpr std::array<FileAttribute, 5> FILE_ATTRIBUTES{{
    {FILE_ATTRIBUTE_MACHINE_CODE, "MACHINE CODE PROGRAM FILE", "Machine code program file"},
    {FILE_ATTRIBUTE_MZ80_BASIC, "MZ-80 BASIC PROGRAM FILE", "MZ-80 BASIC program file"},
    {FILE_ATTRIBUTE_MZ80_DATA, "MZ-80 DATA FILE", "MZ-80 data file"},
    {FILE_ATTRIBUTE_MZ700_DATA, "MZ-700 DATA FILE", "MZ-700 data file"},
    {FILE_ATTRIBUTE_MZ700_BASIC, "MZ-700 BASIC PROGRAM FILE", "MZ-700 BASIC program file"},
}};

// Whether `code` has a row of the table.
constexpr bool IsNamedFileAttribute(uint8_t code) {
  for (const FileAttribute& a : FILE_ATTRIBUTES) {
    if (a.Code == code) return true;
  }
  return false;
}

// The display name of `code`, "UNKNOWN" for a code without a row.
constexpr std::string_view FileAttributeName(uint8_t code) {
  for (const FileAttribute& a : FILE_ATTRIBUTES) {
    if (a.Code == code) return a.DisplayName;
  }
  return "UNKNOWN";
}

}  // namespace sonotrack
