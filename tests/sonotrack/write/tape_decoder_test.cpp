// The test decoder itself: it must notice a pulse of the wrong length and a broken tape file,
// or the tests built on it would prove nothing.
#include "tests/support/tape_decoder.h"

#include <gtest/gtest.h>

#include <vector>

#include "sonotrack/write/standard_gen.h"
#include "tests/support/memory_stream.h"
#include "tests/support/wav_reader.h"

namespace testing_support {
namespace {

// Builds one pulse at the writer's two sample levels, high part first. Inverted swaps the levels
// but keeps the lengths, so the same case can be tried in both polarities.
std::vector<int16_t> pulse(int high, int low, bool inverted = false) {
  std::vector<int16_t> s(high, inverted ? -16384 : 16383);
  s.insert(s.end(), low, inverted ? 16383 : -16384);
  return s;
}

constexpr PulseKind S = PulseKind::Short;
constexpr PulseKind L = PulseKind::Long;
// Expected for a pulse whose high or low part is not exactly that of a short or long one.
constexpr PulseKind X = PulseKind::Other;

TEST(TapeDecoder, TellsShortFromLongByTheHighPartAndAcceptsOnlyTheExactShape) {
  const struct {
    sonotrack::MachineType machine;
    uint32_t rate;
    int high, low;
    // heard is the nearer kind by the high part alone, kind the verdict on the whole shape. On the
    // MZ-700, 14 high samples are heard as short and 16 as long, yet both are Other. 19+23 is as
    // long as the correct 20+22 and still fails.
    PulseKind heard, kind;
  } cases[] = {
      {sonotrack::MACHINE_MZ_700, 44100, 10, 11, S, S},
      {sonotrack::MACHINE_MZ_700, 44100, 20, 22, L, L},
      {sonotrack::MACHINE_MZ_700, 44100, 11, 11, S, X},
      {sonotrack::MACHINE_MZ_700, 44100, 10, 12, S, X},
      {sonotrack::MACHINE_MZ_700, 44100, 9, 12, S, X},
      {sonotrack::MACHINE_MZ_700, 44100, 20, 21, L, X},
      {sonotrack::MACHINE_MZ_700, 44100, 19, 23, L, X},
      {sonotrack::MACHINE_MZ_700, 44100, 21, 21, L, X},
      {sonotrack::MACHINE_MZ_700, 44100, 14, 16, S, X},
      {sonotrack::MACHINE_MZ_700, 44100, 16, 26, L, X},
      {sonotrack::MACHINE_MZ_700, 44100, 7, 7, S, X},
      {sonotrack::MACHINE_MZ_80K, 44100, 10, 11, S, S},
      {sonotrack::MACHINE_MZ_80A, 44100, 20, 22, L, L},
      {sonotrack::MACHINE_MZ_80B, 44100, 7, 7, S, S},
      {sonotrack::MACHINE_MZ_80B, 44100, 15, 15, L, L},
      {sonotrack::MACHINE_MZ_80B, 44100, 7, 8, S, X},
      {sonotrack::MACHINE_MZ_80B, 44100, 14, 16, L, X},
      {sonotrack::MACHINE_MZ_800, 44100, 11, 12, S, S},
      {sonotrack::MACHINE_MZ_800, 44100, 21, 22, L, L},
      {sonotrack::MACHINE_MZ_800, 44100, 10, 11, S, X},
      {sonotrack::MACHINE_MZ_800, 44100, 20, 22, L, X},
      // The same times at 48000 samples per second: 10.9+12.0 and 21.8+23.9 samples.
      {sonotrack::MACHINE_MZ_700, 48000, 11, 12, S, S},
      {sonotrack::MACHINE_MZ_700, 48000, 22, 24, L, L},
      {sonotrack::MACHINE_MZ_700, 48000, 10, 11, S, X},
      {sonotrack::MACHINE_MZ_700, 48000, 21, 24, L, X},
  };
  for (const auto& c : cases) {
    for (bool inverted : {false, true}) {
      // The rate matters because edges are rounded, not part lengths. At 48000 the MZ-700 short
      // pulse has its edges at ticks 10 and 21, which land on samples 11 and 23, giving 11+12.
      const auto pulses = DecodePulses(pulse(c.high, c.low, inverted), c.machine, inverted, c.rate);
      ASSERT_EQ(pulses.size(), 1u);
      EXPECT_EQ(pulses[0].heard, c.heard) << int(c.machine) << " " << c.high << "+" << c.low;
      EXPECT_EQ(pulses[0].kind, c.kind) << int(c.machine) << " " << c.high << "+" << c.low;
      EXPECT_EQ(pulses[0].high, static_cast<uint64_t>(c.high));
      EXPECT_EQ(pulses[0].low, static_cast<uint64_t>(c.low));
    }
  }
}

TEST(TapeDecoder, APulseOfTheOtherPolarityOrAnUnknownMachineIsNoPulse) {
  // A normal pulse read as inverted begins with the level that should come second, so it cannot be
  // paired into one pulse.
  const auto wrongPolarity = DecodePulses(pulse(10, 11), sonotrack::MACHINE_MZ_700, true);
  ASSERT_EQ(wrongPolarity.size(), 2u);  // a low run, then a high run without its low part
  EXPECT_EQ(wrongPolarity[0].kind, X);
  EXPECT_EQ(wrongPolarity[1].kind, X);
  // Neither code belongs to a machine, so there is no pulse shape to compare with: the samples are
  // still grouped into a pulse, but its kind stays Other.
  for (int code : {5, 255}) {
    const auto unknown = DecodePulses(pulse(10, 11), static_cast<sonotrack::MachineType>(code), false);
    ASSERT_EQ(unknown.size(), 1u);
    EXPECT_EQ(unknown[0].kind, X) << code;
    EXPECT_TRUE(DecodeTapeFiles(pulse(10, 11), static_cast<sonotrack::MachineType>(code), false).err);
  }
}

// The samples of one MZ-700 tape file with a three-byte body.
std::vector<int16_t> smallTapeFile() {
  auto ms = NewMemoryStream();
  auto gen = sonotrack::NewStandardTapeWaveGenerator(std::move(ms.stream), 0, false);
  EXPECT_FALSE(gen.err);
  // EXPECT does not stop the function, so this return keeps a failed creation from being used
  // below.
  if (gen.err) return {};
  sonotrack::StandardTapeFile f;
  f.File = {1, 2, 3};
  EXPECT_FALSE(gen.value->WriteStandardFile(f));
  EXPECT_FALSE(gen.value->Close());
  auto wav = ParseWav(ms.sink->bytes);
  EXPECT_FALSE(wav.err);
  return wav.value.samples;
}

TEST(TapeDecoder, ARecordingCutShortIsNotATapeFile) {
  std::vector<int16_t> samples = smallTapeFile();
  // The whole recording must decode first; otherwise the failure after the cut would prove
  // nothing.
  ASSERT_FALSE(DecodeTapeFiles(samples, 0, false).err);
  // 30 samples are more than a short pulse (21) and less than a long one (42), so just the end of
  // the second body copy is lost. The complete first copy does not make the tape acceptable.
  samples.resize(samples.size() - 30);
  EXPECT_TRUE(DecodeTapeFiles(samples, 0, false).err);
}

TEST(TapeDecoder, APulseOneSampleOffFailsTheTapeAndIsNamed) {
  // The first long pulse of the tape mark follows 22000 short pulses of 21 samples; move its
  // falling edge one sample earlier.
  std::vector<int16_t> samples = smallTapeFile();
  const size_t at = 22000 * 21;
  // One whole long pulse, 20 + 22 samples, must lie behind this position before it is touched.
  ASSERT_GT(samples.size(), at + 42);
  // Offset 19 is the last high sample and offset 20 the first low one, which confirms that the
  // falling edge is where it is expected.
  ASSERT_EQ(samples[at + 19], 16383);
  ASSERT_EQ(samples[at + 20], -16384);
  // The pulse becomes 19+23. Its total stays 42 samples, so the pulses after it keep their places
  // and this one alone is at fault.
  samples[at + 19] = -16384;
  auto tape = DecodeTapeFiles(samples, 0, false);
  ASSERT_TRUE(tape.err);
  EXPECT_EQ(tape.err.Message(), "misshapen long pulse at sample 462000: 19+23 samples, want 20.00+22.00");
}

}  // namespace
}  // namespace testing_support
