// The walk through the levels: application options, command words, groups, the help command
// and switch, the version switch, required options and the action, with the exact output.
#include "cli/app.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/fake_app.h"

namespace {

using Args = std::vector<std::string>;
using cli_test::FakeApp;
using cli_test::Outcome;

// GoogleTest builds a new fixture for each test, so a change to the fake application ends with the
// test that made it.
class Run : public ::testing::Test {
 protected:
  // The help texts as the help switch prints them (their exact form is pinned in help_test).
  std::string appHelp() { return fake.Run({"-h"}).out; }
  // This runs the same fake again, so a test keeps the outcome it is checking in its own variable
  // before asking for the help to compare with.
  std::string help(const Args& words) {
    Args args = words;
    args.push_back("-h");
    return fake.Run(args).out;
  }

  FakeApp fake;
};

// Standard output is left to the caller, because help, version and actions all end without an
// error but print different things.
void expectNoError(const Outcome& got) {
  EXPECT_FALSE(got.result.err) << got.result.err.Message();
  EXPECT_FALSE(got.result.handled);
  EXPECT_EQ(got.err, "");
}

TEST_F(Run, CallsTheActionWithTheParsedOptionsAndTheRemainingArguments) {
  // The lone dash is taken as the value of -m, so parsing goes on past it and stops at "a.txt".
  // What follows, "-o" included, goes to the action as arguments.
  Outcome got = fake.Run({"p", "-l", "9", "--from=dir", "-n", "-m", "-", "a.txt", "-o", "x.tar"});
  expectNoError(got);
  EXPECT_EQ(got.out, "[pack ran]\n");
  // A fatal assertion, so that the first context is not read when no action ran.
  ASSERT_EQ(fake.ran, Args{"pack"});
  const cli::Context& context = fake.contexts[0];
  EXPECT_EQ(context.String("level"), "9");
  EXPECT_EQ(context.String("lvl"), "9");
  EXPECT_EQ(context.String("source"), "dir");
  EXPECT_EQ(context.String("note"), "-");
  EXPECT_EQ(context.String("output"), "out.tar");  // -o came after the first non-option
  EXPECT_TRUE(context.Bool("dry-run"));
  EXPECT_FALSE(context.Bool("verbose"));
  // Asked by the alias "l", as the option was given; "output" has a value too, but only its
  // default, so it does not count as set.
  EXPECT_TRUE(context.IsSet("l"));
  EXPECT_FALSE(context.IsSet("output"));
  EXPECT_EQ(context.String("nonexistent"), "");
  EXPECT_EQ(context.Args(), (Args{"a.txt", "-o", "x.tar"}));
}

// An error from the action comes back as it is with handled false, unlike a failure the action has
// reported itself, which sets handled and exit status 1.
TEST_F(Run, ReturnsTheActionsErrorUnhandled) {
  fake.actionResult = common::Error("disk full");
  Outcome got = fake.Run({"remote", "add", "-n", "origin", "-u", "host:/x"});
  EXPECT_EQ(got.result.err.Message(), "disk full");
  EXPECT_FALSE(got.result.handled);
  EXPECT_EQ(fake.ran, Args{"remote add"});
  EXPECT_EQ(fake.contexts[0].String("url"), "host:/x");
}

TEST_F(Run, AFailureTheActionHasReportedEndsWithStatusOneAndNoErrorLine) {
  fake.actionResult = common::Error("2 files damaged");
  fake.reportsFailure = true;
  Outcome got = fake.Run({"pack", "-l", "1", "-s", "dir"});
  EXPECT_EQ(got.out, "[pack ran]\n");
  EXPECT_EQ(got.result.err.Message(), "2 files damaged");
  EXPECT_TRUE(got.result.handled);
  EXPECT_EQ(got.result.exitStatus, 1);

  // Marking alone does not turn a success into a failure.
  fake.actionResult = {};
  got = fake.Run({"pack", "-l", "1", "-s", "dir"});
  EXPECT_FALSE(got.result.err);
  EXPECT_FALSE(got.result.handled);
  EXPECT_EQ(got.result.exitStatus, 0);
}

TEST_F(Run, ACommandMayNameItsArgumentsInTheUsageLine) {
  fake.app.commands[0].argsUsage = "FILE...";
  EXPECT_NE(help({"pack"}).find("USAGE:\n   tb pack [command options] FILE...\n"), std::string::npos) << help({"pack"});
}

// With both switches given, as in "-v -h", help wins over the version.
TEST_F(Run, ShowsTheApplicationHelpWithoutArgumentsOrWhenAskedForIt) {
  const std::string expected = appHelp();
  // The expected text comes from the program itself, so a fixed fragment is checked first;
  // otherwise two equally wrong texts would pass as equal.
  EXPECT_NE(expected.find("USAGE:\n   tb [global options]"), std::string::npos) << expected;
  for (const Args& args : {Args{}, Args{"help"}, Args{"h"}, Args{"--help"}, Args{"-h=true"}, Args{"-v", "-h"}}) {
    Outcome got = fake.Run(args);
    expectNoError(got);
    EXPECT_EQ(got.out, expected) << ::testing::PrintToString(args);
  }
}

TEST_F(Run, VersionSwitchExistsOnlyBeforeTheCommandWord) {
  for (const Args& args : {Args{"-v"}, Args{"--version"}, Args{"-version=1"}}) {
    Outcome got = fake.Run(args);
    expectNoError(got);
    EXPECT_EQ(got.out, "toolbox version 1.2.3\n");
  }
  // After a command word -v is that command's own switch, or not an option at all.
  ASSERT_FALSE(fake.Run({"pack", "-v", "-l", "1", "-s", "d"}).result.err);
  EXPECT_TRUE(fake.contexts.at(0).Bool("verbose"));
  // A group reports its own option errors with a full stop, like the application, while a command
  // that has an action uses a colon.
  Outcome group = fake.Run({"remote", "-v"});
  EXPECT_EQ(group.out, "Incorrect Usage. flag provided but not defined: -v\n\n" + help({"remote"}));
  Outcome leaf = fake.Run({"remote", "add", "--version"});
  EXPECT_EQ(leaf.out, "Incorrect Usage: flag provided but not defined: -version\n\n" + help({"remote", "add"}));
}

TEST_F(Run, OptionErrorBeforeTheCommandWordPrintsIncorrectUsageWithAFullStop) {
  // "level" belongs to pack, but before the command word only the application's options are known,
  // so parsing fails and pack is never reached.
  Outcome got = fake.Run({"--level=1", "pack"});
  EXPECT_EQ(got.out, "Incorrect Usage. flag provided but not defined: -level\n\n" + appHelp());
  EXPECT_EQ(got.result.err.Message(), "flag provided but not defined: -level");
  EXPECT_FALSE(got.result.handled);
  EXPECT_TRUE(fake.ran.empty());
}

// The check for two forms comes before the help switch and before required options: "-h --help" is
// an error instead of a help request, and the case with two names for level does not mention the
// missing source.
TEST_F(Run, OptionErrorAfterACommandWordPrintsIncorrectUsageWithAColon) {
  const std::pair<Args, std::string> cases[] = {
      {{"pack", "-z"}, "flag provided but not defined: -z"},
      {{"pack", "-n=maybe"}, R"(invalid boolean value "maybe" for -n: parse error)"},
      {{"pack", "-l"}, "flag needs an argument: -l"},
      {{"pack", "--level", "1", "-lvl", "2"}, "Cannot use two forms of the same flag: lvl level"},
      {{"pack", "-h", "--help"}, "Cannot use two forms of the same flag: h help"},
  };
  for (const auto& [args, message] : cases) {
    Outcome got = fake.Run(args);
    EXPECT_EQ(got.out, "Incorrect Usage: " + message + "\n\n" + help({"pack"}));
    EXPECT_EQ(got.result.err.Message(), message);
  }
  EXPECT_TRUE(fake.ran.empty());
}

// The two levels differ in spacing: the application puts its help right after the message line, a
// group leaves a blank line between.
TEST_F(Run, TwoFormsAtTheApplicationAndInAGroupArePrintedWithoutIncorrectUsage) {
  Outcome app = fake.Run({"-h", "--help"});
  EXPECT_EQ(app.out, "Cannot use two forms of the same flag: h help\n" + appHelp());
  EXPECT_EQ(app.result.err.Message(), "Cannot use two forms of the same flag: h help");
  // Both switches are set to false and still clash, because the names given count and not their
  // values. The error also comes before the subcommand "add" is looked at.
  Outcome group = fake.Run({"remote", "--help=false", "-h=false", "add"});
  EXPECT_EQ(group.out, "Cannot use two forms of the same flag: h help\n\n" + help({"remote"}));
  EXPECT_EQ(group.result.err.Message(), "Cannot use two forms of the same flag: h help");
  EXPECT_TRUE(fake.ran.empty());
}

// The output is the help alone; the message is found only in the returned error. In the last case
// "d" ends the options, so "-s x" is left as plain arguments and the source is still missing.
TEST_F(Run, MissingRequiredOptionsPrintTheCommandHelpAndReturnTheError) {
  const std::pair<Args, std::string> cases[] = {
      {{"pack"}, R"(Required flags "lvl, from" not set)"},
      {{"pack", "-l", "1"}, R"(Required flag "from" not set)"},
      {{"pack", "-l", "1", "d", "-s", "x"}, R"(Required flag "from" not set)"},  // -s after a non-option
  };
  for (const auto& [args, message] : cases) {
    Outcome got = fake.Run(args);
    EXPECT_EQ(got.out, help({"pack"}));
    EXPECT_EQ(got.result.err.Message(), message);
    EXPECT_FALSE(got.result.handled);
  }
  Outcome sub = fake.Run({"remote", "add", "-u", "x"});
  EXPECT_EQ(sub.out, help({"remote", "add"}));
  EXPECT_EQ(sub.result.err.Message(), R"(Required flag "name" not set)");
  EXPECT_TRUE(fake.ran.empty());
}

TEST_F(Run, RequiredOptionGivenWithAnEmptyValueIsPresent) {
  expectNoError(fake.Run({"pack", "-l=", "-src", ""}));
  EXPECT_EQ(fake.ran, Args{"pack"});
}

// Help is served before required options are checked, so neither case needs a level or a source.
// An explicit "-h=false" asks for nothing, and the command runs as usual.
TEST_F(Run, HelpSwitchAfterACommandWordBeatsMissingRequiredOptions) {
  const std::string packHelp = help({"pack"});
  EXPECT_NE(packHelp.find("USAGE:\n   tb pack [command options] [arguments...]\n"), std::string::npos) << packHelp;
  for (const Args& args : {Args{"pack", "--help"}, Args{"p", "-n", "-h"}}) {
    Outcome got = fake.Run(args);
    expectNoError(got);
    EXPECT_EQ(got.out, packHelp);
  }
  expectNoError(fake.Run({"pack", "-h=false", "-l", "1", "-s", "d"}));
  EXPECT_EQ(fake.ran, Args{"pack"});
}

// A bare group, its own help command and the application's help command with the group as topic
// all give the same text.
TEST_F(Run, GroupWithoutASubcommandWordShowsItsHelp) {
  const std::string groupHelp = help({"remote"});
  EXPECT_NE(groupHelp.find("USAGE:\n   tb remote command"), std::string::npos) << groupHelp;
  for (const Args& args : {Args{"remote"}, Args{"r"}, Args{"r", "help"}, Args{"remote", "h"}, Args{"help", "r"}}) {
    Outcome got = fake.Run(args);
    expectNoError(got);
    EXPECT_EQ(got.out, groupHelp) << ::testing::PrintToString(args);
  }
}

// Only the first topic word counts, so "ignored" raises no error. Topics are looked up at the
// level where the help command stands, which is how "remote help add" finds the subcommand.
TEST_F(Run, HelpCommandWithATopicShowsThatCommandsHelp) {
  const std::pair<Args, Args> cases[] = {
      {{"help", "pack"}, {"pack"}},
      {{"h", "p", "ignored"}, {"pack"}},
      {{"remote", "help", "add"}, {"remote", "add"}},
      {{"r", "h", "rm"}, {"remote", "remove"}},
      {{"help", "help"}, {"help"}},
  };
  for (const auto& [args, topic] : cases) {
    Outcome got = fake.Run(args);
    expectNoError(got);
    EXPECT_EQ(got.out, help(topic)) << ::testing::PrintToString(args);
  }
  EXPECT_NE(help({"help"}).find("USAGE:\n   tb help [command options] [command]\n"), std::string::npos);
}

// The same unknown word is tried as a command and as a help topic, at the application and in a
// group, and each gives the same result. In the last case the valid "pack" behind it is not tried
// instead.
TEST_F(Run, UnknownCommandWordIsReportedOnStandardErrorWithStatusThree) {
  for (const Args& args : {Args{"frob"}, Args{"help", "frob"}, Args{"remote", "frob"}, Args{"r", "help", "frob"},
                           Args{"-v=false", "frob", "pack"}}) {
    Outcome got = fake.Run(args);
    EXPECT_EQ(got.out, "") << ::testing::PrintToString(args);
    EXPECT_EQ(got.err, "No help topic for 'frob'\n");
    EXPECT_TRUE(got.result.handled);
    EXPECT_EQ(got.result.exitStatus, 3);
  }
  EXPECT_TRUE(fake.ran.empty());
}

// The parser drops the double dash and leaves the rest, whose first word is then taken as the
// command.
TEST_F(Run, CommandWordAfterADoubleDashIsStillTheCommand) {
  expectNoError(fake.Run({"--", "pack", "-l", "1", "-s", "d"}));
  EXPECT_EQ(fake.ran, Args{"pack"});
}

// With completion off the flag goes through the parser like any undeclared name, hence the single
// dash in the message and the full stop of the application level.
TEST_F(Run, CompletionFlagIsAnOrdinaryUnknownOptionWhenCompletionIsOff) {
  fake.app.enableBashCompletion = false;
  Outcome got = fake.Run({"--generate-bash-completion"});
  EXPECT_EQ(got.out, "Incorrect Usage. flag provided but not defined: -generate-bash-completion\n\n" + appHelp());
}

}  // namespace
