// An option definition (a text option or a switch, with its aliases) and the small rules about
// its names that parsing, help texts and completion share.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

enum class FlagKind { Text, Switch };

struct Flag {
  std::string name;
  std::vector<std::string> aliases;
  std::string usage;
  FlagKind kind = FlagKind::Text;
  std::string defaultValue;  // text options only; switches default to off
  bool required = false;
  // A required option that need not be given when the option of this name is.
  std::string requiredUnless{};
  // What completion offers for the option's value: these words, or else files whose names end
  // in one of `fileKinds` (".mzf"), directories always among them; with neither, any file.
  std::vector<std::string> values{};
  std::vector<std::string> fileKinds{};
};

// The option's names in their fixed order: its name, then its aliases.
std::vector<std::string> FlagNames(const Flag& flag);

// The number of characters of a name (UTF-8 code points, not bytes).
std::size_t NameLength(std::string_view name);

// A name as it is typed: one dash before a one-character name, two before a longer one.
std::string Dashed(std::string_view name);

// Where a name is found in a list of options: the option and the position among its names.
struct NameRef {
  std::size_t flag = 0;
  std::size_t name = 0;
};
std::optional<NameRef> FindName(const std::vector<Flag>& flags, std::string_view name);

}  // namespace cli
