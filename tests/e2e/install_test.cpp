// Installing: `cmake --install` puts the program, its bash completion and its manual page where
// a shell, bash-completion and man look for them, and the manual page formats cleanly.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/run_binary.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::ReadFile;
using testing_support::RunProcess;
using testing_support::TempDir;

TEST(Install, PutsTheProgramItsCompletionAndItsManualPageUnderThePrefix) {
  TempDir dir;
  const std::string prefix = dir.File("prefix");
  auto r = RunProcess(REELCAST_CMAKE, {"--install", REELCAST_BUILD_DIR, "--prefix", prefix}, "");
  ASSERT_EQ(r.status, 0) << r.out << r.err;

  const std::string program = prefix + "/bin/reelcast";
  struct stat st {};
  ASSERT_EQ(::stat(program.c_str(), &st), 0) << program;
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  auto version = RunProcess(program, {"--version"}, dir.Path().string());
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "reelcast version v0.1.0\n");

  // bash-completion loads a command's script on demand from a file named after the command.
  EXPECT_EQ(ReadFile(prefix + "/share/bash-completion/completions/reelcast"),
            ReadFile(REELCAST_SOURCE_DIR "/completion/reelcast.bash"));
  EXPECT_EQ(ReadFile(prefix + "/share/man/man1/reelcast.1"),
            ReadFile(REELCAST_SOURCE_DIR "/doc/reelcast.1"));
}

TEST(Install, TheManualPageFormatsWithoutAWarning) {
  const std::string groff = REELCAST_GROFF;
  if (groff.empty()) GTEST_SKIP() << "groff not found";
  auto r = RunProcess(groff, {"-man", "-ww", "-z", REELCAST_SOURCE_DIR "/doc/reelcast.1"}, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

}  // namespace
