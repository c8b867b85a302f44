/*
 * Reads files in pieces and writes output that takes its target's place only once complete.
 * PieceReader supplies the pieces, an optional transform converts each one, and the result is
 * either collected in memory or sent to a FileOutputStream. Output must be closed to take effect;
 * returning early on an error destroys the stream and leaves the target as it was. File names are
 * checked for NUL bytes before they reach a system call that opens them.
 */
#include "job/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "common/output_file.h"
#include "sonotrack/write/output_stream.h"

namespace cmd {

namespace {

// Takes the error number as an argument, so that it is captured before building the message can
// change errno.
common::Error SystemError(const char* op, const std::string& path, int err) {
  return common::Errorf("%s %s: %s", op, path, std::strerror(err));
}

// A file opened for reading, handed out in pieces of at most kReadPieceSize bytes.
class PieceReader {
 public:
  ~PieceReader() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor a second time.
  PieceReader(const PieceReader&) = delete;
  PieceReader& operator=(const PieceReader&) = delete;

  static common::Result<std::unique_ptr<PieceReader>> Open(const std::string& path) {
    if (auto err = CheckFileName(path)) return {nullptr, err};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {nullptr, SystemError("open", path, errno)};
    std::unique_ptr<PieceReader> r(new PieceReader(fd, path));
    // A failed fstat leaves a zero mode, which S_ISREG rejects, so the file is then read like a
    // device, without a known size.
    if (::fstat(fd, &r->st_) != 0) r->st_ = {};
    return {std::move(r), {}};
  }

  // The next piece; empty at the end of the file. Valid until the next call.
  common::Result<std::span<const uint8_t>> Next() {
    for (;;) {
      const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
      if (n >= 0) {
        read_ += static_cast<uint64_t>(n);
        return {std::span<const uint8_t>(buffer_.data(), static_cast<size_t>(n)), {}};
      }
      // A signal can interrupt a read before any byte arrives; that is no failure, so the read is
      // tried again.
      if (errno != EINTR) return {{}, SystemError("read", path_, errno)};
    }
  }

  // The size a regular file had when it was opened; none for devices, pipes and the like.
  std::optional<uint64_t> RegularSize() const {
    if (!S_ISREG(st_.st_mode)) return std::nullopt;
    return static_cast<uint64_t>(st_.st_size);
  }
  uint64_t BytesRead() const { return read_; }

  // Whether `path` names this same regular file, under whichever name.
  bool IsRegularFile(const std::string& path) const {
    struct stat other{};
    return S_ISREG(st_.st_mode) && ::stat(path.c_str(), &other) == 0 && other.st_dev == st_.st_dev &&
           other.st_ino == st_.st_ino;
  }

 private:
  PieceReader(int fd, std::string path) : fd_(fd), path_(std::move(path)), buffer_(kReadPieceSize) {}

  int fd_;
  std::string path_;
  std::vector<uint8_t> buffer_;
  struct stat st_{};
  uint64_t read_ = 0;
};

// An empty transform means a plain copy. The result owns its bytes, so it stays valid when the
// reader's buffer is filled again.
std::vector<uint8_t> Apply(const PieceTransform& transform, std::span<const uint8_t> piece) {
  return transform ? transform(piece) : std::vector<uint8_t>(piece.begin(), piece.end());
}

// The output stream on an output file: put in place of its target by Close, and dropped, the
// target kept, when destroyed unclosed.
class FileOutputStream final : public sonotrack::OutputStream {
 public:
  explicit FileOutputStream(std::unique_ptr<common::OutputFile> file) : file_(std::move(file)) {}

  common::Error Write(const uint8_t* data, size_t n) override {
    if (!file_) return common::Error("write to closed file");
    return file_->Write(data, n);
  }

  common::Error Close() override {
    if (!file_) return common::Error("file already closed");
    // Moving the file out first marks the stream closed even if Commit fails, so later calls to
    // Write or Close return an error.
    const std::unique_ptr<common::OutputFile> file = std::move(file_);
    return file->Commit();
  }

 private:
  std::unique_ptr<common::OutputFile> file_;
};

// Opens `path` for the output, by the same create-or-truncate as the recordings.
common::Result<std::unique_ptr<sonotrack::OutputStream>> OpenOutput(const std::string& path,
                                                                    bool replaceLink = false) {
  if (auto err = CheckFileName(path)) return {nullptr, err};
  auto out = OpenOutputFile(path, replaceLink);
  if (out.err) return {nullptr, common::Errorf("open %s: %s", path, out.err)};
  return {std::move(out.value), {}};
}

}  // namespace

// Neither checks for a NUL byte nor adds the path to the error; OpenOutput does both around this
// call.
common::Result<std::unique_ptr<sonotrack::OutputStream>> OpenOutputFile(const std::string& path, bool replaceLink) {
  auto file = common::OutputFile::Create(path, replaceLink ? common::OutputFile::Link::Replace
                                                           : common::OutputFile::Link::Follow);
  if (file.err) return {nullptr, file.err};
  return {std::make_unique<FileOutputStream>(std::move(file.value)), {}};
}

// A std::string may hold a NUL, but c_str() ends there for the system: "a\0b" would open "a".
common::Error CheckFileName(const std::string& path) {
  if (path.find('\0') == std::string::npos) return {};
  return common::Errorf("open %q: file name holds a NUL byte", path);
}

common::Result<std::vector<uint8_t>> ReadWholeFile(const std::string& path) {
  auto in = PieceReader::Open(path);
  if (in.err) return {{}, in.err};
  std::vector<uint8_t> data;
  // The size is only a hint to save reallocations. Reading goes on to the real end, so a file that
  // has grown or shrunk since it was opened is still handled.
  if (auto size = in.value->RegularSize()) data.reserve(static_cast<size_t>(*size));
  for (;;) {
    auto piece = in.value->Next();
    if (piece.err) return {{}, piece.err};
    if (piece.value.empty()) return {std::move(data), {}};
    data.insert(data.end(), piece.value.begin(), piece.value.end());
  }
}

// Data of exactly `limit` bytes is accepted. Beyond that, tooLong is set and the data comes back
// empty, with err unset, so callers must test both.
common::Result<LimitedRead> ReadFileUpTo(const std::string& path, size_t limit, const PieceTransform& transform) {
  auto in = PieceReader::Open(path);
  if (in.err) return {{}, in.err};
  PieceReader& reader = *in.value;
  const std::optional<uint64_t> regularSize = reader.RegularSize();
  // Only without a transform does the file's size equal the size of the result; a transform may
  // shrink a large file to fit, so that case has to be read.
  if (!transform && regularSize && *regularSize > limit) return {{{}, true, *regularSize}, {}};

  LimitedRead r;
  for (;;) {
    auto piece = reader.Next();
    if (piece.err) return {{}, piece.err};
    if (piece.value.empty()) break;
    const std::vector<uint8_t> bytes = Apply(transform, piece.value);
    r.size += bytes.size();
    if (r.size <= limit) {
      r.data.insert(r.data.end(), bytes.begin(), bytes.end());
      continue;
    }
    r.tooLong = true;
    r.data = {};
    // An endless source cannot be counted, so the size given is the smallest that is too long: a
    // limit of 65535 reports 65536.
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

common::Error WriteWholeFile(const std::string& path, std::span<const uint8_t> data, bool replaceLink) {
  auto out = OpenOutput(path, replaceLink);
  if (out.err) return out.err;
  if (auto err = out.value->Write(data.data(), data.size())) return common::Errorf("write %s: %s", path, err);
  if (auto err = out.value->Close()) return common::Errorf("close %s: %s", path, err);
  return {};
}

// The first error of the result concerns the input and the second the output, so the caller can
// tell which side failed.
TransformFailure TransformFile(const std::string& in, const std::string& out, const PieceTransform& transform) {
  if (auto err = CheckFileName(in)) return {err, {}};
  if (auto err = CheckFileName(out)) return {{}, err};
  auto reader = PieceReader::Open(in);
  if (reader.err) return {reader.err, {}};
  // Reading the first piece before opening the output reports an unreadable input early: a
  // directory, for example, can be opened on Linux but fails at the first read.
  auto piece = reader.value->Next();
  if (piece.err) return {piece.err, {}};

  // The result replaces `out` only when complete, so converting a file into itself reads it
  // whole before it is replaced.
  auto opened = OpenOutput(out);
  if (opened.err) return {{}, opened.err};
  sonotrack::OutputStream& sink = *opened.value;
  while (!piece.value.empty()) {
    // The piece points into the reader's buffer, so it must be converted and written before Next
    // overwrites it.
    const std::vector<uint8_t> bytes = Apply(transform, piece.value);
    if (auto err = sink.Write(bytes.data(), bytes.size())) return {{}, common::Errorf("write %s: %s", out, err)};
    piece = reader.value->Next();
    if (piece.err) return {piece.err, {}};
  }
  // Reached only after the input's end was read without error, so a partial result never replaces
  // `out`.
  if (auto err = sink.Close()) return {{}, common::Errorf("close %s: %s", out, err)};
  return {};
}

}  // namespace cmd
