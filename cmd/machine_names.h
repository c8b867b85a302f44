// The names by which jobs and options call the machines ("mz-700" ...), and their codes.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "sonotrack/machine.h"

namespace cmd {

// The machine named exactly `text` (case-sensitive), if there is one.
std::optional<sonotrack::MachineType> LookUpMachine(std::string_view text);

// Every name, in the table's order ("mz-700" first).
std::vector<std::string_view> MachineNames();

// The name of a machine code; "" for a code without one.
std::string_view MachineName(sonotrack::MachineType code);

}  // namespace cmd
