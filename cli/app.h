// The command-line parser's model: an application declares its commands, groups and options
// here and hands the process arguments to `Run`, which parses them, prints help, version and
// completion texts, checks required options and calls the chosen command's action.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/flag.h"
#include "cli/flag_values.h"
#include "common/error.h"

namespace cli {

// The parser's view of the running command: its options as parsed, the arguments left after
// them, and the stream the action prints on.
class Context {
 public:
  Context(ParsedFlags flags, std::vector<std::string> args, std::ostream& out);

  // The value given under any of the option's names, else its default ("" for unknown names).
  std::string String(std::string_view name) const;
  // Whether the switch is on (off for unknown names).
  bool Bool(std::string_view name) const;
  // Whether the option was given under any of its names, even with an empty value.
  bool IsSet(std::string_view name) const;
  // The arguments after the options (the first non-option and everything after it).
  const std::vector<std::string>& Args() const { return args_; }
  std::ostream& Out() const { return *out_; }

  // An action that has already reported its failure in its own output (inside a JSON
  // document, say) calls this before returning the error: the run then ends with exit status 1
  // and the error line is not printed.
  void MarkFailureReported() const { failureReported_ = true; }
  bool FailureReported() const { return failureReported_; }

  // An action whose result goes to standard output (a WAV file sent down a pipe) calls this
  // before printing: its lines, and the run's error line, then go to `lines` instead.
  void MoveLinesTo(std::ostream& lines) const {
    out_ = &lines;
    linesMoved_ = true;
  }
  bool LinesMoved() const { return linesMoved_; }

 private:
  ParsedFlags flags_;
  std::vector<std::string> args_;
  mutable std::ostream* out_;
  mutable bool failureReported_ = false;
  mutable bool linesMoved_ = false;
};

using ActionFunc = std::function<common::Error(const Context&)>;

// A leaf command has an action; a group has subcommands and no action of its own.
struct Command {
  std::string name;
  std::vector<std::string> aliases;
  std::string usage;
  std::vector<Flag> flags;
  ActionFunc action;
  std::vector<Command> subcommands;
  std::string argsUsage{};  // what follows the options in the usage line; "[arguments...]" if empty
  // What completion offers for the arguments after the options: files whose names end in one
  // of these (".mzf"), and directories; with none, whatever the shell offers by itself.
  std::vector<std::string> argFileKinds{};
};

struct Application {
  std::string name, usage, version, description;
  std::vector<Command> commands;
  bool enableBashCompletion = true;
};

struct RunResult {
  common::Error err;     // the error to report, if any
  bool handled = false;  // true: already reported; the process must exit with exitStatus
  int exitStatus = 0;
  bool linesMoved = false;  // the action moved its lines off standard output: so goes the error line
};

// argv[0] is the program path. Help, version, completion and usage texts go to `out`; the
// message for a command word that names no command goes to `err`.
RunResult Run(const Application& app, const std::vector<std::string>& argv, std::ostream& out,
              std::ostream& err);

}  // namespace cli
