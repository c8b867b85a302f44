// The output format options of the recording commands (--rate, --bits, --level, --format): their
// definitions for the command tree, and their reading from a parsed command line into a job.
#pragma once

#include <vector>

#include "cli/app.h"
#include "common/error.h"
#include "job/config.h"

namespace cmd {

// Reads the options a command has into `job` and checks them (job/output_format.h).
common::Error ReadOutputFormatOptions(const cli::Context& context, ConfigDef& job);

// The options themselves, for the commands that record.
std::vector<cli::Flag> OutputFormatFlags();

}  // namespace cmd
