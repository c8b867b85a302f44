// The check for required options that were not given, with the message naming them.
#pragma once

#include "cli/flag_values.h"
#include "common/error.h"

namespace cli {

// No error when every required option was given under one of its names (an empty value counts),
// or its `requiredUnless` option was.
// Otherwise "Required flag %q not set", or "Required flags %q not set" with the names joined by
// ", " and quoted as one text. Each option is named by its last name (name, then aliases) that
// is longer than one character; an option with only one-character names by its name.
common::Error CheckRequired(const ParsedFlags& parsed);

}  // namespace cli
