// Runs the built reelcast binary as a user would: arguments, working folder, captured standard
// output and standard error, exit status.
#pragma once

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

// python3 running `script` with `args` as sys.argv[1:] (and `input` on its standard input): a
// reader of its own for what the program writes (JSON, SVG, WAV), in the current folder.
ProcessResult RunPython(const std::string& script, const std::vector<std::string>& args = {});
ProcessResult RunPythonWithInput(const std::string& script, const std::string& input);

}  // namespace testing_support
