// End-to-end tests of `reelcast verify -` reading a capture as it arrives: a WAV whose sizes say
// "unknown", as capture programs write them into a pipe, fed slowly by a writer that pauses
// between chunks. Each tape file's report and image come while the capture is still running;
// Ctrl-C (SIGINT) ends the report as if the recording had ended there, the JSON document too.
#include <poll.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/program_folder.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::ProcessResult;

namespace fs = std::filesystem;

uint32_t Le32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v |= uint32_t(uint8_t(s[at + i])) << (8 * i);
  return v;
}

// `wav` (a plain 44-byte-header WAV) with both size fields 0xFFFFFFFF: "unknown".
std::string UnknownSizes(std::string wav) {
  for (size_t at : {size_t(4), size_t(40)}) std::memset(&wav[at], 0xFF, 4);
  return wav;
}

struct FedRun {
  ProcessResult result;
  size_t fedWhenSeen = 0;      // bytes fed when `watch` first appeared on standard output
  bool fileWhenSeen = false;   // `watchFile` existed then
  bool seen = false;
  bool interrupted = false;
};

// Runs reelcast with `args` in `cwd`, feeding `input` on standard input `chunk` bytes at a time
// with `pauseMs` between chunks. With `stopAt` (bytes), feeding stops there (standard input
// staying open) and, once `watch` has appeared on standard output (or, for "", `watchFile` has
// appeared), SIGINT is sent; without it,
// standard input is closed once all is fed.
FedRun RunFed(const std::vector<std::string>& args, const std::string& cwd, const std::string& input, size_t chunk,
              int pauseMs, const std::string& watch, const std::string& watchFile, size_t stopAt = std::string::npos) {
  FedRun run;
  testing_support::PacedInput paced;
  paced.bytes = input;
  paced.chunk = chunk;
  paced.pauseMs = pauseMs;
  paced.stopAt = stopAt;
  paced.closeAtStop = false;
  const size_t end = std::min(stopAt, input.size());
  paced.interrupt = [&](const ProcessResult& sofar, size_t fed) {
    const bool fileThere = !watchFile.empty() && fs::exists(fs::path(cwd) / watchFile);
    if (!run.seen && (watch.empty() ? fileThere : sofar.out.find(watch) != std::string::npos)) {
      run.seen = true;
      run.fedWhenSeen = fed;
      run.fileWhenSeen = fileThere;
    }
    if (!run.seen || fed != end || end == input.size()) return false;
    // Time for the last chunk to be taken in before Ctrl-C.
    ::poll(nullptr, 0, 300);
    return true;
  };
  const testing_support::PacedRun done = testing_support::RunPaced(REELCAST_BIN, args, cwd, paced);
  run.result = done.result;
  run.interrupted = done.interrupted;
  return run;
}

class LiveVerify : public testing_support::ProgramFolder {
 protected:
  void SetUp() override {
    // Three tape files, each some 20 s long.
    std::string yaml = "output_wav: tape.wav\nmachine_type: mz-700\ntape_files:\n";
    for (const char* name : {"ONE", "TWO", "THREE"}) {
      yaml += std::string("- file_attrib: \"01\"\n  filename: ") + name +
              "\n  load_addr: 0x1200\n  exec_addr: 0x1200\n  data_source: raw\n  raw_data: [0x3E, 0x00, 0xC9]\n";
    }
    testing_support::WriteFile(dir.File("tape.yaml"), yaml);
    auto r = Run({"from-yaml", "-in", "tape.yaml"});
    ASSERT_EQ(r.status, 0) << r.out;
    tape = testing_support::ReadText(dir.File("tape.wav"));
    ASSERT_GT(tape.size(), 44u);
    ASSERT_EQ(Le32(tape, 40), tape.size() - 44);
    capture = UnknownSizes(tape);
  }
  // Where the n-th tape file (from 0) starts in the WAV's bytes, as the report of the file says.
  size_t ByteOfTapeFile(const std::string& report, size_t n) {
    size_t at = 0;
    for (size_t i = 0; i <= n; ++i) at = report.find("Tape File " + std::to_string(i + 1) + " at ", at) + 1;
    const std::string clock = report.substr(at + std::string("ape File 1 at ").size(), 6);  // m:ss.s
    const double seconds = std::stod(clock.substr(0, 1)) * 60 + std::stod(clock.substr(2));
    return 44 + static_cast<size_t>(seconds * 44100) * 2;
  }
  std::string tape, capture;
};

TEST_F(LiveVerify, EachTapeFileIsReportedAndWrittenWhileTheCaptureRuns) {
  const ProcessResult whole = Run({"verify", "-x", "whole", "tape.wav"});
  ASSERT_EQ(whole.status, 0) << whole.out;
  // About 40 times as fast as the tape plays: 8820 bytes (0.1 s) every 2.5 ms.
  const FedRun run = RunFed({"verify", "-x", "live", "-"}, dir.Path().string(), capture, 8820, 2,
                            "\tExtracted:        live/01-ONE.mzf\n", "live/01-ONE.mzf");
  EXPECT_EQ(run.result.status, 0) << run.result.out << run.result.err;
  ASSERT_TRUE(run.seen) << run.result.out;
  // Tape file 1's lines and image came before the third tape file was fed.
  EXPECT_LT(run.fedWhenSeen, ByteOfTapeFile(whole.out, 2)) << run.fedWhenSeen;
  EXPECT_TRUE(run.fileWhenSeen);
  // The report is the one of the file, images and all.
  std::string expected = whole.out;
  expected.replace(0, expected.find('\n'), "Recording:     -");
  for (size_t at; (at = expected.find("whole/")) != std::string::npos;) expected.replace(at, 6, "live/");
  EXPECT_EQ(run.result.out, expected);
  EXPECT_EQ(run.result.err, "");
  for (const char* image : {"01-ONE.mzf", "02-TWO.mzf", "03-THREE.mzf"}) {
    EXPECT_EQ(testing_support::ReadFile(dir.File(std::string("live/") + image)),
              testing_support::ReadFile(dir.File(std::string("whole/") + image)))
        << image;
  }
}

TEST_F(LiveVerify, CtrlCEndsTheReportAsIfTheRecordingEndedThere) {
  const ProcessResult whole = Run({"verify", "tape.wav"});
  ASSERT_EQ(whole.status, 0) << whole.out;
  // Stopped a second into the second tape file's header: tape file 1 is complete, 2 is not.
  const size_t stop = ByteOfTapeFile(whole.out, 1) + 44100 * 2 * 11;
  const std::string cut = capture.substr(0, stop);
  for (bool json : {false, true}) {
    SCOPED_TRACE(json);
    std::vector<std::string> args = {"verify", "-x", json ? "json" : "text"};
    if (json) args.push_back("--json");
    args.push_back("-");
    // The same capture ending there by itself.
    const ProcessResult ended = RunWithInput(args, cut);
    fs::remove_all(dir.File(json ? "json" : "text"));
    // Waiting for more when Ctrl-C comes.
    const FedRun run = RunFed(args, dir.Path().string(), capture, 88200, 2, json ? "" : "\tExtracted:",
                              json ? "json/01-ONE.mzf" : "", stop);
    ASSERT_TRUE(run.interrupted) << run.result.out;
    EXPECT_EQ(run.result.status, ended.status);
    EXPECT_EQ(run.result.out, ended.out);
    EXPECT_EQ(run.result.err, ended.err);
    if (json) {
      const auto parsed = testing_support::RunPython(
          "import json, sys; d = json.loads(sys.argv[1]); r = d['recordings'][0]\n"
          "print(d['ok'], [f['recovered'] for f in r['tape_files']])",
          {run.result.out});
      EXPECT_EQ(parsed.out, "False [True, False]\n") << parsed.err << run.result.out;
    } else {
      EXPECT_NE(run.result.out.find("Tape Files:    2\nRecovered:     1\n"), std::string::npos) << run.result.out;
    }
  }
}

}  // namespace
