// reelcast's command tree: the application record with every command and option, as the
// entry point hands it to the command-line parser.
#pragma once

#include <vector>

#include "cli/app.h"

namespace cmd {

cli::Application BuildApplication();

// The options of the commands whose actions check their arguments against them.
std::vector<cli::Flag> FromMzfFlags();
std::vector<cli::Flag> ToMzfFlags();
std::vector<cli::Flag> VerifyFlags();
std::vector<cli::Flag> InfoFlags();
std::vector<cli::Flag> CheckYamlFlags();

// The application record of the running program, set once by main before the run.
extern cli::Application App;

}  // namespace cmd
