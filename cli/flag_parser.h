// Parsing the options of one level (the application, a group or a command) in the classic
// single-level style: one or two dashes, name=value or a value in the next argument, switches
// with optional truth values, stopping at the first non-option or after "--".
#pragma once

#include <string>
#include <vector>

#include "cli/flag_values.h"
#include "common/error.h"

namespace cli {

struct ParseOutcome {
  ParsedFlags parsed;              // every option seen before the end (or the first error)
  std::vector<std::string> rest;   // the arguments after the options
  common::Error err;               // the first syntax error; parsing stopped there
};

ParseOutcome ParseFlags(std::vector<Flag> flags, const std::vector<std::string>& args);

// Fails when one option was given under two of its names: "Cannot use two forms of the same
// flag: " + the later of the two in the option's name order + " " + the earlier one.
common::Error CheckTwoForms(const ParsedFlags& parsed);

}  // namespace cli
