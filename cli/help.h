// The generated help texts of the application, of a group and of a command: NAME, USAGE and
// the other sections with three-blank indentation and aligned columns, for an 80-column
// terminal.
#pragma once

#include <cstddef>
#include <string>

#include "cli/app.h"
#include "cli/level.h"

namespace cli {

std::string AppHelp(const Application& app, const Level& level);
std::string GroupHelp(const Command& group, const Level& level);
// The help of the command at `index` of `parent`.
std::string CommandHelp(const Level& parent, std::size_t index);

}  // namespace cli
