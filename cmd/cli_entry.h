// The actions of reelcast's commands. Each reads its options from the parser's context,
// prints its own lines on the context's output and returns an error or none; the entry point
// prints a returned error.
#pragma once

#include "cli/app.h"
#include "common/error.h"

namespace cmd {

common::Error CmdSimple(const cli::Context& context);
common::Error CmdYamlConfig(const cli::Context& context);
common::Error CmdExampleYaml(const cli::Context& context);
common::Error CmdFromMzf(const cli::Context& context);
common::Error CmdToMzf(const cli::Context& context);
common::Error CmdConvertASCII2MZ(const cli::Context& context);
common::Error CmdConvertMZ2ASCII(const cli::Context& context);
// Reads recordings back and reports the tape files on them (cmd/verify_command.cpp).
common::Error CmdVerify(const cli::Context& context);

// Converts the file `in` into `out`: ASCII to MZ-700 codes when `asc2mz`, else back; `rf` is
// the carriage-return flag of the conversion.
common::Error ConvertBetweenASCIIandMZ(const cli::Context& context, bool asc2mz, bool rf);

}  // namespace cmd
