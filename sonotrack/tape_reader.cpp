#include "sonotrack/tape_reader.h"

namespace sonotrack {

struct TapeReader::Impl {
  int sampleRate;
  int channels;
  TapeReaderOptions options;
  uint64_t samples = 0;
};

TapeReader::TapeReader(int sampleRate, int channels, TapeReaderOptions options)
    : impl_(std::make_unique<Impl>(Impl{sampleRate, channels, options})) {}

TapeReader::~TapeReader() = default;

void TapeReader::Push(std::span<const float> interleaved) { impl_->samples += interleaved.size(); }

TapeReport TapeReader::Finish() {
  TapeReport r;
  r.SampleRate = impl_->sampleRate;
  int ch = impl_->channels > 0 ? impl_->channels : 1;
  if (impl_->sampleRate > 0)
    r.LengthSeconds = static_cast<double>(impl_->samples / static_cast<uint64_t>(ch)) / impl_->sampleRate;
  if (impl_->options.Machine) r.Machine = *impl_->options.Machine;
  return r;
}

}  // namespace sonotrack
