// End-to-end tests of "-" as a file name: standard input for the commands' inputs, standard
// output for their WAV, image or text, with every line the command prints on standard error
// instead; a file literally named "-" reached as "./-".
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/image_fixture.h"
#include "tests/support/program_folder.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::Bytes;
using testing_support::Concat;
using testing_support::ImagePair;
using testing_support::ProcessResult;
using testing_support::ReadFile;
using testing_support::ReadText;
using testing_support::WriteFile;

// Every run reads its standard input from a pipe, an empty one where no input is given.
class Pipes : public testing_support::ProgramFolder {
 protected:
  ProcessResult Run(const std::vector<std::string>& args, const std::string& input = {}) {
    return RunWithInput(args, input);
  }
  std::string Text(const std::string& name) { return ReadText(dir.File(name)); }
};

const Bytes kImage = Concat({ImagePair(0x01, "LOADER", {0xC3, 0x00, 0x12}),
                             ImagePair(0x04, "DATA", Bytes(300, 0x5A), 0x8000, 0x00AD)});
const std::string kImageText(kImage.begin(), kImage.end());
const std::string kBody("\x21\x00\xD0\xC9", 4);

// The little-endian word or double word at `at`.
uint32_t Le(const std::string& s, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(s[at + static_cast<size_t>(i)]);
  return v;
}

TEST_F(Pipes, ARecordingOnStandardOutputIsTheFileWithItsLinesOnStandardError) {
  WriteFile(dir.File("set.mzt"), kImage);
  WriteFile(dir.File("game.bin"), kBody);
  struct Case {
    std::vector<std::string> toFile, toPipe;
  };
  const Case cases[] = {
      {{"from-mzf", "-out", "file.wav", "set.mzt"}, {"from-mzf", "-out", "-", "set.mzt"}},
      {{"fm", "-v", "-f", "fast", "-o", "file.wav", "set.mzt"}, {"fm", "-v", "-f", "fast", "-o", "-", "set.mzt"}},
      {{"simple", "-in", "game.bin", "-fa", "01", "-fn", "G", "-la", "0", "-out", "file.wav"},
       {"simple", "-in", "game.bin", "-fa", "01", "-fn", "G", "-la", "0", "-out", "-"}},
  };
  for (const Case& c : cases) {
    auto file = Run(c.toFile);
    ASSERT_EQ(file.status, 0) << file.out;
    auto pipe = Run(c.toPipe);
    ASSERT_EQ(pipe.status, 0) << pipe.err;
    EXPECT_EQ(Bytes(pipe.out.begin(), pipe.out.end()), ReadFile(dir.File("file.wav"))) << c.toPipe[0];
    std::string lines = file.out;
    lines.replace(lines.find("file.wav"), 8, "-");
    EXPECT_EQ(pipe.err, lines);
    // The sizes in the header are those of the stream itself: a player reads it as it comes.
    ASSERT_GE(pipe.out.size(), 44u);
    EXPECT_EQ(pipe.out.substr(0, 4), "RIFF");
    EXPECT_EQ(Le(pipe.out, 4, 4), pipe.out.size() - 8);
    EXPECT_EQ(Le(pipe.out, 40, 4), pipe.out.size() - 44);
  }
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "-")) << "no file named -";
}

TEST_F(Pipes, InputsReadFromStandardInput) {
  WriteFile(dir.File("set.mzt"), kImage);
  WriteFile(dir.File("game.bin"), kBody);
  WriteFile(dir.File("text.txt"), "Hello\nworld\n");
  struct Case {
    std::vector<std::string> fromFile, fromPipe;
    std::string input;
  };
  const Case cases[] = {
      {{"from-mzf", "-out", "a.wav", "set.mzt"}, {"from-mzf", "-out", "b.wav", "-"}, kImageText},
      {{"simple", "-in", "game.bin", "-fa", "01", "-fn", "G", "-la", "0", "-out", "a.wav"},
       {"simple", "-in", "-", "-fa", "01", "-fn", "G", "-la", "0", "-out", "b.wav"}, kBody},
      {{"to-mzf", "-in", "game.bin", "-fa", "01", "-fn", "G", "-la", "0", "-out", "a.wav"},
       {"to-mzf", "-in", "-", "-fa", "01", "-fn", "G", "-la", "0", "-out", "b.wav"}, kBody},
      {{"ca", "a2m", "-in", "text.txt", "-out", "a.wav"}, {"ca", "a2m", "-in", "-", "-out", "b.wav"},
       "Hello\nworld\n"},
  };
  for (const Case& c : cases) {
    auto file = Run(c.fromFile);
    ASSERT_EQ(file.status, 0) << file.out;
    auto pipe = Run(c.fromPipe, c.input);
    ASSERT_EQ(pipe.status, 0) << pipe.out;
    EXPECT_EQ(ReadFile(dir.File("b.wav")), ReadFile(dir.File("a.wav"))) << c.fromPipe[0];
    std::string lines = file.out;
    for (size_t at; (at = lines.find("a.wav")) != std::string::npos;) lines.replace(at, 5, "b.wav");
    EXPECT_EQ(pipe.out, lines);
  }
}

TEST_F(Pipes, BothEndsOfAPipeAtOnce) {
  // Text in, text out: convert-ascii as a filter.
  auto r = Run({"convert-ascii", "ascii2mz", "-in", "-", "-out", "-"}, "ab\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "\xA1\x9A\x0D");
  EXPECT_EQ(r.err, "");
  // An image in, its image out again.
  r = Run({"to-mzf", "-in", "-", "-fa", "01", "-fn", "G", "-la", "0x1200", "-out", "-"}, kBody);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "Tape File 1: 'G', MACHINE CODE PROGRAM FILE, 4 bytes, load 0x1200, exec 0x00AD\nOutput:  -\n");
  // A recording piped into verify is read from start to end like a file.
  WriteFile(dir.File("set.mzt"), kImage);
  auto wav = Run({"from-mzf", "-out", "-", "set.mzt"});
  ASSERT_EQ(wav.status, 0);
  auto read = Run({"verify", "-"}, wav.out);
  EXPECT_EQ(read.status, 0) << read.out;
  EXPECT_NE(read.out.find("Recording:     -\n"), std::string::npos) << read.out;
  EXPECT_NE(read.out.find("Recovered:     2\n"), std::string::npos) << read.out;
}

TEST_F(Pipes, AFileNamedDashIsReachedAsDotSlashDash) {
  WriteFile(dir.File("-"), kImage);
  auto r = Run({"from-mzf", "-out", "./-.wav", "./-"});
  ASSERT_EQ(r.status, 0) << r.out;
  r = Run({"from-mzf", "-out", "./-", "./-.wav"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(ReadFile(dir.File("-")), kImage) << "a failed run empties no file named -";
  r = Run({"ca", "a2m", "-in", "./-", "-out", "./-"});
  ASSERT_EQ(r.status, 0) << r.out;
}

TEST_F(Pipes, AFailureWhileWritingToStandardOutputIsReportedOnStandardError) {
  auto r = Run({"from-mzf", "-out", "-", "missing.mzf"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("failed run command:  "), std::string::npos) << r.err;
  // The body is read once the recording has begun; as with a file, a run refused at its first
  // tape file writes nothing.
  r = Run({"simple", "-in", "-", "-fa", "01", "-fn", "G", "-la", "0", "-out", "-"}, std::string(70000, 'x'));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.size(), 0u);
  EXPECT_NE(r.err.find("file too long (65536/65535 bytes)"), std::string::npos) << r.err;
}

}  // namespace
