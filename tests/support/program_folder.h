// Fixtures of the end-to-end tests: the built program run as a user runs it, in a fresh folder of
// its own; and that folder holding a small program, game.bin, with the options that make one
// tape file of it and the checks that a refused setting leaves an earlier WAV file as it was.
// Only the end-to-end tests include this header: their build names the program in REELCAST_BIN.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "tests/support/run_binary.h"
#include "tests/support/temp_dir.h"

#ifndef REELCAST_BIN
#error "program_folder.h is for the end-to-end tests, whose build defines REELCAST_BIN"
#endif

namespace testing_support {

class ProgramFolder : public ::testing::Test {
 protected:
  // The program run with `args` in the folder.
  ProcessResult Run(const std::vector<std::string>& args) {
    return RunProcess(REELCAST_BIN, args, dir.Path().string());
  }
  // The same with `input` on its standard input, through a pipe.
  ProcessResult RunWithInput(const std::vector<std::string>& args, const std::string& input) {
    return RunProcessWithInput(REELCAST_BIN, args, dir.Path().string(), input);
  }
  TempDir dir;
};

class GameFolder : public ProgramFolder {
 protected:
  GameFolder() { WriteFile(dir.File("game.bin"), std::string("\x3E\x00\xC9\x21\x00\x12", 6)); }

  // simple recording game.bin as the tape file GAME at 1200h, with `more` options behind.
  static std::vector<std::string> Simple(const std::vector<std::string>& more) {
    return WithGame("simple", {}, more);
  }
  // example-yaml writing job.yaml for game.bin, its WAV job.wav, with `more` options behind.
  static std::vector<std::string> ExampleYaml(const std::vector<std::string>& more) {
    return WithGame("example-yaml", {"-o", "job.wav", "-yaml", "job.yaml"}, more);
  }

  struct OptionRefusal {
    std::vector<std::string> options;
    std::string message;  // behind "failed parse args: "
  };
  // Each refusal's options given to simple, -o old.wav behind them: one error line, and old.wav
  // as it was.
  template <size_t N>
  void ExpectOptionsRefused(const OptionRefusal (&cases)[N]) {
    WriteFile(dir.File("old.wav"), std::string("keep me"));
    for (const auto& c : cases) {
      SCOPED_TRACE(c.message);
      std::vector<std::string> options = c.options;
      options.insert(options.end(), {"-o", "old.wav"});
      auto r = Run(Simple(options));
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "failed run command:  failed parse args: " + c.message + "\n");
      EXPECT_EQ(ReadText(dir.File("old.wav")), "keep me");
    }
  }

  struct KeyRefusal {
    std::string keys;     // job keys between output_wav and tape_files
    std::string message;  // behind "failed do converting: "
  };
  // A job to old.wav with each refusal's keys run by from-yaml: what from-yaml prints before it
  // opens the output, one error line, and old.wav as it was.
  template <size_t N>
  void ExpectKeysRefused(const std::string& keysBefore, const KeyRefusal (&cases)[N]) {
    WriteFile(dir.File("old.wav"), std::string("keep me"));
    for (const auto& c : cases) {
      SCOPED_TRACE(c.message);
      WriteFile(dir.File("job.yaml"), "output_wav: old.wav\n" + keysBefore + c.keys +
                                          "tape_files:\n- {file_attrib: \"01\", filename: A, data_source: raw}\n");
      auto r = Run({"from-yaml", "-in", "job.yaml"});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "==== Starting Converting ====\nOutput WAV File:  old.wav\n"
                       "failed run command:  failed do converting: " + c.message + "\n");
      EXPECT_EQ(ReadText(dir.File("old.wav")), "keep me");
    }
  }

 private:
  static std::vector<std::string> WithGame(const std::string& command, std::vector<std::string> outputs,
                                           const std::vector<std::string>& more) {
    std::vector<std::string> args = {command, "-in", "game.bin", "-fa", "01", "-fn", "GAME", "-la", "0x1200"};
    args.insert(args.end(), outputs.begin(), outputs.end());
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
};

}  // namespace testing_support
