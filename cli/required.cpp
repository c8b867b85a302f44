/*
 * Collects the required options that were not given and reports them in one error, so the user
 * sees the complete list at once.
 */
#include "cli/required.h"

#include <string>
#include <vector>


namespace cli {
namespace {

std::string reportedName(const Flag& flag) {
  std::string chosen = flag.name;
  for (const std::string& name : FlagNames(flag)) {
    // The last long name wins: names in, i, y, yml, yaml give yaml.
    if (NameLength(name) > 1) chosen = name;
  }
  return chosen;
}

}  // namespace

common::Error CheckRequired(const ParsedFlags& parsed) {
  std::vector<std::string> missing;
  for (std::size_t f = 0; f < parsed.flags.size(); ++f) {
    const Flag& flag = parsed.flags[f];
    if (!flag.requiredUnless.empty()) {
      // Null when no option has that name; the requirement then stands.
      const FlagState* other = parsed.Find(flag.requiredUnless);
      if (other && other->Given()) continue;
    }
    if (flag.required && !parsed.states[f].Given()) {
      missing.push_back(reportedName(parsed.flags[f]));
    }
  }
  if (missing.empty()) return {};
  if (missing.size() == 1) return common::Errorf("Required flag %q not set", missing[0]);
  std::string joined;
  for (const std::string& name : missing) joined += (joined.empty() ? "" : ", ") + name;
  return common::Errorf("Required flags %q not set", joined);
}

}  // namespace cli
