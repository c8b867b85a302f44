/*
 * Collects references to sample templates in a Recording and produces the WAV data only at the
 * close. Both factories check the format before they build a writer, and appends pass through
 * checkTemplate, which reads a flag worked out when the template was added. Close is the only
 * place that touches the stream; from then on closed_ refuses appends and a second close.
 */
#include "sonotrack/write/wav_writer.h"

#include <new>

#include "sonotrack/write/write_ahead.h"

namespace sonotrack {

common::Result<std::unique_ptr<WavWriter>> WavWriter::New(std::unique_ptr<OutputStream>&& out,
                                                          int channels, int sampleRate,
                                                          int bitsPerSample) {
  if (!out) return {nullptr, common::Error("no output stream for the WAV file")};
  auto format = CheckWavFormat(channels, sampleRate, bitsPerSample);
  if (format.err) return {nullptr, format.err};
  // The stream is moved only here, behind both refusals, so a failed call leaves it with the
  // caller.
  return {std::unique_ptr<WavWriter>(new WavWriter(std::move(out), format.value)), {}};
}

common::Result<std::unique_ptr<WavWriter>> WavWriter::NewMeasuring(int channels, int sampleRate,
                                                                   int bitsPerSample) {
  auto format = CheckWavFormat(channels, sampleRate, bitsPerSample);
  if (format.err) return {nullptr, format.err};
  return {std::unique_ptr<WavWriter>(new WavWriter(nullptr, format.value, true)), {}};
}

WavWriter::WavWriter(std::unique_ptr<OutputStream> out, const WavFormat& format, bool measuring)
    : out_(std::move(out)), format_(format), recording_(format.SampleRate, *format.Width, !measuring) {}

Recording::TemplateId WavWriter::AddTemplate(std::span<const SampleRun> runs) {
  const Recording::TemplateId id = recording_.AddTemplate(runs);
  const uint64_t size = recording_.TemplateTicks(id) * static_cast<uint64_t>(format_.Width->Bytes);
  // The flag's index must equal the template's id, so this is the only place that may add to
  // either list. The first half refuses an empty template, whose 0 bytes would pass the remainder
  // test.
  wholeBlocks_.push_back(size >= format_.BlockSize && size % format_.BlockSize == 0);
  return id;
}

common::Error WavWriter::checkTemplate(Recording::TemplateId id) const {
  if (id < wholeBlocks_.size() && wholeBlocks_[id]) return {};
  // From here on the template is refused and only the message is open. The id is tested first
  // because the size below can be asked only of a known template.
  if (!recording_.HasTemplate(id)) return common::Errorf("no sample template %u", id);
  const uint64_t size = recording_.TemplateTicks(id) * static_cast<uint64_t>(format_.Width->Bytes);
  if (size < format_.BlockSize) {
    return common::Errorf("writing data need at least %d bytes", format_.BlockSize);
  }
  return common::Errorf("writing data must be a multiple of %d bytes", format_.BlockSize);
}

common::Error WavWriter::Append(Recording::TemplateId id, uint64_t repeat) {
  if (closed_) return common::Error("writing data to a closed WAV file");
  if (common::Error err = checkTemplate(id)) return err;
  return recording_.Append(id, repeat);
}

common::Error WavWriter::AppendBytes(Recording::TemplateId first, std::span<const uint8_t> bytes) {
  if (closed_) return common::Error("writing data to a closed WAV file");
  if (bytes.empty()) return recording_.AppendBytes(first, bytes);
  // Each of the 256 templates is checked once, not once per byte.
  bool used[256] = {};
  for (uint8_t b : bytes) used[b] = true;
  for (int b = 0; b < 256; ++b) {
    if (!used[b]) continue;
    // All checks come before the append, so a refusal leaves the recording as it was. The bytes
    // 41h 41h 00h check just first + 00h and first + 41h.
    if (common::Error err = checkTemplate(first + static_cast<Recording::TemplateId>(b))) return err;
  }
  return recording_.AppendBytes(first, bytes);
}

common::Error WavWriter::Close() {
  if (closed_) return common::Error("WAV file already closed");
  closed_ = true;

  const uint64_t dataBytes = recording_.ByteCount();
  const uint8_t pad[1] = {0};
  const std::span<const uint8_t> padding(pad, dataBytes & 1);  // behind an odd data chunk
  // The pad byte counts towards the limit but not in the size given to the header: 7 data bytes
  // are checked as 8 and passed on as 7. The check stands before the test for a stream so that a
  // measuring writer reports it too.
  if (common::Error tooLong = CheckWavDataSize(dataBytes + padding.size())) {
    if (out_) out_->Close();  // the size is the failure worth reporting
    return tooLong;
  }
  if (!out_) return {};  // a measuring writer
  const auto header = WavHeader(format_, static_cast<uint32_t>(dataBytes));
  common::Error err;
  try {
    // The expansion takes the memory for its rendered templates when it is made.
    Recording::Expansion file = recording_.Expand(header, padding);
    err = WriteAhead(
        file.Left(), WAV_WRITE_BUFFER_SIZE,
        [&file](uint8_t* buffer, size_t n) { file.Read(buffer, n); },
        [this](const uint8_t* data, size_t n) { return out_->Write(data, n); });
  } catch (const std::bad_alloc&) {
    err = common::Error("out of memory");
  }
  if (err) return err;
  return out_->Close();
}

}  // namespace sonotrack
