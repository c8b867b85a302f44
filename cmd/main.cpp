// reelcast: records binary files as Sharp MZ cassette tape WAV files.
#include <csignal>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "cmd/app_tree.h"

int main(int argc, char** argv) {
  // Past a file size limit, writes fail with "File too large" and are reported like any other
  // write error, instead of the process being killed half way through a WAV file.
  std::signal(SIGXFSZ, SIG_IGN);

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
  if (r.handled) return r.exitStatus;
  if (r.err) {
    (r.linesMoved ? std::cerr : std::cout) << "failed run command:  " << r.err.Message() << "\n";
    return 1;
  }
  return 0;
}
