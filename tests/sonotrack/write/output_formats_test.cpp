// Recordings at other sample rates, widths, levels and in the fast layout: edges on the nearest
// sample with the fraction carried, the WAV format, the levels, and every combination read back
// by the tolerant decoder and, bit by bit, the way the machine reads at tape speeds off by 5 %.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "sonotrack/write/standard_gen.h"
#include "sonotrack/read/tape_reader.h"
#include "tests/support/machine_loader.h"
#include "tests/support/memory_stream.h"
#include "tests/support/tape_decoder.h"
#include "tests/support/wav_reader.h"

namespace sonotrack {
namespace {

using testing_support::DecodeOptions;
using testing_support::WavData;

// A tape file given by its own header bytes: attribute 01, name "FORMATS", 40 bytes at 0x1200,
// executed at 0x1200, comment "RATE".
std::array<uint8_t, 128> kHeader = [] {
  std::array<uint8_t, 128> h{};
  const uint8_t start[] = {0x01, 'F', 'O', 'R', 'M', 'A', 'T', 'S', 0x0D, 0x0D, 0x0D, 0x0D, 0x0D,
                           0x0D, 0x0D, 0x0D, 0x0D, 0x0D, 40, 0, 0x00, 0x12, 0x00, 0x12,
                           'R', 'A', 'T', 'E', 0x0D};
  std::copy(std::begin(start), std::end(start), h.begin());
  return h;
}();

std::vector<uint8_t> body() {
  std::vector<uint8_t> b = {0x00, 0xFF, 0xA5, 0x5A, 0x01, 0x80, 0x7F, 0xFE};
  for (int i = 0; b.size() < 40; ++i) b.push_back(static_cast<uint8_t>(i * 37 + 11));
  return b;
}

TapeFile tapeFile() {
  TapeFile f;
  f.Header = kHeader;
  f.Body = body();
  return f;
}

struct Case {
  int rate = 44100;
  int bits = 16;
  std::optional<double> level;
  const TapeLayout* layout = &STANDARD_LAYOUT;
  bool inverted = false;
  MachineType machine = MACHINE_MZ_700;

  std::string Name() const {
    char text[160];
    std::snprintf(text, sizeof text, "%d Hz, %d bits, level %s, %s, %s, machine %d", rate, bits,
                  level ? std::to_string(*level).c_str() : "default", std::string(layout->Name).c_str(),
                  inverted ? "inverted" : "normal", machine);
    return text;
  }
};

// The tape file recorded as the runner does (three seconds of silence behind it) and read
// back from the WAV bytes.
WavData record(const Case& c) {
  auto ms = testing_support::NewMemoryStream();
  SignalFormat format;
  format.SampleRate = c.rate;
  format.SampleBits = c.bits;
  format.LevelDb = c.level;
  auto gen = NewStandardTapeWaveGenerator(std::move(ms.stream), c.machine, c.inverted, format, *c.layout);
  EXPECT_FALSE(gen.err) << gen.err.Message();
  if (gen.err) return {};
  EXPECT_FALSE(gen.value->WriteTapeFile(tapeFile()));
  for (int s = 0; s < 3; ++s) gen.value->WriteSilent1Second();
  EXPECT_FALSE(gen.value->Close());
  auto wav = testing_support::ParseWav(ms.sink->bytes);
  EXPECT_FALSE(wav.err) << wav.err.Message();
  return std::move(wav.value);
}

// Sample indices where the level changes, from the start.
std::vector<uint64_t> edgesOf(const std::vector<int16_t>& samples) {
  std::vector<uint64_t> edges = {0};
  for (size_t i = 1; i < samples.size(); ++i) {
    if (samples[i] != samples[i - 1]) edges.push_back(i);
  }
  return edges;
}

TEST(OutputFormat, EdgesLandOnTheSampleNearestTheirExactTimeHalfwayOnTheLaterOne) {
  // MZ-700 pulses short, short, long, short: the edges lie at 0, 226.8, 476.2, 702.9, 952.4,
  // 1405.9, 1904.8, 2131.5 and 2381.0 microseconds (10, 21 and 20, 22 samples at 44100 Hz).
  const struct {
    int rate;
    std::vector<uint64_t> edges;
  } cases[] = {
      // A quarter sample per tick: 2.5, 5.25, 7.75, 10.5, 15.5, 21, 23.5, 26.25.
      {11025, {0, 3, 5, 8, 11, 16, 21, 24, 26}},
      // Half a sample: 5, 10.5, 15.5, 21, 31, 42, 47, 52.5.
      {22050, {0, 5, 11, 16, 21, 31, 42, 47, 53}},
      // 160/147 samples: 10.88, 22.86, 33.74, 45.71, 67.48, 91.43, 102.31, 114.29.
      {48000, {0, 11, 23, 34, 46, 67, 91, 102, 114}},
      {44100, {0, 10, 21, 31, 42, 62, 84, 94, 105}},
  };
  for (const auto& c : cases) {
    auto ms = testing_support::NewMemoryStream();
    SignalFormat format;
    format.SampleRate = c.rate;
    auto gen = NewSonotrack(std::move(ms.stream), MACHINE_MZ_700, false, format);
    ASSERT_FALSE(gen.err) << gen.err.Message();
    gen.value->WriteShortPulse();
    gen.value->WriteShortPulse();
    gen.value->WriteLongPulse();
    gen.value->WriteShortPulse();
    gen.value->WriteSilent1Second();
    ASSERT_FALSE(gen.value->Close());
    auto wav = testing_support::ParseWav(ms.sink->bytes);
    ASSERT_FALSE(wav.err);
    EXPECT_EQ(edgesOf(wav.value.samples), c.edges) << c.rate << " Hz";
    EXPECT_EQ(wav.value.samples.size(), c.edges.back() + static_cast<uint64_t>(c.rate)) << c.rate;
  }
}

TEST(OutputFormat, OverALongRunEveryEdgeStaysWithinHalfASampleOfItsExactTime) {
  // Two gaps of MZ-800 short pulses (11 + 12 samples at 44100 Hz, 249.4 + 272.1 us): the
  // exact times are computed here in floating point, edge by edge.
  for (int rate : {11025, 22050, 48000, 96000, 12345}) {
    auto ms = testing_support::NewMemoryStream();
    SignalFormat format;
    format.SampleRate = rate;
    auto gen = NewSonotrack(std::move(ms.stream), MACHINE_MZ_800, false, format);
    ASSERT_FALSE(gen.err);
    gen.value->WriteGAP(true);
    ASSERT_FALSE(gen.value->Close());
    auto wav = testing_support::ParseWav(ms.sink->bytes);
    ASSERT_FALSE(wav.err);
    const std::vector<uint64_t> edges = edgesOf(wav.value.samples);
    ASSERT_EQ(edges.size(), 2u * 22000) << rate;
    for (size_t k = 0; k < edges.size(); ++k) {
      const double exact = (static_cast<double>(k / 2) * 23 + (k % 2 ? 11 : 0)) / 44100 * rate;
      ASSERT_LE(std::fabs(static_cast<double>(edges[k]) - exact), 0.5 + 1e-6)
          << rate << " Hz, edge " << k << " at " << edges[k] << ", exact " << exact;
    }
  }
}

TEST(OutputFormat, TheWavHeaderDescribesTheRateAndWidth) {
  const struct {
    int rate, bits;
    uint32_t byteRate;
    uint16_t block;
  } cases[] = {{11025, 8, 11025, 1}, {22050, 16, 44100, 2}, {48000, 8, 48000, 1},
               {96000, 16, 192000, 2}, {192000, 8, 192000, 1}};
  for (const auto& c : cases) {
    Case k;
    k.rate = c.rate;
    k.bits = c.bits;
    const WavData w = record(k);
    EXPECT_EQ(w.sampleRate, static_cast<uint32_t>(c.rate));
    EXPECT_EQ(w.bitsPerSample, c.bits);
    EXPECT_EQ(w.byteRate, c.byteRate);
    EXPECT_EQ(w.blockAlign, c.block);
    EXPECT_EQ(w.channels, 1);
  }
}

// The distinct sample values of a short pulse and a silent second.
std::vector<int> levelsOf(int bits, std::optional<double> level, bool inverted) {
  auto ms = testing_support::NewMemoryStream();
  SignalFormat format;
  format.SampleBits = bits;
  format.LevelDb = level;
  auto gen = NewSonotrack(std::move(ms.stream), MACHINE_MZ_700, inverted, format);
  EXPECT_FALSE(gen.err) << gen.err.Message();
  if (gen.err) return {};
  gen.value->WriteShortPulse();
  gen.value->WriteSilent1Second();
  EXPECT_FALSE(gen.value->Close());
  const std::vector<uint8_t>& b = ms.sink->bytes;
  std::vector<int> values;
  auto add = [&](int v) {
    if (values.empty() || values.back() != v) values.push_back(v);
  };
  if (bits == 8) {
    for (size_t i = 44; i < 44 + 21 + 44100; ++i) add(b[i]);
  } else {
    for (size_t i = 44; i + 1 < b.size(); i += 2) add(static_cast<int16_t>(b[i] | (b[i + 1] << 8)));
  }
  return values;
}

TEST(OutputFormat, LevelsAndWidthsKeepTheSignalsShape) {
  const struct {
    int bits;
    std::optional<double> level;
    std::vector<int> normal;  // high, low, silence
  } cases[] = {
      {16, std::nullopt, {16383, -16384, 0}},
      {16, 0.0, {32767, -32768, 0}},
      {16, -6.0, {16422, -16423, 0}},   // 32768 x 10^(-6/20) = 16422.9
      {16, -30.0, {1035, -1036, 0}},    // 32768 x 10^(-30/20) = 1036.2
      {16, -20 * std::log10(2.0), {16383, -16384, 0}},
      // 8 bits: the top byte moved up by 128 for the default levels; a level asked for is
      // each level's nearest 8-bit value (1035 / 256 = 4.04, -1036 / 256 = -4.05: -30.1 dBFS).
      {8, std::nullopt, {191, 64, 128}},
      {8, 0.0, {255, 0, 128}},
      {8, -30.0, {132, 124, 128}},
      {8, -6.0, {192, 64, 128}},  // 16422 / 256 = 64.15, -16423 / 256 = -64.15
  };
  for (const auto& c : cases) {
    EXPECT_EQ(levelsOf(c.bits, c.level, false), c.normal) << c.bits << " bits";
    const std::vector<int> inverted = {c.normal[1], c.normal[0], c.normal[2]};
    EXPECT_EQ(levelsOf(c.bits, c.level, true), inverted) << c.bits << " bits";
  }
}

// The peak (the larger of the two levels' distances from silence) is the level asked for to
// within half a step of the width, at every width and level: so within 0.5 dB wherever a half
// step is no more (16 bits everywhere, 8 bits from -23 dBFS up), and never a whole step off.
TEST(OutputFormat, ThePeakIsTheLevelAskedForToWithinHalfAStep) {
  for (int bits : {8, 16}) {
    const double step = bits == 8 ? 256 : 1;
    const int silence = bits == 8 ? 128 : 0;
    for (double db = -30; db <= 0; db += 0.25) {
      SCOPED_TRACE(testing::Message() << bits << " bits, " << db << " dBFS");
      const std::vector<int> v = levelsOf(bits, db, false);
      ASSERT_EQ(v.size(), 3u);
      const double peak = std::max(v[0] - silence, silence - v[1]);        // in steps
      const double asked = 32768 * std::pow(10.0, db / 20) / step;  // in steps
      EXPECT_LE(std::fabs(peak - asked), 0.5 + 1e-9);
      if (asked - 0.5 >= 8.4) {
        EXPECT_LE(std::fabs(20 * std::log10(peak / asked)), 0.5);
      }
    }
  }
}

TEST(OutputFormat, ALevelAboveFullScaleOrTooLowForASignalIsRefused) {
  for (double db : {0.5, 3.0, -200.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
    auto ms = testing_support::NewMemoryStream();
    SignalFormat format;
    format.LevelDb = db;
    auto gen = NewSonotrack(std::move(ms.stream), MACHINE_MZ_700, false, format);
    EXPECT_EQ(gen.err.Message().rfind("unsupported signal level (", 0), 0u) << db;
    EXPECT_NE(ms.stream, nullptr);
  }
}

TEST(OutputFormat, AnOddNumberOfEightBitSamplesIsFollowedByAPadByte) {
  auto ms = testing_support::NewMemoryStream();
  SignalFormat format;
  format.SampleBits = 8;
  auto gen = NewSonotrack(std::move(ms.stream), MACHINE_MZ_700, false, format);
  ASSERT_FALSE(gen.err);
  gen.value->WriteShortPulse();  // 21 samples
  ASSERT_FALSE(gen.value->Close());
  const std::vector<uint8_t>& b = ms.sink->bytes;
  ASSERT_EQ(b.size(), 44u + 21 + 1);
  EXPECT_EQ(b[4] | (b[5] << 8), 36 + 21 + 1);  // the RIFF size counts the pad byte
  EXPECT_EQ(b[40] | (b[41] << 8), 21);          // the data size does not
  EXPECT_EQ(b.back(), 0);
}

TEST(OutputFormat, TheFastLayoutRecordsEachBlockOnceBehindThreeSecondGaps) {
  const struct {
    MachineType machine;
    uint64_t gapPulses;  // 3 s of short pulses, rounded up
  } cases[] = {{MACHINE_MZ_700, 6300}, {MACHINE_MZ_80B, 9450}, {MACHINE_MZ_800, 5753}};
  for (const auto& c : cases) {
    Case k;
    k.machine = c.machine;
    k.layout = FindTapeLayout("fast");
    ASSERT_NE(k.layout, nullptr);
    const WavData w = record(k);
    DecodeOptions options;
    options.copies = 1;
    auto tape = testing_support::DecodeTapeFiles(w.samples, c.machine, false, options);
    ASSERT_FALSE(tape.err) << tape.err.Message();
    ASSERT_EQ(tape.value.files.size(), 1u);
    const auto& f = tape.value.files[0];
    EXPECT_EQ(f.header.gapShortPulses, c.gapPulses);
    EXPECT_EQ(f.body.gapShortPulses, c.gapPulses);
    EXPECT_EQ(f.header.markLongPulses, 40u);
    EXPECT_EQ(f.body.markLongPulses, 20u);
    EXPECT_EQ(f.header.copiesRead, 1);
    EXPECT_EQ(f.HeaderBytes(), std::vector<uint8_t>(kHeader.begin(), kHeader.end()));
    EXPECT_EQ(f.BodyBytes(), body());
    EXPECT_EQ(tape.value.silenceAfter, 3u * 44100) << "nothing but the silence follows the body";
  }
}

// ---- every combination, read back -----------------------------------------------------------

const int kRates[] = {11025, 22050, 44100, 48000, 96000};
const int kWidths[] = {8, 16};
const std::optional<double> kLevels[] = {std::nullopt, -30.0, 0.0};

class EveryFormat : public ::testing::TestWithParam<std::tuple<int, int>> {};

// Every level, layout, polarity and machine at one rate and width, each case recorded.
template <class Check>
void forEveryCase(int rate, int bits, Check check) {
  for (const auto& level : kLevels) {
    for (const TapeLayout& layout : TAPE_LAYOUTS) {
      // A turbo tape is read by its own loader (turbo_loader_z80_test), not by the machine.
      if (layout.Turbo) continue;
      for (bool inverted : {false, true}) {
        for (MachineType machine = 0; machine <= MACHINE_MZ_800; ++machine) {
          const Case c{rate, bits, level, &layout, inverted, machine};
          SCOPED_TRACE(c.Name());
          check(c, record(c));
        }
      }
    }
  }
}

// Read back exactly by the tolerant decoder.
TEST_P(EveryFormat, IsReadBackExactlyByTheDecoder) {
  const auto [rate, bits] = GetParam();
  forEveryCase(rate, bits, [&](const Case& c, const WavData& w) {
    DecodeOptions options;
    options.sampleRate = static_cast<uint32_t>(rate);
    options.tolerant = true;
    options.copies = c.layout->Copies;
    auto tape = testing_support::DecodeTapeFiles(w.samples, c.machine, c.inverted, options);
    ASSERT_FALSE(tape.err) << tape.err.Message();
    ASSERT_EQ(tape.value.files.size(), 1u);
    const auto& f = tape.value.files[0];
    for (const auto* block : {&f.header, &f.body}) {
      ASSERT_EQ(block->copiesRead, c.layout->Copies);
      for (int k = 0; k < block->copiesRead; ++k) EXPECT_TRUE(block->copies[k].ChecksumOk());
    }
    EXPECT_EQ(f.HeaderBytes(), std::vector<uint8_t>(kHeader.begin(), kHeader.end()));
    EXPECT_EQ(f.BodyBytes(), body());
    // Three seconds of silence, to the nearest sample.
    EXPECT_NEAR(static_cast<double>(tape.value.silenceAfter), 3.0 * rate, 1.0);
  });
}

TEST_P(EveryFormat, IsReadBackExactlyByTheTapeReader) {
  const auto [rate, bits] = GetParam();
  const std::vector<uint8_t> header(kHeader.begin(), kHeader.end());
  forEveryCase(rate, bits, [&](const Case& c, const WavData& w) {
    std::vector<float> samples(w.samples.size());
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = w.samples[i] / 32768.0f;
    TapeReaderOptions options;
    options.Machine = c.machine;
    TapeReader reader(rate, 1, options);
    reader.Push(samples);
    const TapeReport report = reader.Finish();
    EXPECT_EQ(report.InvertedPolarity, c.inverted);
    ASSERT_EQ(report.Files.size(), 1u);
    const TapeFileReport& f = report.Files[0];
    for (const BlockReport* block : {&f.Header, &f.Body}) {
      for (int k = 0; k < 2; ++k) {
        const BlockCopyReport& copy = block->Copies[k];
        if (k < c.layout->Copies) {
          EXPECT_EQ(copy.State, CopyState::Ok) << "copy " << k + 1 << ": " << copy.Reason;
          EXPECT_EQ(copy.ChecksumRead, copy.ChecksumComputed);
          EXPECT_EQ(copy.BadBytes, 0u);
        } else {
          EXPECT_EQ(copy.State, CopyState::Missing) << "copy " << k + 1;
        }
      }
      EXPECT_EQ(block->Source, BlockSource::FirstCopy);
    }
    EXPECT_EQ(f.Header.Data, header);
    EXPECT_EQ(f.Body.Data, body());
  });
}

// Read as the machine reads, by the sign of each sample and the level at its read point after
// each rising edge: every bit of every block, the gaps and the tape marks, at a player 5 % slow,
// exact and 5 % fast.
// Loads as the machine reads it, at tape speeds off by five percent.
TEST_P(EveryFormat, LoadsAtTapeSpeedsOffByFivePercent) {
  const auto [rate, bits] = GetParam();
  testing_support::ExpectedTapeFile expected;
  expected.header = kHeader;
  expected.body = body();
  forEveryCase(rate, bits, [&](const Case& c, const WavData& w) {
    const bool fast = c.layout->Copies == 1;
    for (double speed : testing_support::kPlaybackSpeeds) {
      SCOPED_TRACE("speed " + std::to_string(speed));
      testing_support::Playback p;
      p.sampleRate = static_cast<uint32_t>(rate);
      p.speed = speed;
      p.invertPolarity = c.inverted;
      p.readDelayMicros = *testing_support::MachineReadDelayMicros(c.machine);
      const auto report = testing_support::LoadAsMachine(
          w.samples, p,
          fast ? testing_support::TapeLayout::Fast : testing_support::TapeLayout::Standard,
          std::span(&expected, 1));
      ASSERT_TRUE(report.Ok()) << report.ToString();
      // Listening 1.8 s after the motor starts, the machine must still find 100 short
      // pulses of each gap: a fast gap lasts at least 1.9 s at the speed played.
      ASSERT_EQ(report.gaps.size(), 2u);
      if (fast) {
        for (const auto& gap : report.gaps) EXPECT_GE(gap.seconds, 1.9);
      }
    }
  });
}

INSTANTIATE_TEST_SUITE_P(RatesAndWidths, EveryFormat,
                         ::testing::Combine(::testing::ValuesIn(kRates), ::testing::ValuesIn(kWidths)),
                         [](const auto& info) {
                           return std::to_string(std::get<0>(info.param)) + "Hz" +
                                  std::to_string(std::get<1>(info.param)) + "bit";
                         });

}  // namespace
}  // namespace sonotrack
