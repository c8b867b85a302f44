#include "cli/completion.h"

#include <algorithm>
#include <string_view>

namespace cli {
namespace {

// Whether `word` names `name` as an option: -name or --name, alone or with "=value".
bool namesOption(std::string_view word, std::string_view name) {
  for (std::string_view dashes : {"-", "--"}) {
    if (!word.starts_with(dashes)) continue;
    std::string_view rest = word.substr(dashes.size());
    // The index is read only when rest is longer than the name, so it stays in range. For the name
    // output, --output=x leaves output=x and matches, while --outputs does not.
    if (rest.starts_with(name) && (rest.size() == name.size() || rest[name.size()] == '=')) return true;
  }
  return false;
}

// Whether the option stands on the line, under any of its names, before the last word.
bool alreadyGiven(const Flag& flag, const std::vector<std::string>& line) {
  const std::vector<std::string> names = FlagNames(flag);
  // Stops before the word still being typed; writing i + 1 also keeps an empty line from wrapping
  // the unsigned size.
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    for (const std::string& name : names) {
      if (namesOption(line[i], name)) return true;
    }
  }
  return false;
}

void addFlagCandidates(std::vector<std::string>& out, const std::vector<Flag>& flags,
                       const std::vector<std::string>& line) {
  const std::string& word = line.back();
  std::string_view typed = word;
  // Relies on the caller having checked for a leading dash, since at least one character is cut.
  typed.remove_prefix(typed.starts_with("--") ? 2 : 1);
  const bool longForm = word.starts_with("--");
  for (const Flag& flag : flags) {
    if (alreadyGiven(flag, line)) continue;
    for (const std::string& name : FlagNames(flag)) {
      if (longForm && NameLength(name) == 1) continue;
      if (!name.starts_with(typed) || name == typed) continue;
      std::string candidate = Dashed(name);
      if (std::find(out.begin(), out.end(), candidate) == out.end()) out.push_back(std::move(candidate));
    }
  }
}

std::string filesLine(const std::vector<std::string>& kinds) {
  std::string line = kFilesDirective;
  for (const std::string& kind : kinds) line += " " + kind;
  return line;
}

// The option `word` names as its own word ("-mt", "--machine"), if `flags` has it.
const Flag* optionNamed(const std::vector<Flag>& flags, const std::string& word) {
  if (word.size() < 2 || word[0] != '-' || word.find('=') != std::string::npos) return nullptr;
  for (const Flag& flag : flags) {
    for (const std::string& name : FlagNames(flag)) {
      if (namesOption(word, name)) return &flag;
    }
  }
  return nullptr;
}

void addCommands(std::vector<std::string>& out, const Level& level) {
  for (const Command& command : level.commands) {
    out.push_back(command.name);
    out.insert(out.end(), command.aliases.begin(), command.aliases.end());
  }
}

// What a leaf offers for the word being completed, which does not begin with a dash.
std::vector<std::string> leafCandidates(const Level& level, const Command& leaf, const std::vector<std::string>& line) {
  std::vector<std::string> out;
  if (line.size() >= 2) {
    const std::vector<Flag> flags = CommandFlags(leaf);
    const Flag* option = optionNamed(flags, line[line.size() - 2]);
    if (option && option->kind == FlagKind::Text) {
      if (!option->values.empty()) return option->values;
      if (!option->fileKinds.empty()) out.push_back(filesLine(option->fileKinds));
      return out;
    }
  }
  const bool isHelp = level.builtinHelp && &leaf == &level.commands.back();
  if (isHelp) {
    // The words after "help": only the first one names a command.
    const auto at = std::find(line.begin(), line.end(), leaf.name);
    const auto alias = leaf.aliases.empty() ? line.end() : std::find(line.begin(), line.end(), leaf.aliases[0]);
    const auto first = std::min(at, alias);
    if (first != line.end() && first + 2 == line.end()) addCommands(out, level);
    return out;
  }
  if (!leaf.argFileKinds.empty()) out.push_back(filesLine(leaf.argFileKinds));
  return out;
}

}  // namespace

std::vector<std::string> Candidates(const Level& level, const Command* leaf,
                                    const std::vector<std::string>& line) {
  std::vector<std::string> out;
  if (!line.empty() && line.back().starts_with("-")) {
    addFlagCandidates(out, leaf ? CommandFlags(*leaf) : level.flags, line);
    return out;
  }
  if (leaf) return line.empty() ? out : leafCandidates(level, *leaf, line);
  addCommands(out, level);
  return out;
}

}  // namespace cli
