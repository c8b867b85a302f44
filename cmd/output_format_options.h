// The output format options of the recording commands (--rate, --bits, --level, --format): their
// definitions for the command tree, and their reading from a parsed command line into a job.
#pragma once

#include <string>
#include <vector>

#include "cli/app.h"
#include "common/error.h"
#include "job/config.h"

namespace cmd {

// Reads the options a command has into `job` and checks them (job/output_format.h).
common::Error ReadOutputFormatOptions(const cli::Context& context, job::ConfigDef& job);

// The options themselves, for the commands that record.
std::vector<cli::Flag> OutputFormatFlags();

// What completion offers for a sample rate, and for a tape format.
std::vector<std::string> CommonRates();
std::vector<std::string> LayoutNames();

}  // namespace cmd
