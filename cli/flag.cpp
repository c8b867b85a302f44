/*
 * Works on option names; a name's position in the list from FlagNames is what FindName reports
 * back.
 */
#include "cli/flag.h"

namespace cli {

std::vector<std::string> FlagNames(const Flag& flag) {
  std::vector<std::string> names{flag.name};
  names.insert(names.end(), flag.aliases.begin(), flag.aliases.end());
  return names;
}

std::size_t NameLength(std::string_view name) {
  std::size_t n = 0;
  for (char c : name) {
    // é is the bytes C3 A9; A9 masked with C0 gives 80 and is skipped, so the name counts as one
    // character and gets a single dash.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;  // skip UTF-8 continuation bytes
  }
  return n;
}

std::string Dashed(std::string_view name) {
  return (NameLength(name) > 1 ? "--" : "-") + std::string(name);
}

std::optional<NameRef> FindName(const std::vector<Flag>& flags, std::string_view name) {
  for (std::size_t f = 0; f < flags.size(); ++f) {
    const std::vector<std::string> names = FlagNames(flags[f]);
    for (std::size_t n = 0; n < names.size(); ++n) {
      if (names[n] == name) return NameRef{f, n};
    }
  }
  return std::nullopt;
}

}  // namespace cli
