/*
 * Translates machine names to codes and back through one constant table, searched from the top in
 * either direction.
 */
#include "cmd/machine_names.h"

#include <array>

namespace cmd {

namespace {

struct MachineNameRow {
  std::string_view text;
  sonotrack::MachineType code;
};

// The size must match the rows: a spare element would have an empty text, and LookUpMachine would
// then find a machine for "".
constexpr std::array<MachineNameRow, 5> kMachineNames{{
    {"mz-700", sonotrack::MACHINE_MZ_700},
    {"mz-80k", sonotrack::MACHINE_MZ_80K},
    {"mz-80a", sonotrack::MACHINE_MZ_80A},
    {"mz-80b", sonotrack::MACHINE_MZ_80B},
    {"mz-800", sonotrack::MACHINE_MZ_800},
}};

}  // namespace

std::optional<sonotrack::MachineType> LookUpMachine(std::string_view text) {
  for (const auto& m : kMachineNames) {
    if (m.text == text) return m.code;
  }
  return std::nullopt;
}

// The views point into string literals, so they outlive the returned vector.
std::vector<std::string_view> MachineNames() {
  std::vector<std::string_view> names;
  for (const auto& m : kMachineNames) names.push_back(m.text);
  return names;
}

std::string_view MachineName(sonotrack::MachineType code) {
  for (const auto& m : kMachineNames) {
    if (m.code == code) return m.text;
  }
  return "";
}

}  // namespace cmd
