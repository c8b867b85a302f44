// Builds the one-item conversion job of the `simple` and `example-yaml` commands from their
// options.
#pragma once

#include "cli/app.h"
#include "job/config.h"
#include "common/error.h"

namespace cmd {

common::Result<job::ConfigDef> SimpleArgsToYAMLData(const cli::Context& context);

}  // namespace cmd
