// Output files written under a temporary name and renamed over their target: what appears when
// the output is complete, what is left when it is not (dropped, or the process ended by a
// signal), the permission bits, links, and targets that are no regular file.
#include "common/staged_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace common {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadText;
using testing_support::TempDir;
using testing_support::WriteFile;

// A failed Create is recorded as a test failure but does not stop the caller, because the fatal
// gtest assertions need a function that returns void. The caller becomes the owner of the staged
// file, so the end of its scope is what drops an output that was not committed.
std::unique_ptr<StagedFile> Open(const std::string& path) {
  auto out = StagedFile::Create(path);
  EXPECT_FALSE(out.err) << path << ": " << out.err.Message();
  return std::move(out.value);
}

// The assertion leaves only this helper: after a failed write the test itself goes on to its later
// checks.
void Put(StagedFile& out, const std::string& text) {
  ASSERT_FALSE(out.Write(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// The names in `dir`, sorted.
std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The mask 07777 keeps the set-id and sticky bits beside the nine permission bits and strips the
// file type. A symbolic link is followed, so the bits are those of the file it leads to.
mode_t Bits(const std::string& path) {
  struct stat st{};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Sets the file-creation mask for one test.
class Umask {
 public:
  // umask sets the new mask and returns the previous one, so one call both applies and saves. The
  // mask belongs to the whole process, which is why the destructor has to put it back before
  // another test runs.
  explicit Umask(mode_t mask) : old_(::umask(mask)) {}
  ~Umask() { ::umask(old_); }

 private:
  mode_t old_;
};

TEST(StagedFile, TheTargetAppearsOnlyWhenCommittedWithThePlainCreateBits) {
  TempDir dir;
  for (mode_t mask : {022, 077, 002}) {
    SCOPED_TRACE(mask);
    const Umask umask(mask);
    const std::string path = dir.File("new.wav");
    // From the second round on, the file committed by the round before is still here. Left in
    // place, it would be replaced and keep its old bits instead of taking those of the current
    // mask.
    fs::remove(path);
    auto out = Open(path);
    Put(*out, "RIFF");
    EXPECT_FALSE(fs::exists(path)) << "nothing under the target's name before the commit";
    // The target does not exist yet, so the single name is the temporary file. It lies in the
    // target's own directory, which keeps both on one file system, as a rename requires.
    EXPECT_EQ(Names(dir.Path()).size(), 1u);
    ASSERT_FALSE(out->Commit());
    EXPECT_EQ(ReadText(path), "RIFF");
    // For the mask 022 this is 0666 & ~022 = 0644, for 077 it is 0600 and for 002 it is 0664.
    EXPECT_EQ(Bits(path), 0666 & ~mask);
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"new.wav"});
  }
}

TEST(StagedFile, AReplacedFileKeepsItsBits) {
  TempDir dir;
  for (mode_t bits : {0600, 0640, 0755, 0444}) {
    SCOPED_TRACE(bits);
    const std::string path = dir.File("old.wav");
    WriteFile(path, "old");
    ::chmod(path.c_str(), bits);
    // Root passes the write check whatever the bits are, so 0444 is carried through only when the
    // tests run as root.
    if (::geteuid() != 0 && (bits & 0200) == 0) continue;  // not writable: refused, see below
    auto out = Open(path);
    Put(*out, "new");
    ASSERT_FALSE(out->Commit());
    EXPECT_EQ(ReadText(path), "new");
    EXPECT_EQ(Bits(path), bits);
    ::chmod(path.c_str(), 0644);
  }
}

TEST(StagedFile, AnOutputDroppedUncommittedLeavesTheOldFileAndNoTemporary) {
  TempDir dir;
  const std::string path = dir.File("keep.wav");
  WriteFile(path, "precious");
  {
    // The inner scope ends without a Commit, so the destructor alone has to remove the temporary
    // file.
    auto out = Open(path);
    Put(*out, "half a recording");
  }
  EXPECT_EQ(ReadText(path), "precious");
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"keep.wav"});
  {
    // The same drop where no old file exists: neither the target nor a temporary name may remain.
    auto out = Open(dir.File("never.wav"));
    Put(*out, "x");
  }
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"keep.wav"});
}

TEST(StagedFile, ASymbolicLinkIsWrittenThroughToWhereItPoints) {
  TempDir dir;
  fs::create_directory(dir.File("sub"));
  WriteFile(dir.File("sub/target.wav"), "old");
  // Link texts are relative to the directory of the link, not to the working directory of the
  // process. chain.wav takes two steps to reach sub/target.wav, and dangling.wav points to a file
  // that does not exist yet.
  fs::create_symlink("sub/target.wav", dir.File("link.wav"));
  fs::create_symlink("link.wav", dir.File("chain.wav"));
  fs::create_symlink("sub/later.wav", dir.File("dangling.wav"));
  for (const char* name : {"link.wav", "chain.wav"}) {
    auto out = Open(dir.File(name));
    // The text written is the link's own name, so the second round cannot pass on what the first
    // one left in the target.
    Put(*out, name);
    ASSERT_FALSE(out->Commit());
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir.File(name))));
    EXPECT_EQ(ReadText(dir.File("sub/target.wav")), name);
  }
  auto out = Open(dir.File("dangling.wav"));
  Put(*out, "created");
  ASSERT_FALSE(out->Commit());
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir.File("dangling.wav"))));
  EXPECT_EQ(ReadText(dir.File("sub/later.wav")), "created");
  // A temporary file staged beside the real target would show up in this listing.
  EXPECT_EQ(Names(dir.File("sub")), (std::vector<std::string>{"later.wav", "target.wav"}));
}

TEST(StagedFile, TargetsThatAreNoRegularFileAreWrittenDirectly) {
  TempDir dir;
  auto null = Open("/dev/null");
  EXPECT_TRUE(null->Direct());
  Put(*null, "gone");
  EXPECT_FALSE(null->Commit());

  // A FIFO keeps its place; what is written comes out of it.
  const std::string fifo = dir.File("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO for writing normally waits for a reader, so the reader has to be another
  // process, started before Open. It reports through its exit status what it read.
  const pid_t reader = ::fork();
  if (reader == 0) {
    const std::string got = ReadText(fifo);
    ::_exit(got == "through the pipe" ? 0 : 1);
  }
  auto out = Open(fifo);
  EXPECT_TRUE(out->Direct());
  Put(*out, "through the pipe");
  // The reader waits for the end of the data, which comes only once the writing end is closed.
  // `out` is still alive at the wait below, so Commit itself has to close it.
  ASSERT_FALSE(out->Commit());
  int status = 0;
  ::waitpid(reader, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  struct stat st{};
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));

  // A descriptor the process holds, named through /dev/fd, is written where it points, even
  // when that is a regular file: replacing the file would leave the descriptor behind.
  const std::string held = dir.File("held.txt");
  WriteFile(held, "");
  const int fd = ::open(held.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  auto viaFd = Open("/dev/fd/" + std::to_string(fd));
  EXPECT_TRUE(viaFd->Direct());
  Put(*viaFd, "via the descriptor");
  ASSERT_FALSE(viaFd->Commit());
  struct stat before{}, after{};
  ::fstat(fd, &before);
  ::stat(held.c_str(), &after);
  // Both stats are taken after the commit, one through the descriptor and one through the name. A
  // rename over held.txt would give the name a new inode while the descriptor kept the old one.
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(ReadText(held), "via the descriptor");
  ::close(fd);
}

TEST(StagedFile, TargetsThatCannotBeWrittenFailWithTheSystemsReason) {
  TempDir dir;
  fs::create_directory(dir.File("folder"));
  struct Case {
    std::string path;
    std::string message;
  } cases[] = {
      {dir.File("missing/a.wav"), "No such file or directory"},
      {dir.File("folder"), "Is a directory"},
  };
  for (const Case& c : cases) {
    // Create is called directly because Open would count the expected error as a failure.
    auto out = StagedFile::Create(c.path);
    EXPECT_EQ(out.err.Message(), c.message) << c.path;
  }
  if (::geteuid() != 0) {
    const std::string ro = dir.File("ro.wav");
    WriteFile(ro, "old");
    ::chmod(ro.c_str(), 0444);
    EXPECT_EQ(StagedFile::Create(ro).err.Message(), "Permission denied");
    EXPECT_EQ(ReadText(ro), "old");
  }
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"folder"});
}

// The process ended by each of the signals that end runs, half way through writing: the old
// file is kept and the temporary file removed, and the process still ends by that signal.
TEST(StagedFile, AnEndingSignalRemovesTheTemporaryFile) {
  TempDir dir;
  const std::string path = dir.File("kept.wav");
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    SCOPED_TRACE(sig);
    WriteFile(path, "precious");
    const pid_t child = ::fork();
    if (child == 0) {
      auto out = StagedFile::Create(path);
      // The exit codes tell the failures apart: 2 means the output could not be opened, 3 that the
      // raised signal did not end the process.
      if (out.err) ::_exit(2);
      const uint8_t half[] = {'h', 'a', 'l', 'f'};
      out.value->Write(half, sizeof half);
      ::raise(sig);
      ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A handler that cleaned up and then called exit would fail here, since the parent has to see
    // a death by the very same signal.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_EQ(ReadText(path), "precious");
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"kept.wav"});
  }
}

}  // namespace
}  // namespace common

namespace common {
namespace {

TEST(StagedFile, ALinkCanBeReplacedItselfLeavingWhatItPointsTo) {
  TempDir dir;
  WriteFile(dir.File("victim.txt"), "keep me");
  fs::create_symlink("victim.txt", dir.File("01-HELLO.mzf"));
  fs::create_symlink("missing.txt", dir.File("02-GONE.mzf"));
  for (const char* name : {"01-HELLO.mzf", "02-GONE.mzf"}) {
    // Link::Replace turns off the following of links that the default does: the rename lands on
    // the link's own name. The second link dangles, and its missing target must not be created.
    auto out = StagedFile::Create(dir.File(name), StagedFile::Link::Replace);
    ASSERT_FALSE(out.err) << out.err.Message();
    Put(*out.value, "image");
    ASSERT_FALSE(out.value->Commit());
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(dir.File(name))));
    EXPECT_EQ(ReadText(dir.File(name)), "image");
  }
  EXPECT_EQ(ReadText(dir.File("victim.txt")), "keep me");
  EXPECT_FALSE(fs::exists(dir.File("missing.txt")));
}

}  // namespace
}  // namespace common
