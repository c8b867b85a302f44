/*
 * Turns the declared command tree into one level at a time: AppLevel makes the top one and
 * GroupLevel one for a group below it. Both copy the declared commands and let addCommands append
 * the help command if needed. FindCommand, IsBuiltinHelp and ArgsUsage then work on positions in
 * that copy, so an index is valid only for the level it came from.
 */
#include "cli/level.h"

namespace cli {
namespace {

Flag helpSwitch() { return Flag{"help", {"h"}, "show help", FlagKind::Switch, "", false}; }
Flag versionSwitch() { return Flag{"version", {"v"}, "print the version", FlagKind::Switch, "", false}; }

Command helpCommand() {
  return Command{"help", {"h"}, "Shows a list of commands or help for one command", {}, nullptr, {}};
}

bool hasName(const Command& command, std::string_view word) {
  if (command.name == word) return true;
  for (const std::string& alias : command.aliases) {
    if (alias == word) return true;
  }
  return false;
}

// The declared commands and, unless one of them is already called "help", the help command.
void addCommands(Level& level, const std::vector<Command>& declared) {
  level.commands = declared;
  // Aliases count too: a declared command with the alias "help" also keeps the built-in one out.
  if (!FindCommand(level, "help")) {
    level.commands.push_back(helpCommand());
    level.builtinHelp = true;
  }
}

}  // namespace

Level AppLevel(const Application& app, const std::string& programName) {
  Level level;
  level.path = programName;
  level.flags = {helpSwitch(), versionSwitch()};
  addCommands(level, app.commands);
  return level;
}

Level GroupLevel(const Command& group, const std::string& parentPath) {
  Level level;
  level.path = parentPath + " " + group.name;
  // Only a pointer is kept, so the group must outlive the level.
  level.group = &group;
  level.flags = CommandFlags(group);
  addCommands(level, group.subcommands);
  return level;
}

std::optional<std::size_t> FindCommand(const Level& level, std::string_view word) {
  for (std::size_t i = 0; i < level.commands.size(); ++i) {
    // The first match wins, so a declared command with the alias "h" takes that word from the help
    // command behind it.
    if (hasName(level.commands[i], word)) return i;
  }
  return std::nullopt;
}

bool IsBuiltinHelp(const Level& level, std::size_t index) {
  return level.builtinHelp && index + 1 == level.commands.size();
}

std::vector<Flag> CommandFlags(const Command& command) {
  std::vector<Flag> flags = command.flags;
  flags.push_back(helpSwitch());
  return flags;
}

std::string ArgsUsage(const Level& level, std::size_t index) {
  if (IsBuiltinHelp(level, index)) return "[command]";
  const std::string& declared = level.commands[index].argsUsage;
  return declared.empty() ? "[arguments...]" : declared;
}

}  // namespace cli
