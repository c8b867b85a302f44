/*
 * Converts float samples into an audio file by handing libsndfile a format code and letting it do
 * the encoding. The first error is the one returned, and a failed write can leave a partial file
 * behind.
 */
#include "tests/support/audio_writer.h"

#include <sndfile.h>

namespace testing_support {

namespace {

// Aiff16 leaves the switch for the final return, so there is a result on every path.
int SndfileFormat(AudioType type) {
  switch (type) {
    case AudioType::Wav8: return SF_FORMAT_WAV | SF_FORMAT_PCM_U8;
    case AudioType::Wav16: return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    case AudioType::Wav24: return SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    case AudioType::Wav32: return SF_FORMAT_WAV | SF_FORMAT_PCM_32;
    case AudioType::WavFloat: return SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    case AudioType::WavExtensible16: return SF_FORMAT_WAVEX | SF_FORMAT_PCM_16;
    case AudioType::Flac16: return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    case AudioType::Aiff16: break;
  }
  return SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
}

}  // namespace

common::Error WriteAudioFile(const std::string& path, AudioType type, int sampleRate, int channels,
                             std::span<const float> interleaved) {
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = channels;
  info.format = SndfileFormat(type);
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  // Without a handle, sf_strerror(nullptr) gives the reason for the failed open.
  if (!f) return common::Errorf("open %s: %s", path.c_str(), sf_strerror(nullptr));
  // The division drops an incomplete last frame: 5 floats in 2 channels make 2 frames. The channel
  // count must not be 0.
  const auto frames = static_cast<sf_count_t>(interleaved.size() / static_cast<size_t>(channels));
  const sf_count_t written = sf_writef_float(f, interleaved.data(), frames);
  common::Error err;
  if (written != frames) err = common::Errorf("write %s: %s", path.c_str(), sf_strerror(f));
  // sf_close stands first so that it runs even after a short write.
  if (sf_close(f) != 0 && !err) err = common::Errorf("close %s", path.c_str());
  return err;
}

std::vector<float> ToFloat(std::span<const int16_t> samples) {
  std::vector<float> out;
  out.reserve(samples.size());
  for (int16_t s : samples) out.push_back(static_cast<float>(s) / 32768.0f);
  return out;
}

}  // namespace testing_support
