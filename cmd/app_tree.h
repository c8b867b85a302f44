// reelcast's command tree: the application record with every command and option, as the
// entry point hands it to the command-line parser.
#pragma once

#include "cli/app.h"

namespace cmd {

cli::Application BuildApplication();

// The options of from-mzf and of verify.
std::vector<cli::Flag> FromMzfFlags();
std::vector<cli::Flag> VerifyFlags();

// The application record of the running program, set once by main before the run.
extern cli::Application App;

}  // namespace cmd
