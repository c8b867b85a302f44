#include "cmd/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sonotrack/output_stream.h"

namespace cmd {

namespace {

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

}  // namespace

common::Result<std::vector<uint8_t>> ReadWholeFile(const std::string& path) {
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) return {{}, SystemError("open", path, errno)};
  std::vector<uint8_t> data;
  struct stat st{};
  if (::fstat(f.fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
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
    return {{{}, true, static_cast<uint64_t>(st.st_size)}, {}};
  }
  LimitedRead r;
  if (auto err = ReadAll(f.fd, path, limit, r.data)) return {{}, err};
  r.size = r.data.size();
  if (r.data.size() > limit) {
    r.tooLong = true;
    r.data.clear();
  }
  return {std::move(r), {}};
}

common::Error WriteWholeFile(const std::string& path, std::span<const uint8_t> data) {
  // The same create-or-truncate output the recordings are written through.
  auto out = sonotrack::OpenOutputFile(path);
  if (out.err) return common::Errorf("open %s: %s", path.c_str(), out.err.c_str());
  if (auto err = out.value->Write(data.data(), data.size())) {
    return common::Errorf("write %s: %s", path.c_str(), err.c_str());
  }
  if (auto err = out.value->Close()) return common::Errorf("close %s: %s", path.c_str(), err.c_str());
  return {};
}

}  // namespace cmd
