// What is in effect at one level of the command tree once the parser's own parts are added:
// the help switch everywhere, the version switch at the application only, and the help command
// (listed last) wherever there are commands to choose from.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/app.h"

namespace cli {

// The application or a group: where a command word is expected.
struct Level {
  std::string path;               // program name, then the command words down to here
  const Command* group = nullptr; // the group, or null for the application
  std::vector<Flag> flags;        // declared options, then the help (and version) switch
  std::vector<Command> commands;  // declared commands, then the help command if added
  bool builtinHelp = false;       // whether the last command is the parser's help command
};

Level AppLevel(const Application& app, const std::string& programName);
Level GroupLevel(const Command& group, const std::string& parentPath);

// The command at `level` named `word` by its name or one of its aliases.
std::optional<std::size_t> FindCommand(const Level& level, std::string_view word);
bool IsBuiltinHelp(const Level& level, std::size_t index);

// A command's options as parsed: its declared ones, then the help switch.
std::vector<Flag> CommandFlags(const Command& command);

// The argument part of a leaf command's usage line.
std::string ArgsUsage(const Level& level, std::size_t index);

}  // namespace cli
