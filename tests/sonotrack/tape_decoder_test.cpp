// The test decoder itself: it must notice a pulse of the wrong length and a broken tape file,
// or the tests built on it would prove nothing.
#include "tests/support/tape_decoder.h"

#include <gtest/gtest.h>

#include <vector>

#include "sonotrack/standard_gen.h"
#include "tests/support/memory_stream.h"
#include "tests/support/wav_reader.h"

namespace testing_support {
namespace {

// One period of the signal as the decoder sees it uninverted: the high part first, then the low
// part, so pulse(10, 11) is 21 samples long.
std::vector<int16_t> pulse(int high, int low) {
  std::vector<int16_t> s(high, 16383);
  s.insert(s.end(), low, -16384);
  return s;
}

TEST(TapeDecoder, RecognisesOnlyPulsesOfTheProfilesExactLengths) {
  const struct {
    int high, low;
    PulseKind kind;
  } cases[] = {{10, 11, PulseKind::Short}, {20, 22, PulseKind::Long}, {11, 11, PulseKind::Other},
               {10, 12, PulseKind::Other}, {20, 21, PulseKind::Other}, {7, 7, PulseKind::Other}};
  // Only 10+11 and 20+22 count as MZ-700 pulses. A part that is one sample off, such as 11+11 or
  // 20+21, must come out as Other and not be rounded to the nearest kind.
  for (const auto& c : cases) {
    const auto pulses = DecodePulses(pulse(c.high, c.low), sonotrack::MACHINE_MZ_700, false);
    ASSERT_EQ(pulses.size(), 1u);
    EXPECT_EQ(pulses[0].kind, c.kind) << c.high << "+" << c.low;
  }
}

TEST(TapeDecoder, ARecordingCutShortIsNotATapeFile) {
  auto ms = NewMemoryStream();
  auto gen = sonotrack::NewStandardTapeWaveGenerator(std::move(ms.stream), 0, false);
  ASSERT_FALSE(gen.err);
  sonotrack::StandardTapeFile f;
  f.File = {1, 2, 3};
  ASSERT_FALSE(gen.value->WriteStandardFile(f));
  ASSERT_FALSE(gen.value->Close());
  auto wav = ParseWav(ms.sink->bytes);
  ASSERT_FALSE(wav.err);
  std::vector<int16_t> samples = wav.value.samples;
  // The uncut samples must decode first, so that the error after the resize can come only from the
  // 30 samples taken off the end.
  ASSERT_FALSE(DecodeTapeFiles(samples, 0, false).err);
  samples.resize(samples.size() - 30);
  EXPECT_TRUE(DecodeTapeFiles(samples, 0, false).err);
}

}  // namespace
}  // namespace testing_support
