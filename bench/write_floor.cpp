// The floor for bench/run.sh: writes BYTES bytes to a file from one 1 MiB buffer, the least any
// program producing a file of that size has to do.
//   write_floor OUT BYTES
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OUT BYTES\n", argv[0]);
    return 2;
  }
  uint64_t left = std::strtoull(argv[2], nullptr, 10);
  const int fd = ::open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    std::perror(argv[1]);
    return 1;
  }
  std::vector<uint8_t> buffer(1u << 20, 0x5A);
  while (left > 0) {
    const size_t n = left < buffer.size() ? static_cast<size_t>(left) : buffer.size();
    const ssize_t w = ::write(fd, buffer.data(), n);
    if (w <= 0) {
      std::perror("write");
      return 1;
    }
    left -= static_cast<uint64_t>(w);
  }
  return ::close(fd) == 0 ? 0 : 1;
}
