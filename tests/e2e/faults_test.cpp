// End-to-end tests of the binary under faults users and their files really cause: outputs in
// missing folders, folders, read-only files and full disks; inputs that cannot be read; job
// files of binary garbage or of many megabytes. Each run ends with one error line and status 1,
// and a WAV file is either empty or exactly as long as its header says.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/support/program_folder.h"
#include "tests/support/tape_decoder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wav_reader.h"

namespace {

using testing_support::ProcessResult;
using testing_support::ReadText;
using testing_support::TempDir;
using testing_support::WriteFile;

// The two blanks at the end are part of the expected output. The checks below search for this text
// to find where the error line starts, so it has to match the binary byte for byte.
constexpr const char* kFailed = "failed run command:  ";

// Fixture whose tests start with a three-byte binary, a one-line text and an empty folder. Runs
// take relative names such as "a.bin", and the checks look at the same files through dir.File, so
// both must mean the same folder.
class Faults : public testing_support::ProgramFolder {
 protected:
  void SetUp() override {
    // The explicit length keeps the zero byte in the middle. Built from the literal alone, the
    // string would end after \x3E and the body would be one byte long.
    WriteFile(dir.File("a.bin"), std::string("\x3E\x00\xC9", 3));
    WriteFile(dir.File("t.txt"), "10 PRINT\n");
    // Stays empty on purpose: it serves as an output and an input that is a folder, and one test
    // checks that nothing was put into it.
    std::filesystem::create_directory(dir.File("folder"));
  }

  // `reelcast simple` recording a.bin onto `out`.
  static std::vector<std::string> Simple(const std::string& in, const std::string& out) {
    // The input path sits at index 2, which a test below uses to label its cases, so keep -in as
    // the first option.
    return {"simple", "-in", in, "-fa", "01", "-fn", "A", "-la", "0x1200", "-out", out};
  }

  // A job of two raw tape files and a third whose body is the file `body`.
  static std::string JobWithBodyFile(const std::string& wav, const std::string& body) {
    // The paths go into the YAML unquoted, and `body` stands inside a flow mapping, so a name with
    // a comma or a closing brace would break the job. The body under test is the third item, which
    // makes it "Tape File 3 ('BAD')" in error messages.
    return "output_wav: " + wav + "\nmachine_type: mz-700\ntape_files:\n"
           "- {file_attrib: \"01\", filename: ONE, data_source: raw, raw_data: [0xC9]}\n"
           "- {file_attrib: \"01\", filename: TWO, data_source: raw, raw_data: [0x00, 0xC9]}\n"
           "- {file_attrib: \"01\", filename: BAD, data_source: bin-file, binary_filename: " + body + "}\n";
  }
};

// The run failed with status 1, printed `message` as its one error line and as its last line,
// and wrote nothing on standard error.
void ExpectOneErrorLine(const ProcessResult& r, const std::string& message) {
  // These are EXPECT checks, not ASSERT, so a wrong status still lets the later checks report and
  // the output is shown with the failure.
  EXPECT_EQ(r.status, 1) << r.out;
  const std::string line = kFailed + message + "\n";
  EXPECT_TRUE(r.out.ends_with(line)) << "output:\n" << r.out << "expected last line:\n" << line;
  const size_t at = r.out.find(kFailed);
  // find gives the first prefix, the subtraction gives the start of the last line; a second,
  // earlier error line makes them differ. For "out of memory" the line has 21 + 13 + 1 = 35 bytes,
  // so in an output of 75 bytes the prefix must first appear at 40.
  EXPECT_EQ(at, r.out.size() - line.size()) << "printed once: " << r.out;
  // Catches an error text glued to the end of an unfinished progress line, which ends_with alone
  // would accept.
  EXPECT_TRUE(at == 0 || r.out[at - 1] == '\n') << "a line of its own: " << r.out;
  EXPECT_EQ(r.err, "");
}

// A WAV file left behind is empty, or its header's sizes match the bytes that follow.
void ExpectNoFalseWav(const std::string& path) {
  // A missing file passes too, so a caller that needs the file to be absent has to check that
  // itself.
  if (!std::filesystem::exists(path) || std::filesystem::file_size(path) == 0) return;
  auto wav = testing_support::ReadWavFile(path);
  EXPECT_FALSE(wav.err) << path << ": " << wav.err.Message();
}

// No temporary output file is left in `folder` (nor in its subfolders).
void ExpectNoTemporaryFiles(const std::filesystem::path& folder) {
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    // A leading dot is what marks a file as temporary here, so a test that uses this check must
    // not create dot files of its own.
    EXPECT_NE(e.path().filename().string().front(), '.') << "left behind: " << e.path();
  }
}

// Decodes the recording back into tape files and counts them. A decoding error is reported as a
// failure of its own, and the count is still returned for the caller to compare.
size_t RecordedTapeFiles(const std::string& path) {
  auto tape = testing_support::DecodeTapeWav(testing_support::ReadFile(path), sonotrack::MACHINE_MZ_700, false);
  EXPECT_FALSE(tape.err) << tape.err.Message();
  return tape.value.files.size();
}

// ---- Outputs -------------------------------------------------------------------------------

TEST_F(Faults, OutputsThatCannotBeWrittenGiveOneErrorLine) {
  // The rows pair three commands with three kinds of bad target. The missing folder and the folder
  // fail at open, while /dev/full opens normally and refuses the data with "No space left on
  // device", so its message names a later step: close for the recording, write for the others.
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {Simple("a.bin", "missing/a.wav"),
       "failed do converting: failed open output file 'missing/a.wav': No such file or directory"},
      {Simple("a.bin", "folder"), "failed do converting: failed open output file 'folder': Is a directory"},
      {Simple("a.bin", "/dev/full"), "failed do converting: failed close file '/dev/full': No space left on device"},
      {{"ca", "a2m", "-in", "t.txt", "-out", "missing/t.mz"},
       "failed write to output file: open missing/t.mz: No such file or directory"},
      {{"ca", "a2m", "-in", "t.txt", "-out", "folder"}, "failed write to output file: open folder: Is a directory"},
      {{"ca", "m2a", "-in", "t.txt", "-out", "/dev/full"},
       "failed write to output file: write /dev/full: No space left on device"},
      {{"ey", "-in", "a.bin", "-fa", "01", "-fn", "A", "-la", "0", "-yaml", "missing/j.yaml"},
       "failed write out yaml file: open missing/j.yaml: No such file or directory"},
      {{"ey", "-in", "a.bin", "-fa", "01", "-fn", "A", "-la", "0", "-yaml", "folder"},
       "failed write out yaml file: open folder: Is a directory"},
      {{"ey", "-in", "a.bin", "-fa", "01", "-fn", "A", "-la", "0", "-yaml", "/dev/full"},
       "failed write out yaml file: write /dev/full: No space left on device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    ExpectOneErrorLine(Run(c.args), c.message);
  }
  // A failed run must not create the missing folder to make its output fit, nor leave a file
  // inside the existing one.
  EXPECT_FALSE(std::filesystem::exists(dir.File("missing")));
  EXPECT_TRUE(std::filesystem::is_empty(dir.File("folder")));
}

TEST_F(Faults, JobOutputOnAFullDiskFailsAfterRecordingEveryTapeFile) {
  WriteFile(dir.File("job.yaml"), JobWithBodyFile("/dev/full", "a.bin"));
  auto r = Run({"from-yaml", "-in", "job.yaml"});
  ExpectOneErrorLine(r, "failed do converting: failed close file '/dev/full': No space left on device");
  // Finding this line ahead of the error shows that the run got as far as taking in all three
  // items, and that the failure came from the output and not from the job.
  EXPECT_NE(r.out.find("3 Tape file(s) will be put into tape WAV.\n"), std::string::npos);
}

// Makes `path` a file its owner cannot write: read-only permission bits, and for root, who
// ignores those, the immutable attribute, which is cleared again at the end of the test.
class ReadOnlyFile {
 public:
  // The mode is changed before the attribute is set, because an immutable file refuses chmod. If
  // the attribute cannot be set, errno_ stays 0 and the caller has to skip its test.
  explicit ReadOnlyFile(const std::string& path) : path_(path) {
    ::chmod(path.c_str(), 0444);
    // For an ordinary user the permission bits are enough, and a write-open fails with EACCES. For
    // root the immutable attribute makes it fail with EPERM instead.
    if (::geteuid() != 0) {
      errno_ = EACCES;
      return;
    }
    if (SetImmutable(true)) errno_ = EPERM;
  }
  // Root cannot delete an immutable file either, so the attribute has to go before the test's
  // folder is removed. Locals of the test body are destroyed before the fixture, which gives that
  // order.
  ~ReadOnlyFile() {
    if (errno_ == EPERM) SetImmutable(false);
  }
  // The error a write-open of the file meets, or 0 when the file could not be made read-only.
  int Errno() const { return errno_; }

 private:
  // Reads the file's attribute flags, changes one bit and writes them back, so that other
  // attributes survive: 0x80000 becomes 0x80010 when set and 0x80000 again when cleared. Returns
  // false if the file cannot be opened, the file system lacks these flags or the privilege is
  // missing.
  bool SetImmutable(bool on) {
    // Opening for reading is enough for both ioctls, and it is the only way to clear the
    // attribute: an immutable file refuses to be opened for writing.
    int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
  }

  std::string path_;
  // Also tells the destructor what to undo: EPERM means the attribute was set, EACCES or 0 means
  // it was not.
  int errno_ = 0;
};

TEST_F(Faults, ReadOnlyOutputFilesAreLeftUntouched) {
  const std::string old = "earlier content";
  // The contents must be written before the ReadOnlyFile objects exist, since afterwards this
  // process could not write them either.
  for (const char* name : {"ro.wav", "ro.mz", "ro.yaml"}) WriteFile(dir.File(name), old);
  ReadOnlyFile wav(dir.File("ro.wav")), mz(dir.File("ro.mz")), yaml(dir.File("ro.yaml"));
  // Asking one file is enough: all three lie in the same folder and are prepared by the same user,
  // so they meet the same result.
  if (wav.Errno() == 0) {
    GTEST_SKIP() << "running as root on a file system without the immutable attribute (or without the "
                    "privilege to set it): permission bits do not stop root from writing";
  }
  // The wording depends on who runs the test: "Permission denied" for EACCES, "Operation not
  // permitted" for EPERM.
  const std::string reason = std::strerror(wav.Errno());

  ExpectOneErrorLine(Run(Simple("a.bin", "ro.wav")),
                     "failed do converting: failed open output file 'ro.wav': " + reason);
  ExpectOneErrorLine(Run({"ca", "a2m", "-in", "t.txt", "-out", "ro.mz"}),
                     "failed write to output file: open ro.mz: " + reason);
  ExpectOneErrorLine(Run({"ey", "-in", "a.bin", "-fa", "01", "-fn", "A", "-la", "0", "-yaml", "ro.yaml"}),
                     "failed write out yaml file: open ro.yaml: " + reason);
  for (const char* name : {"ro.wav", "ro.mz", "ro.yaml"}) EXPECT_EQ(ReadText(dir.File(name)), old) << name;
}

TEST_F(Faults, AWavFileCutShortByAFileSizeLimitLeavesTheOldFile) {
  // A shell sets the limit and execs the binary; main ignores SIGXFSZ, so the write fails.
  std::vector<std::string> args = {"-c", "ulimit -f 100; exec \"$0\" \"$@\"", REELCAST_BIN};
  // After -c and its script, the shell takes the next argument as $0, here the binary, and the
  // rest as "$@". The exec replaces the shell, so the status and output checked below are the
  // binary's own.
  for (const auto& a : Simple("a.bin", "cut.wav")) args.push_back(a);
  WriteFile(dir.File("cut.wav"), "earlier recording");
  auto r = testing_support::RunProcess("/bin/sh", args, dir.Path().string());
  ExpectOneErrorLine(r, "failed do converting: failed close file 'cut.wav': File too large");
  // "Done." is printed before the close that fails, so success text in the output does not mean
  // that the file was stored.
  EXPECT_NE(r.out.find("Done.\n"), std::string::npos) << "the recording itself succeeded";
  // The old content can only survive if the new recording does not go straight into cut.wav, which
  // is why the next check looks for a leftover temporary file.
  EXPECT_EQ(ReadText(dir.File("cut.wav")), "earlier recording");
  ExpectNoTemporaryFiles(dir.Path());
}

// Opening an output for writing normally truncates it, so a check made after the open would
// already have destroyed the input. The content checks at the end guard that order.
TEST_F(Faults, AnOutputThatIsAlsoAnInputIsRefusedBeforeItIsEmptied) {
  ExpectOneErrorLine(Run(Simple("a.bin", "a.bin")),
                     "failed do converting: output file 'a.bin' is an input file of Tape File 1 ('A')");
  EXPECT_EQ(ReadText(dir.File("a.bin")), std::string("\x3E\x00\xC9", 3));

  // The same file under another spelling, as a text body or as a raw comment.
  const std::string head = "machine_type: mz-700\ntape_files:\n"
                           "- {file_attrib: \"01\", filename: OK, data_source: raw}\n";
  // Comparing the two names as text would miss this: "./t.txt" and "t.txt" differ as strings but
  // are one file. The first item has no input file, so the error has to name item 2.
  WriteFile(dir.File("text.yaml"), "output_wav: ./t.txt\n" + head +
                                       "- {file_attrib: \"05\", filename: TXT, data_source: ascii-text-file, "
                                       "ascii_text_filename: t.txt}\n");
  ExpectOneErrorLine(Run({"fy", "-in", "text.yaml"}),
                     "failed do converting: output file './t.txt' is an input file of Tape File 2 ('TXT')");
  WriteFile(dir.File("comment.yaml"), "output_wav: folder/../a.bin\n" + head +
                                          "- {file_attrib: \"01\", filename: CM, data_source: raw, "
                                          "use_raw_comment_from_file: true, comment_from_filename: a.bin}\n");
  // The message repeats the output path as the job spells it, not in a resolved form.
  ExpectOneErrorLine(Run({"fy", "-in", "comment.yaml"}),
                     "failed do converting: output file 'folder/../a.bin' is an input file of Tape File 2 ('CM')");
  EXPECT_EQ(ReadText(dir.File("a.bin")), std::string("\x3E\x00\xC9", 3));
  EXPECT_EQ(ReadText(dir.File("t.txt")), "10 PRINT\n");
}

// Recording over the job file would replace it with the WAV file.
TEST_F(Faults, AJobWhoseOutputIsTheJobFileIsRefused) {
  const std::string job = "machine_type: mz-700\ntape_files:\n- {file_attrib: \"01\", filename: A, data_source: raw}\n";
  // The link's target is relative to the folder that holds the link, so it points at the job file
  // beside it even before that file exists.
  std::filesystem::create_symlink("job.yaml", dir.File("link.yaml"));
  // Pairs of the job path given on the command line and the output_wav inside the job. They cover
  // equal names, a different spelling, and a link on either side.
  const std::pair<std::string, std::string> cases[] = {
      {"job.yaml", "job.yaml"}, {"./job.yaml", "job.yaml"}, {"link.yaml", "job.yaml"}, {"job.yaml", "link.yaml"}};
  for (const auto& [in, output] : cases) {
    SCOPED_TRACE(in + " -> " + output);
    // Rewritten in each round because the job's own output_wav line changes with the case; the
    // check after the run compares against this exact text.
    WriteFile(dir.File("job.yaml"), "output_wav: " + output + "\n" + job);
    ExpectOneErrorLine(Run({"fy", "-in", in}), "output file '" + output + "' is the job file '" + in + "'");
    EXPECT_EQ(ReadText(dir.File("job.yaml")), "output_wav: " + output + "\n" + job);
  }
}

// With no file on disk there is no identity to compare, so the match has to come from resolving
// names and following links whose target is missing. Without that, the run would create the output
// and then read it as its own input.
TEST_F(Faults, AnOutputThatDoesNotExistYetIsStillRefusedWhenItIsAnInput) {
  namespace fs = std::filesystem;
  fs::create_symlink("ghost.wav", dir.File("dangling.bin"));  // an input pointing at the output
  fs::create_symlink("dangling.bin", dir.File("chain.bin"));  // a link to that link
  fs::create_symlink("folder/../ghost.wav", dir.File("dotted.bin"));
  fs::create_symlink("ghost.bin", dir.File("dangling.wav"));  // an output pointing at the input
  // A link to the test folder itself, so "here/ghost.bin" and "ghost.bin" are the same path once
  // the folder part is resolved.
  fs::create_symlink(dir.Path(), dir.File("here"));
  struct Case {
    std::vector<std::string> args;
    std::string output;
  } cases[] = {
      {Simple("ghost.bin", "ghost.bin"), "ghost.bin"},
      {Simple("./ghost.bin", "ghost.bin"), "ghost.bin"},
      {Simple("ghost.bin", "folder/../ghost.bin"), "folder/../ghost.bin"},
      {Simple(dir.File("ghost.bin"), "ghost.bin"), "ghost.bin"},
      {Simple("here/ghost.bin", "ghost.bin"), "ghost.bin"},
      {Simple("dangling.bin", "ghost.wav"), "ghost.wav"},
      {Simple("chain.bin", "ghost.wav"), "ghost.wav"},
      {Simple("dotted.bin", "ghost.wav"), "ghost.wav"},
      {Simple("ghost.bin", "dangling.wav"), "dangling.wav"},
  };
  for (const auto& c : cases) {
    // Index 2 is the value after -in in the list that Simple builds.
    SCOPED_TRACE(c.args[2] + " -> " + c.output);
    ExpectOneErrorLine(Run(c.args), "failed do converting: output file '" + c.output +
                                        "' is an input file of Tape File 1 ('A')");
    // The refusal must come before the output is opened, as opening it would create one of these
    // files, also through the link dangling.wav.
    EXPECT_FALSE(fs::exists(dir.File("ghost.bin")));
    EXPECT_FALSE(fs::exists(dir.File("ghost.wav")));
  }

  // A job whose missing output is the text, raw comment or body file of a later tape file.
  const std::string head = "output_wav: ghost.txt\nmachine_type: mz-700\ntape_files:\n"
                           "- {file_attrib: \"01\", filename: OK, data_source: raw}\n";
  // One item for each of the three keys that can name an input here: text, raw comment and body.
  // Each reaches ghost.txt, two of them under another spelling.
  const std::string items[] = {
      "- {file_attrib: \"05\", filename: TWO, data_source: ascii-text-file, ascii_text_filename: ./ghost.txt}\n",
      "- {file_attrib: \"01\", filename: TWO, data_source: raw, use_raw_comment_from_file: true, "
      "comment_from_filename: ghost.txt}\n",
      "- {file_attrib: \"01\", filename: TWO, data_source: bin-file, binary_filename: here/ghost.txt}\n",
  };
  for (const std::string& item : items) {
    SCOPED_TRACE(item);
    WriteFile(dir.File("job.yaml"), head + item);
    ExpectOneErrorLine(Run({"fy", "-in", "job.yaml"}),
                       "failed do converting: output file 'ghost.txt' is an input file of Tape File 2 ('TWO')");
    EXPECT_FALSE(fs::exists(dir.File("ghost.txt")));
  }

  // Otherwise a missing input fails as it always does, once the output is open.
  ExpectOneErrorLine(Run(Simple("ghost.bin", "other.wav")),
                     "failed do converting: error @ Tape File 1 ('A'): open ghost.bin: No such file or directory");
  // A link to itself has no end to follow. Resolving it for the comparison must stop without an
  // answer, so that the user sees the system's error from opening the input.
  fs::create_symlink("loop.bin", dir.File("loop.bin"));
  ExpectOneErrorLine(Run(Simple("loop.bin", "other.wav")),
                     "failed do converting: error @ Tape File 1 ('A'): open loop.bin: Too many levels of symbolic links");
}

// A job's path holding a NUL byte would be cut at the NUL when opened (victim.txt instead of
// victim.txt\0.wav): it is refused before any file is opened, the NUL shown as \x00.
TEST_F(Faults, PathsHoldingANulByteAreRefusedBeforeAnythingIsOpened) {
  WriteFile(dir.File("victim.txt"), "keep me");
  // The doubled backslash leaves \0 in the YAML text, where a double-quoted string turns it into a
  // real NUL byte. The job file itself holds no NUL and parses normally.
  WriteFile(dir.File("job.yaml"), "output_wav: \"victim.txt\\0.wav\"\nmachine_type: mz-700\ntape_files:\n"
                                  "- {file_attrib: \"01\", filename: A, data_source: raw}\n");
  auto r = Run({"fy", "-in", "job.yaml"});
  ExpectOneErrorLine(r, "failed do converting: output_wav holds a NUL byte: \"victim.txt\\x00.wav\"");
  EXPECT_EQ(ReadText(dir.File("victim.txt")), "keep me");

  // The NUL stands in the middle, at the end and at the start of the names. Cut at the NUL, these
  // would become "victim.txt" or an empty name.
  struct Case {
    std::string item;
    std::string message;
  } cases[] = {
      {"data_source: bin-file, binary_filename: \"victim.txt\\0.bin\"",
       "binary_filename holds a NUL byte: \"victim.txt\\x00.bin\""},
      {"data_source: ascii-text-file, ascii_text_filename: \"victim.txt\\0\"",
       "ascii_text_filename holds a NUL byte: \"victim.txt\\x00\""},
      {"data_source: raw, use_raw_comment_from_file: true, comment_from_filename: \"\\0victim.txt\"",
       "comment_from_filename holds a NUL byte: \"\\x00victim.txt\""},
      {"data_source: mzf-file, mzf_filename: \"victim.txt\\0.mzf\"", "mzf_filename holds a NUL byte: \"victim.txt\\x00.mzf\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    WriteFile(dir.File("job.yaml"), "output_wav: job.wav\nmachine_type: mz-700\ntape_files:\n"
                                    "- {file_attrib: \"01\", filename: A, data_source: raw}\n"
                                    "- {file_attrib: \"01\", filename: B, " + c.item + "}\n");
    // Items are counted from 1, and the first one is valid, so "item 2" shows that the check goes
    // through the whole list before job.wav is created.
    ExpectOneErrorLine(Run({"fy", "-in", "job.yaml"}), "failed do converting: tape_files item 2: " + c.message);
    EXPECT_FALSE(std::filesystem::exists(dir.File("job.wav")));
  }
  // A key the item does not use is not looked at.
  WriteFile(dir.File("job.yaml"), "output_wav: job.wav\nmachine_type: mz-700\ntape_files:\n"
                                  "- {file_attrib: \"01\", filename: A, data_source: raw, binary_filename: \"x\\0\"}\n");
  // The item is of kind raw, so its binary_filename is not used and its NUL must not fail the job.
  EXPECT_EQ(Run({"fy", "-in", "job.yaml"}).status, 0);
}

// ---- Inputs --------------------------------------------------------------------------------

TEST_F(Faults, InputsThatCannotBeReadGiveOneErrorLine) {
  // "a.bin/x" runs through a file: no user, root included, can open it.
  struct Case {
    // A folder used as input opens normally for reading and fails at the first read, hence "read
    // folder" here, while the same folder as an output fails at "open".
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {Simple("a.bin/x", "a.wav"), "failed do converting: error @ Tape File 1 ('A'): open a.bin/x: Not a directory"},
      {Simple("folder", "a.wav"), "failed do converting: error @ Tape File 1 ('A'): read folder: Is a directory"},
      {Simple("missing.bin", "a.wav"),
       "failed do converting: error @ Tape File 1 ('A'): open missing.bin: No such file or directory"},
      {{"from-yaml", "-in", "a.bin/x"}, "failed read yaml file: open a.bin/x: Not a directory"},
      {{"from-yaml", "-in", "folder"}, "failed read yaml file: read folder: Is a directory"},
      {{"ca", "a2m", "-in", "a.bin/x", "-out", "o.txt"}, "failed read input file: open a.bin/x: Not a directory"},
      {{"ca", "m2a", "-in", "folder", "-out", "o.txt"}, "failed read input file: read folder: Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    ExpectOneErrorLine(Run(c.args), c.message);
    // The single-file command may or may not have created a.wav by the time its input fails, so
    // the check accepts a missing or empty file and rejects one with a wrong header.
    ExpectNoFalseWav(dir.File("a.wav"));
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("o.txt")));
}

// The two items before the bad one are fine, so a run that recorded item by item would leave a
// job.wav with two tape files. Its absence shows that the third body was tried first.
TEST_F(Faults, AnUnreadableBodyStopsTheJobBeforeTheOutputIsTouched) {
  struct Case {
    std::string body;
    std::string reason;
  } cases[] = {
      {"a.bin/x", "open a.bin/x: Not a directory"},
      {"folder", "read folder: Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    WriteFile(dir.File("job.yaml"), JobWithBodyFile("job.wav", c.body));
    ExpectOneErrorLine(Run({"from-yaml", "-in", "job.yaml"}),
                       "failed do converting: error @ Tape File 3 ('BAD'): " + c.reason);
    EXPECT_FALSE(std::filesystem::exists(dir.File("job.wav")));
  }
}

// Two of the paths a job can name besides a body. A comment file's error carries the extra words
// "raw comment file read:", which tell it from a failing body of the same item.
TEST_F(Faults, UnreadableTextAndCommentFilesOfAJobNameTheirTapeFile) {
  const std::string head = "output_wav: job.wav\nmachine_type: mz-700\ntape_files:\n"
                           "- {file_attrib: \"01\", filename: OK, data_source: raw}\n";
  WriteFile(dir.File("text.yaml"),
            head + "- {file_attrib: \"05\", filename: TXT, data_source: ascii-text-file, ascii_text_filename: folder}\n");
  ExpectOneErrorLine(Run({"fy", "-in", "text.yaml"}),
                     "failed do converting: error @ Tape File 2 ('TXT'): read folder: Is a directory");
  EXPECT_FALSE(std::filesystem::exists(dir.File("job.wav")));

  WriteFile(dir.File("comment.yaml"),
            head + "- {file_attrib: \"01\", filename: CM, data_source: raw, use_raw_comment_from_file: true, "
                   "comment_from_filename: a.bin/x}\n");
  ExpectOneErrorLine(Run({"fy", "-in", "comment.yaml"}),
                     "failed do converting: error @ Tape File 2 ('CM'): raw comment file read: open a.bin/x: Not a directory");
  EXPECT_FALSE(std::filesystem::exists(dir.File("job.wav")));
}

TEST_F(Faults, AnEndlessTextBodyIsRefusedWithTheEarlierTapeFilesRecorded) {
  WriteFile(dir.File("job.yaml"), "output_wav: job.wav\nmachine_type: mz-700\ntape_files:\n"
                                  "- {file_attrib: \"01\", filename: ONE, data_source: raw, raw_data: [0xC9]}\n"
                                  "- {file_attrib: \"01\", filename: TWO, data_source: raw, raw_data: [0x00]}\n"
                                  "- {file_attrib: \"05\", filename: ZERO, data_source: ascii-text-file, "
                                  "ascii_text_filename: /dev/zero}\n");
  // 65536 is one byte over the limit of 65535: reading stops as soon as the text is known to be
  // too long, which is what lets the run end on an endless device.
  ExpectOneErrorLine(Run({"fy", "-in", "job.yaml"}),
                     "failed do converting: error @ Tape File 3 ('ZERO'): file too long (65536/65535 bytes)");
  // Unlike a body that cannot be opened, this failure comes after recording has begun, and the WAV
  // file must still decode to the two finished items.
  EXPECT_EQ(RecordedTapeFiles(dir.File("job.wav")), 2u);
}

TEST_F(Faults, InputsWithoutReadPermissionGiveOneErrorLine) {
  if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root from reading";
  WriteFile(dir.File("job.yaml"), JobWithBodyFile("job.wav", "a.bin"));
  // The job file has to be written before its permissions are taken away. Its own read fails
  // first, so the unreadable a.bin it names does not appear in the second message.
  for (const char* name : {"a.bin", "t.txt", "job.yaml"}) ::chmod(dir.File(name).c_str(), 0);
  ExpectOneErrorLine(Run(Simple("a.bin", "a.wav")),
                     "failed do converting: error @ Tape File 1 ('A'): open a.bin: Permission denied");
  ExpectOneErrorLine(Run({"fy", "-in", "job.yaml"}), "failed read yaml file: open job.yaml: Permission denied");
  ExpectOneErrorLine(Run({"ca", "a2m", "-in", "t.txt", "-out", "o.txt"}),
                     "failed read input file: open t.txt: Permission denied");
}

// ---- Job files -----------------------------------------------------------------------------

std::string RandomBytes(size_t n, uint32_t seed) {
  // The standard fixes the number sequence of mt19937, so a seed gives the same bytes on any
  // platform. Each character takes the low 8 bits of one number: 0x12345678 gives 0x78.
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

TEST_F(Faults, JobFilesOfBinaryGarbageAreRefusedAsYaml) {
  struct Case {
    std::string name;
    std::string content;
  } cases[] = {
      {"random", RandomBytes(4096, 1)},
      {"random_utf8_bom", "\xEF\xBB\xBF" + RandomBytes(4096, 2)},
      {"zeros", std::string(4096, '\0')},
      {"binary", std::string("\x3E\x00\xC9\xCD\x12\x00", 6)},
      {"wav", std::string("RIFF\x24\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00", 22)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The case's name serves as its file name too, so names must be unique and free of slashes.
    // The binary and WAV contents pass their lengths, 6 and 22, to keep their zero bytes.
    WriteFile(dir.File(c.name), c.content);
    auto r = Run({"from-yaml", "-in", c.name});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.starts_with(std::string(kFailed) + "failed parse yaml: yaml: ")) << r.out;
    // The first newline being the last byte proves that the output is a single line, even though
    // the input holds random bytes that an error text could repeat.
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "one line: " << r.out;
    EXPECT_EQ(r.err, "");
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("tape.wav")));
}

// An empty job is not a YAML error: the run starts, prints an empty output name and fails only at
// the empty machine type. Comparing the whole output fixes that order.
TEST_F(Faults, AnEmptyJobFileRunsAsTheJobWithEveryFieldAtZero) {
  WriteFile(dir.File("empty.yaml"), "");
  for (const char* job : {"empty.yaml", "/dev/null"}) {
    SCOPED_TRACE(job);
    auto r = Run({"from-yaml", "-in", job});
    EXPECT_EQ(r.out, "==== Starting Converting ====\n"
                     "Output WAV File:  \n"
                     "failed run command:  failed do converting: invalid machine type ''\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(Faults, AnErrorTextHoldingANulByteIsPrintedWhole) {
  WriteFile(dir.File("job.yaml"), "output_wav: a.wav\ntape_files:\n- load_addr: \"12\\0 34\"\n  exec_addr: x\n");
  auto r = Run({"fy", "-in", "job.yaml"});
  using namespace std::string_literals;
  EXPECT_EQ(r.out, "failed run command:  failed parse yaml: yaml: unmarshal errors:\n"
                   "  line 3: cannot unmarshal !!str `12\0 34` into uint16\n"
                   "  line 4: cannot unmarshal !!str `x` into uint16\n"s);
  EXPECT_EQ(r.status, 1);
}

TEST_F(Faults, WhatFollowsTheFirstDocumentDoesNotMatter) {
  const std::string job = "output_wav: doc.wav\nmachine_type: mz-700\ntape_files:\n"
                          "- {file_attrib: \"01\", filename: A, data_source: raw, raw_data: [0xC9]}\n";
  // Bytes that are invalid in YAML or UTF-8, placed after a document marker, on the marker's own
  // line, after the "..." end mark, and behind 24 KB of text. A parser that checked the whole file
  // first would refuse all four.
  const std::string rests[] = {"---\n\xff", "--- \xff\xfe", "...\n\x01", "---\n" + std::string(24 << 10, 'x') + "\xff"};
  for (const std::string& rest : rests) {
    WriteFile(dir.File("job.yaml"), job + rest);
    auto r = Run({"fy", "-in", "job.yaml"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(r.out.ends_with("Done.\n")) << r.out;
  }
}

TEST_F(Faults, JobFilesOfManyMegabytesGiveAClearResult) {
  constexpr size_t kSize = 20 << 20;
  // Valid YAML: a comment of 20 MB before a small job.
  std::string padded(kSize, 'x');
  // Swaps two bytes for two, so the size stays 20971520. Each 80-byte step becomes a newline, a #
  // and 78 x's, and since 80 divides the size evenly, no part is left outside a comment.
  for (size_t i = 0; i < kSize; i += 80) padded.replace(i, 2, "\n#");
  // The leading newline ends the last comment; without it, the output_wav line would be swallowed
  // by that comment.
  padded += "\noutput_wav: big.wav\nmachine_type: mz-700\ntape_files:\n"
            "- {file_attrib: \"01\", filename: A, data_source: raw, raw_data: [0xC9]}\n";
  WriteFile(dir.File("padded.yaml"), padded);
  auto r = Run({"from-yaml", "-in", "padded.yaml"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(r.out.ends_with("1 Tape file(s) will be put into tape WAV.\nDone.\n")) << r.out;
  EXPECT_EQ(RecordedTapeFiles(dir.File("big.wav")), 1u);

  // Valid YAML: one text of 20 MB, which is no job.
  WriteFile(dir.File("text.yaml"), std::string(kSize, 'a'));
  r = Run({"from-yaml", "-in", "text.yaml"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.starts_with(std::string(kFailed) + "failed parse yaml: yaml: unmarshal errors:\n")) << r.out.substr(0, 200);
  // Quoting the value in full would print 20 MB to the user's terminal.
  EXPECT_LT(r.out.size(), 1000u) << "the error quotes the text shortened";

  WriteFile(dir.File("garbage.yaml"), RandomBytes(kSize, 3));
  r = Run({"from-yaml", "-in", "garbage.yaml"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.starts_with(std::string(kFailed) + "failed parse yaml: yaml: ")) << r.out.substr(0, 200);
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1);
}

// Runs reelcast with `args` under an address space limit of `kilobytes`.
ProcessResult RunLimited(const TempDir& dir, int kilobytes, const std::vector<std::string>& args) {
  // ulimit -v counts in units of 1024 bytes, so 100000 allows 102,400,000 bytes. The limit is set
  // in a shell that then execs the binary, which leaves the test process itself unlimited.
  std::vector<std::string> sh = {"-c", "ulimit -v " + std::to_string(kilobytes) + "; exec \"$0\" \"$@\"",
                                 REELCAST_BIN};
  sh.insert(sh.end(), args.begin(), args.end());
  return testing_support::RunProcess("/bin/sh", sh, dir.Path().string());
}

TEST_F(Faults, RunningOutOfMemoryEndsAsAFailedCommand) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#endif
  // An endless job file runs out of memory. A job of more bodies than the memory holds is
  // refused as too long for a WAV file once the bodies read so far make it so, in bounded
  // memory, before the WAV file is opened.
  ExpectOneErrorLine(RunLimited(dir, 100000, {"from-yaml", "-in", "/dev/zero"}), "out of memory");
  WriteFile(dir.File("full.bin"), RandomBytes(65535, 4));  // varied bytes: no run to share
  std::string job = "output_wav: job.wav\nmachine_type: mz-700\ntape_files:\n";
  // 2000 bodies of 65535 bytes are 131,070,000 bytes, more than the 102,400,000 the limit allows.
  // If they were all loaded before the length was judged, the run would end as "out of memory"
  // instead.
  for (int i = 0; i < 2000; ++i) {
    job += "- {file_attrib: \"01\", filename: F, data_source: bin-file, binary_filename: full.bin}\n";
  }
  WriteFile(dir.File("job.yaml"), job);
  WriteFile(dir.File("job.wav"), "earlier recording");
  // The total is 55 times 78,880,368. After 54 items it is 4,259,539,872 and still fits, so item
  // 55 is the first to pass the limit. That limit is the largest 32-bit size, 4294967295, less the
  // 36 header bytes that a WAV file's outer size counts as well.
  ExpectOneErrorLine(RunLimited(dir, 100000, {"from-yaml", "-in", "job.yaml"}),
                     "failed do converting: error @ Tape File 55 ('F'): recording too long for a WAV file "
                     "(4338420240 data bytes, at most 4294967259)");
  EXPECT_EQ(ReadText(dir.File("job.wav")), "earlier recording");
}

TEST_F(Faults, TextsLargerThanTheMemoryAreConvertedAndJudgedInBoundedMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#endif
  // 600 MB of zero bytes without using the disk for them.
  constexpr off_t kSize = 600 << 20;
  // Growing a file with truncate leaves a hole that reads as zeros. The nine bytes of "10 PRINT"
  // and its newline stay at the front, followed by zeros up to 629145600 bytes.
  ASSERT_EQ(::truncate(dir.File("t.txt").c_str(), kSize), 0);
  // The limit is 204,800,000 bytes, about a third of the text, so the conversion can only succeed
  // by working through the file in pieces.
  auto r = RunLimited(dir, 200000, {"ca", "a2m", "-in", "t.txt", "-out", "/dev/null"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "");

  WriteFile(dir.File("job.yaml"), "output_wav: job.wav\nmachine_type: mz-700\ntape_files:\n"
                                  "- {file_attrib: \"01\", filename: ONE, data_source: raw, raw_data: [0xC9]}\n"
                                  "- {file_attrib: \"05\", filename: BIG, data_source: ascii-text-file, "
                                  "ascii_text_filename: t.txt}\n");
  // The message gives the file's full size, not 65536 as for the endless device above, and job.wav
  // is not created even though the first item is valid.
  ExpectOneErrorLine(RunLimited(dir, 200000, {"fy", "-in", "job.yaml"}),
                     "failed do converting: error @ Tape File 2 ('BIG'): file too long (629145600/65535 bytes)");
  EXPECT_FALSE(std::filesystem::exists(dir.File("job.wav")));
}

}  // namespace
