#include "web/wav_stream.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "sonotrack/wav/wav_chunks.h"

namespace web {

namespace {

using sonotrack::ReadLe16;
using sonotrack::ReadLe32;

// A fmt chunk larger than this is not a recording's.
constexpr uint32_t kMaxFmt = 1 << 20;

}  // namespace

WavStream::WavStream(FormatSink onFormat, Pcm16Sink onPcm16, FloatSink onFloat)
    : onFormat_(std::move(onFormat)), onPcm16_(std::move(onPcm16)), onFloat_(std::move(onFloat)) {}

common::Error WavStream::setFormat(std::span<const uint8_t> body) {
  const auto fmt = sonotrack::DecodeWavFmt(body);
  if (!fmt) return common::Error("fmt chunk too short");
  const uint16_t code = fmt->Code;
  // Judged as the header claims them, before they are taken as the recording's.
  if (auto err = verify::CheckRecordingFormat(fmt->SampleRate, fmt->Channels)) return err;
  channels_ = fmt->Channels;
  sampleRate_ = static_cast<int>(fmt->SampleRate);
  const int bits = fmt->BitsPerSample;
  // Whole-number WAV samples of 8 bits are unsigned, wider ones signed.
  std::optional<std::string_view> encoding;
  if (code == sonotrack::WAV_FORMAT_PCM) {
    encoding = verify::EncodingName(bits == 8 ? verify::SampleKind::Unsigned : verify::SampleKind::Signed, bits);
  } else if (code == sonotrack::WAV_FORMAT_FLOAT) {
    encoding = verify::EncodingName(verify::SampleKind::Float, bits);
    float_ = true;
  }
  if (!encoding) return common::Errorf("sample format %u with %d bits is not read here", code, bits);
  const verify::AudioFormat format{sampleRate_, channels_, "WAV", std::string(*encoding)};
  bytesPerSample_ = bits / 8;
  haveFormat_ = true;
  onFormat_(format, !float_ && bits <= 16);
  return {};
}

// The chunks up to the data chunk: RIFF header, fmt, anything else skipped. Offsets are those of
// the whole file, in 64 bits whatever the width of size_t: a size near 4 GiB must not wrap the
// walk back to where it was. A chunk skipped is not held: its bytes are dropped as they come, so
// that a file with megabytes of other chunks before its samples reads as the command line
// reads it.
common::Error WavStream::parseHeader() {
  if (headAt_ == 0 && head_.size() < sonotrack::RIFF_HEADER_SIZE) return {};
  if (headAt_ == 0 && !sonotrack::IsRiffWave(head_.data())) return common::Error("not a WAV file (RIFF/WAVE)");
  const uint64_t end = headAt_ + head_.size();
  while (end >= next_ + sonotrack::CHUNK_HEADER_SIZE) {
    const sonotrack::WavChunk chunk(next_, &head_[static_cast<size_t>(next_ - headAt_)]);
    const auto body = static_cast<size_t>(chunk.BodyAt() - headAt_);
    if (chunk.Is("data")) {
      if (!haveFormat_) return common::Error("data chunk before the fmt chunk");
      inData_ = true;
      // A size of 0 or past the end (a recording cut off, or one still being written) means up
      // to the end of the file.
      dataLeft_ = chunk.Size == 0 ? UINT64_MAX : chunk.Size;
      std::vector<uint8_t> rest(head_.begin() + static_cast<std::ptrdiff_t>(body), head_.end());
      std::vector<uint8_t>().swap(head_);
      deliver(rest);
      return {};
    }
    if (chunk.Is("fmt ")) {
      // The fmt chunk is held whole; one of megabytes is not a recording's.
      if (chunk.Size > kMaxFmt) return common::Error("fmt chunk too long");
      if (end < chunk.BodyAt() + chunk.Size) return {};
      if (auto err = setFormat(std::span(head_).subspan(body, chunk.Size))) return err;
    }
    next_ = chunk.NextAt();
  }
  // What lies before the next chunk's header is walked past.
  if (next_ > headAt_) {
    const uint64_t drop = std::min<uint64_t>(next_ - headAt_, head_.size());
    head_.erase(head_.begin(), head_.begin() + static_cast<std::ptrdiff_t>(drop));
    headAt_ += drop;
  }
  return {};
}

common::Error WavStream::Feed(std::span<const uint8_t> bytes) {
  if (failed_) return failed_;
  if (inData_) {
    deliver(bytes);
    return {};
  }
  seen_ = seen_ || !bytes.empty();
  // Bytes wholly inside a chunk being skipped are not kept at all.
  if (headAt_ >= sonotrack::RIFF_HEADER_SIZE && headAt_ < next_ && head_.empty()) {
    const uint64_t skip = std::min<uint64_t>(next_ - headAt_, bytes.size());
    bytes = bytes.subspan(static_cast<size_t>(skip));
    headAt_ += skip;
  }
  head_.insert(head_.end(), bytes.begin(), bytes.end());
  failed_ = parseHeader();
  return failed_;
}

common::Error WavStream::Finish() {
  if (failed_) return failed_;
  // The command line's words (libsndfile's) for a file without a data chunk.
  if (!inData_) failed_ = common::Error(seen_ ? "Error in WAV file. No 'data' chunk marker." : "empty file");
  return failed_;
}

// Example with 4-byte frames: if 3 bytes are held back and 7 arrive, 1 completes the held frame, 4
// are converted directly and 2 are held back for the next call.
void WavStream::deliver(std::span<const uint8_t> data) {
  // Bytes behind the data chunk, such as trailing chunks, are cut off here and never read as
  // samples.
  if (data.size() > dataLeft_) data = data.first(static_cast<size_t>(dataLeft_));
  // UINT64_MAX stands for an open end and is not counted down.
  if (dataLeft_ != UINT64_MAX) dataLeft_ -= data.size();
  const size_t frame = static_cast<size_t>(bytesPerSample_) * static_cast<size_t>(channels_);
  // A frame split between two pieces is put together first.
  if (!partial_.empty()) {
    const size_t need = std::min(frame - partial_.size(), data.size());
    partial_.insert(partial_.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(need));
    data = data.subspan(need);
    if (partial_.size() < frame) return;
    convert(partial_);
    partial_.clear();
  }
  const size_t whole = data.size() / frame * frame;
  convert(data.first(whole));
  partial_.assign(data.begin() + static_cast<std::ptrdiff_t>(whole), data.end());
}

void WavStream::convert(std::span<const uint8_t> data) {
  const size_t n = data.size() / static_cast<size_t>(bytesPerSample_);
  if (n == 0) return;
  const uint8_t* p = data.data();
  if (!float_ && bytesPerSample_ <= 2) {
    shorts_.resize(n);
    if (bytesPerSample_ == 1) {
      // Moves the unsigned middle value 128 to zero and fills the 16-bit range: 0 becomes -32768
      // and 255 becomes 32512.
      for (size_t i = 0; i < n; ++i) shorts_[i] = static_cast<int16_t>((p[i] - 128) * 256);
    } else {
      for (size_t i = 0; i < n; ++i) shorts_[i] = static_cast<int16_t>(ReadLe16(p + 2 * i));
    }
    // The span shows a buffer that the next call overwrites, so a sink must copy what it wants to
    // keep.
    onPcm16_(shorts_);
    return;
  }
  floats_.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* s = p + i * static_cast<size_t>(bytesPerSample_);
    if (float_ && bytesPerSample_ == 4) {
      float f;
      std::memcpy(&f, s, 4);
      floats_[i] = f;
    } else if (float_) {
      double d;
      std::memcpy(&d, s, 8);
      floats_[i] = static_cast<float>(d);
    } else {
      // Whole numbers placed in the top bits of 32 and scaled by 2^-31.
      const uint32_t v = bytesPerSample_ == 3 ? (static_cast<uint32_t>(s[0]) << 8 | s[1] << 16 | static_cast<uint32_t>(s[2]) << 24)
                                               : ReadLe32(s);
      // The signed cast restores the sign: the 24-bit bytes 00 00 80 give 0x80000000, which
      // becomes -1.0.
      floats_[i] = static_cast<float>(static_cast<int32_t>(v)) * (1.0f / 2147483648.0f);
    }
  }
  onFloat_(floats_);
}

}  // namespace web
