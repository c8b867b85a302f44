/*
 * Collects a 16-bit PCM recording in memory and writes it out as one WAV file on closing. New
 * checks the parameters, AddSamples turns samples into a stored template, and Append adds repeats
 * of a template, by its id, to the recording. Close then takes the total byte count, writes the
 * header and expands the recording into the stream. The header holds the sizes and comes first,
 * which is why writing waits until everything has been appended.
 */
#include "sonotrack/wav_file.h"

#include <vector>

namespace sonotrack {

namespace {

constexpr uint16_t kFormatPCM = 1;
// The bytes of the format fields that Close gathers: 2 + 2 + 4 + 4 + 2 + 2. A field added there
// changes this size and the 36 in the RIFF size.
constexpr uint32_t kFormatChunkSize = 16;

std::array<uint8_t, 2> le16(uint16_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
}

std::array<uint8_t, 4> le32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

}  // namespace

common::Error CheckWavDataSize(uint64_t dataBytes) {
  if (dataBytes > MAX_WAV_DATA_BYTES) {
    return common::Errorf("recording too long for a WAV file (%llu data bytes, at most %llu)",
                          static_cast<unsigned long long>(dataBytes),
                          static_cast<unsigned long long>(MAX_WAV_DATA_BYTES));
  }
  return {};
}

common::Result<std::unique_ptr<WavWriter>> WavWriter::New(std::unique_ptr<OutputStream>&& out,
                                                          int channels, int sampleRate,
                                                          int bitsPerSample) {
  if (!out) return {nullptr, common::Error("no output stream for the WAV file")};
  if (bitsPerSample != 16) {
    return {nullptr, common::Errorf("unsupported sample width (%d bits)", bitsPerSample)};
  }
  if (channels < 1 || channels > 0xFFFF) {
    return {nullptr, common::Errorf("unsupported channel count (%d)", channels)};
  }
  if (sampleRate < 1) return {nullptr, common::Errorf("unsupported sample rate (%d)", sampleRate)};
  // The range checks above must come before these casts, which would otherwise wrap silently:
  // 70000 channels would become 4464.
  std::unique_ptr<WavWriter> w(new WavWriter(std::move(out), static_cast<uint16_t>(channels),
                                             static_cast<uint32_t>(sampleRate),
                                             static_cast<uint16_t>(bitsPerSample)));
  return {std::move(w), {}};
}

WavWriter::WavWriter(std::unique_ptr<OutputStream> out, uint16_t channels, uint32_t sampleRate,
                     uint16_t bitsPerSample)
    : out_(std::move(out)),
      channels_(channels),
      sampleRate_(sampleRate),
      bitsPerSample_(bitsPerSample),
      blockSize_(static_cast<uint16_t>(channels * bitsPerSample / 8)) {}

// Stores each sample low byte first by shifting, whatever the machine's byte order: -2 is 0xFFFE
// and becomes FE FF. The samples join the recording only once the returned id is given to Append.
Recording::TemplateId WavWriter::AddSamples(std::span<const int16_t> samples) {
  std::vector<uint8_t> bytes(samples.size() * 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    const auto u = static_cast<uint16_t>(samples[i]);
    bytes[2 * i] = static_cast<uint8_t>(u);
    bytes[2 * i + 1] = static_cast<uint8_t>(u >> 8);
  }
  return recording_.AddTemplate(std::move(bytes));
}

common::Error WavWriter::Append(Recording::TemplateId id, uint64_t repeat) {
  if (closed_) return common::Error("writing data to a closed WAV file");
  const size_t size = recording_.TemplateSize(id);
  // An empty template needs this check of its own, as its size of 0 would pass the multiple test
  // below.
  if (size < blockSize_) return common::Errorf("writing data need at least %d bytes", blockSize_);
  // Whole blocks keep the channels aligned from one template to the next. In stereo a block is 4
  // bytes, so 3 samples (6 bytes) are refused and 4 samples (8 bytes) pass.
  if (size % blockSize_ != 0) {
    return common::Errorf("writing data must be a multiple of %d bytes", blockSize_);
  }
  recording_.Append(id, repeat);
  return {};
}

common::Error WavWriter::Close() {
  if (closed_) return common::Error("WAV file already closed");
  // Set before anything can fail, so a failed Close cannot be repeated and put a second header on
  // the stream.
  closed_ = true;

  const uint64_t dataBytes = recording_.ByteCount();
  if (common::Error tooLong = CheckWavDataSize(dataBytes)) {
    out_->Close();  // the size is the failure worth reporting
    return tooLong;
  }
  // Nothing is lost in narrowing, as the size check has passed.
  const auto n = static_cast<uint32_t>(dataBytes);

  std::vector<uint8_t> format;
  for (uint8_t b : le16(kFormatPCM)) format.push_back(b);
  for (uint8_t b : le16(channels_)) format.push_back(b);
  for (uint8_t b : le32(sampleRate_)) format.push_back(b);
  for (uint8_t b : le32(sampleRate_ * blockSize_)) format.push_back(b);
  for (uint8_t b : le16(blockSize_)) format.push_back(b);
  for (uint8_t b : le16(bitsPerSample_)) format.push_back(b);

  // The 36 counts what follows this field up to the samples: 4 for "WAVE", 8 + 16 for the format
  // chunk and 8 for the data chunk's header. Every sample has two bytes, so `n` is even and no pad
  // byte is needed.
  const auto riffSize = le32(36 + n);
  const auto fmtSize = le32(kFormatChunkSize);
  const auto dataSize = le32(n);
  // The spans only point at the arrays and at `format`, so `format` must be complete here: a later
  // push_back could move its bytes.
  const std::span<const uint8_t> fields[] = {
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("RIFF"), 4),
      riffSize,
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("WAVE"), 4),
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("fmt "), 4),
      fmtSize,
      format,
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("data"), 4),
      dataSize,
  };
  for (std::span<const uint8_t> field : fields) {
    if (common::Error err = out_->Write(field.data(), field.size())) return err;
  }

  if (common::Error err = recording_.Expand(
          WAV_WRITE_BUFFER_SIZE,
          [this](const uint8_t* data, size_t len) { return out_->Write(data, len); })) {
    return err;
  }
  // The stream's own closing error becomes the result, so success means that this step went
  // through too.
  return out_->Close();
}

}  // namespace sonotrack
