// The floor for bench/run.sh: writes BYTES bytes to a file from one reused 1 MiB buffer, every
// write covering a whole 1 MiB-aligned span of the file: the least any program producing a file
// of that size has to do.
//   write_floor OUT BYTES [copy]
// With `copy`, each buffer is first filled by copying pieces of 420 to 756 bytes (the sizes of
// a data byte's samples at 44100 Hz) from a table of 256 in pseudo-random order: the least a
// writer that copies every sample once from ready templates has to do.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OUT BYTES [copy]\n", argv[0]);
    return 2;
  }
  uint64_t left = std::strtoull(argv[2], nullptr, 10);
  const bool copy = argc > 3 && std::strcmp(argv[3], "copy") == 0;
  const int fd = ::open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    std::perror(argv[1]);
    return 1;
  }
  std::vector<uint8_t> buffer(1u << 20, 0x5A);
  std::vector<std::vector<uint8_t>> pieces(256);
  for (int b = 0; b < 256; ++b) pieces[b].assign(420 + 42 * __builtin_popcount(b), uint8_t(b));
  uint32_t x = 1;
  size_t piece = 0, at = 0;  // the piece being copied and how much of it is done
  while (left > 0) {
    const size_t n = left < buffer.size() ? static_cast<size_t>(left) : buffer.size();
    for (size_t fill = 0; copy && fill < n;) {
      if (at == 0) {
        x = x * 1103515245u + 12345u;
        piece = (x >> 16) & 0xFF;
      }
      const size_t take = std::min(pieces[piece].size() - at, n - fill);
      std::memcpy(buffer.data() + fill, pieces[piece].data() + at, take);
      fill += take;
      at = at + take == pieces[piece].size() ? 0 : at + take;
    }
    const ssize_t w = ::write(fd, buffer.data(), n);
    if (w <= 0) {
      std::perror("write");
      return 1;
    }
    left -= static_cast<uint64_t>(w);
  }
  return ::close(fd) == 0 ? 0 : 1;
}
