// Ctrl-C while verify reads a capture from standard input ends the capture, not the program: the
// report is made of what was read so far, as for a recording that ended there (the summary
// lines, the JSON closed, the images written, the exit status of such a recording). The program
// writing the capture (arecord, parec, pw-record) gets the same signal and ends, which ends the
// input. Should it go on, or be stopped, the input is made non-blocking at Ctrl-C: a read
// waiting for more returns, what the pipe holds is still read, and its end is the capture's. A
// second Ctrl-C ends the program as usual.
#pragma once

namespace cmd {

class CaptureInterrupt {
 public:
  // Catches SIGINT from here on, until destroyed; `fd`: the descriptor the capture is read from.
  explicit CaptureInterrupt(int fd);
  ~CaptureInterrupt();
  CaptureInterrupt(const CaptureInterrupt&) = delete;
  CaptureInterrupt& operator=(const CaptureInterrupt&) = delete;

  // Whether Ctrl-C was pressed since.
  static bool Interrupted();
};

}  // namespace cmd
