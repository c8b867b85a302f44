#include "cmd/capture_interrupt.h"

#include <signal.h>

#include <csignal>

namespace cmd {

namespace {

volatile std::sig_atomic_t g_interrupted = 0;
struct sigaction g_before;

extern "C" void OnInterrupt(int) { g_interrupted = 1; }

}  // namespace

CaptureInterrupt::CaptureInterrupt() {
  g_interrupted = 0;
  struct sigaction on {};
  on.sa_handler = OnInterrupt;
  sigemptyset(&on.sa_mask);
  // Reads go on (the writer's end of the pipe ends them); the next Ctrl-C is the default one.
  on.sa_flags = SA_RESTART | SA_RESETHAND;
  sigaction(SIGINT, &on, &g_before);
}

CaptureInterrupt::~CaptureInterrupt() {
  if (!g_interrupted) sigaction(SIGINT, &g_before, nullptr);
}

bool CaptureInterrupt::Interrupted() { return g_interrupted != 0; }

}  // namespace cmd
