// Runs the built reelcast binary as a user would: arguments, working folder, captured standard
// output and standard error, exit status.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace testing_support {

struct ProcessResult {
  int status = -1;  // exit status, or -1 if the process did not exit normally
  std::string out;
  std::string err;
};

// Runs `program` with `args` (argv[0] is `program`) in the folder `cwd`.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::string& cwd);

// The same with `input` on its standard input, through a pipe (so not a regular file).
ProcessResult RunProcessWithInput(const std::string& program, const std::vector<std::string>& args,
                                  const std::string& cwd, const std::string& input);

// Standard input fed as a capture program feeds a recording while the tape plays: `chunk` bytes
// at a time with `pauseMs` between chunks, up to `stopAt` bytes (all of them by default). The
// pipe is closed once all is fed, and at `stopAt` when `closeAtStop`; else it stays open. After
// each chunk fed and each look at the output `interrupt` is asked, with the output so far and
// the bytes fed, until it answers true: then SIGINT (Ctrl-C) is sent, once, before the pipe is
// closed at that step.
struct PacedInput {
  std::string bytes;
  size_t chunk = 4096;
  int pauseMs = 0;
  size_t stopAt = std::string::npos;
  bool closeAtStop = true;
  std::function<bool(const ProcessResult& sofar, size_t fed)> interrupt;
};

struct PacedRun {
  ProcessResult result;
  bool interrupted = false;
};

// `program` with `args` in the folder `cwd` (the current one if empty), its standard input fed
// by `input`. A run still going after two minutes is killed and fails the test.
PacedRun RunPaced(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                  const PacedInput& input);

// python3 running `script` with `args` as sys.argv[1:] (and `input` on its standard input): a
// reader of its own for what the program writes (JSON, SVG, WAV), in the current folder.
ProcessResult RunPython(const std::string& script, const std::vector<std::string>& args = {});
ProcessResult RunPythonWithInput(const std::string& script, const std::string& input);

}  // namespace testing_support
