// Reads a recording with the tape reader, the way bench/run.sh times it against `cat`: the file
// is read in 1 MiB pieces with read(2) and its 16-bit PCM samples pushed into the reader as they
// are; at the end one line per tape file found. Takes WAV files whose format chunk says PCM, 16
// bits (any rate and channel count); other chunks before the data are skipped. With --pull (mono
// files only) the reader pulls the samples instead: its threads read each span with pread(2)
// where they work it, as `reelcast verify` reads a plain WAV file.
//   read_tape_file [--pull] IN.wav
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "sonotrack/read/tape_reader.h"

namespace {

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

bool readFully(int fd, uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t r = ::read(fd, p, n);
    if (r <= 0) return false;
    p += r;
    n -= size_t(r);
  }
  return true;
}

// n bytes at `offset` (several threads at once).
bool readAt(int fd, uint8_t* p, size_t n, off_t offset) {
  while (n > 0) {
    const ssize_t r = ::pread(fd, p, n, offset);
    if (r <= 0) return false;
    p += r;
    n -= size_t(r);
    offset += r;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const bool pull = argc == 3 && std::strcmp(argv[1], "--pull") == 0;
  if (argc != 2 && !pull) {
    std::fprintf(stderr, "usage: %s [--pull] IN.wav\n", argv[0]);
    return 2;
  }
  const char* path = argv[argc - 1];
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::perror(path);
    return 1;
  }
  // RIFF header, then chunks up to "data".
  uint8_t head[12], chunk[8];
  if (!readFully(fd, head, 12) || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) {
    std::fprintf(stderr, "%s: not a WAV file\n", path);
    return 1;
  }
  int rate = 0, channels = 0;
  uint64_t dataBytes = 0;
  for (;;) {
    if (!readFully(fd, chunk, 8)) {
      std::fprintf(stderr, "%s: no data chunk\n", argv[1]);
      return 1;
    }
    const uint32_t size = le32(chunk + 4);
    if (std::memcmp(chunk, "data", 4) == 0) {
      dataBytes = size;
      break;
    }
    std::vector<uint8_t> body(size + (size & 1));
    if (!readFully(fd, body.data(), body.size())) return 1;
    if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
      if (le16(body.data()) != 1 || le16(body.data() + 14) != 16) {
        std::fprintf(stderr, "%s: not 16-bit PCM\n", argv[1]);
        return 1;
      }
      channels = le16(body.data() + 2);
      rate = int(le32(body.data() + 4));
    }
  }
  if (rate <= 0 || channels <= 0) {
    std::fprintf(stderr, "%s: no format chunk\n", path);
    return 1;
  }

  sonotrack::TapeReader reader(rate, channels, {});
  if (pull && channels != 1) {
    std::fprintf(stderr, "%s: --pull reads mono files only\n", path);
    return 1;
  }
  const off_t dataOffset = ::lseek(fd, 0, SEEK_CUR);
  if (pull) {
    const bool read = reader.Pull(dataBytes / 2, [&](uint64_t first, std::span<int16_t> out) {
      return readAt(fd, reinterpret_cast<uint8_t*>(out.data()), out.size() * 2, dataOffset + off_t(first * 2));
    });
    if (!read) {
      std::fprintf(stderr, "%s: read failed\n", path);
      return 1;
    }
    dataBytes = 0;
  }
  // Little-endian samples, read straight into their place (this host is little-endian) and
  // pushed as they are.
  std::vector<int16_t> pcm(1 << 19);
  auto* raw = reinterpret_cast<uint8_t*>(pcm.data());
  size_t held = 0;  // a byte of a sample split between two reads
  while (dataBytes > 0) {
    const ssize_t r = ::read(fd, raw + held, std::min<uint64_t>(pcm.size() * 2 - held, dataBytes));
    if (r <= 0) break;
    dataBytes -= uint64_t(r);
    const size_t bytes = held + size_t(r);
    reader.Push(std::span<const int16_t>(pcm.data(), bytes / 2));
    held = bytes & 1;
    if (held) raw[0] = raw[bytes - 1];
  }
  ::close(fd);

  const sonotrack::TapeReport report = reader.Finish();
  size_t recovered = 0;
  for (size_t i = 0; i < report.Files.size(); ++i) {
    const auto& f = report.Files[i];
    const bool ok = f.Header.Recovered() && f.Body.Recovered();
    recovered += ok;
    std::printf("%zu: header %s, body %zu bytes %s\n", i + 1, f.Header.Recovered() ? "recovered" : "lost",
                f.Body.Data.size(), f.Body.Recovered() ? "recovered" : "lost");
  }
  std::printf("%.1f s, %zu tape file(s), %zu recovered\n", report.LengthSeconds, report.Files.size(), recovered);
  return recovered == report.Files.size() && recovered > 0 ? 0 : 1;
}
