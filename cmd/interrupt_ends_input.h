// Ctrl-C ends a live capture as if the recording ended there: while an InterruptEndsInput
// lives, SIGINT puts an empty input (/dev/null) in place of the descriptor the recording is
// read from, so the read in progress, or the next one, finds the end of the recording and the
// report is finished as for any recording. A second SIGINT ends the program as usual.
#pragma once

namespace cmd {

class InterruptEndsInput {
 public:
  // `fd`: the descriptor the recording is read from.
  explicit InterruptEndsInput(int fd);
  ~InterruptEndsInput();
  InterruptEndsInput(const InterruptEndsInput&) = delete;
  InterruptEndsInput& operator=(const InterruptEndsInput&) = delete;

  // Whether SIGINT ended the input.
  bool Interrupted() const;
};

}  // namespace cmd
