/*
 * Runs a program as a child process with its standard streams on pipes, and gathers what it prints
 * and how it ends. Run feeds its input as fast as the program takes it; RunPaced feeds timed
 * chunks, can send SIGINT and stops at a deadline. Both fork, then serve the pipes in one poll
 * loop, and wait for the child only after that loop: a child blocked on a full output pipe would
 * never exit.
 */
#include "tests/support/run_binary.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <stdexcept>

namespace testing_support {

namespace {

// With a null `input` no third pipe is made and the child keeps the test's own standard input.
ProcessResult Run(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                  const std::string* input) {
  int outPipe[2], errPipe[2], inPipe[2] = {-1, -1};
  // O_CLOEXEC closes the original pipe ends at execv, while the dup2 copies stay open. Otherwise
  // the child would hold the write end of its own input and never see end of file.
  if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0 ||
      (input && ::pipe2(inPipe, O_CLOEXEC) != 0)) {
    throw std::runtime_error("pipe failed");
  }
  // A program that stops reading its input must not end the test by SIGPIPE.
  if (input) std::signal(SIGPIPE, SIG_IGN);
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // An ignored signal stays ignored across execv, so the default is restored for the program.
    std::signal(SIGPIPE, SIG_DFL);
    if (input) ::dup2(inPipe[0], 0);
    ::dup2(outPipe[1], 1);
    ::dup2(errPipe[1], 2);
    // The folder changes before execv, so a relative `program` is looked up from `cwd`. A failed
    // chdir and a failed execv both give status 127.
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
  // poll skips negative descriptors, so setting an entry to -1 retires it without moving the
  // others.
  pollfd fds[3] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}, {input ? inPipe[1] : -1, POLLOUT, 0}};
  std::string* sinks[2] = {&r.out, &r.err};
  int open = 2;
  while (open > 0) {
    // Closing the pipe is how the program sees the end of its input; for empty input that happens
    // on the first pass.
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
      // A hangup sets revents too: read first drains what is left, then returns 0.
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

// Each pass feeds a chunk if one is due, asks `interrupt`, closes the input if it is finished,
// then looks at the outputs.
PacedRun RunPaced(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                  const PacedInput& input) {
  PacedRun run;
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  std::signal(SIGPIPE, SIG_IGN);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    std::signal(SIGPIPE, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(127);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  const std::string& bytes = input.bytes;
  // With 10000 bytes, the default chunk and no stopAt, the chunks are 4096, 4096 and 1808 bytes.
  const size_t end = std::min(input.stopAt, bytes.size());
  size_t fed = 0;
  int open = 2;
  int toChild = in[1];
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.result.out, &run.result.err};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  auto nextChunk = std::chrono::steady_clock::now();
  while (open > 0) {
    const auto now = std::chrono::steady_clock::now();
    if (now > deadline) {
      ::kill(pid, SIGKILL);
      // This failure does not leave the function, so the cleanup below still runs and the output
      // so far is returned.
      ADD_FAILURE() << program << " did not end";
      break;
    }
    if (toChild >= 0 && fed < end && now >= nextChunk) {
      const size_t n = std::min(input.chunk, end - fed);
      for (size_t done = 0; done < n;) {
        const ssize_t w = ::write(toChild, bytes.data() + fed + done, n - done);
        // A failed write, as when the program has closed its input, drops the rest of the chunk,
        // which still counts as fed so that the loop moves on.
        if (w <= 0) break;
        done += size_t(w);
      }
      fed += n;
      nextChunk = now + std::chrono::milliseconds(input.pauseMs);
    }
    if (!run.interrupted && input.interrupt && input.interrupt(run.result, fed)) {
      ::kill(pid, SIGINT);
      run.interrupted = true;
    }
    // With stopAt 5000 of 10000 bytes and closeAtStop false neither condition holds, and the
    // program keeps an open, idle pipe.
    if (toChild >= 0 && (fed == bytes.size() || (input.closeAtStop && fed == end))) {
      ::close(toChild);
      toChild = -1;
    }
    // The 5 ms limit brings the loop back to the deadline, the next chunk and `interrupt` while
    // the program prints nothing.
    if (::poll(fds, 2, 5) <= 0) continue;
    for (size_t i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, size_t(n));
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (const pollfd& f : fds) {
    if (f.fd >= 0) ::close(f.fd);
  }
  if (toChild >= 0) ::close(toChild);
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// env finds python3 through PATH, which execv does not search.
ProcessResult RunPython(const std::string& script, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"python3", "-c", script};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProcess("/usr/bin/env", argv, "");
}

ProcessResult RunPythonWithInput(const std::string& script, const std::string& input) {
  return RunProcessWithInput("/usr/bin/env", {"python3", "-c", script}, "", input);
}

}  // namespace testing_support
