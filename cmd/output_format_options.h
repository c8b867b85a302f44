// The options of the recording commands: the output format options (--rate, --bits, --level,
// --format) for the command tree, and the settings (--out, --machine, --invert-polarity and the
// output format) read from a parsed command line as the job's setting texts.
#pragma once

#include <string>
#include <vector>

#include "cli/app.h"
#include "job/job_from_texts.h"

namespace cmd {

// The settings of a recording command as given (an option the command lacks is not given).
job::SettingTexts SettingTextsOf(const cli::Context& context);

// The options themselves, for the commands that record.
std::vector<cli::Flag> OutputFormatFlags();

// What completion offers for a sample rate, a tape format and a turbo speed.
std::vector<std::string> CommonRates();
std::vector<std::string> LayoutNames();
std::vector<std::string> TurboSpeedNames();

}  // namespace cmd
