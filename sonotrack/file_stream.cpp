// OutputStream on a POSIX file descriptor.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sonotrack/output_stream.h"

namespace sonotrack {

namespace {

// Owns the descriptor. Once fd_ is -1, Write and Close return errors and the destructor closes
// nothing.
class FileOutputStream final : public OutputStream {
 public:
  explicit FileOutputStream(int fd) : fd_(fd) {}
  ~FileOutputStream() override {
    if (fd_ >= 0) ::close(fd_);
  }
  FileOutputStream(const FileOutputStream&) = delete;
  FileOutputStream& operator=(const FileOutputStream&) = delete;

  common::Error Write(const uint8_t* data, size_t n) override {
    if (fd_ < 0) return common::Error("write to closed file");
    while (n > 0) {
      // A write may accept fewer bytes than asked: if 60 of 100 are taken, the next round sends
      // the remaining 40.
      ssize_t w = ::write(fd_, data, n);
      if (w < 0) {
        if (errno == EINTR) continue;
        return common::Error(std::strerror(errno));
      }
      data += w;
      n -= static_cast<size_t>(w);
    }
    return {};
  }

  common::Error Close() override {
    if (fd_ < 0) return common::Error("file already closed");
    int fd = fd_;
    // Cleared before closing, so the destructor does not close the same number again even when
    // close fails; by then it could belong to another file.
    fd_ = -1;
    if (::close(fd) != 0) return common::Error(std::strerror(errno));
    return {};
  }

 private:
  int fd_;
};

}  // namespace

common::Result<std::unique_ptr<OutputStream>> OpenOutputFile(const std::string& path) {
  // An existing file is emptied here, before the first Write.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return {nullptr, common::Error(std::strerror(errno))};
  return {std::make_unique<FileOutputStream>(fd), {}};
}

}  // namespace sonotrack
