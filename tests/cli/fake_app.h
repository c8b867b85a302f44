// A small generic command tree for the parser's tests: the leaf `pack` with text options,
// switches and required options with aliases, and the group `remote` with two subcommands.
// Runs the parser on it and keeps what the actions were called with.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "cli/app.h"

namespace cli_test {

constexpr const char* kProgram = "/opt/tb/tb";  // its base name "tb" differs from the app name

struct Outcome {
  std::string out;
  std::string err;
  cli::RunResult result;
};

class FakeApp {
 public:
  FakeApp() {
    using cli::FlagKind;
    auto record = [this](std::string name) {
      return [this, name](const cli::Context& context) {
        ran.push_back(name);
        contexts.push_back(context);
        context.Out() << "[" << name << " ran]\n";
        if (reportsFailure) context.MarkFailureReported();
        return actionResult;
      };
    };
    cli::Command pack{
        "pack",
        {"p"},
        "Pack files into one archive",
        {
            {"output", {"o"}, "Where to write the archive", FlagKind::Text, "out.tar", false},
            {"level", {"l", "lvl"}, "Compression level", FlagKind::Text, "", true},
            {"source", {"s", "src", "from"}, "Folder to pack", FlagKind::Text, "", true},
            {"dry-run", {"n"}, "Only list what would be packed", FlagKind::Switch, "", false},
            {"note", {"m"}, "A note stored with the archive.\n\tKept as it stands:\n\t\tno wrap", FlagKind::Text,
             "none", false},
            {"exclude", {"x"},
             "Patterns of file names to leave out of the archive, matched against the whole path",
             FlagKind::Text, "", false},
            {"verbose", {"v"}, "Print every file", FlagKind::Switch, "", false},
        },
        record("pack"),
        {}};
    cli::Command add{"add",
                     {"a"},
                     "Add a remote",
                     {{"name", {"n"}, "Remote name", FlagKind::Text, "", true},
                      {"url", {"u"}, "Remote address", FlagKind::Text, "", true}},
                     record("remote add"),
                     {}};
    cli::Command remove{"remove", {"rm"}, "", {{"name", {"n"}, "Remote name", FlagKind::Text, "", true}},
                        record("remote remove"), {}, "[REMOTE...]"};
    // What completion offers: the level's values, ignore files for the exclusions, remote files to remove.
    pack.flags[1].values = {"1", "5", "9"};
    pack.flags[5].fileKinds = {".ignore"};
    remove.argFileKinds = {".remote"};
    cli::Command remote{"remote", {"r"}, "Manage the remotes", {}, nullptr, {add, remove}};
    app = cli::Application{"toolbox", "Packs and ships folders.", "1.2.3",
                           "A toolbox for packing folders into archives and sending them to remote "
                           "machines over the network.",
                           {pack, remote}, true};
  }
  FakeApp(const FakeApp&) = delete;
  FakeApp& operator=(const FakeApp&) = delete;

  Outcome Run(std::vector<std::string> args) {
    args.insert(args.begin(), kProgram);
    std::ostringstream out, err;
    cli::RunResult result = cli::Run(app, args, out, err);
    return Outcome{out.str(), err.str(), result};
  }

  cli::Application app;
  common::Error actionResult;            // what every action returns
  bool reportsFailure = false;           // whether the actions say they printed their failure
  std::vector<std::string> ran;          // the actions run, in order
  std::vector<cli::Context> contexts;    // the contexts they were called with
};

}  // namespace cli_test
