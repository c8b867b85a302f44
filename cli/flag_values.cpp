/*
 * Keeps states parallel to flags, so the position FindName returns for an option also picks its
 * state.
 */
#include "cli/flag_values.h"

#include <algorithm>
#include <utility>

namespace cli {

bool FlagState::Given() const {
  return std::any_of(namesGiven.begin(), namesGiven.end(), [](bool given) { return given; });
}

const FlagState* ParsedFlags::Find(std::string_view name) const {
  auto ref = FindName(flags, name);
  return ref ? &states[ref->flag] : nullptr;
}

ParsedFlags Defaults(std::vector<Flag> flags) {
  ParsedFlags parsed;
  for (const Flag& flag : flags) {
    FlagState state;
    if (flag.kind == FlagKind::Text) state.text = flag.defaultValue;
    // One slot for the name and one per alias, matching FlagNames, so the parser can index it by
    // NameRef::name.
    state.namesGiven.assign(1 + flag.aliases.size(), false);
    parsed.states.push_back(std::move(state));
  }
  parsed.flags = std::move(flags);
  return parsed;
}

}  // namespace cli
