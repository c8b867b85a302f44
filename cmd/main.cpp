// reelcast: records binary files as Sharp MZ cassette tape WAV files.
#include <csignal>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "cmd/app_tree.h"
#include "cmd/standard_output.h"

int main(int argc, char** argv) {
  // Past a file size limit, writes fail with "File too large" and are reported like any other
  // write error, instead of the process being killed half way through a WAV file.
  std::signal(SIGXFSZ, SIG_IGN);

  // A report that cannot be written (a full disk, a closed pipe) is no success: exit status 1
  // and one line on standard error.
  cmd::StandardOutput output;
  std::streambuf* const console = std::cout.rdbuf(&output);
  auto finish = [&](int status) {
    const std::string failed = output.Close();
    std::cout.rdbuf(console);
    if (failed.empty()) return status;
    std::cerr << "failed run command:  write standard output: " << failed << std::endl;
    return 1;
  };

  cmd::App = cmd::BuildApplication();
  std::vector<std::string> args(argv, argv + argc);
  cli::RunResult r;
  try {
    r = cli::Run(cmd::App, args, std::cout, std::cerr);
  } catch (const std::bad_alloc&) {
    // An input too large for the memory there is (a job file of gigabytes, /dev/zero as a file)
    // ends as a failed command, not a crash. Unwinding has dropped the recording unwritten, so
    // an output file opened for it is left empty.
    r.err = common::Error("out of memory");
  }
  if (r.handled) return finish(r.exitStatus);
  if (r.err) {
    (r.linesMoved ? std::cerr : std::cout) << "failed run command:  " << r.err.Message() << "\n";
    return finish(1);
  }
  return finish(0);
}
