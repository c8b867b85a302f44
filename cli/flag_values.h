// The options of one level after parsing: for each option its current value and the names it
// was given under. The parser fills it; a command's context reads it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/flag.h"

namespace cli {

struct FlagState {
  std::string text;              // text option: the last value given, else the default
  bool on = false;               // switch: the last truth value given, else off
  std::vector<bool> namesGiven;  // per name, in the order of FlagNames
  bool Given() const;
};

struct ParsedFlags {
  std::vector<Flag> flags;
  std::vector<FlagState> states;  // one per option, in the same order

  // The state of the option that has `name` among its names, or null.
  const FlagState* Find(std::string_view name) const;
};

// Every option at its default and not given.
ParsedFlags Defaults(std::vector<Flag> flags);

}  // namespace cli
