/*
 * Gathers output in a buffer and passes it to write on the standard output descriptor. Overflow,
 * sync, finished lines and Close all go through drain, which keeps the first errno in failed_.
 * From then on text is discarded and each drain reports failure, so Close can still give the
 * original reason.
 */
#include "cmd/standard_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace cmd {

namespace {
constexpr size_t kBufferSize = 8 * 1024;  // as the C library's own
}  // namespace

StandardOutput::StandardOutput() : buffer_(kBufferSize), lineBuffered_(::isatty(STDOUT_FILENO) == 1) {
  setp(buffer_.data(), buffer_.data() + buffer_.size());
}

StandardOutput::~StandardOutput() {
  if (!closed_) drain();
}

bool StandardOutput::drain() {
  const char* at = pbase();
  size_t left = static_cast<size_t>(pptr() - pbase());
  while (left > 0 && failed_ == 0) {
    const ssize_t n = ::write(STDOUT_FILENO, at, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      failed_ = errno;
      break;
    }
    // A write may take only part: 5000 of 8192 bytes leaves 3192 for the next round.
    at += n;
    left -= static_cast<size_t>(n);
  }
  // After a failure the rest is dropped: nothing more reaches the output in order.
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  return failed_ == 0;
}

// Draining first guarantees room for `c`, which then waits in the emptied buffer.
StandardOutput::int_type StandardOutput::overflow(int_type c) {
  if (!drain()) return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    if (lineBuffered_ && c == '\n' && !drain()) return traits_type::eof();
  }
  return traits_type::not_eof(c);
}

std::streamsize StandardOutput::xsputn(const char* s, std::streamsize n) {
  const std::streamsize put = std::streambuf::xsputn(s, n);
  // A failure here is not returned; it stays in failed_ until Close.
  if (lineBuffered_ && std::memchr(s, '\n', static_cast<size_t>(put)) != nullptr) drain();
  return put;
}

int StandardOutput::sync() { return drain() ? 0 : -1; }

std::string StandardOutput::Close() {
  drain();
  closed_ = true;
  // EBADF means the descriptor was already closed, which is no loss if no write failed.
  if (failed_ == 0 && ::close(STDOUT_FILENO) != 0 && errno != EBADF) failed_ = errno;
  return failed_ == 0 ? "" : std::strerror(failed_);
}

}  // namespace cmd
