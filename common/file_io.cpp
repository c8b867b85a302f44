/*
 * Reads inputs piece by piece and writes outputs that take effect on closing. The reading
 * functions share one descriptor-owning reader, whose pieces are either collected, counted against
 * a limit or passed through a transform to an output. An output holds either a copy of the
 * standard output descriptor or a staged file, and a staged file replaces its target only when
 * Close commits it. Returning early on an error therefore needs no cleanup: the destructors close
 * the descriptors.
 */
#include "common/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

namespace common {

namespace {

// None, or the error for a file name holding a NUL byte, which the system would cut at the NUL.
Error CheckFileName(const std::string& path) {
  if (path.find('\0') == std::string::npos) return {};
  return Errorf("open %q: file name holds a NUL byte", path);
}

Error SystemError(const char* op, const std::string& path, int err) {
  return Errorf("%s %s: %s", op, path, std::strerror(err));
}

// A file opened for reading, handed out in pieces of at most kReadPieceSize bytes.
class PieceReader {
 public:
  ~PieceReader() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Not copyable, since two readers owning one descriptor would both close it.
  PieceReader(const PieceReader&) = delete;
  PieceReader& operator=(const PieceReader&) = delete;

  static Result<std::unique_ptr<PieceReader>> Open(const std::string& path) {
    if (auto err = CheckFileName(path)) return {nullptr, err};
    // Standard input is read through a descriptor of its own, which is closed afterwards.
    const int fd = IsStandardStream(path) ? ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0)
                                          : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {nullptr, SystemError("open", path, errno)};
    std::unique_ptr<PieceReader> r(new PieceReader(fd, path));
    // A failed fstat is not an error: the zeroed mode counts as no regular file, so the content is
    // read as from a pipe, with no known size.
    if (::fstat(fd, &r->st_) != 0) r->st_ = {};
    return {std::move(r), {}};
  }

  // The next piece; empty at the end of the file. Valid until the next call.
  Result<std::span<const uint8_t>> Next() {
    // Only a read of zero bytes means the end; a short read is an ordinary piece, and a call
    // interrupted by a signal is repeated.
    for (;;) {
      const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
      if (n >= 0) {
        read_ += static_cast<uint64_t>(n);
        return {std::span<const uint8_t>(buffer_.data(), static_cast<size_t>(n)), {}};
      }
      if (errno != EINTR) return {{}, SystemError("read", path_, errno)};
    }
  }

  // The size a regular file had when it was opened; none for devices, pipes and the like.
  std::optional<uint64_t> RegularSize() const {
    if (!S_ISREG(st_.st_mode)) return std::nullopt;
    return static_cast<uint64_t>(st_.st_size);
  }
  // Counts the bytes as read, before any transform, so that it can be compared with RegularSize.
  uint64_t BytesRead() const { return read_; }

 private:
  PieceReader(int fd, std::string path) : fd_(fd), path_(std::move(path)), buffer_(kReadPieceSize) {}

  int fd_;
  std::string path_;
  std::vector<uint8_t> buffer_;
  struct stat st_{};
  uint64_t read_ = 0;
};

std::vector<uint8_t> Apply(const PieceTransform& transform, std::span<const uint8_t> piece) {
  return transform ? transform(piece) : std::vector<uint8_t>(piece.begin(), piece.end());
}

// Opens `path` for the output, as the recordings are.
Result<std::unique_ptr<OutputFile>> OpenOutput(const std::string& path,
                                               OutputFile::Link link = OutputFile::Link::Follow) {
  if (auto err = CheckFileName(path)) return {nullptr, err};
  auto out = OutputFile::Open(path, link);
  if (out.err) return {nullptr, Errorf("open %s: %s", path, out.err)};
  return {std::move(out.value), {}};
}

}  // namespace

// Sets exactly one of `fd_` and `file_`, which the other methods use to tell the two kinds apart.
// Standard output is duplicated so that closing this object leaves the process's own descriptor
// open.
Result<std::unique_ptr<OutputFile>> OutputFile::Open(const std::string& path, Link link) {
  if (IsStandardStream(path)) {
    const int fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return {nullptr, Error(std::strerror(errno))};
    return {std::unique_ptr<OutputFile>(new OutputFile(fd)), {}};
  }
  auto file = StagedFile::Create(path, link);
  if (file.err) return {nullptr, file.err};
  return {std::unique_ptr<OutputFile>(new OutputFile(std::move(file.value))), {}};
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
}

Error OutputFile::Write(const uint8_t* data, size_t n) {
  if (file_) return file_->Write(data, n);
  if (fd_ < 0) return Error("write to closed file");
  // write may take fewer bytes than offered, so the loop goes on with the rest.
  while (n > 0) {
    ssize_t w = ::write(fd_, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return Error(std::strerror(errno));
    }
    data += w;
    n -= static_cast<size_t>(w);
  }
  return {};
}

Error OutputFile::Close() {
  if (file_) {
    // Taken out of the member before the commit, so the object counts as closed even if the commit
    // fails.
    const std::unique_ptr<StagedFile> file = std::move(file_);
    return file->Commit();
  }
  if (fd_ < 0) return Error("file already closed");
  int fd = fd_;
  // Cleared before the close, whatever its result, so that the destructor cannot close the same
  // number again.
  fd_ = -1;
  if (::close(fd) != 0) return Error(std::strerror(errno));
  return {};
}

Result<std::vector<uint8_t>> ReadWholeFile(const std::string& path) {
  auto in = PieceReader::Open(path);
  if (in.err) return {{}, in.err};
  std::vector<uint8_t> data;
  // The size only spares reallocations; the loop still reads to the actual end if the file has
  // changed since.
  if (auto size = in.value->RegularSize()) data.reserve(static_cast<size_t>(*size));
  for (;;) {
    auto piece = in.value->Next();
    if (piece.err) return {{}, piece.err};
    if (piece.value.empty()) return {std::move(data), {}};
    data.insert(data.end(), piece.value.begin(), piece.value.end());
  }
}

Result<LimitedRead> ReadFileUpTo(const std::string& path, size_t limit, const PieceTransform& transform) {
  auto in = PieceReader::Open(path);
  if (in.err) return {{}, in.err};
  PieceReader& reader = *in.value;
  const std::optional<uint64_t> regularSize = reader.RegularSize();
  // With a transform the size on disk says nothing about the size of the result, so such a file
  // has to be read.
  if (!transform && regularSize && *regularSize > limit) return {{{}, true, *regularSize}, {}};

  LimitedRead r;
  for (;;) {
    auto piece = reader.Next();
    if (piece.err) return {{}, piece.err};
    if (piece.value.empty()) break;
    const std::vector<uint8_t> bytes = Apply(transform, piece.value);
    // Added before the comparison: with a limit of 100000, a first full piece of 65536 bytes is
    // kept, and a second brings the size to 131072 and drops everything.
    r.size += bytes.size();
    if (r.size <= limit) {
      r.data.insert(r.data.end(), bytes.begin(), bytes.end());
      continue;
    }
    r.tooLong = true;
    r.data = {};
    // The rest may be endless, so reading stops here and the size reported is just past the limit.
    if (!regularSize) {
      r.size = static_cast<uint64_t>(limit) + 1;
      break;
    }
    // A regular file is counted to the end it had when opened, keeping nothing.
    while (reader.BytesRead() < *regularSize) {
      piece = reader.Next();
      if (piece.err) return {{}, piece.err};
      if (piece.value.empty()) break;
      r.size += Apply(transform, piece.value).size();
    }
    break;
  }
  return {std::move(r), {}};
}

Error WriteWholeFile(const std::string& path, std::span<const uint8_t> data, OutputFile::Link link) {
  auto out = OpenOutput(path, link);
  if (out.err) return out.err;
  // Returning without Close drops the staged file, so a failed write leaves the old content in
  // place.
  if (auto err = out.value->Write(data.data(), data.size())) return Errorf("write %s: %s", path, err);
  if (auto err = out.value->Close()) return Errorf("close %s: %s", path, err);
  return {};
}

TransformFailure TransformFile(const std::string& in, const std::string& out, const PieceTransform& transform) {
  if (auto err = CheckFileName(in)) return {err, {}};
  if (auto err = CheckFileName(out)) return {{}, err};
  auto reader = PieceReader::Open(in);
  if (reader.err) return {reader.err, {}};
  auto piece = reader.value->Next();
  if (piece.err) return {piece.err, {}};

  // The result replaces `out` only when complete, so converting a file into itself reads it
  // whole before it is replaced.
  auto opened = OpenOutput(out);
  if (opened.err) return {{}, opened.err};
  OutputFile& sink = *opened.value;
  // Each piece is written before the next is read, because Next reuses the buffer the piece points
  // into. An empty input skips the loop and gives an empty output.
  while (!piece.value.empty()) {
    const std::vector<uint8_t> bytes = Apply(transform, piece.value);
    if (auto err = sink.Write(bytes.data(), bytes.size())) return {{}, Errorf("write %s: %s", out, err)};
    piece = reader.value->Next();
    // Leaves the output unclosed, so a named file keeps its old content; pieces already sent to
    // standard output stay sent.
    if (piece.err) return {piece.err, {}};
  }
  if (auto err = sink.Close()) return {{}, Errorf("close %s: %s", out, err)};
  return {};
}

}  // namespace common
