// reelcast: records binary files as Sharp MZ cassette tape WAV files.
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "cmd/app_tree.h"

int main(int argc, char** argv) {
  // Past a file size limit, writes fail with "File too large" and are reported like any other
  // write error, instead of the process being killed half way through a WAV file.
  std::signal(SIGXFSZ, SIG_IGN);

  cmd::App = cmd::BuildApplication();
  std::vector<std::string> args(argv, argv + argc);
  cli::RunResult r = cli::Run(cmd::App, args, std::cout, std::cerr);
  if (r.handled) return r.exitStatus;
  if (r.err) {
    std::cout << "failed run command:  " << r.err.Message() << "\n";
    return 1;
  }
  return 0;
}
