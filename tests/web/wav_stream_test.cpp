// The page's WAV reader against the program's (libsndfile): for every WAV format either reads,
// fed in pieces of any size, the same audio format and the same samples in the same form, so the
// tape reader sees in the page what it sees in `verify`.
#include "web/wav_stream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "cmd/audio_file.h"
#include "tests/support/audio_writer.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::AudioType;

struct Read {
  verify::AudioFormat format;
  bool pcm16 = false;
  std::vector<int16_t> shorts;
  std::vector<float> floats;
};

// Produces the expected result: reads the file through cmd::AudioFile in the form that HoldsPcm16
// announces, until a read returns 0.
Read ReadWithLibsndfile(const std::string& path) {
  Read r;
  auto file = cmd::AudioFile::Open(path);
  EXPECT_FALSE(file.err) << file.err.Message();
  r.format = file.value->Format();
  r.pcm16 = file.value->HoldsPcm16();
  for (;;) {
    if (r.pcm16) {
      std::vector<int16_t> chunk(4096);
      auto got = file.value->Read(std::span(chunk));
      if (got.value == 0) break;
      // A read may fill only part of the chunk, so just the first got.value samples are kept.
      r.shorts.insert(r.shorts.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got.value));
    } else {
      std::vector<float> chunk(4096);
      auto got = file.value->Read(std::span(chunk));
      if (got.value == 0) break;
      r.floats.insert(r.floats.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got.value));
    }
  }
  return r;
}

Read ReadInPieces(const std::vector<uint8_t>& bytes, size_t piece, common::Error& err) {
  Read r;
  web::WavStream wav([&](const verify::AudioFormat& f, bool pcm16) { r.format = f, r.pcm16 = pcm16; },
                     [&](std::span<const int16_t> s) { r.shorts.insert(r.shorts.end(), s.begin(), s.end()); },
                     [&](std::span<const float> s) { r.floats.insert(r.floats.end(), s.begin(), s.end()); });
  for (size_t at = 0; at < bytes.size() && !err; at += piece) {
    err = wav.Feed(std::span(bytes).subspan(at, std::min(piece, bytes.size() - at)));
  }
  if (!err) err = wav.Finish();
  return r;
}

TEST(WavStream, ReadsWhatTheProgramReads) {
  testing_support::TempDir dir;
  // A second of a few tones, loud enough to use the whole range.
  const int rate = 22050;
  struct Case {
    const char* name;
    AudioType type;
    int channels;
  };
  const Case cases[] = {
      {"8-bit", AudioType::Wav8, 1},          {"16-bit", AudioType::Wav16, 1},
      {"16-bit stereo", AudioType::Wav16, 2}, {"24-bit", AudioType::Wav24, 1},
      {"32-bit", AudioType::Wav32, 1},        {"32-bit float", AudioType::WavFloat, 2},
      {"extensible 16-bit", AudioType::WavExtensible16, 1},
  };
  for (const Case& c : cases) {
    std::vector<float> samples;
    for (int i = 0; i < rate * c.channels; ++i) {
      samples.push_back(static_cast<float>(0.97 * std::sin(i * 0.0713) * std::cos(i * 0.00091)));
    }
    const std::string path = dir.File(std::string(c.name) + ".wav");
    ASSERT_FALSE(testing_support::WriteAudioFile(path, c.type, rate, c.channels, samples)) << c.name;
    const Read want = ReadWithLibsndfile(path);
    const std::vector<uint8_t> bytes = testing_support::ReadFile(path);
    for (size_t piece : {size_t{1}, size_t{7}, size_t{4096}, bytes.size()}) {
      common::Error err;
      const Read got = ReadInPieces(bytes, piece, err);
      ASSERT_FALSE(err) << c.name << ": " << err.Message();
      EXPECT_EQ(verify::DescribeAudioFormat(got.format), verify::DescribeAudioFormat(want.format)) << c.name;
      EXPECT_EQ(got.pcm16, want.pcm16) << c.name;
      EXPECT_TRUE(got.shorts == want.shorts) << c.name << " in pieces of " << piece;
      EXPECT_TRUE(got.floats == want.floats) << c.name << " in pieces of " << piece;
      EXPECT_EQ(got.shorts.size() + got.floats.size(), samples.size()) << c.name;
    }
  }
}

TEST(WavStream, RefusesWhatIsNoRecording) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* error;
  };
  auto text = [](std::string s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  // The RIFF header and a fmt chunk: PCM, 16 bits, `rate` and `channels` as given.
  auto fmtWith = [](uint32_t rate, uint16_t channels) {
    std::string s("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x01\0", 22);
    auto le = [&](uint64_t v, int n) {
      for (int i = 0; i < n; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    le(channels, 2);
    le(rate, 4);
    le(uint64_t{rate} * channels * 2, 4);
    le(channels * 2u, 2);
    le(16, 2);
    return s;
  };
  // fmt: PCM, one channel, 4000 Hz, 16 bits.
  const std::string lowRate = std::string("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\xa0\x0f\0\0\x40\x1f\0\0\x02\0\x10\0", 36);
  const Case cases[] = {
      {"empty", {}, "empty file"},
      {"not RIFF", text("hello, this is text"), "not a WAV file (RIFF/WAVE)"},
      {"header only", text("RIFF\x04\0\0\0WAVE"), "Error in WAV file. No 'data' chunk marker."},
      // A chunk whose end lies 4 GiB on: in 32 bits its next offset wrapped back to the chunk.
      {"chunk of almost 4 GiB", text(std::string("RIFF\x0c\0\0\0WAVEJUNK\xf8\xff\xff\xff", 20)),
       "Error in WAV file. No 'data' chunk marker."},
      {"rate too low", text(lowRate), "sample rate of 4000 Hz too low (6000 Hz at least)"},
      // What the command line says of the same files: the rate and channels as the header
      // claims them, a rate of 2^31 or more shown as the number it is.
      {"rate too high", text(fmtWith(50000000, 1)), "sample rate of 50000000 Hz too high (192000 Hz at most)"},
      {"rate of 2^31 and more", text(fmtWith(0x80000005u, 1)), "sample rate of 2147483653 Hz too high (192000 Hz at most)"},
      {"too many channels", text(fmtWith(44100, 65535)), "65535 channels, more than 1024"},
  };
  for (const Case& c : cases) {
    common::Error err;
    ReadInPieces(c.bytes, 5, err);
    EXPECT_EQ(err.Message(), c.error) << c.name;
  }
}

TEST(WavStream, SkipsLargeChunksBeforeTheSamplesWithoutHoldingThem) {
  // 3 MiB of another chunk between the fmt chunk and the samples, and an odd-sized one (its pad
  // byte) before the fmt chunk; fed in pieces of 64 KiB. The command line reads such a file.
  std::string bytes("RIFF\0\0\0\0WAVE", 12);
  bytes += std::string("LIST\x03\0\0\0abc\0", 12);
  bytes += std::string("fmt \x10\0\0\0\x01\0\x01\0\x44\xac\0\0\x88\x58\x01\0\x02\0\x10\0", 24);
  bytes += std::string("JUNK\0\0\x30\0", 8) + std::string(3 << 20, 'j');
  bytes += std::string("data\x06\0\0\0\x01\0\xff\xff\x00\x80", 14);
  const std::vector<uint8_t> file(bytes.begin(), bytes.end());
  for (size_t piece : {size_t{1} << 16, size_t{5}, file.size()}) {
    common::Error err;
    const Read got = ReadInPieces(file, piece, err);
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(verify::DescribeAudioFormat(got.format), "WAV, 16-bit, 44100 Hz, mono");
    EXPECT_EQ(got.shorts, (std::vector<int16_t>{1, -1, -32768})) << "in pieces of " << piece;
  }
}

}  // namespace
