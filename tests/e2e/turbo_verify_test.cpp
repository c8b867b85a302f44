// End-to-end: `verify` on turbo tapes as `simple --format turbo` records them, on every machine
// with a turbo loader and at every turbo speed: the loader shown as the loader, the program as
// the tape file behind it at its speed, the JSON fields of both, `--extract` writing the
// program's image (the one `to-mzf` makes of the same options) and not the loader's.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/program_folder.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::ReadFile;
using testing_support::ReadText;
using testing_support::WriteFile;

// Records a small program as a turbo WAV, reads it back with verify and checks the report, the
// JSON, the extracted image and the plot. The constructor puts the binary in the temporary folder,
// Program supplies the options describing it, and Record turns both into a WAV for a given machine
// and speed. Tests that need another recording or an image build their own command from the same
// Program options, so the results can be compared.
class TurboVerify : public testing_support::ProgramFolder {
 protected:
  // The length is given because the data contains zero bytes; without it the string would end
  // after 0x3E.
  TurboVerify() { WriteFile(dir.File("game.bin"), std::string("\x3E\x00\xC9\x21\x00\x12\x01\x02", 8)); }
  // The program's options, as `simple` and `to-mzf` take them.
  std::vector<std::string> Program() {
    // The load and execution addresses differ, so a report that mixed up the two fields would be
    // noticed.
    return {"-in", "game.bin", "-fa", "01", "-fn", "GAME", "-la", "0x3000", "-ea", "0x3002"};
  }
  void Record(const std::string& machine, int speed, const std::string& wav) {
    std::vector<std::string> args = {"simple", "-mt", machine, "-f", "turbo", "--turbo-speed",
                                     std::to_string(speed), "-o", wav};
    for (const std::string& a : Program()) args.push_back(a);
    // A failed ASSERT leaves Record but not the test that called it, which then goes on to its own
    // checks.
    ASSERT_EQ(Run(args).status, 0);
  }
};

// A line of the report, as it is printed.
bool HasLine(const std::string& text, const std::string& line) {
  // A newline is required on both sides, so part of a longer line does not match, nor does the
  // very first or an unterminated last line of the text.
  return text.find("\n" + line + "\n") != std::string::npos;
}

TEST_F(TurboVerify, EveryMachineAndSpeedShowsTheLoaderAndTheProgramBehindIt) {
  // Declaring the element as std::string turns each literal into a string, which the
  // concatenations below need.
  for (const std::string machine : {"mz-700", "mz-80k", "mz-80a", "mz-80b"}) {
    for (int speed : {2, 3, 4}) {
      SCOPED_TRACE(machine + " at " + std::to_string(speed));
      // Each round overwrites the same t.wav, so the verify call must follow its own recording
      // directly.
      Record(machine, speed, "t.wav");
      const auto r = Run({"verify", "t.wav"});
      EXPECT_EQ(r.status, 0) << r.out;
      const std::string x = std::to_string(speed) + "x";
      EXPECT_TRUE(HasLine(r.out, "Tape File 1 at 0:00.0")) << r.out;
      EXPECT_TRUE(HasLine(r.out, "\tKind:             turbo loader (loads tape file 2, " + x + ")")) << r.out;
      EXPECT_TRUE(HasLine(r.out, "\tKind:             turbo, " + x + " (loaded by tape file 1)")) << r.out;
      EXPECT_TRUE(HasLine(r.out, "\tHeader:           copy 1 ok (one copy: turbo, " + x + "); from copy 1")) << r.out;
      EXPECT_TRUE(HasLine(r.out, "\tBody:             copy 1 ok (one copy: turbo, " + x + "); from copy 1")) << r.out;
      // The program's own header, behind the loader's.
      EXPECT_TRUE(HasLine(r.out, "\tSize:             8 bytes")) << r.out;
      EXPECT_TRUE(HasLine(r.out, "\tLoad Address:     0x3000")) << r.out;
      EXPECT_TRUE(HasLine(r.out, "\tExecute Address:  0x3002")) << r.out;
      // The mz-700, mz-80k and mz-80a are expected to be recognised as mz-700; the mz-80b is
      // reported under its own name.
      EXPECT_TRUE(HasLine(r.out, "Machine Type:  " + std::string(machine == "mz-80b" ? "mz-80b" : "mz-700") +
                                     " (recognised)"))
          << r.out;
      // HasLine adds a newline of its own, so the first half matches when an empty line follows
      // the count; the second covers a report that ends with it.
      EXPECT_TRUE(HasLine(r.out, "Recovered:     2\n") || r.out.ends_with("Recovered:     2\n")) << r.out;
      EXPECT_EQ(r.out.find("Warning:"), std::string::npos) << r.out;
    }
  }
}

TEST_F(TurboVerify, BothPolaritiesRead) {
  std::vector<std::string> args = {"simple", "-f", "turbo", "--turbo-speed", "4", "--inv", "-o", "inv.wav"};
  for (const std::string& a : Program()) args.push_back(a);
  ASSERT_EQ(Run(args).status, 0);
  // verify is not told about the inversion and has to find it from the recording.
  const auto r = Run({"verify", "inv.wav"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(HasLine(r.out, "Polarity:      Inverted")) << r.out;
  EXPECT_TRUE(HasLine(r.out, "\tKind:             turbo, 4x (loaded by tape file 1)")) << r.out;
}

TEST_F(TurboVerify, ExtractWritesTheProgramsImageAsToMzfMakesItAndNotTheLoaders) {
  Record("mz-700", 3, "t.wav");
  std::vector<std::string> toMzf = {"to-mzf", "-o", "game.mzf"};
  for (const std::string& a : Program()) toMzf.push_back(a);
  ASSERT_EQ(Run(toMzf).status, 0);
  const auto r = Run({"verify", "--extract", "out", "t.wav"});
  EXPECT_EQ(r.status, 0) << r.out;
  std::vector<std::string> written;
  // The order of a directory listing is unspecified, which does not matter here because exactly
  // one file is expected.
  for (const auto& e : std::filesystem::directory_iterator(dir.File("out"))) {
    written.push_back(e.path().filename().string());
  }
  // The 02 is the program's number on the tape; the loader is number 1 and must leave no image.
  EXPECT_EQ(written, std::vector<std::string>{"02-GAME.mzf"});
  // The extracted image has to match to-mzf byte for byte, header included.
  EXPECT_EQ(ReadFile(dir.File("out/02-GAME.mzf")), ReadFile(dir.File("game.mzf")));
  EXPECT_TRUE(HasLine(r.out, "\tExtracted:        out/02-GAME.mzf")) << r.out;
}

TEST_F(TurboVerify, JsonNamesTheKindTheSpeedAndTheOtherTapeFile) {
  Record("mz-80b", 2, "t.wav");
  const auto r = Run({"verify", "--json", "t.wav"});
  EXPECT_EQ(r.status, 0) << r.out;
  // The two tape files point at each other: "loads" gives the number of the program, "loader" that
  // of the loader.
  for (const char* field : {"\"kind\": \"turbo loader\",\n", "\"loads\": 2,\n", "\"kind\": \"turbo\",\n",
                            "\"loader\": 1,\n", "\"layout\": \"turbo\",\n", "\"speed\": 1,\n"}) {
    EXPECT_NE(r.out.find(field), std::string::npos) << field << "\n" << r.out;
  }
  size_t speeds = 0;
  // Each hit moves the position to the match, and the increment steps past its start so that the
  // next search finds a later one.
  for (size_t at = 0; (at = r.out.find("\"turbo_speed\": 2,\n", at)) != std::string::npos; ++at) ++speeds;
  // The count matters because a plain search would be satisfied by a single occurrence.
  EXPECT_EQ(speeds, 2u);
}

TEST_F(TurboVerify, ThePlotMarksTheLoaderAndTheTurboTapeFile) {
  Record("mz-700", 3, "t.wav");
  ASSERT_EQ(Run({"verify", "--plot", "t.svg", "t.wav"}).status, 0);
  const std::string svg = ReadText(dir.File("t.svg"));
  // Including the bracket before and the closing tag after pins the whole label, not just a part
  // of it.
  EXPECT_NE(svg.find(">1 loader</text>"), std::string::npos);
  EXPECT_NE(svg.find(">2 turbo, 3x</text>"), std::string::npos);
}

}  // namespace
