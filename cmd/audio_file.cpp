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

#include "sonotrack/wav/wav_chunks.h"

namespace cmd {

namespace {

struct FormatName {
  int code;
  const char* text;
};

// Names of the containers and sample encodings most recordings come in; any other takes the
// library's own name.
constexpr FormatName kContainers[] = {
    {SF_FORMAT_WAV, "WAV"},   {SF_FORMAT_WAVEX, "WAV"}, {SF_FORMAT_RF64, "RF64"},
    {SF_FORMAT_AIFF, "AIFF"}, {SF_FORMAT_FLAC, "FLAC"}, {SF_FORMAT_OGG, "Ogg"},
    {SF_FORMAT_AU, "AU"},     {SF_FORMAT_W64, "W64"},   {SF_FORMAT_CAF, "CAF"},
};
constexpr FormatName kEncodings[] = {
    {SF_FORMAT_PCM_U8, "8-bit unsigned"}, {SF_FORMAT_PCM_S8, "8-bit"},
    {SF_FORMAT_PCM_16, "16-bit"},         {SF_FORMAT_PCM_24, "24-bit"},
    {SF_FORMAT_PCM_32, "32-bit"},         {SF_FORMAT_FLOAT, "32-bit float"},
    {SF_FORMAT_DOUBLE, "64-bit float"},
};

std::string NameOf(int code, std::span<const FormatName> table) {
  for (const FormatName& row : table) {
    if (row.code == code) return row.text;
  }
  SF_FORMAT_INFO info{};
  info.format = code;
  if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name) return info.name;
  return common::Format("format 0x%X", static_cast<unsigned>(code));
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

AudioFile::AudioFile(std::unique_ptr<Handle> handle, AudioFormat format, bool viaShorts)
    : handle_(std::move(handle)), format_(std::move(format)), viaShorts_(viaShorts) {}

AudioFile::~AudioFile() = default;

common::Result<std::unique_ptr<AudioFile>> AudioFile::Open(const std::string& path) {
  auto fail = [](std::string why) {
    return common::Result<std::unique_ptr<AudioFile>>{nullptr, common::Error(std::move(why))};
  };
  // The file is opened here, so that a missing or unreadable one is reported with the
  // system's own reason.
  auto handle = std::make_unique<Handle>();
  handle->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (handle->fd < 0) return fail(std::strerror(errno));
  struct stat st{};
  if (::fstat(handle->fd, &st) == 0) {
    if (S_ISDIR(st.st_mode)) return fail(std::strerror(EISDIR));
    if (S_ISREG(st.st_mode) && st.st_size == 0) return fail("empty file");
  }
  SF_INFO info{};
  handle->file = sf_open_fd(handle->fd, SFM_READ, &info, SF_FALSE);
  if (!handle->file) return fail(sf_strerror(nullptr));
  if (info.samplerate < MIN_SAMPLE_RATE) {
    return fail(common::Format("sample rate of %d Hz too low (%d Hz at least)", info.samplerate,
                               MIN_SAMPLE_RATE));
  }
  if (info.channels < 1) return fail("no audio channel");
  AudioFormat format{info.samplerate, info.channels, NameOf(info.format & SF_FORMAT_TYPEMASK, kContainers),
                     NameOf(info.format & SF_FORMAT_SUBMASK, kEncodings)};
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

common::Result<size_t> AudioFile::Read(std::span<int16_t> out) {
  const auto channels = static_cast<size_t>(format_.Channels);
  const auto frames = static_cast<sf_count_t>(out.size() / channels);
  if (frames == 0) return {0, {}};
  const sf_count_t got = sf_readf_short(handle_->file, out.data(), frames);
  if (got < frames && sf_error(handle_->file) != SF_ERR_NO_ERROR) {
    return {0, common::Error(sf_strerror(handle_->file))};
  }
  return {static_cast<size_t>(got > 0 ? got : 0) * channels, {}};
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
  const auto channels = static_cast<size_t>(format_.Channels);
  const auto frames = static_cast<sf_count_t>(out.size() / channels);
  if (frames == 0) return {0, {}};
  const sf_count_t got = sf_readf_float(handle_->file, out.data(), frames);
  if (got < frames && sf_error(handle_->file) != SF_ERR_NO_ERROR) {
    return {0, common::Error(sf_strerror(handle_->file))};
  }
  return {static_cast<size_t>(got > 0 ? got : 0) * channels, {}};
}

}  // namespace cmd
