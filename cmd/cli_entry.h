// The actions of reelcast's commands. Each reads its options from the parser's context,
// prints its own lines on the context's output and returns an error or none; the entry point
// prints a returned error.
#pragma once

#include <string>
#include <vector>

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
// Shows what tape images hold (cmd/info_command.cpp).
common::Error CmdInfo(const cli::Context& context);
// Checks job files without recording them (cmd/check_yaml_command.cpp).
common::Error CmdCheckYaml(const cli::Context& context);

// Options end at the first argument, so "-o x.wav" written behind one would be read as two
// more arguments: none, or "'%s' stands after the <what>, but options go before them" for the
// first argument that is one of `flags` as typed ("-o", "--out=x.wav") and names no file.
common::Error CheckNoOptionAmongArgs(const std::vector<std::string>& args, const std::vector<cli::Flag>& flags,
                                     const char* what);

// Converts the file `in` into `out`: ASCII to MZ-700 codes when `asc2mz`, else back; `rf` is
// the carriage-return flag of the conversion.
common::Error ConvertBetweenASCIIandMZ(const cli::Context& context, bool asc2mz, bool rf);

}  // namespace cmd
