#include "tests/support/run_binary.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <stdexcept>

namespace testing_support {

namespace {

ProcessResult Run(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                  const std::string* input) {
  int outPipe[2], errPipe[2], inPipe[2] = {-1, -1};
  if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0 ||
      (input && ::pipe2(inPipe, O_CLOEXEC) != 0)) {
    throw std::runtime_error("pipe failed");
  }
  // A program that stops reading its input must not end the test by SIGPIPE.
  if (input) std::signal(SIGPIPE, SIG_IGN);
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    std::signal(SIGPIPE, SIG_DFL);
    if (input) ::dup2(inPipe[0], 0);
    ::dup2(outPipe[1], 1);
    ::dup2(errPipe[1], 2);
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(127);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  ProcessResult r;
  // Standard input is fed as the program reads it, while its output is collected.
  size_t fed = 0;
  if (input) {
    ::close(inPipe[0]);
    ::fcntl(inPipe[1], F_SETFL, O_NONBLOCK);
  }
  pollfd fds[3] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}, {input ? inPipe[1] : -1, POLLOUT, 0}};
  std::string* sinks[2] = {&r.out, &r.err};
  int open = 2;
  while (open > 0) {
    if (fds[2].fd >= 0 && fed == input->size()) {
      ::close(fds[2].fd);
      fds[2].fd = -1;
    }
    if (::poll(fds, 3, -1) < 0) continue;
    if (fds[2].fd >= 0 && fds[2].revents != 0) {
      const ssize_t n = ::write(fds[2].fd, input->data() + fed, input->size() - fed);
      if (n > 0) fed += static_cast<size_t>(n);
      if (n < 0 && errno != EAGAIN) fed = input->size();  // the program stopped reading
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[65536];
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  if (fds[2].fd >= 0) ::close(fds[2].fd);
  return r;
}

}  // namespace

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::string& cwd) {
  return Run(program, args, cwd, nullptr);
}

ProcessResult RunProcessWithInput(const std::string& program, const std::vector<std::string>& args,
                                  const std::string& cwd, const std::string& input) {
  return Run(program, args, cwd, &input);
}

ProcessResult RunPython(const std::string& script, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"python3", "-c", script};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProcess("/usr/bin/env", argv, "");
}

ProcessResult RunPythonWithInput(const std::string& script, const std::string& input) {
  return RunProcessWithInput("/usr/bin/env", {"python3", "-c", script}, "", input);
}

}  // namespace testing_support
