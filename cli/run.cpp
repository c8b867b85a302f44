// The walk down the command words: the application level, groups and leaf commands, each
// parsing its own options, then help, version, completion, required options and the action.
#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/app.h"
#include "cli/completion.h"
#include "cli/flag_parser.h"
#include "cli/help.h"
#include "cli/level.h"
#include "cli/required.h"

namespace cli {
namespace {

// What every level of one run shares.
struct Walk {
  // These are references, so the application and both streams must outlive the walk; Run keeps it
  // on its own stack.
  const Application& app;
  std::ostream& out;
  std::ostream& err;
  bool completing = false;
  std::vector<std::string> line;  // the arguments after the program name, completion flag removed
};

// Slashes at the end go first, so "/opt/tool/" gives "tool"; the size tests keep "/" from becoming
// empty.
std::string baseName(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos || path.size() == 1 ? path : path.substr(slash + 1);
}

// The empty case is tested first because begin() + 1 on an empty vector is undefined.
std::vector<std::string> tail(const std::vector<std::string>& args) {
  return args.empty() ? args : std::vector<std::string>(args.begin() + 1, args.end());
}

// A name that is not declared at this level counts as off.
bool switchOn(const ParsedFlags& parsed, std::string_view name) {
  const FlagState* state = parsed.Find(name);
  return state && state->on;
}

RunResult failed(common::Error err) { return RunResult{std::move(err), false, 0}; }

// The message is printed here as well as returned, so the second field is true, as for a failure
// that an action has already reported.
RunResult noHelpTopic(Walk& walk, const std::string& word) {
  std::string message = "No help topic for '" + word + "'";
  walk.err << message << "\n";
  return RunResult{common::Error(std::move(message)), true, 3};
}

void printCandidates(Walk& walk, const Level& level, const Command* leaf) {
  for (const std::string& candidate : Candidates(level, leaf, walk.line)) walk.out << candidate << "\n";
}

std::string levelHelp(const Walk& walk, const Level& level) {
  return level.group ? GroupHelp(*level.group, level) : AppHelp(walk.app, level);
}

// Declared ahead because runCommand and runLevel call each other, one round for each group word.
RunResult runLevel(Walk& walk, const Level& level, const std::vector<std::string>& args);

// The built-in help command: the help of its level, or of the command named by `args[0]`.
RunResult helpAction(Walk& walk, const Level& level, const std::vector<std::string>& args) {
  if (args.empty()) {
    walk.out << levelHelp(walk, level);
    return {};
  }
  // Just the first word is looked up: "help a b" shows the help of a.
  const std::optional<std::size_t> index = FindCommand(level, args[0]);
  if (!index) return noHelpTopic(walk, args[0]);
  const Command& command = level.commands[*index];
  if (!command.subcommands.empty()) {
    walk.out << GroupHelp(command, GroupLevel(command, level.path));
  } else {
    walk.out << CommandHelp(level, *index);
  }
  return {};
}

// The order of the checks matters: completion answers before an option error can stop it, and help
// comes before the required options, so --help works on a command whose required options are
// absent.
RunResult runLeaf(Walk& walk, const Level& parent, std::size_t index, const std::vector<std::string>& args) {
  const Command& command = parent.commands[index];
  ParseOutcome parsed = ParseFlags(CommandFlags(command), args);
  if (walk.completing) {
    printCandidates(walk, parent, &command);
    return {};
  }
  // With both kinds of error present, the parse error is the one reported.
  common::Error usageErr = parsed.err ? parsed.err : CheckTwoForms(parsed.parsed);
  if (usageErr) {
    walk.out << "Incorrect Usage: " << usageErr.Message() << "\n\n" << CommandHelp(parent, index);
    return failed(std::move(usageErr));
  }
  if (switchOn(parsed.parsed, "help")) {
    walk.out << CommandHelp(parent, index);
    return {};
  }
  if (common::Error missing = CheckRequired(parsed.parsed)) {
    walk.out << CommandHelp(parent, index);
    return failed(std::move(missing));
  }
  // The help command has passed through the same option parsing, so "help --help" has already
  // shown its own help. Its words are looked up among the commands of the parent, where it is
  // listed.
  if (IsBuiltinHelp(parent, index)) return helpAction(walk, parent, parsed.rest);
  if (!command.action) {  // declared without an action: nothing to run but its help
    walk.out << CommandHelp(parent, index);
    return {};
  }
  // The parse result moves into the context, so parsed must not be read after this.
  const Context context(std::move(parsed.parsed), std::move(parsed.rest), walk.out);
  common::Error err = command.action(context);
  // FailureReported is asked before err is moved. Success also goes through failed, which then
  // carries an empty error.
  RunResult result = err && context.FailureReported() ? RunResult{std::move(err), true, 1} : failed(std::move(err));
  result.linesMoved = context.LinesMoved();
  return result;
}

RunResult runCommand(Walk& walk, const Level& parent, std::size_t index, const std::vector<std::string>& args) {
  const Command& command = parent.commands[index];
  if (command.subcommands.empty()) return runLeaf(walk, parent, index, args);
  // The temporary level lives until runLevel returns, so the references taken below it stay valid.
  return runLevel(walk, GroupLevel(command, parent.path), args);
}

// The application or a group: its options, then the command word.
RunResult runLevel(Walk& walk, const Level& level, const std::vector<std::string>& args) {
  const bool isApp = level.group == nullptr;
  ParseOutcome parsed = ParseFlags(level.flags, args);
  std::optional<std::size_t> chosen;
  // Looked up before the checks because completion and the normal run both need it; it stays empty
  // when the options leave no word.
  if (!parsed.rest.empty()) chosen = FindCommand(level, parsed.rest[0]);
  if (walk.completing) {  // option errors are ignored: the words are followed as far as they go
    if (chosen) return runCommand(walk, level, *chosen, tail(parsed.rest));
    printCandidates(walk, level, nullptr);
    return {};
  }
  // Tested before the parse error, the reverse of runLeaf, so with both present this one is
  // printed.
  if (common::Error twoForms = CheckTwoForms(parsed.parsed)) {
    walk.out << twoForms.Message() << "\n" << (isApp ? "" : "\n") << levelHelp(walk, level);
    return failed(std::move(twoForms));
  }
  if (parsed.err) {
    walk.out << "Incorrect Usage. " << parsed.err.Message() << "\n\n" << levelHelp(walk, level);
    return failed(std::move(parsed.err));
  }
  // Help wins over the command word: "--help nosuch" prints this level's help, not "No help
  // topic".
  if (switchOn(parsed.parsed, "help")) {
    walk.out << levelHelp(walk, level);
    return {};
  }
  if (isApp && switchOn(parsed.parsed, "version")) {
    walk.out << walk.app.name << " version " << walk.app.version << "\n";
    return {};
  }
  if (chosen) return runCommand(walk, level, *chosen, tail(parsed.rest));
  if (!parsed.rest.empty()) return noHelpTopic(walk, parsed.rest[0]);
  walk.out << levelHelp(walk, level);
  return {};
}

}  // namespace

RunResult Run(const Application& app, const std::vector<std::string>& argv, std::ostream& out,
              std::ostream& err) {
  Walk walk{app, out, err, false, tail(argv)};
  // The flag counts in last place alone and when the application enables it; otherwise it reaches
  // the option parser like other arguments.
  if (app.enableBashCompletion && !walk.line.empty() && walk.line.back() == kCompletionFlag) {
    walk.line.pop_back();
    walk.completing = true;
  }
  const Level level = AppLevel(app, argv.empty() ? app.name : baseName(argv[0]));
  // The walk keeps the whole line for Candidates, while runLevel hands ever shorter tails of this
  // copy down.
  const std::vector<std::string> args = walk.line;
  return runLevel(walk, level, args);
}

}  // namespace cli
