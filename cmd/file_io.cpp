/*
 * Reads whole files into memory, with or without a size limit, and writes bytes to files, all on
 * POSIX descriptors. Both readers ask fstat for the size, then share ReadAll, which relies on end
 * of file and not on that size. WriteWholeFile goes through the same stream that OpenOutputFile
 * gives its callers. Each descriptor has one owner that closes it on early returns too.
 */
#include "cmd/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace cmd {

namespace {

// The error number is a parameter, so errno is taken at the call, before formatting can change it.
common::Error SystemError(const char* op, const std::string& path, int err) {
  return common::Errorf("%s %s: %s", op, path.c_str(), std::strerror(err));
}

// Closes the descriptor when it goes out of scope.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Reads until end of file or until more than `limit` bytes have arrived.
common::Error ReadAll(int fd, const std::string& path, size_t limit, std::vector<uint8_t>& out) {
  uint8_t buf[65536];
  // With a limit of 10, reading goes on at 10 bytes and stops at 11 or more, so a result above the
  // limit proves the input is longer. The last piece may overshoot by up to 65536 bytes.
  while (out.size() <= limit) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return SystemError("read", path, errno);
    }
    if (n == 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  return {};
}

// The output stream on an open file descriptor; closes it at the latest when destroyed.
class FileOutputStream final : public sonotrack::OutputStream {
 public:
  explicit FileOutputStream(int fd) : fd_(fd) {}
  ~FileOutputStream() override {
    if (fd_ >= 0) ::close(fd_);
  }
  FileOutputStream(const FileOutputStream&) = delete;
  FileOutputStream& operator=(const FileOutputStream&) = delete;

  common::Error Write(const uint8_t* data, size_t n) override {
    if (fd_ < 0) return common::Error("write to closed file");
    // A write may accept only part: if 4 of 10 bytes go out, the next round sends 6 from data + 4.
    while (n > 0) {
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
    // The member is cleared before closing, so the destructor cannot close the number again, even
    // after a failure here.
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return common::Error(std::strerror(errno));
    return {};
  }

 private:
  int fd_;
};

}  // namespace

common::Result<std::unique_ptr<sonotrack::OutputStream>> OpenOutputFile(const std::string& path) {
  // Existing content is gone once this succeeds, before the first Write.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return {nullptr, common::Error(std::strerror(errno))};
  return {std::make_unique<FileOutputStream>(fd), {}};
}

common::Result<std::vector<uint8_t>> ReadWholeFile(const std::string& path) {
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) return {{}, SystemError("open", path, errno)};
  std::vector<uint8_t> data;
  struct stat st{};
  if (::fstat(f.fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    // Only a hint that saves reallocations; a file that grows meanwhile is still read to its end.
    data.reserve(static_cast<size_t>(st.st_size));
  }
  if (auto err = ReadAll(f.fd, path, SIZE_MAX - 1, data)) return {{}, err};
  return {std::move(data), {}};
}

common::Result<LimitedRead> ReadFileUpTo(const std::string& path, size_t limit) {
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) return {{}, SystemError("open", path, errno)};
  struct stat st{};
  if (::fstat(f.fd, &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<uint64_t>(st.st_size) > limit) {
    // A regular file of 250 bytes under a limit of 100 is refused unread, with its full size
    // reported.
    return {{{}, true, static_cast<uint64_t>(st.st_size)}, {}};
  }
  LimitedRead r;
  if (auto err = ReadAll(f.fd, path, limit, r.data)) return {{}, err};
  // Taken before the data is dropped. For an input that is too long, such as a pipe, this is the
  // count read so far, not the full length.
  r.size = r.data.size();
  if (r.data.size() > limit) {
    r.tooLong = true;
    r.data.clear();
  }
  return {std::move(r), {}};
}

common::Error WriteWholeFile(const std::string& path, std::span<const uint8_t> data) {
  // The same create-or-truncate output the recordings are written through.
  auto out = OpenOutputFile(path);
  if (out.err) return common::Errorf("open %s: %s", path.c_str(), out.err.c_str());
  if (auto err = out.value->Write(data.data(), data.size())) {
    return common::Errorf("write %s: %s", path.c_str(), err.c_str());
  }
  // Closed explicitly because the destructor would discard an error reported only at closing.
  if (auto err = out.value->Close()) return common::Errorf("close %s: %s", path.c_str(), err.c_str());
  return {};
}

}  // namespace cmd
