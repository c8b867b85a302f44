// Completion mode: the candidates printed when the last argument is --generate-bash-completion.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/fake_app.h"

namespace {

using Args = std::vector<std::string>;

struct CompletionCase {
  Args words;  // the command line before the completion flag
  std::string candidates;
};

void expectCandidates(const CompletionCase& c) {
  cli_test::FakeApp fake;
  Args args = c.words;
  args.push_back("--generate-bash-completion");
  cli_test::Outcome got = fake.Run(args);
  EXPECT_EQ(got.out, c.candidates) << ::testing::PrintToString(c.words);
  EXPECT_EQ(got.err, "");
  EXPECT_FALSE(got.result.err) << got.result.err.Message();
  EXPECT_FALSE(got.result.handled);
  EXPECT_TRUE(fake.ran.empty()) << "no action runs in completion mode";
}

TEST(Completion, ListsTheCommandsOfTheLevelWhereTheCommandWordsEnd) {
  const CompletionCase cases[] = {
      {{}, "pack\np\nremote\nr\nhelp\nh\n"},
      {{"frob"}, "pack\np\nremote\nr\nhelp\nh\n"},
      {{"remote"}, "add\na\nremove\nrm\nhelp\nh\n"},
      {{"r", "frob"}, "add\na\nremove\nrm\nhelp\nh\n"},
      {{"pack"}, ""},
      {{"pack", "-l", "1", "-s", "d"}, ""},
      {{"remote", "add"}, ""},
  };
  for (const CompletionCase& c : cases) expectCandidates(c);
}

TEST(Completion, OffersAnOptionsValuesOrItsFileKindsAndTheCommandsAfterHelp) {
  const CompletionCase cases[] = {
      {{"pack", "-l", ""}, "1\n5\n9\n"},
      {{"pack", "--lvl", "5"}, "1\n5\n9\n"},  // every value: the shell keeps those the word begins
      {{"pack", "-x", ""}, ":files .ignore\n"},
      {{"pack", "-s", ""}, ""},
      {{"pack", "-o", ""}, ""},  // any file: the shell offers them by itself
      {{"pack", "-n", ""}, ""},  // a switch takes no value
      {{"pack", "-l", "1", "x"}, ""},
      {{"remote", "rm", ""}, ":files .remote\n"},
      {{"remote", "rm", "-n", "origin", ""}, ":files .remote\n"},
      {{"help", ""}, "pack\np\nremote\nr\nhelp\nh\n"},
      {{"h", "re"}, "pack\np\nremote\nr\nhelp\nh\n"},
      {{"help", "pack", ""}, ""},  // one command only
      {{"remote", "help", ""}, "add\na\nremove\nrm\nhelp\nh\n"},
  };
  for (const CompletionCase& c : cases) expectCandidates(c);
}

TEST(Completion, ListsOptionNamesStartingWithTheWordAfterADash) {
  const CompletionCase cases[] = {
      {{"-"}, "--help\n-h\n--version\n-v\n"},
      {{"--ver"}, "--version\n"},
      {{"-version"}, ""},  // a complete name is not offered again
      {{"pack", "-l"}, "--level\n--lvl\n"},
      {{"pack", "-s"}, "--source\n--src\n"},
      {{"pack", "---s"}, ""},  // only two dashes are taken off
      // a command offers its own options only: the version switch is the application's
      {{"pack", "-"}, "--output\n-o\n--level\n-l\n--lvl\n--source\n-s\n--src\n"
                      "--from\n--dry-run\n-n\n--note\n-m\n--exclude\n-x\n--verbose\n-v\n--help\n-h\n"},
      {{"pack", "--ver"}, "--verbose\n"},
      {{"remote", "add", "-"}, "--name\n-n\n--url\n-u\n--help\n-h\n"},
      {{"remote", "-"}, "--help\n-h\n"},
  };
  for (const CompletionCase& c : cases) expectCandidates(c);
}

TEST(Completion, SkipsOneLetterNamesAfterTwoDashes) {
  const CompletionCase cases[] = {
      {{"--"}, "--help\n--version\n"},
      {{"remote", "add", "--"}, "--name\n--url\n--help\n"},
  };
  for (const CompletionCase& c : cases) expectCandidates(c);
}

TEST(Completion, SkipsOptionsAlreadyGivenUnderAnyOfTheirNames) {
  const CompletionCase cases[] = {
      {{"pack", "-lvl", "3", "--f"}, "--from\n"},
      {{"pack", "-s", "d", "--f"}, ""},
      {{"pack", "--from=d", "-s"}, ""},
      {{"pack", "-l", "1", "-s", "d", "-o", "x", "-m", "y", "-x", "z", "-n", "--verbose", "--"}, "--help\n"},
      {{"remote", "add", "--name", "a", "-"}, "--url\n-u\n--help\n-h\n"},
  };
  for (const CompletionCase& c : cases) expectCandidates(c);
}

TEST(Completion, IgnoresOptionErrorsOnTheWayDown) {
  const CompletionCase cases[] = {
      {{"--bogus", "remote"}, "add\na\nremove\nrm\nhelp\nh\n"},
      {{"remote", "-z", "add", "--u"}, "--url\n"},
      {{"pack", "-z", "--dry"}, "--dry-run\n"},
      {{"pack", "-l"}, "--level\n--lvl\n"},  // -l lacks its value
      // two forms of one option, at the application, in a group and in a command
      {{"-v", "--version", "frob"}, "pack\np\nremote\nr\nhelp\nh\n"},
      {{"-v", "--version"}, ""},  // completing the option word itself: a complete name
      {{"-h", "--help", "r"}, "add\na\nremove\nrm\nhelp\nh\n"},
      {{"remote", "-h", "--help", "x"}, "add\na\nremove\nrm\nhelp\nh\n"},
      {{"remote", "--help", "-h", "add", "-n", "x", "--u"}, "--url\n"},
      {{"pack", "-l", "1", "--level", "2", "--dry"}, "--dry-run\n"},
  };
  for (const CompletionCase& c : cases) expectCandidates(c);
}

}  // namespace
