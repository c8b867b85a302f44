// Opening recordings by name through libsndfile: every sample format and container the tests
// can write, chunked reads of whole frames, a WAV with extra chunks before its data, the samples
// of a plain mono 16-bit WAV read where they lie, and the errors for files that cannot be read.
#include "cmd/audio_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tests/support/audio_writer.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::AudioType;
using testing_support::TempDir;

// A signal that tells frames and channels apart: channel c of frame i is (i % 200 - 100) / 128
// times (c + 1) / channels.
std::vector<float> Signal(size_t frames, int channels) {
  std::vector<float> s;
  for (size_t i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      s.push_back(static_cast<float>(static_cast<int>(i % 200) - 100) / 128.0f * static_cast<float>(c + 1) / static_cast<float>(channels));
    }
  }
  return s;
}

// All of the file's samples, as floats or as 16-bit integers.
template <class Sample = float>
std::vector<Sample> ReadAll(cmd::AudioFile& file, size_t chunk) {
  std::vector<Sample> all, buf(chunk);
  while (true) {
    auto got = file.Read(std::span<Sample>(buf));
    EXPECT_FALSE(got.err) << got.err.Message();
    if (got.err || got.value == 0) break;
    EXPECT_EQ(got.value % static_cast<size_t>(file.Format().Channels), 0u);
    all.insert(all.end(), buf.begin(), buf.begin() + static_cast<long>(got.value));
  }
  return all;
}

TEST(AudioFile, ReadsEveryFormatAsFloatFramesInChunks) {
  const struct {
    AudioType type;
    const char* file;
    int rate;
    int channels;
    const char* description;
    float tolerance;
  } cases[] = {
      {AudioType::Wav8, "u8.wav", 11025, 1, "WAV, 8-bit unsigned, 11025 Hz, mono", 1.0f / 100},
      {AudioType::Wav16, "s16.wav", 44100, 1, "WAV, 16-bit, 44100 Hz, mono", 1e-4f},
      {AudioType::Wav24, "s24.wav", 48000, 2, "WAV, 24-bit, 48000 Hz, stereo", 1e-5f},
      {AudioType::Wav32, "s32.wav", 96000, 1, "WAV, 32-bit, 96000 Hz, mono", 1e-6f},
      {AudioType::WavFloat, "f32.wav", 8000, 2, "WAV, 32-bit float, 8000 Hz, stereo", 0},
      {AudioType::WavExtensible16, "ext.wav", 22050, 2, "WAV, 16-bit, 22050 Hz, stereo", 1e-4f},
      {AudioType::Flac16, "tape.flac", 44100, 1, "FLAC, 16-bit, 44100 Hz, mono", 1e-4f},
      {AudioType::Aiff16, "tape.aiff", 32000, 3, "AIFF, 16-bit, 32000 Hz, 3 channels", 1e-4f},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::vector<float> signal = Signal(5000, c.channels);
    ASSERT_FALSE(testing_support::WriteAudioFile(dir.File(c.file), c.type, c.rate, c.channels, signal));
    auto file = cmd::AudioFile::Open(dir.File(c.file));
    ASSERT_FALSE(file.err) << file.err.Message();
    EXPECT_EQ(file.value->Format().SampleRate, c.rate);
    EXPECT_EQ(file.value->Format().Channels, c.channels);
    EXPECT_EQ(verify::DescribeAudioFormat(file.value->Format()), c.description);
    // An odd chunk size: each read still ends on a whole frame.
    const std::vector<float> got = ReadAll(*file.value, 1001);
    ASSERT_EQ(got.size(), signal.size());
    for (size_t i = 0; i < got.size(); ++i) {
      ASSERT_NEAR(got[i], signal[i], c.tolerance) << "sample " << i;
    }
  }
}

TEST(AudioFile, ReadsTheSamplesOfAPlainMonoWavWhereTheyLie) {
  const struct {
    AudioType type;
    const char* file;
    int channels;
    bool randomAccess;
  } cases[] = {
      {AudioType::Wav16, "s16.wav", 1, true},         {AudioType::Wav16, "stereo.wav", 2, false},
      {AudioType::Wav8, "u8.wav", 1, false},          {AudioType::WavExtensible16, "ext.wav", 1, false},
      {AudioType::WavFloat, "f32.wav", 1, false},     {AudioType::Flac16, "tape.flac", 1, false},
      {AudioType::Aiff16, "tape.aiff", 1, false},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_FALSE(testing_support::WriteAudioFile(dir.File(c.file), c.type, 22050, c.channels, Signal(5000, c.channels)));
    auto file = cmd::AudioFile::Open(dir.File(c.file));
    ASSERT_FALSE(file.err) << file.err.Message();
    const auto count = file.value->RandomAccessSamples();
    ASSERT_EQ(count.has_value(), c.randomAccess);
    if (!count) continue;
    ASSERT_EQ(*count, 5000u);
    // Pieces read where they lie, from the end backwards: the samples read in order.
    std::vector<int16_t> pieces(5000);
    for (size_t end = 5000; end > 0; end -= std::min<size_t>(end, 777)) {
      const size_t from = end - std::min<size_t>(end, 777);
      const common::Error err = file.value->ReadAt(from, std::span<int16_t>(pieces.data() + from, end - from));
      ASSERT_FALSE(err) << err.Message();
    }
    EXPECT_EQ(pieces, ReadAll<int16_t>(*file.value, 1001));
    std::vector<int16_t> beyond(2);
    EXPECT_EQ(file.value->ReadAt(4999, beyond).Message(), "unexpected end of file");
  }
}

void PutLe(std::vector<uint8_t>& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

TEST(AudioFile, ReadsAWavWithOtherChunksBeforeItsData) {
  // RIFF, "fmt " (PCM, mono, 44100 Hz, 16-bit), a LIST chunk and a junk chunk of odd size
  // (padded to even), then four samples.
  std::vector<uint8_t> wav;
  auto tag = [&](const char* t) { PutLe(wav, static_cast<uint32_t>(t[0] | t[1] << 8 | t[2] << 16 | t[3] << 24), 4); };
  tag("RIFF");
  PutLe(wav, 0, 4);  // patched below
  tag("WAVE");
  tag("fmt ");
  PutLe(wav, 16, 4);
  PutLe(wav, 1, 2);
  PutLe(wav, 1, 2);
  PutLe(wav, 44100, 4);
  PutLe(wav, 88200, 4);
  PutLe(wav, 2, 2);
  PutLe(wav, 16, 2);
  tag("LIST");
  PutLe(wav, 16, 4);
  tag("INFO");
  tag("ISFT");
  PutLe(wav, 4, 4);
  tag("tool");
  tag("junk");
  PutLe(wav, 3, 4);
  PutLe(wav, 0x00CCBBAA, 4);
  tag("data");
  PutLe(wav, 8, 4);
  for (int16_t s : {16383, -16384, 0, 8192}) PutLe(wav, static_cast<uint16_t>(s), 2);
  const auto riff = static_cast<uint32_t>(wav.size() - 8);
  for (int i = 0; i < 4; ++i) wav[4 + static_cast<size_t>(i)] = static_cast<uint8_t>(riff >> (8 * i));

  TempDir dir;
  testing_support::WriteFile(dir.File("chunks.wav"), wav);
  auto file = cmd::AudioFile::Open(dir.File("chunks.wav"));
  ASSERT_FALSE(file.err) << file.err.Message();
  EXPECT_EQ(ReadAll(*file.value, 64), (std::vector<float>{16383 / 32768.0f, -0.5f, 0, 0.25f}));
  // Its samples where they lie, behind the other chunks.
  ASSERT_EQ(file.value->RandomAccessSamples(), std::optional<uint64_t>(4));
  std::vector<int16_t> two(2);
  ASSERT_FALSE(file.value->ReadAt(1, two));
  EXPECT_EQ(two, (std::vector<int16_t>{-16384, 0}));
}

TEST(AudioFile, SaysWhyAFileCannotBeRead) {
  TempDir dir;
  testing_support::WriteFile(dir.File("empty.wav"), "");
  testing_support::WriteFile(dir.File("garbage.wav"), std::string(3000, 'x'));
  ASSERT_FALSE(testing_support::WriteAudioFile(dir.File("slow.wav"), AudioType::Wav16, 4000, 1, Signal(100, 1)));
  const std::pair<std::string, std::string> cases[] = {
      {dir.File("missing.wav"), "No such file or directory"},
      {dir.File("empty.wav"), "empty file"},
      {dir.Path().string(), "Is a directory"},
      {dir.File("garbage.wav"), "Format not recognised."},
      {dir.File("slow.wav"), "sample rate of 4000 Hz too low (6000 Hz at least)"},
  };
  for (const auto& [path, why] : cases) {
    auto file = cmd::AudioFile::Open(path);
    EXPECT_EQ(file.err.Message(), why) << path;
    EXPECT_EQ(file.value, nullptr);
  }
}

}  // namespace
