// The actions behind reelcast's commands, run through the command tree with arguments no shell
// can pass: file names holding a NUL byte, which the system would cut at the NUL.
#include "cmd/cli_entry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cmd/app_tree.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::string_literals;
using testing_support::ReadText;
using testing_support::TempDir;
using testing_support::WriteFile;

// One command line that must be refused. The arguments start at the command name; the loop puts
// the program name in front before running them.
struct NulCase {
  std::vector<std::string> args;
  std::string message;  // with %s for the temporary folder
};

TEST(Actions, RefuseFileNamesHoldingANulByteBeforeOpeningAnything) {
  TempDir dir;
  const std::string victim = dir.File("victim.txt");
  WriteFile(victim, "keep me");
  // The s suffix makes a std::string that keeps its length, so the NUL and ".x" survive. A plain
  // literal would end at the NUL and append nothing, leaving nul equal to victim.
  const std::string nul = victim + "\0.x"s;
  // Each row puts the bad name in another role: input of two commands, then output of three. The
  // a2m row's o.txt and the ey row's a.bin are not created here.
  const NulCase cases[] = {
      {{"from-yaml", "-in", nul}, "failed read yaml file: open \"%s/victim.txt\\x00.x\": file name holds a NUL byte"},
      {{"ca", "a2m", "-in", nul, "-out", dir.File("o.txt")},
       "failed read input file: open \"%s/victim.txt\\x00.x\": file name holds a NUL byte"},
      {{"ca", "m2a", "-in", victim, "-out", nul},
       "failed write to output file: open \"%s/victim.txt\\x00.x\": file name holds a NUL byte"},
      {{"ey", "-in", "a.bin", "-fa", "01", "-fn", "A", "-la", "0", "-yaml", nul},
       "failed write out yaml file: open \"%s/victim.txt\\x00.x\": file name holds a NUL byte"},
      {{"simple", "-in", victim, "-fa", "01", "-fn", "A", "-la", "0", "-out", nul},
       "failed do converting: output_wav holds a NUL byte: \"%s/victim.txt\\x00.x\""},
  };
  const cli::Application app = cmd::BuildApplication();
  for (const NulCase& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> argv = c.args;
    argv.insert(argv.begin(), "reelcast");
    std::ostringstream out, err;
    const cli::RunResult r = cli::Run(app, argv, out, err);
    std::string message = c.message;
    // Each expected message holds %s once, so one replacement is enough.
    message.replace(message.find("%s"), 2, dir.Path().string());
    EXPECT_EQ(r.err.Message(), message);
    EXPECT_EQ(ReadText(victim), "keep me");
    // The one entry is victim.txt. A name cut at the NUL would reach that very file, so its text
    // is checked as well as the count.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1) << "no file was created";
  }
}

}  // namespace
