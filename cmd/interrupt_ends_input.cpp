#include "cmd/interrupt_ends_input.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace cmd {

namespace {

// Set while an InterruptEndsInput lives: the descriptor read from and an empty one to put in
// its place. Only async-signal-safe calls in the handler.
std::atomic<int> g_input{-1};
std::atomic<int> g_empty{-1};
std::atomic<bool> g_interrupted{false};
struct sigaction g_previous{};

void OnInterrupt(int) {
  const int input = g_input.load();
  const int empty = g_empty.load();
  if (input >= 0 && empty >= 0) ::dup2(empty, input);
  g_interrupted.store(true);
  // The next Ctrl-C is the usual one.
  struct sigaction plain{};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  ::sigaction(SIGINT, &plain, nullptr);
}

}  // namespace

InterruptEndsInput::InterruptEndsInput(int fd) {
  g_interrupted.store(false);
  g_empty.store(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  g_input.store(fd);
  struct sigaction on{};
  on.sa_handler = OnInterrupt;
  sigemptyset(&on.sa_mask);
  on.sa_flags = 0;  // no restart: a read waiting on the capture returns, and is made again on the empty input
  ::sigaction(SIGINT, &on, &g_previous);
}

InterruptEndsInput::~InterruptEndsInput() {
  if (!g_interrupted.load()) ::sigaction(SIGINT, &g_previous, nullptr);
  g_input.store(-1);
  const int empty = g_empty.exchange(-1);
  if (empty >= 0) ::close(empty);
}

bool InterruptEndsInput::Interrupted() const { return g_interrupted.load(); }

}  // namespace cmd
