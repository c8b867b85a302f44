#include "cmd/capture_interrupt.h"

#include <fcntl.h>
#include <signal.h>

#include <csignal>

namespace cmd {

namespace {

volatile std::sig_atomic_t g_interrupted = 0;
volatile std::sig_atomic_t g_input = -1;
struct sigaction g_before;

// fcntl is safe in a signal handler.
extern "C" void OnInterrupt(int) {
  g_interrupted = 1;
  if (g_input >= 0) ::fcntl(g_input, F_SETFL, ::fcntl(g_input, F_GETFL) | O_NONBLOCK);
}

}  // namespace

CaptureInterrupt::CaptureInterrupt(int fd) {
  g_interrupted = 0;
  g_input = fd;
  struct sigaction on {};
  on.sa_handler = OnInterrupt;
  sigemptyset(&on.sa_mask);
  // A read waiting for the capture returns and is made again, without waiting; the next Ctrl-C is
  // the default one.
  on.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &on, &g_before);
}

CaptureInterrupt::~CaptureInterrupt() {
  if (!g_interrupted) sigaction(SIGINT, &g_before, nullptr);
  g_input = -1;
}

bool CaptureInterrupt::Interrupted() { return g_interrupted != 0; }

}  // namespace cmd
