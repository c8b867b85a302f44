// Fuzz target for the command-line parser on reelcast's own command tree: the input is split
// at NUL bytes into an argument vector. The leaf actions are replaced by ones that only read
// every option through the context, so no run touches the file system.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "cli/app.h"
#include "cmd/app_tree.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// An action that asks the context for every option of `flags` under each of its names.
cli::ActionFunc ReadingAction(std::vector<cli::Flag> flags) {
  return [flags = std::move(flags)](const cli::Context& context) -> common::Error {
    size_t seen = context.Args().size();
    for (const cli::Flag& flag : flags) {
      for (const std::string& name : cli::FlagNames(flag)) {
        seen += context.String(name).size();
        seen += context.Bool(name) ? 1 : 0;
        seen += context.IsSet(name) ? 1 : 0;
      }
    }
    context.Out() << seen << "\n";
    return {};
  };
}

void ReplaceActions(std::vector<cli::Command>& commands) {
  for (cli::Command& c : commands) {
    if (c.action) c.action = ReadingAction(c.flags);
    ReplaceActions(c.subcommands);
  }
}

const cli::Application& FuzzApplication() {
  static const cli::Application app = [] {
    cli::Application a = cmd::BuildApplication();
    ReplaceActions(a.commands);
    return a;
  }();
  return app;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> argv{"reelcast"};
  std::string arg;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      argv.push_back(arg);
      arg.clear();
    } else {
      arg.push_back(static_cast<char>(data[i]));
    }
  }
  if (size > 0) argv.push_back(arg);

  std::ostringstream out, err;
  const cli::RunResult r = cli::Run(FuzzApplication(), argv, out, err);
  // A handled run ends the process with one of the statuses the program uses.
  if (r.handled) Check(r.exitStatus == 0 || r.exitStatus == 1 || r.exitStatus == 3);
  // Only the message for a command word that names no command goes to the error stream.
  if (!err.str().empty()) Check(r.handled && r.exitStatus == 3);
  return 0;
}
