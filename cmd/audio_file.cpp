#include "cmd/audio_file.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <optional>

#include "common/file_io.h"
#include "sonotrack/wav/wav_chunks.h"

namespace cmd {

namespace {

struct ContainerName {
  int code;
  const char* text;
};

// Names of the containers most recordings come in.
constexpr ContainerName kContainers[] = {
    {SF_FORMAT_WAV, "WAV"},   {SF_FORMAT_WAVEX, "WAV"}, {SF_FORMAT_RF64, "RF64"},
    {SF_FORMAT_AIFF, "AIFF"}, {SF_FORMAT_FLAC, "FLAC"}, {SF_FORMAT_OGG, "Ogg"},
    {SF_FORMAT_AU, "AU"},     {SF_FORMAT_W64, "W64"},   {SF_FORMAT_CAF, "CAF"},
};

// libsndfile's plain sample encodings, named by the report's table.
struct PlainEncoding {
  int code;
  verify::SampleKind kind;
  int bits;
};
constexpr PlainEncoding kEncodings[] = {
    {SF_FORMAT_PCM_U8, verify::SampleKind::Unsigned, 8}, {SF_FORMAT_PCM_S8, verify::SampleKind::Signed, 8},
    {SF_FORMAT_PCM_16, verify::SampleKind::Signed, 16},  {SF_FORMAT_PCM_24, verify::SampleKind::Signed, 24},
    {SF_FORMAT_PCM_32, verify::SampleKind::Signed, 32},  {SF_FORMAT_FLOAT, verify::SampleKind::Float, 32},
    {SF_FORMAT_DOUBLE, verify::SampleKind::Float, 64},
};

// The library's own name of a container or encoding code without a name of ours.
std::string LibraryName(int code) {
  SF_FORMAT_INFO info{};
  info.format = code;
  if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name) return info.name;
  return common::Format("format 0x%X", static_cast<unsigned>(code));
}

std::string ContainerNameOf(int code) {
  for (const ContainerName& row : kContainers) {
    if (row.code == code) return row.text;
  }
  return LibraryName(code);
}

std::string EncodingNameOf(int code) {
  for (const PlainEncoding& row : kEncodings) {
    if (row.code != code) continue;
    if (auto name = verify::EncodingName(row.kind, row.bits)) return std::string(*name);
  }
  return LibraryName(code);
}

// Reads whole frames into `out` with libsndfile's reader for its sample type; the number of
// samples read, 0 at the end.
template <typename Sample, typename ReadFrames>
common::Result<size_t> ReadWholeFrames(SNDFILE* file, size_t channels, std::span<Sample> out, ReadFrames read,
                                       bool keepBeforeError) {
  const auto frames = static_cast<sf_count_t>(out.size() / channels);
  if (frames == 0) return {0, {}};
  const sf_count_t got = read(file, out.data(), frames);
  if (got < frames && sf_error(file) != SF_ERR_NO_ERROR && !(keepBeforeError && got > 0)) {
    return {0, common::Error(sf_strerror(file))};
  }
  return {static_cast<size_t>(got > 0 ? got : 0) * channels, {}};
}

// Where the samples of a WAV file begin, and how many bytes of them the file holds, when it is
// an uncompressed mono 16-bit one: its chunks walked from the RIFF header to the data chunk.
struct PlainWav {
  uint64_t offset = 0, bytes = 0;
};
std::optional<PlainWav> FindPlainWav(int fd, uint64_t fileSize) {
  auto readAt = [&](uint64_t at, void* to, size_t n) {
    return ::pread(fd, to, n, static_cast<off_t>(at)) == static_cast<ssize_t>(n);
  };
  uint8_t head[sonotrack::RIFF_HEADER_SIZE];
  if (!readAt(0, head, sizeof head) || !sonotrack::IsRiffWave(head)) return std::nullopt;
  bool plainFormat = false;
  uint64_t at = sonotrack::RIFF_HEADER_SIZE;
  // A few chunks at most come before the samples in the files met in practice.
  for (int n = 0; n < 64 && at + sonotrack::CHUNK_HEADER_SIZE <= fileSize; ++n) {
    uint8_t h[sonotrack::CHUNK_HEADER_SIZE];
    if (!readAt(at, h, sizeof h)) return std::nullopt;
    const sonotrack::WavChunk chunk(at, h);
    if (chunk.Is("fmt ")) {
      uint8_t f[16];
      if (chunk.Size < sizeof f || !readAt(chunk.BodyAt(), f, sizeof f)) return std::nullopt;
      const auto fmt = sonotrack::DecodeWavFmt(f);
      // Integer samples, one channel, two bytes a frame, 16 bits.
      plainFormat = fmt && !fmt->Extensible && fmt->Code == sonotrack::WAV_FORMAT_PCM && fmt->Channels == 1 &&
                    fmt->BlockAlign == 2 && fmt->BitsPerSample == 16;
    } else if (chunk.Is("data")) {
      if (!plainFormat) return std::nullopt;
      const uint64_t offset = chunk.BodyAt();
      return PlainWav{offset, std::min<uint64_t>(chunk.Size, fileSize > offset ? fileSize - offset : 0)};
    }
    at = chunk.NextAt();
  }
  return std::nullopt;
}

// The fields of a WAV file's fmt chunk, when the file is a WAV file that has one: its chunks
// walked from the RIFF header, up to the data chunk.
std::optional<sonotrack::WavFmt> FindWavFmt(int fd, uint64_t fileSize) {
  auto readAt = [&](uint64_t at, void* to, size_t n) {
    return ::pread(fd, to, n, static_cast<off_t>(at)) == static_cast<ssize_t>(n);
  };
  uint8_t head[sonotrack::RIFF_HEADER_SIZE];
  if (!readAt(0, head, sizeof head) || !sonotrack::IsRiffWave(head)) return std::nullopt;
  uint64_t at = sonotrack::RIFF_HEADER_SIZE;
  for (int n = 0; n < 64 && at + sonotrack::CHUNK_HEADER_SIZE <= fileSize; ++n) {
    uint8_t h[sonotrack::CHUNK_HEADER_SIZE];
    if (!readAt(at, h, sizeof h)) return std::nullopt;
    const sonotrack::WavChunk chunk(at, h);
    if (chunk.Is("data")) return std::nullopt;
    if (chunk.Is("fmt ")) {
      uint8_t f[16];
      if (chunk.Size < sizeof f || !readAt(chunk.BodyAt(), f, sizeof f)) return std::nullopt;
      return sonotrack::DecodeWavFmt(f);
    }
    at = chunk.NextAt();
  }
  return std::nullopt;
}

}  // namespace

// The descriptor stays ours: libsndfile is told not to close it, so it is closed exactly once
// whether or not the library could open the file.
struct AudioFile::Handle {
  int fd = -1;
  SNDFILE* file = nullptr;
  ~Handle() {
    if (file) sf_close(file);
    if (fd >= 0) ::close(fd);
  }
};

AudioFile::AudioFile(std::unique_ptr<Handle> handle, verify::AudioFormat format, bool viaShorts)
    : handle_(std::move(handle)), format_(std::move(format)), viaShorts_(viaShorts) {}

AudioFile::~AudioFile() = default;

common::Result<std::unique_ptr<AudioFile>> AudioFile::Open(const std::string& path) {
  auto fail = [](std::string why) {
    return common::Result<std::unique_ptr<AudioFile>>{nullptr, common::Error(std::move(why))};
  };
  // The file is opened here, so that a missing or unreadable one is reported with the
  // system's own reason.
  auto handle = std::make_unique<Handle>();
  // "-" is standard input, through a descriptor of its own: a recording piped in is read from
  // start to end like any other, only never at random places (it is no regular file).
  handle->fd = common::IsStandardStream(path) ? ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0)
                                      : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (handle->fd < 0) return fail(std::strerror(errno));
  struct stat st{};
  if (::fstat(handle->fd, &st) == 0) {
    if (S_ISDIR(st.st_mode)) return fail(std::strerror(EISDIR));
    if (S_ISREG(st.st_mode) && st.st_size == 0) return fail("empty file");
  }
  // A WAV file's rate and channels are judged as its header claims them, before libsndfile
  // reads it, and so in the words the page uses for the same file.
  if (S_ISREG(st.st_mode)) {
    if (const auto fmt = FindWavFmt(handle->fd, static_cast<uint64_t>(st.st_size))) {
      if (auto err = verify::CheckRecordingFormat(fmt->SampleRate, fmt->Channels)) return fail(err.Message());
    }
  }
  SF_INFO info{};
  handle->file = sf_open_fd(handle->fd, SFM_READ, &info, SF_FALSE);
  if (!handle->file) return fail(sf_strerror(nullptr));
  if (auto err = verify::CheckRecordingFormat(info.samplerate, info.channels)) return fail(err.Message());
  verify::AudioFormat format{info.samplerate, info.channels, ContainerNameOf(info.format & SF_FORMAT_TYPEMASK),
                             EncodingNameOf(info.format & SF_FORMAT_SUBMASK)};
  const int encoding = info.format & SF_FORMAT_SUBMASK;
  const bool viaShorts = encoding == SF_FORMAT_PCM_16 || encoding == SF_FORMAT_PCM_S8 || encoding == SF_FORMAT_PCM_U8;
  // Read at any sample only where libsndfile reads the file the same way: a mono 16-bit WAV
  // file whose samples, as found here, are the frames it counts.
  std::optional<PlainWav> plain;
  if (std::endian::native == std::endian::little && info.format == (SF_FORMAT_WAV | SF_FORMAT_PCM_16) &&
      info.channels == 1 && S_ISREG(st.st_mode)) {
    plain = FindPlainWav(handle->fd, static_cast<uint64_t>(st.st_size));
    if (plain && plain->bytes / 2 != static_cast<uint64_t>(info.frames)) plain.reset();
  }
  std::unique_ptr<AudioFile> file(new AudioFile(std::move(handle), std::move(format), viaShorts));
  if (plain) {
    file->dataOffset_ = plain->offset;
    file->plainSamples_ = plain->bytes / 2;
  }
  return {std::move(file), {}};
}

int AudioFile::Descriptor() const { return handle_->fd; }

common::Result<size_t> AudioFile::Read(std::span<int16_t> out) {
  return ReadWholeFrames(handle_->file, static_cast<size_t>(format_.Channels), out, sf_readf_short, keepBeforeError_);
}

common::Error AudioFile::ReadAt(uint64_t first, std::span<int16_t> out) const {
  auto* to = reinterpret_cast<char*>(out.data());
  size_t left = out.size() * sizeof(int16_t);
  uint64_t at = dataOffset_ + first * sizeof(int16_t);
  while (left > 0) {
    const ssize_t got = ::pread(handle_->fd, to, left, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return common::Error(std::strerror(errno));
    if (got == 0) return common::Error(std::string("unexpected end of file"));
    to += got;
    left -= static_cast<size_t>(got);
    at += static_cast<uint64_t>(got);
  }
  return {};
}

common::Result<size_t> AudioFile::Read(std::span<float> out) {
  if (viaShorts_) {
    shorts_.resize(out.size());
    auto got = Read(std::span<int16_t>(shorts_));
    const int16_t* in = shorts_.data();
    float* to = out.data();
    for (size_t i = 0; i < got.value; ++i) to[i] = static_cast<float>(in[i]) * (1.0f / 32768.0f);
    return got;
  }
  return ReadWholeFrames(handle_->file, static_cast<size_t>(format_.Channels), out, sf_readf_float, keepBeforeError_);
}

}  // namespace cmd
