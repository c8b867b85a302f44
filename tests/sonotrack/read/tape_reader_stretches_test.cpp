// The tape reader reads each stretch of a tape (between silences of 1.5 s or more) in the
// polarity that reads it: tape files joined from two sources, or recorded before and after a
// deck was wired the other way, come back whatever polarity each was recorded in; the report
// tells which were read inverted.
#include "sonotrack/read/tape_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tests/support/degradations.h"
#include "tests/support/tape_check.h"
#include "tests/support/tape_recordings.h"

namespace sonotrack {
namespace {

using testing_support::DifferenceFrom;
using testing_support::RandomBytes;
using testing_support::ReadRecording;
using testing_support::RecordTapeFiles;
using testing_support::Samples;
using testing_support::TapeFileWithBody;

// Two recordings, one after the other.
Samples Joined(const Samples& a, const Samples& b) {
  Samples out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

struct JoinCase {
  MachineType machine;
  bool firstInverted;  // the first tape file's polarity; the second one's is the other
  int rate;
  int bits;  // 16, or 8 (quantised to the steps of an 8-bit file)
};

std::string Name(const JoinCase& c) {
  return std::string(c.machine == MACHINE_MZ_700 ? "mz-700" : "mz-80b") + (c.firstInverted ? " inverted first" : " normal first") +
         " " + std::to_string(c.rate) + " Hz " + std::to_string(c.bits) + " bits";
}

TEST(TapeReaderStretches, ReadsEachTapeFileInThePolarityItWasRecordedIn) {
  const auto first = TapeFileWithBody("FIRST", RandomBytes(700, 41));
  const auto second = TapeFileWithBody("SECOND", RandomBytes(300, 42));
  for (const MachineType machine : {MACHINE_MZ_700, MACHINE_MZ_80B}) {
    for (const bool firstInverted : {false, true}) {
      for (const int rate : {44100, 22050}) {
        for (const int bits : {16, 8}) {
          const JoinCase c{machine, firstInverted, rate, bits};
          SCOPED_TRACE(Name(c));
          // Each recording ends with two seconds of silence, as a recording of its own would.
          Samples s = Joined(RecordTapeFiles({first}, machine, firstInverted, 2),
                             RecordTapeFiles({second}, machine, !firstInverted, 2));
          if (rate != 44100) s = testing_support::ChangeRate(s, 44100, rate);
          if (bits == 8) s = testing_support::Quantise(s, 8);
          const TapeReport r = ReadRecording(s, rate);
          ASSERT_EQ(DifferenceFrom(r, {first, second}), "");
          EXPECT_EQ(r.Files[0].InvertedPolarity, firstInverted);
          EXPECT_EQ(r.Files[1].InvertedPolarity, !firstInverted);
          for (const TapeFileReport& f : r.Files) {
            EXPECT_EQ(f.Header.Source, BlockSource::FirstCopy);
            EXPECT_EQ(f.Body.Source, BlockSource::FirstCopy);
          }
        }
      }
    }
  }
}

TEST(TapeReaderStretches, ReadsTheSameOnEveryThreadLayout) {
  const auto files = std::vector<StandardTapeFile>{TapeFileWithBody("ONE", RandomBytes(4000, 43)),
                                                   TapeFileWithBody("TWO", RandomBytes(200, 44)),
                                                   TapeFileWithBody("THREE", RandomBytes(900, 45))};
  // Normal, inverted, normal: each polarity goes dormant and wakes again.
  const Samples s = Joined(Joined(RecordTapeFiles({files[0]}, MACHINE_MZ_700, false, 2),
                                  RecordTapeFiles({files[1]}, MACHINE_MZ_700, true, 2)),
                           RecordTapeFiles({files[2]}, MACHINE_MZ_700, false, 2));
  TapeReaderOptions inline_;
  inline_.Threads = false;
  const TapeReport want = ReadRecording(s, 44100, 1, inline_);
  ASSERT_EQ(DifferenceFrom(want, files), "");
  EXPECT_FALSE(want.Files[0].InvertedPolarity);
  EXPECT_TRUE(want.Files[1].InvertedPolarity);
  EXPECT_FALSE(want.Files[2].InvertedPolarity);
  for (const unsigned edgeThreads : {0u, 1u, 2u, 4u}) {
    TapeReaderOptions threaded;
    threaded.EdgeThreads = edgeThreads;
    SCOPED_TRACE(edgeThreads);
    const TapeReport got = ReadRecording(s, 44100, 1, threaded);
    ASSERT_EQ(DifferenceFrom(got, files), "");
    ASSERT_EQ(got.Events.size(), want.Events.size());
    for (size_t i = 0; i < got.Events.size(); ++i) {
      EXPECT_EQ(got.Events[i].StartSeconds, want.Events[i].StartSeconds);
      EXPECT_EQ(got.Events[i].Kind, want.Events[i].Kind);
    }
    EXPECT_EQ(got.Histogram.Counts, want.Histogram.Counts);
  }
  // Pulled by the edge finders, each polarity on three threads where the machine has the cores.
  std::vector<int16_t> pcm(s.size());
  for (size_t i = 0; i < s.size(); ++i) pcm[i] = int16_t(std::lround(s[i] * 32768.0f));
  for (const unsigned edgeThreads : {2u, 4u}) {
    SCOPED_TRACE(edgeThreads);
    TapeReaderOptions threaded;
    threaded.EdgeThreads = edgeThreads;
    TapeReader reader(44100, 1, threaded);
    ASSERT_TRUE(reader.Pull(pcm.size(), [&](uint64_t first, std::span<int16_t> out) {
      std::copy_n(pcm.begin() + ptrdiff_t(first), out.size(), out.begin());
      return true;
    }));
    const TapeReport got = reader.Finish();
    ASSERT_EQ(DifferenceFrom(got, files), "");
    EXPECT_TRUE(got.Files[1].InvertedPolarity);
    ASSERT_EQ(got.Events.size(), want.Events.size());
    for (size_t i = 0; i < got.Events.size(); ++i) EXPECT_EQ(got.Events[i].StartSeconds, want.Events[i].StartSeconds);
    EXPECT_EQ(got.Histogram.Counts, want.Histogram.Counts);
  }
}

TEST(TapeReaderStretches, PulsesBeforeASilenceAreJudgedByTheLengthsBeforeIt) {
  // A body, nine seconds of silence, then a stray piece of the same body at 0.67 speed (no gap,
  // no tape mark) and silence: the body's last stop pulse, which runs into the silence, is
  // judged by the lengths before the silence, not by the slower piece's.
  const auto file = TapeFileWithBody("STRAY", RandomBytes(3000, 46));
  const Samples tape = RecordTapeFiles({file}, MACHINE_MZ_700, false, 9);
  const size_t rate = 44100, bodyEnd = tape.size() - 9 * rate;
  const Samples piece(tape.begin() + ptrdiff_t(bodyEnd - 12 * rate), tape.begin() + ptrdiff_t(bodyEnd - 10 * rate));
  const Samples slower = testing_support::ChangeSpeed(piece, 0.67);
  Samples withPiece = tape, without = tape;
  withPiece.insert(withPiece.end(), slower.begin(), slower.end());
  without.insert(without.end(), slower.size(), 0.0f);
  for (Samples* s : {&withPiece, &without}) s->insert(s->end(), 2 * rate, 0.0f);
  const TapeReport want = ReadRecording(without, int(rate));
  ASSERT_EQ(DifferenceFrom(want, {file}), "");
  const TapeReport got = ReadRecording(withPiece, int(rate));
  ASSERT_EQ(DifferenceFrom(got, {file}), "");
  for (size_t c = 0; c < 2; ++c) {
    const BlockCopyReport& copy = got.Files[0].Body.Copies[c];
    EXPECT_EQ(copy.State, CopyState::Ok) << copy.Reason;
    EXPECT_EQ(copy.BadBytes, 0u);
    EXPECT_EQ(copy.EndSeconds, want.Files[0].Body.Copies[c].EndSeconds) << c;
  }
}

}  // namespace
}  // namespace sonotrack
