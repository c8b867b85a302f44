// Standard output as the program writes it: through a buffer of its own that keeps the first
// failed write, so that a report lost on a full disk or a closed pipe is a failure with its
// reason instead of a success. Lines go out as they end on a terminal, in whole buffers
// otherwise, as the C library would have them.
#pragma once

#include <streambuf>
#include <string>
#include <vector>

namespace cmd {

class StandardOutput final : public std::streambuf {
 public:
  StandardOutput();
  ~StandardOutput() override;
  StandardOutput(const StandardOutput&) = delete;
  StandardOutput& operator=(const StandardOutput&) = delete;

  // Writes what is buffered and closes the descriptor. Returns the system's reason for the
  // first write or the close that failed, or an empty text.
  std::string Close();

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  // Writes the buffer out; false once a write has failed.
  bool drain();

  std::vector<char> buffer_;
  bool lineBuffered_;
  int failed_ = 0;  // errno of the first failed write
  bool closed_ = false;
};

}  // namespace cmd
