// End-to-end tests of verify reading a capture from standard input as it arrives: a pipe fed
// slowly reads as the file does, and Ctrl-C (SIGINT) part of the way through ends the report
// cleanly with what was read, as for a recording that ended there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/image_fixture.h"
#include "tests/support/program_folder.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::Bytes;

struct Captured {
  std::string out;
  int status = -1;
};

// Runs `reelcast verify ARGS -`, writing `wav` into its standard input in pieces of `piece`
// bytes with a pause between them; with `interruptAt`, sends SIGINT once that many bytes are
// written, then writes `after` bytes more before closing the pipe (the capture program's end).
Captured Capture(const std::vector<std::string>& args, const Bytes& wav, size_t piece,
                 size_t interruptAt = 0, size_t after = 0) {
  std::vector<std::string> all{"verify"};
  all.insert(all.end(), args.begin(), args.end());
  all.push_back("-");
  testing_support::PacedInput input;
  input.bytes.assign(wav.begin(), wav.end());
  input.chunk = piece;
  input.pauseMs = 2;
  if (interruptAt) {
    input.stopAt = interruptAt + after;
    input.interrupt = [interruptAt](const testing_support::ProcessResult&, size_t fed) { return fed >= interruptAt; };
  }
  const testing_support::PacedRun run = testing_support::RunPaced(REELCAST_BIN, all, "", input);
  return {run.result.out, run.result.status};
}

class VerifyCapture : public testing_support::ProgramFolder {
 protected:
  void SetUp() override {
    const Bytes images = testing_support::Concat({testing_support::ImagePair(0x01, "FIRST", Bytes(200, 0x3C)),
                                                  testing_support::ImagePair(0x01, "SECOND", Bytes(300, 0xA5))});
    testing_support::WriteFile(dir.File("two.mzt"), images);
    const auto made = Run({"from-mzf", "-out", "two.wav", "two.mzt"});
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    wav = testing_support::ReadFile(dir.File("two.wav"));
  }
  Bytes wav;
};

TEST_F(VerifyCapture, APipeFedSlowlyReadsAsTheFileDoes) {
  const auto file = Run({"verify", "two.wav"});
  ASSERT_EQ(file.status, 0) << file.out;
  const Captured c = Capture({}, wav, 1 << 16);
  EXPECT_EQ(c.status, 0);
  // The same report but for the recording's name.
  std::string want = file.out;
  want.replace(want.find("two.wav"), 7, "-");
  EXPECT_EQ(c.out, want);
}

TEST_F(VerifyCapture, CtrlCEndsTheReportWithWhatWasRead) {
  // Interrupted in the middle of the second tape file's first body copy, the capture program
  // ending at once: the report of the capture that ended there.
  const auto json = Run({"verify", "--json", "two.wav"});
  const auto middle = testing_support::RunPythonWithInput(
      "import json, sys; c = json.load(sys.stdin)['recordings'][0]['tape_files'][1]['body']['copies'][0]; "
      "print(int((c['start_seconds'] + c['end_seconds']) / 2 * 44100))",
      json.out);
  ASSERT_EQ(middle.status, 0) << json.out;
  const size_t at = 44 + 2 * std::stoul(middle.out);
  const Captured whole = Capture({}, Bytes(wav.begin(), wav.begin() + std::ptrdiff_t(at)), 1 << 15);
  const Captured c = Capture({}, wav, 1 << 15, at, 0);
  EXPECT_EQ(c.status, 1) << c.out;
  EXPECT_EQ(c.out, whole.out);
  EXPECT_NE(c.out.find("\nTape Files:    2\nRecovered:     1\n"), std::string::npos) << c.out;
  EXPECT_NE(c.out.find("Name:             FIRST\n"), std::string::npos);
  // The capture program going on: the reading stops at the next piece, the report as clean.
  const Captured on = Capture({}, wav, 1 << 15, wav.size() / 2, wav.size());
  EXPECT_NE(on.out.find("\nRecovered:     "), std::string::npos) << on.out;
  EXPECT_NE(on.out.find("Name:             FIRST\n"), std::string::npos) << on.out;
  EXPECT_EQ(on.status, on.out.find("\nTape Files:    1\nRecovered:     1\n") != std::string::npos ? 0 : 1);
  // The JSON document closed all the same.
  const Captured cut = Capture({"--json"}, wav, 1 << 15, at, 0);
  const auto parsed = testing_support::RunPythonWithInput(
      "import json, sys; print(json.load(sys.stdin)['recordings'][0]['recovered'])", cut.out);
  EXPECT_EQ(parsed.out, "1\n") << cut.out;
}

}  // namespace
