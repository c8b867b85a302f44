// Completion as a user meets it: bash with bash-completion loaded and the installed script
// sourced, the completion function called for a command line, and what bash would offer
// (COMPREPLY) compared, sorted. Values of options, commands after help, and file names filtered
// by the kind each place takes, directories always among them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_binary.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

constexpr const char* kBashCompletion = "/usr/share/bash-completion/bash_completion";

class ShellCompletion : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so machines without the package
    // report a skip and not a failure.
    if (!std::filesystem::exists(kBashCompletion)) GTEST_SKIP() << "bash-completion is not installed";
    // The files are empty because only their names matter. Some extensions are in capitals, so the
    // filters have to ignore case, and notes.txt is there to be left out.
    for (const char* name : {"game.mzf", "SIDE.MZT", "old.m12", "b.mzb", "notes.txt", "take.wav", "take.FLAC",
                             "job.yaml", "other.yml", "pic.svg"}) {
      WriteFile(dir.File(name), "");
    }
    std::filesystem::create_directory(dir.Path() / "folder");
  }

  // What bash offers for `words`, the last one being completed.
  std::vector<std::string> Complete(const std::vector<std::string>& words) {
    std::string array;
    // The quotes keep an empty last word as an element of its own, which is how completion after a
    // space is asked for. A word must therefore contain no single quote.
    for (const std::string& w : words) array += " '" + w + "'";
    const std::string bin = std::filesystem::path(REELCAST_BIN).parent_path().string();
    // The script does by hand what bash does on the Tab key. The built binary's folder goes first
    // in PATH, so that reelcast by name is the program under test. COMP_CWORD is the index of the
    // last word, 3 for four words, and COMP_POINT puts the cursor at the end of the line.
    const std::string script = std::string("source ") + kBashCompletion + "\nsource " REELCAST_SOURCE_DIR
                               "/completion/reelcast.bash\nPATH='" + bin + "':$PATH\n" +
                               "COMP_WORDS=(" + array + ")\nCOMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
                               "COMP_LINE=\"${COMP_WORDS[*]}\"\nCOMP_POINT=${#COMP_LINE}\n"
                               "_reelcast\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n";
    // The working directory is the test's folder, so relative file names are completed from the
    // files made in SetUp.
    auto r = testing_support::RunProcess("/bin/bash", {"-c", script}, dir.Path().string());
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> offered;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
      // With nothing offered, printf still prints one empty line, which must not count as an
      // offer.
      if (!line.empty()) offered.push_back(line);
    }
    // The order is by byte value: capitals come before small letters, and "16" comes before "8".
    // Expected lists have to be written in this order.
    std::sort(offered.begin(), offered.end());
    return offered;
  }
  TempDir dir;
};

using Words = std::vector<std::string>;

TEST_F(ShellCompletion, OptionValuesAreOffered) {
  struct Case {
    Words line;
    Words offered;
  };
  const Case cases[] = {
      {{"reelcast", "from-mzf", "-mt", ""}, {"mz-700", "mz-800", "mz-80a", "mz-80b", "mz-80k"}},
      {{"reelcast", "simple", "--machine", "mz-8"}, {"mz-800", "mz-80a", "mz-80b", "mz-80k"}},
      {{"reelcast", "verify", "--mt", "mz-7"}, {"mz-700"}},
      {{"reelcast", "simple", "--format", ""}, {"fast", "standard", "turbo"}},
      {{"reelcast", "from-mzf", "--turbo-speed", ""}, {"2", "3", "4"}},
      {{"reelcast", "fm", "-f", "s"}, {"standard"}},
      {{"reelcast", "from-mzf", "--bits", ""}, {"16", "8"}},
      {{"reelcast", "simple", "-r", "4"}, {"44100", "48000"}},
      {{"reelcast", "info", "--rate", "1"}, {"11025", "192000"}},
  };
  // The label is the word before the one being completed, here the option whose value is asked
  // for.
  for (const Case& c : cases) EXPECT_EQ(Complete(c.line), c.offered) << c.line[c.line.size() - 2];
}

TEST_F(ShellCompletion, HelpOffersTheCommands) {
  // The list comes from a live completion, so a new command does not need to be added here.
  const Words commands = Complete({"reelcast", ""});
  EXPECT_EQ(Complete({"reelcast", "help", ""}), commands);
  EXPECT_EQ(Complete({"reelcast", "help", "ch"}), (Words{"check-yaml"}));
  EXPECT_EQ(Complete({"reelcast", "convert-ascii", "help", ""}), (Words{"a2m", "ascii2mz", "h", "help", "m2a", "mz2ascii"}));
  EXPECT_EQ(Complete({"reelcast", "help", "verify", ""}), Words{}) << "one command only";
}

TEST_F(ShellCompletion, FileArgumentsAreFilteredByKindWithDirectoriesAlways) {
  struct Case {
    Words line;
    Words offered;
  };
  // With "-o x.wav" the option has taken its value, so "g" is completed as an input, and folder
  // drops out because it does not begin with g. After -x none of the files fits and only the
  // directory is left.
  const Case cases[] = {
      {{"reelcast", "from-mzf", ""}, {"SIDE.MZT", "b.mzb", "folder", "game.mzf", "old.m12"}},
      {{"reelcast", "fm", "-o", "x.wav", "g"}, {"game.mzf"}},
      {{"reelcast", "info", ""}, {"SIDE.MZT", "b.mzb", "folder", "game.mzf", "old.m12"}},
      {{"reelcast", "verify", ""}, {"folder", "take.FLAC", "take.wav"}},
      {{"reelcast", "verify", "-x", ""}, {"folder"}},
      {{"reelcast", "verify", "--plot", ""}, {"folder", "pic.svg"}},
      {{"reelcast", "from-yaml", "-in", ""}, {"folder", "job.yaml", "other.yml"}},
      {{"reelcast", "fy", "--yaml", ""}, {"folder", "job.yaml", "other.yml"}},
      {{"reelcast", "check-yaml", ""}, {"folder", "job.yaml", "other.yml"}},
      {{"reelcast", "to-mzf", "--yaml", ""}, {"folder", "job.yaml", "other.yml"}},
      {{"reelcast", "to-mzf", "-out", ""}, {"SIDE.MZT", "b.mzb", "folder", "game.mzf", "old.m12"}},
  };
  // The command is part of the label because several cases share the same option.
  for (const Case& c : cases) EXPECT_EQ(Complete(c.line), c.offered) << c.line[1] << " " << c.line[c.line.size() - 2];
}

TEST_F(ShellCompletion, OptionNamesAndCommandsAsBefore) {
  EXPECT_EQ(Complete({"reelcast", "from-mzf", "--ma"}), (Words{"--machine"}));
  // Only the long name is offered, since the short form cy does not begin with "ch".
  EXPECT_EQ(Complete({"reelcast", "ch"}), (Words{"check-yaml"}));
  EXPECT_EQ(Complete({"reelcast", "ca", "a"}), (Words{"a2m", "ascii2mz"}));
  // An input of any kind: bash offers every file by itself (the script offers nothing).
  EXPECT_EQ(Complete({"reelcast", "simple", "-in", ""}), Words{});
}

}  // namespace
