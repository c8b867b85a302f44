// Turbo tapes read back: on every machine with a turbo loader, at every turbo speed and in both
// polarities, the loader comes out as a turbo loader and the tape file behind it exactly as
// recorded, at the speed it was recorded at; degraded recordings (noise, a tape 15 % slow or
// fast, a low-pass, other sample rates) still read; a damaged turbo body is reported as such; and recordings
// without a loader read as they did without the second reading.
#include "sonotrack/read/turbo_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sonotrack/read/tape_reader.h"
#include "tests/support/degradations.h"
#include "tests/support/tape_check.h"
#include "tests/support/tape_recordings.h"

namespace sonotrack {
namespace {

using testing_support::RandomBytes;
using testing_support::ReadRecording;
using testing_support::RecordTapeFiles;
using testing_support::Samples;
using testing_support::TapeFileWithBody;

constexpr int kRate = 44100;
const TapeLayout& kTurbo = *FindTapeLayout("turbo");
const TapeLayout& kFast = *FindTapeLayout("fast");

TapeReaderOptions WithTurbo() {
  TapeReaderOptions o;
  o.TurboPulses = true;
  return o;
}

std::vector<StandardTapeFile> OneProgram() { return {TapeFileWithBody("GAME", RandomBytes(1500, 17))}; }

Samples RecordTurbo(const std::vector<StandardTapeFile>& files, MachineType machine, bool inverted, int speed) {
  return RecordTapeFiles(files, machine, inverted, 3, kTurbo, speed);
}

std::string TurboDifference(const TapeReport& r, const std::vector<StandardTapeFile>& files, int speed) {
  return testing_support::TurboDifferenceFrom(r, files, speed);
}

struct TurboCase {
  const char* name;
  MachineType machine;
  int speed;
  bool inverted;
};

class EveryTurboTape : public ::testing::TestWithParam<TurboCase> {};

TEST_P(EveryTurboTape, ReadsTheLoaderAndTheTapeFileBehindItExactly) {
  const TurboCase& c = GetParam();
  const auto files = OneProgram();
  const Samples x = RecordTurbo(files, c.machine, c.inverted, c.speed);
  const TapeReport r = ReadRecording(x, kRate, 1, WithTurbo());
  EXPECT_EQ(TurboDifference(r, files, c.speed), "");
  // The machine's reading alone tells that a second one is worth it.
  EXPECT_TRUE(MayHoldTurboFiles(ReadRecording(x, kRate)));
  EXPECT_EQ(r.InvertedPolarity, c.inverted);
  // The machine is known by the loader's pulses alone; the MZ-80K and MZ-80A record like the
  // MZ-700.
  EXPECT_TRUE(r.MachineDetected);
  EXPECT_EQ(r.Machine, c.machine == MACHINE_MZ_80B ? MACHINE_MZ_80B : MACHINE_MZ_700);
  ASSERT_EQ(r.Files.size(), 2u);
  // Against the turbo timing, the carried file's pulses run at the tape's own speed.
  EXPECT_NEAR(r.Files[1].Leader.Speed, 1.0, 0.03);
  EXPECT_NEAR(r.Files[1].Body.Copies[0].Pulses.Speed, 1.0, 0.03);
  EXPECT_NEAR(r.Files[0].Body.Copies[0].Pulses.Speed, 1.0, 0.02);
  // The loader is recorded with each block once: what follows its body is the turbo leader.
  for (const BlockReport* b : {&r.Files[0].Header, &r.Files[0].Body}) {
    EXPECT_EQ(b->Copies[1].State, CopyState::Missing);
    EXPECT_EQ(b->Source, BlockSource::FirstCopy);
  }
}

TEST(TurboFiles, TheTurboPulsesBehindALoaderAreNoSecondCopyOfItsBody) {
  // On the MZ-80B at twice its speed, a turbo long pulse is about as long as its own short one.
  const std::vector<StandardTapeFile> files = {TapeFileWithBody("TINY", RandomBytes(8, 9))};
  const TapeReport r = ReadRecording(RecordTurbo(files, MACHINE_MZ_80B, false, 2), kRate, 1, WithTurbo());
  EXPECT_EQ(TurboDifference(r, files, 2), "");
  ASSERT_EQ(r.Files.size(), 2u);
  EXPECT_EQ(r.Files[0].Body.Copies[1].State, CopyState::Missing);
  EXPECT_EQ(r.Files[0].Body.Copies[1].BytesRead, 0u);
  EXPECT_TRUE(r.Files[0].Body.OneCopy);
}

INSTANTIATE_TEST_SUITE_P(
    TurboFiles, EveryTurboTape,
    ::testing::Values(TurboCase{"MZ700x2", MACHINE_MZ_700, 2, false}, TurboCase{"MZ700x3", MACHINE_MZ_700, 3, false},
                      TurboCase{"MZ700x4", MACHINE_MZ_700, 4, false}, TurboCase{"MZ700x3Inverted", MACHINE_MZ_700, 3, true},
                      TurboCase{"MZ700x4Inverted", MACHINE_MZ_700, 4, true}, TurboCase{"MZ80Kx2", MACHINE_MZ_80K, 2, true},
                      TurboCase{"MZ80Kx3", MACHINE_MZ_80K, 3, false}, TurboCase{"MZ80Kx4", MACHINE_MZ_80K, 4, false},
                      TurboCase{"MZ80Ax2", MACHINE_MZ_80A, 2, false}, TurboCase{"MZ80Ax3", MACHINE_MZ_80A, 3, true},
                      TurboCase{"MZ80Ax4", MACHINE_MZ_80A, 4, false}, TurboCase{"MZ80Bx2", MACHINE_MZ_80B, 2, false},
                      TurboCase{"MZ80Bx2Inverted", MACHINE_MZ_80B, 2, true}, TurboCase{"MZ80Bx3", MACHINE_MZ_80B, 3, false},
                      TurboCase{"MZ80Bx3Inverted", MACHINE_MZ_80B, 3, true}, TurboCase{"MZ80Bx4", MACHINE_MZ_80B, 4, false},
                      TurboCase{"MZ80Bx4Inverted", MACHINE_MZ_80B, 4, true}),
    [](const ::testing::TestParamInfo<TurboCase>& info) { return std::string(info.param.name); });

TEST(TurboFiles, SeveralTurboTapeFilesOnOneRecordingEachComeBehindTheirLoader) {
  const std::vector<StandardTapeFile> files = {TapeFileWithBody("ONE", RandomBytes(700, 3)),
                                               TapeFileWithBody("TWO", RandomBytes(90, 4))};
  const Samples x = RecordTurbo(files, MACHINE_MZ_700, false, 3);
  EXPECT_EQ(TurboDifference(ReadRecording(x, kRate, 1, WithTurbo()), files, 3), "");
  // Noise fills the silence behind the first: the second loader still begins a tape file.
  EXPECT_EQ(TurboDifference(ReadRecording(testing_support::AddNoise(x, 29, 7), kRate, 1, WithTurbo()), files, 3), "");
}

// ---- Degraded recordings ----------------------------------------------------------------------

struct DegradedCase {
  const char* name;
  MachineType machine;
  int speed;
  Samples (*degrade)(const Samples&);
  int rate = kRate;  // the degraded recording's sample rate
};

class DegradedTurboTape : public ::testing::TestWithParam<DegradedCase> {};

TEST_P(DegradedTurboTape, StillReads) {
  const DegradedCase& c = GetParam();
  const auto files = OneProgram();
  const TapeReport r = ReadRecording(c.degrade(RecordTurbo(files, c.machine, false, c.speed)), c.rate, 1, WithTurbo());
  EXPECT_EQ(TurboDifference(r, files, c.speed), "");
}

Samples Noisy(const Samples& x) { return testing_support::AddNoise(x, 20); }
Samples Slow(const Samples& x) { return testing_support::ChangeSpeed(x, 0.85); }
Samples Fast(const Samples& x) { return testing_support::ChangeSpeed(x, 1.15); }
Samples Muffled(const Samples& x) { return testing_support::LowPass1(x, kRate, 8000); }
Samples LightNoise(const Samples& x) { return testing_support::AddNoise(x, 26); }
// Played 15 % fast into a sound card at 96 kHz: at 44100 Hz the MZ-80B's shortest turbo pulses
// would last 3.5 samples, too few to time them by.
Samples FastAt96k(const Samples& x) { return Fast(testing_support::ChangeRate(x, kRate, 96000)); }
Samples At48k(const Samples& x) { return testing_support::ChangeRate(x, kRate, 48000); }
Samples At192k(const Samples& x) { return testing_support::ChangeRate(x, kRate, 192000); }

INSTANTIATE_TEST_SUITE_P(
    TurboFiles, DegradedTurboTape,
    ::testing::Values(DegradedCase{"MZ700x3Noise", MACHINE_MZ_700, 3, Noisy},
                      DegradedCase{"MZ700x3Slow", MACHINE_MZ_700, 3, Slow},
                      DegradedCase{"MZ700x3Fast", MACHINE_MZ_700, 3, Fast},
                      DegradedCase{"MZ700x3LowPass", MACHINE_MZ_700, 3, Muffled},
                      DegradedCase{"MZ700x2Noise", MACHINE_MZ_700, 2, Noisy},
                      DegradedCase{"MZ700x4Slow", MACHINE_MZ_700, 4, Slow},
                      DegradedCase{"MZ700x4Fast", MACHINE_MZ_700, 4, Fast},
                      DegradedCase{"MZ80Bx2Noise", MACHINE_MZ_80B, 2, Noisy},
                      DegradedCase{"MZ80Bx3Slow", MACHINE_MZ_80B, 3, Slow},
                      DegradedCase{"MZ80Bx3Fast", MACHINE_MZ_80B, 3, FastAt96k, 96000},
                      DegradedCase{"MZ80Bx3LowPass", MACHINE_MZ_80B, 3, Muffled},
                      DegradedCase{"MZ80Bx4Noise", MACHINE_MZ_80B, 4, LightNoise},
                      DegradedCase{"MZ700x4At48k", MACHINE_MZ_700, 4, At48k, 48000},
                      DegradedCase{"MZ700x4At192k", MACHINE_MZ_700, 4, At192k, 192000},
                      DegradedCase{"MZ80Bx3At192k", MACHINE_MZ_80B, 3, At192k, 192000}),
    [](const ::testing::TestParamInfo<DegradedCase>& info) { return std::string(info.param.name); });

// ---- What a turbo tape is not -----------------------------------------------------------------

TEST(TurboFiles, ADamagedTurboBodyIsReportedNotRecoveredBehindItsLoader) {
  const auto files = OneProgram();
  Samples x = RecordTurbo(files, MACHINE_MZ_700, false, 3);
  const TapeReport clean = ReadRecording(x, kRate, 1, WithTurbo());
  ASSERT_EQ(clean.Files.size(), 2u);
  const BlockCopyReport& body = clean.Files[1].Body.Copies[0];
  // A few milliseconds of silence in the middle of the body.
  const size_t middle = size_t((body.StartSeconds + body.EndSeconds) / 2 * kRate);
  x = testing_support::Dropout(x, middle, 200);
  const TapeReport r = ReadRecording(x, kRate, 1, WithTurbo());
  ASSERT_EQ(r.Files.size(), 2u);
  EXPECT_EQ(r.Files[0].Kind, TapeFileKind::TurboLoader);
  EXPECT_EQ(r.Files[1].Kind, TapeFileKind::Turbo);
  EXPECT_TRUE(r.Files[1].Header.Recovered());
  EXPECT_FALSE(r.Files[1].Body.Recovered());
}

TEST(TurboFiles, RecordingsWithoutALoaderReadAsWithoutTheSecondReading) {
  // A fast tape (each block once, as the loader is recorded), and a standard MZ-700 tape file
  // followed by an MZ-80B one, whose pulses are shorter.
  std::vector<Samples> recordings = {RecordTapeFiles(OneProgram(), MACHINE_MZ_700, false, 1, kFast)};
  Samples mixed = RecordTapeFiles(OneProgram(), MACHINE_MZ_700, false, 0, kFast);
  const Samples b = RecordTapeFiles({TapeFileWithBody("B", RandomBytes(200, 5))}, MACHINE_MZ_80B, false, 1);
  mixed.insert(mixed.end(), b.begin(), b.end());
  recordings.push_back(mixed);
  // Nor would a second reading be made of a standard or a fast tape with silence behind each
  // tape file, as the runner records them.
  EXPECT_FALSE(MayHoldTurboFiles(ReadRecording(recordings[0], kRate)));
  EXPECT_FALSE(MayHoldTurboFiles(ReadRecording(RecordTapeFiles(OneProgram()), kRate)));
  for (const Samples& x : recordings) {
    const TapeReport plain = ReadRecording(x, kRate);
    const TapeReport both = ReadRecording(x, kRate, 1, WithTurbo());
    ASSERT_EQ(both.Files.size(), plain.Files.size());
    for (size_t i = 0; i < both.Files.size(); ++i) {
      EXPECT_EQ(both.Files[i].Kind, TapeFileKind::Plain);
      EXPECT_EQ(both.Files[i].Header.Data, plain.Files[i].Header.Data);
      EXPECT_EQ(both.Files[i].Body.Data, plain.Files[i].Body.Data);
      EXPECT_EQ(both.Files[i].Body.Copies[0].Pulses.Speed, plain.Files[i].Body.Copies[0].Pulses.Speed);
    }
    EXPECT_EQ(both.Machine, plain.Machine);
    ASSERT_EQ(both.Events.size(), plain.Events.size());
    for (size_t i = 0; i < both.Events.size(); ++i) EXPECT_EQ(both.Events[i].StartSeconds, plain.Events[i].StartSeconds);
    EXPECT_EQ(both.Histogram.Counts, plain.Histogram.Counts);
  }
}

}  // namespace
}  // namespace sonotrack
