// The tolerant tape reader: everything the writer records comes back exactly (every machine,
// both polarities, bodies from empty to full size, a WAV full of tape files, the other layout in
// use), degraded recordings still read, and damaged copies are reported, fallen back on and
// repaired as they should be.
#include "sonotrack/read/tape_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "tests/support/degradations.h"
#include "tests/support/tape_check.h"
#include "tests/support/tape_decoder.h"
#include "tests/support/tape_recordings.h"

namespace sonotrack {
namespace {

using testing_support::Degraded;
using testing_support::DifferenceFrom;
using testing_support::PointInCopy;
using testing_support::RandomBytes;
using testing_support::ReadRecording;
using testing_support::RecordAndRead;
using testing_support::RecordTapeFiles;
using testing_support::ReferenceCopies;
using testing_support::ReferenceRecording;
using testing_support::ReferenceTapeFiles;
using testing_support::Samples;
using testing_support::TapeFileWithBody;

constexpr int kRate = 44100;

std::vector<StandardTapeFile> twoSmallFiles() {
  return {TapeFileWithBody("ALPHA", RandomBytes(64, 1)), TapeFileWithBody("BETA", RandomBytes(9, 2))};
}

// ---- Round trips ----------------------------------------------------------------------------

struct MachineCase {
  const char* name;
  MachineType machine;
  bool inverted;
  MachineType recognised;  // what the reader makes of the pulse lengths
};

class EveryMachine : public ::testing::TestWithParam<MachineCase> {};

// Reads back exactly, and recognises the machine and the polarity.
TEST_P(EveryMachine, ReadsBackAndKnowsMachineAndPolarity) {
  const MachineCase& c = GetParam();
  const auto files = twoSmallFiles();
  const TapeReport r = ReadRecording(RecordTapeFiles(files, c.machine, c.inverted), kRate);
  EXPECT_EQ(DifferenceFrom(r, files), "");
  EXPECT_EQ(r.InvertedPolarity, c.inverted);
  EXPECT_TRUE(r.MachineDetected);
  EXPECT_EQ(r.Machine, c.recognised);
  for (const TapeFileReport& f : r.Files) {
    for (const BlockReport* b : {&f.Header, &f.Body}) {
      EXPECT_EQ(b->Source, BlockSource::FirstCopy);
      for (const BlockCopyReport& copy : b->Copies) {
        EXPECT_EQ(copy.State, CopyState::Ok) << copy.Reason;
        EXPECT_EQ(copy.BadBytes, 0u);
        EXPECT_NEAR(copy.Pulses.Speed, 1.0, 0.02);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    TapeReader, EveryMachine,
    ::testing::Values(MachineCase{"MZ700", MACHINE_MZ_700, false, MACHINE_MZ_700},
                      MachineCase{"MZ700Inverted", MACHINE_MZ_700, true, MACHINE_MZ_700},
                      MachineCase{"MZ80K", MACHINE_MZ_80K, false, MACHINE_MZ_700},
                      MachineCase{"MZ80KInverted", MACHINE_MZ_80K, true, MACHINE_MZ_700},
                      MachineCase{"MZ80A", MACHINE_MZ_80A, false, MACHINE_MZ_700},
                      MachineCase{"MZ80AInverted", MACHINE_MZ_80A, true, MACHINE_MZ_700},
                      MachineCase{"MZ80B", MACHINE_MZ_80B, false, MACHINE_MZ_80B},
                      MachineCase{"MZ80BInverted", MACHINE_MZ_80B, true, MACHINE_MZ_80B},
                      MachineCase{"MZ800", MACHINE_MZ_800, false, MACHINE_MZ_800},
                      MachineCase{"MZ800Inverted", MACHINE_MZ_800, true, MACHINE_MZ_800}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TapeReader, AGivenMachineIsJudgedAgainstAndNotRecognised) {
  const auto files = twoSmallFiles();
  TapeReaderOptions opts;
  opts.Machine = MACHINE_MZ_800;
  const TapeReport r = ReadRecording(RecordTapeFiles(files, MACHINE_MZ_700, false), kRate, 1, opts);
  EXPECT_EQ(DifferenceFrom(r, files), "");
  EXPECT_EQ(r.Machine, MACHINE_MZ_800);
  EXPECT_FALSE(r.MachineDetected);
  // MZ-700 pulses against the MZ-800's: a slightly fast tape.
  EXPECT_GT(r.Files[0].Body.Copies[0].Pulses.Speed, 1.02);
}

TEST(TapeReader, ReadsBodiesOfNoByteOneByteAndTheLargestSize) {
  std::vector<StandardTapeFile> files{TapeFileWithBody("EMPTY", {}), TapeFileWithBody("ONE", {0xA5}),
                                      TapeFileWithBody("FULL", RandomBytes(65535, 3))};
  const TapeReport r = RecordAndRead(files, MACHINE_MZ_700, false);
  EXPECT_EQ(DifferenceFrom(r, files), "");
  // Inverted too (the largest body once is enough to keep the test quick).
  files.back() = TapeFileWithBody("SOME", RandomBytes(3000, 3));
  const TapeReport inv = RecordAndRead(files, MACHINE_MZ_700, true);
  EXPECT_EQ(DifferenceFrom(inv, files), "");
  EXPECT_TRUE(inv.InvertedPolarity);
}

TEST(TapeReader, ReadsAWavFullOfTapeFiles) {
  // 54 tape files: as many full-size ones as a WAV file can hold; small bodies here, each
  // different, some with every byte value alike.
  std::vector<StandardTapeFile> files;
  for (int i = 0; i < 54; ++i) {
    std::vector<uint8_t> body = RandomBytes(size_t(i * 7 % 40), uint32_t(100 + i));
    if (i % 9 == 4) body.assign(30, 0xFF);
    if (i % 9 == 5) body.assign(30, 0x00);
    files.push_back(TapeFileWithBody("FILE" + std::to_string(i + 1), std::move(body)));
  }
  const TapeReport r = RecordAndRead(files, MACHINE_MZ_700, false);
  EXPECT_EQ(DifferenceFrom(r, files), "");
}

TEST(TapeReader, ReadsTheLayoutWhoseCopiesEndWithALongPulse) {
  // Bodies whose first bit is 0 and 1: the second copy follows the 256 short pulses directly.
  std::vector<StandardTapeFile> files{TapeFileWithBody("LOW", {0x12, 0x34, 0x56}),
                                      TapeFileWithBody("HIGH", {0x92, 0x34}),
                                      TapeFileWithBody("RANDOM", RandomBytes(500, 4))};
  for (bool inverted : {false, true}) {
    const TapeReport r = ReadRecording(testing_support::RecordClosedCopyLayout(files, MACHINE_MZ_700, inverted), kRate);
    EXPECT_EQ(DifferenceFrom(r, files), "") << "inverted " << inverted;
    for (const TapeFileReport& f : r.Files) {
      for (const BlockReport* b : {&f.Header, &f.Body}) {
        EXPECT_EQ(b->Copies[0].State, CopyState::Ok) << b->Copies[0].Reason;
        EXPECT_EQ(b->Copies[1].State, CopyState::Ok) << b->Copies[1].Reason;
      }
    }
  }
}

// Reports a and b tell the same: blocks, copies, regions and histogram.
void ExpectSameReport(const TapeReport& a, const TapeReport& b) {
  ASSERT_EQ(a.Files.size(), b.Files.size());
  for (size_t f = 0; f < a.Files.size(); ++f) {
    for (auto block : {&TapeFileReport::Header, &TapeFileReport::Body}) {
      const BlockReport &x = a.Files[f].*block, &y = b.Files[f].*block;
      EXPECT_EQ(x.Source, y.Source);
      EXPECT_EQ(x.Data, y.Data);
      for (size_t c = 0; c < 2; ++c) {
        EXPECT_EQ(x.Copies[c].Reason, y.Copies[c].Reason);
        EXPECT_EQ(x.Copies[c].StartSeconds, y.Copies[c].StartSeconds);
        EXPECT_EQ(x.Copies[c].EndSeconds, y.Copies[c].EndSeconds);
        EXPECT_EQ(x.Copies[c].Pulses.ShortUs, y.Copies[c].Pulses.ShortUs);
      }
    }
  }
  ASSERT_EQ(a.Events.size(), b.Events.size());
  for (size_t i = 0; i < a.Events.size(); ++i) {
    EXPECT_EQ(a.Events[i].StartSeconds, b.Events[i].StartSeconds);
    EXPECT_EQ(a.Events[i].Kind, b.Events[i].Kind);
  }
  EXPECT_EQ(a.Histogram.Counts, b.Histogram.Counts);
}

TEST(TapeReader, FindsByteZeroByFramingWhereTheMarkHasNoStartPulseBehindIt) {
  // A tape mark of one short pulse more and byte 0 directly behind it: the same count of pulses
  // in front of byte 0 as the writer's. Bodies whose first bit is 1 (C3 C3 FB, misread one pulse
  // late as 87 87 F7) and 0; the header's first byte (the attribute) begins with a 0.
  std::vector<StandardTapeFile> files{TapeFileWithBody("HIGH", {0xC3, 0xC3, 0xFB, 0x00, 0x21, 0x00}),
                                      TapeFileWithBody("LOW", {0x12, 0x34, 0x56}),
                                      TapeFileWithBody("RANDOM", RandomBytes(500, 4))};
  const Samples s = testing_support::RecordMarkWithoutStartPulse(files);
  const TapeReport r = ReadRecording(s, kRate);
  ASSERT_EQ(DifferenceFrom(r, files), "");
  for (const TapeFileReport& f : r.Files) {
    for (const BlockReport* b : {&f.Header, &f.Body}) {
      EXPECT_EQ(b->Source, BlockSource::FirstCopy);
      EXPECT_EQ(b->Copies[0].State, CopyState::Ok) << b->Copies[0].Reason;
      EXPECT_EQ(b->Copies[0].BadBytes, 0u);
      EXPECT_EQ(b->Copies[1].State, CopyState::Ok) << b->Copies[1].Reason;
    }
  }
}

TEST(TapeReader, TellsAChecksumRecordedWrongFromOneMisread) {
  const std::vector<StandardTapeFile> files{TapeFileWithBody("WRONG", RandomBytes(300, 47))};
  const TapeReport r = ReadRecording(testing_support::RecordWrongBodyChecksum(files), kRate);
  ASSERT_EQ(r.Files.size(), 1u);
  EXPECT_TRUE(r.Files[0].Header.Recovered());
  EXPECT_FALSE(r.Files[0].Body.Recovered());
  for (const BlockCopyReport& c : r.Files[0].Body.Copies) {
    EXPECT_EQ(c.State, CopyState::ChecksumRecordedWrong) << c.Reason;
    EXPECT_EQ(c.ChecksumRead, uint16_t(c.ChecksumComputed + 1));
  }
  EXPECT_EQ(r.Files[0].Body.Data, files[0].File);
  // Where a pulse is in doubt, the checksum may as well have been misread: a short pulse of the
  // first body copy stretched to 31 samples (the short one has 21, the long one 42).
  Samples s = testing_support::RecordWrongBodyChecksum(files);
  std::vector<int16_t> pcm(s.size());
  for (size_t i = 0; i < s.size(); ++i) pcm[i] = int16_t(std::lround(s[i] * 32768.0f));
  const auto pulses = testing_support::DecodePulses(pcm, MACHINE_MZ_700, false);
  size_t p = 0;
  for (size_t i = 0, longs = 0; i < pulses.size(); ++i) {
    // The body's tape mark is the second run of 20 or more long pulses; its copy follows.
    longs = pulses[i].kind == testing_support::PulseKind::Long ? longs + 1 : 0;
    if (longs == 20 && ++p == 2) {
      // Its 20 short pulses, its closing long one and the start pulse, then byte 10.
      p = i + 20 + 2 + 1 + 9 * 10;
      break;
    }
  }
  while (pulses.at(p).kind != testing_support::PulseKind::Short) ++p;
  const auto at = ptrdiff_t(pulses[p].offset + pulses[p].Length());
  s.insert(s.begin() + at, 31 - size_t(pulses[p].Length()), s[size_t(at) - 1]);
  const TapeReport misread = ReadRecording(s, kRate);
  ASSERT_EQ(misread.Files.size(), 1u);
  EXPECT_EQ(misread.Files[0].Body.Copies[0].State, CopyState::ChecksumMismatch) << misread.Files[0].Body.Copies[0].Reason;
  EXPECT_EQ(misread.Files[0].Body.Copies[1].State, CopyState::ChecksumRecordedWrong);
}

TEST(TapeReader, ReportsTheSameWhateverTheChunksPushed) {
  const auto files = std::vector<StandardTapeFile>{TapeFileWithBody("CHUNKS", RandomBytes(20, 5))};
  const Samples mono = RecordTapeFiles(files);
  const Samples stereo = testing_support::Interleave(mono, mono);
  const TapeReport whole = ReadRecording(stereo, kRate, 2, {}, stereo.size());
  ASSERT_EQ(DifferenceFrom(whole, files), "");
  for (size_t chunk : {size_t(1), size_t(3), size_t(4099)}) {
    const TapeReport r = ReadRecording(stereo, kRate, 2, {}, chunk);
    EXPECT_EQ(DifferenceFrom(r, files), "") << "chunk " << chunk;
    SCOPED_TRACE("chunk " + std::to_string(chunk));
    ExpectSameReport(r, whole);
  }
}

TEST(TapeReader, ReadsSixteenBitSamplesAsTheFloatsTheyStandFor) {
  // The reference recording rounded to 16 bits, pushed as integers in pieces that do not divide
  // the reader's own, and as floats: the same report, edge for edge.
  const Samples s = ReferenceRecording();
  std::vector<int16_t> pcm(s.size());
  Samples floats(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    pcm[i] = static_cast<int16_t>(std::lround(std::clamp(s[i], -1.0f, 32767.0f / 32768.0f) * 32768.0f));
    floats[i] = float(pcm[i]) / 32768.0f;
  }
  const TapeReport want = ReadRecording(floats, kRate);
  ASSERT_EQ(DifferenceFrom(want, ReferenceTapeFiles()), "");
  sonotrack::TapeReader reader(kRate, 1, {});
  for (size_t at = 0; at < pcm.size(); at += 10007) {
    reader.Push(std::span<const int16_t>(pcm.data() + at, std::min<size_t>(10007, pcm.size() - at)));
  }
  const TapeReport got = reader.Finish();
  EXPECT_EQ(DifferenceFrom(got, ReferenceTapeFiles()), "");
  ExpectSameReport(got, want);
}

TEST(TapeReader, TakesSixteenBitSamplesInUnevenPiecesAsPushedAtOnce) {
  // The reference recording as 16-bit samples, pushed in pieces of several sizes and at times
  // shorter (as a file read may give), mono and as two equal channels: the same report as
  // pushed at once.
  const Samples s = ReferenceRecording();
  for (const int channels : {1, 2}) {
    std::vector<int16_t> pcm;
    for (float v : s) {
      const auto q = static_cast<int16_t>(std::lround(std::clamp(v, -1.0f, 32767.0f / 32768.0f) * 32768.0f));
      for (int c = 0; c < channels; ++c) pcm.push_back(q);
    }
    TapeReader pushed(kRate, channels, {});
    pushed.Push(std::span<const int16_t>(pcm));
    const TapeReport want = pushed.Finish();
    ASSERT_EQ(DifferenceFrom(want, ReferenceTapeFiles()), "");
    for (const size_t wanted : {size_t(2), size_t(4096), size_t(100000)}) {
      TapeReader reader(kRate, channels, {});
      for (size_t at = 0; at < pcm.size();) {
        const size_t n = std::min({wanted, pcm.size() - at, at % 3 == 0 ? wanted : wanted / 2 + 1});
        reader.Push(std::span<const int16_t>(pcm.data() + at, n));
        at += n;
      }
      const TapeReport got = reader.Finish();
      EXPECT_EQ(DifferenceFrom(got, ReferenceTapeFiles()), "") << channels << " " << wanted;
      EXPECT_EQ(got.LengthSeconds, want.LengthSeconds);
      SCOPED_TRACE(std::to_string(channels) + " channel(s), pieces of " + std::to_string(wanted));
      ExpectSameReport(got, want);
    }
  }
}

TEST(TapeReader, TakesFloatsAfterSixteenBitSamplesAsPushedAtOnce) {
  // The reference recording pushed as floats in pieces, mono and as two equal channels, after a
  // first piece of 16-bit samples: the same report as pushed in two pieces.
  const Samples s = ReferenceRecording();
  for (const int channels : {1, 2}) {
    Samples x;
    for (float v : s) {
      const float q = std::round(std::clamp(v, -1.0f, 1.0f) * 32767.0f) / 32768.0f;
      for (int c = 0; c < channels; ++c) x.push_back(q);
    }
    const size_t first = 1000 * size_t(channels);
    std::vector<int16_t> head(first);
    for (size_t i = 0; i < first; ++i) head[i] = static_cast<int16_t>(std::lround(x[i] * 32768.0f));
    TapeReader pushed(kRate, channels, {});
    pushed.Push(std::span<const int16_t>(head));
    pushed.Push(std::span<const float>(x).subspan(first));
    const TapeReport want = pushed.Finish();
    ASSERT_EQ(DifferenceFrom(want, ReferenceTapeFiles()), "");
    TapeReader reader(kRate, channels, {});
    reader.Push(std::span<const int16_t>(head));
    for (size_t at = first; at < x.size();) {
      const size_t n = std::min<size_t>(30000, x.size() - at);
      reader.Push(std::span<const float>(x).subspan(at, n));
      at += n;
    }
    const TapeReport got = reader.Finish();
    EXPECT_EQ(DifferenceFrom(got, ReferenceTapeFiles()), "") << channels;
    SCOPED_TRACE(std::to_string(channels) + " channel(s)");
    ExpectSameReport(got, want);
  }
}

// A recording with something to report: one body copy damaged.
Samples DamagedReference() {
  return testing_support::Dropout(ReferenceRecording(), ReferenceCopies()[0][1][0].first + 300000, kRate / 10);
}

TEST(TapeReader, ReportsTheSameOnItsOwnThreadsAsOnTheCallers) {
  const Samples s = DamagedReference();
  TapeReaderOptions inline_;
  inline_.Threads = false;
  const TapeReport b = ReadRecording(s, kRate, 1, inline_);
  // As many threads as the machine has cores, and one, two (the readings on the edge finders'
  // threads) and four (the readings on threads of their own).
  for (const unsigned edgeThreads : {0u, 1u, 2u, 4u}) {
    TapeReaderOptions threaded;
    threaded.EdgeThreads = edgeThreads;
    SCOPED_TRACE(edgeThreads);
    const TapeReport a = ReadRecording(s, kRate, 1, threaded);
    ASSERT_EQ(DifferenceFrom(a, ReferenceTapeFiles()), "");
    ExpectSameReport(a, b);
    EXPECT_EQ(a.Files[0].Body.Copies[0].State, CopyState::ChecksumMismatch);
  }
}

TEST(TapeReader, ReportsTheSameWhenItPullsTheSamples) {
  std::vector<int16_t> pcm, inverted;
  for (const float x : DamagedReference()) {
    pcm.push_back(static_cast<int16_t>(std::lround(std::clamp(x, -0.99f, 0.99f) * 32768)));
    inverted.push_back(static_cast<int16_t>(-pcm.back()));
  }
  TapeReaderOptions inline_;
  inline_.Threads = false;
  TapeReader pushed(kRate, 1, inline_);
  pushed.Push(pcm);
  const TapeReport want = pushed.Finish();
  ASSERT_EQ(DifferenceFrom(want, ReferenceTapeFiles()), "");
  struct Case {
    bool threads;
    unsigned edgeThreads;
    size_t samples;  // of the recording, from its start
    bool inverted;   // the recording's polarity
  };
  // Without threads, on the finders' threads, the stages of each polarity on threads of their
  // own (where the machine has the cores); a recording ending where a span does (65536 averages
  // of 3 samples at 44100 Hz), none at all, and one of the other polarity (the writer's retires).
  for (const Case c : {Case{false, 0, pcm.size(), false}, Case{true, 1, pcm.size(), false},
                       Case{true, 2, pcm.size(), false}, Case{true, 4, pcm.size(), false},
                       Case{true, 0, pcm.size(), false}, Case{true, 4, 3 * 65536 * 3, false}, Case{true, 4, 0, false},
                       Case{true, 4, pcm.size(), true}, Case{true, 2, pcm.size(), true}}) {
    SCOPED_TRACE(testing::Message() << c.threads << " " << c.edgeThreads << " " << c.samples << " " << c.inverted);
    const std::span<const int16_t> recording((c.inverted ? inverted : pcm).data(), c.samples);
    TapeReaderOptions options;
    options.Threads = c.threads;
    options.EdgeThreads = c.edgeThreads;
    TapeReader reference(kRate, 1, options);
    reference.Push(recording);
    TapeReader pulling(kRate, 1, options);
    std::atomic<bool> outside{false};
    const bool read = pulling.Pull(c.samples, [&](uint64_t first, std::span<int16_t> out) {
      if (first + out.size() > recording.size()) return outside = true, false;
      std::copy_n(recording.begin() + ptrdiff_t(first), out.size(), out.begin());
      return true;
    });
    EXPECT_TRUE(read);
    EXPECT_FALSE(outside);
    pulling.Push(std::span<const int16_t>(pcm.data(), 1000));  // after the recording: ignored
    const TapeReport got = pulling.Finish();
    EXPECT_EQ(got.LengthSeconds, double(c.samples) / kRate);
    const TapeReport pushedToo = reference.Finish();
    EXPECT_EQ(got.InvertedPolarity, c.inverted);
    if (c.samples == pcm.size()) {
      ASSERT_EQ(DifferenceFrom(got, ReferenceTapeFiles()), "");
    }
    ExpectSameReport(got, c.samples == pcm.size() && !c.inverted ? want : pushedToo);
  }
}

TEST(TapeReader, PullingTellsOfAReadThatFailed) {
  for (const bool threads : {false, true}) {
    TapeReaderOptions options;
    options.Threads = threads;
    TapeReader reader(kRate, 1, options);
    const bool read = reader.Pull(uint64_t(kRate) * 180, [](uint64_t first, std::span<int16_t> out) {
      std::fill(out.begin(), out.end(), int16_t(0));
      return first < uint64_t(kRate) * 60;  // the first minute reads
    });
    EXPECT_FALSE(read) << threads;
  }
}

// A reader given up on (a read that failed half-way, a caller that returns early) stops its
// threads when it goes, whatever stage they are in: also a reading still waiting for a span
// that never came. Before, that reading slept on for good and the destructor waited for it.
TEST(TapeReader, EndsItsThreadsWhenDroppedUnfinished) {
  std::vector<int16_t> second(kRate);
  for (size_t i = 0; i < second.size(); ++i) second[i] = static_cast<int16_t>(10000 * std::sin(0.3 * double(i)));
  for (const unsigned finders : {1u, 2u, 4u}) {
    for (const int seconds : {0, 1, 5, 30}) {
      TapeReaderOptions options;
      options.EdgeThreads = finders;
      TapeReader reader(kRate, 1, options);
      for (int k = 0; k < seconds; ++k) reader.Push(std::span<const int16_t>(second));
    }  // the reader goes here, unfinished
  }
}

// ---- The report of a clean recording ----------------------------------------------------------

TEST(TapeReader, ShowsTheRegionsOfTheTapeInOrder) {
  const auto files = std::vector<StandardTapeFile>{TapeFileWithBody("REGIONS", RandomBytes(100, 6))};
  const TapeReport r = ReadRecording(RecordTapeFiles(files), kRate);
  ASSERT_EQ(DifferenceFrom(r, files), "");
  std::vector<TapeEventKind> kinds;
  for (const TapeEvent& e : r.Events) kinds.push_back(e.Kind);
  using K = TapeEventKind;
  EXPECT_EQ(kinds, (std::vector<K>{K::Gap, K::TapeMark, K::HeaderCopy, K::HeaderCopy, K::Gap, K::TapeMark,
                                   K::BodyCopy, K::BodyCopy, K::Silence}));
  // Long gap: 22000 short pulses of 21 samples; the tape mark 40 long, 40 short, 1 long.
  EXPECT_NEAR(r.Events[0].StartSeconds, 0, 0.001);
  EXPECT_NEAR(r.Events[0].EndSeconds, 22000 * 21.0 / kRate, 0.001);
  EXPECT_NEAR(r.Events[1].EndSeconds - r.Events[1].StartSeconds, (40 * 63 + 42) / double(kRate), 0.001);
  for (size_t i = 1; i < r.Events.size(); ++i) EXPECT_GE(r.Events[i].StartSeconds, r.Events[i - 1].EndSeconds - 0.001);
  EXPECT_NEAR(r.Events.back().EndSeconds, r.LengthSeconds, 0.01);
  EXPECT_EQ(r.Files[0].StartSeconds, r.Events[0].StartSeconds);
  EXPECT_NEAR(r.Files[0].Header.Copies[0].StartSeconds, (22000 * 21 + 40 * 63 + 2 * 42) / double(kRate), 0.001);
}

TEST(TapeReader, ShowsTheHighPartsOfThePulsesAgainstTheReadPoint) {
  const TapeReport r = ReadRecording(RecordTapeFiles(twoSmallFiles()), kRate);
  const PulseHistogram& h = r.Histogram;
  // MZ-700: high parts of 10 and 20 samples (227 and 454 us), the loader samples 368 us after
  // the rising edge; the peaks are measured to within a few percent.
  EXPECT_NEAR(h.ShortPeakUs, 10e6 / kRate, 12);
  EXPECT_NEAR(h.LongPeakUs, 20e6 / kRate, 15);
  EXPECT_EQ(h.ReadPointUs, 368);
  ASSERT_GT(h.Counts.size(), size_t(h.LongPeakUs / h.BinUs));
  EXPECT_GT(h.Counts[size_t(h.ShortPeakUs / h.BinUs)], 40000u);
  EXPECT_GT(h.Counts[size_t(h.LongPeakUs / h.BinUs)], 1000u);
  EXPECT_EQ(h.Counts[size_t(h.ReadPointUs / h.BinUs)], 0u);
}

TEST(TapeReader, EndsOnceAndIgnoresSamplesAfterTheEnd) {
  const auto files = twoSmallFiles();
  const Samples s = RecordTapeFiles(files);
  TapeReader reader(kRate, 1, {});
  reader.Push(s);
  const TapeReport first = reader.Finish();
  reader.Push(s);
  const TapeReport again = reader.Finish();
  EXPECT_EQ(DifferenceFrom(again, files), "");
  EXPECT_EQ(again.LengthSeconds, first.LengthSeconds);
}

TEST(TapeReader, FindsNoTapeFileInSilenceOrNoise) {
  EXPECT_TRUE(ReadRecording(Samples(kRate * 3, 0.0f), kRate).Files.empty());
  const TapeReport noise = ReadRecording(testing_support::AddNoise(Samples(kRate * 3, 0.0f), 0), kRate);
  EXPECT_TRUE(noise.Files.empty());
  EXPECT_NEAR(noise.LengthSeconds, 3, 1e-9);
  const TapeReport nothing = ReadRecording({}, kRate);
  EXPECT_TRUE(nothing.Files.empty());
  EXPECT_EQ(nothing.LengthSeconds, 0);
}

// ---- Damage -----------------------------------------------------------------------------------

TEST(TapeReader, ReadsAQuietButCleanRecordingDownToOneStepOfSixteenBits) {
  // The writer's levels are about +-0.5: scaled to +-6 and +-1 steps of 16 bits, and rounded
  // to them.
  for (const double steps : {6.0, 1.0}) {
    SCOPED_TRACE(steps);
    const Samples s = testing_support::Quantise(
        testing_support::Scale(ReferenceRecording(), steps / 32768 / 0.5), 16);
    const TapeReport r = ReadRecording(s, kRate);
    EXPECT_EQ(DifferenceFrom(r, ReferenceTapeFiles()), "");
  }
  // Noise alone at those levels, and the same recording's silence, give no tape file.
  std::mt19937 gen(6);
  std::normal_distribution<float> white(0.0f, 1.0f / 32768);
  Samples noise(10 * size_t(kRate));
  for (float& v : noise) v = white(gen);
  EXPECT_TRUE(ReadRecording(testing_support::Quantise(noise, 16), kRate).Files.empty());
  EXPECT_TRUE(ReadRecording(Samples(10 * size_t(kRate), 0.0f), kRate).Files.empty());
}

TEST(TapeReader, NoiseBeforeATapeIsNoiseAndNoGap) {
  // 20 s of white noise at -40 dBFS (its own generator, fixed seed), then the tape.
  const auto files = std::vector<StandardTapeFile>{TapeFileWithBody("NOISY", RandomBytes(50, 8))};
  std::mt19937 gen(5);
  std::normal_distribution<float> white(0.0f, 0.01f);
  Samples s(20 * size_t(kRate));
  for (float& v : s) v = white(gen);
  const Samples tape = RecordTapeFiles(files);
  s.insert(s.end(), tape.begin(), tape.end());
  const TapeReport r = ReadRecording(s, kRate);
  ASSERT_EQ(DifferenceFrom(r, files), "");
  EXPECT_GE(r.Files[0].StartSeconds, 19.9);  // a few noise pulses may lead the gap
  EXPECT_LT(r.Files[0].StartSeconds, 20.1);
  bool noise = false;
  for (const TapeEvent& e : r.Events) {
    if (e.Kind == TapeEventKind::Gap) {
      EXPECT_GE(e.StartSeconds, 19.9);
    }
    noise |= e.Kind == TapeEventKind::Noise && e.StartSeconds < 1 && e.EndSeconds > 19;
  }
  EXPECT_TRUE(noise);
}

TEST(TapeReader, NoTimeIsBeforeTheRecordingsStart) {
  const TapeReport r = ReadRecording(ReferenceRecording(), kRate);
  ASSERT_EQ(DifferenceFrom(r, ReferenceTapeFiles()), "");
  for (const TapeFileReport& f : r.Files) EXPECT_GE(f.StartSeconds, 0);
  for (const TapeEvent& e : r.Events) EXPECT_GE(e.StartSeconds, 0);
  EXPECT_EQ(r.Files[0].StartSeconds, 0);
}

TEST(TapeReader, ARecordingCutShortInTheSecondBodyCopy) {
  const Samples& ref = ReferenceRecording();
  const Samples cut(ref.begin(), ref.begin() + ptrdiff_t(PointInCopy(0, 1, 1, 0.5)));
  const TapeReport r = ReadRecording(cut, kRate);
  ASSERT_EQ(r.Files.size(), 1u);
  const BlockReport& body = r.Files[0].Body;
  EXPECT_EQ(body.Source, BlockSource::FirstCopy);
  EXPECT_EQ(body.Data, ReferenceTapeFiles()[0].File);
  EXPECT_EQ(body.Copies[1].State, CopyState::CutShort);
  EXPECT_NEAR(double(body.Copies[1].BytesRead), 2048, 20);
}

TEST(TapeReader, ARecordingCutShortInTheFirstBodyCopy) {
  const Samples& ref = ReferenceRecording();
  const Samples cut(ref.begin(), ref.begin() + ptrdiff_t(PointInCopy(0, 1, 0, 0.25)));
  const TapeReport r = ReadRecording(cut, kRate);
  ASSERT_EQ(r.Files.size(), 1u);
  EXPECT_TRUE(r.Files[0].Header.Recovered());
  const BlockReport& body = r.Files[0].Body;
  EXPECT_EQ(body.Source, BlockSource::None);
  EXPECT_EQ(body.Copies[0].State, CopyState::CutShort);
  EXPECT_EQ(body.Copies[1].State, CopyState::Missing);
  EXPECT_EQ(body.Data.size(), 4096u);
}

// A tape with each block recorded once says so for every block; a block whose second copy was
// lost (the recording ends in the 256 short pulses, or inside the first copy) does not.
// The sample where the pulse that ends at `last` begins: back over its low part, then over its
// high part, to the rising edge.
size_t StartOfPulseEndingAt(const Samples& x, size_t last) {
  size_t i = last;
  while (i > 0 && x[i] <= 0) --i;
  while (i > 0 && x[i] > 0) --i;
  return i + 1;
}

TEST(TapeReader, ACopyWhoseLastStopPulseIsLostIsDecidedByItsChecksum) {
  // The last pulse of a copy (the stop pulse behind the checksum's second byte) gone into the
  // silence behind the second copy, or, in front of the run between the copies, cut to the
  // length of a short pulse (10 samples high, the last 11 of its low part).
  struct Case {
    const char* name;
    size_t block, copy;
    bool silence;  // else made short
  };
  for (const Case c : {Case{"body copy 2 into the silence", 1, 1, true}, Case{"body copy 1 made short", 1, 0, false},
                       Case{"header copy 1 made short", 0, 0, false}}) {
    SCOPED_TRACE(c.name);
    const Samples& x = ReferenceRecording();
    const size_t last = ReferenceCopies()[0][c.block][c.copy].last;
    const size_t from = StartOfPulseEndingAt(x, last);
    Samples s;
    if (c.silence) {
      s = testing_support::Dropout(x, from, last + 1 - from);
    } else {
      s = x;
      s.erase(s.begin() + ptrdiff_t(from + 10), s.begin() + ptrdiff_t(last + 1 - 11));
    }
    const TapeReport r = ReadRecording(s, kRate);
    ASSERT_EQ(DifferenceFrom(r, ReferenceTapeFiles()), "");
    const BlockReport& b = c.block == 0 ? r.Files[0].Header : r.Files[0].Body;
    EXPECT_EQ(b.Copies[c.copy].State, CopyState::Ok) << b.Copies[c.copy].Reason;
    EXPECT_EQ(b.Copies[c.copy].BadBytes, 0u);
    EXPECT_EQ(b.Source, BlockSource::FirstCopy);
  }
}

TEST(TapeReader, TellsABlockRecordedOnceFromOneWhoseSecondCopyIsLost) {
  const std::vector<StandardTapeFile> files = twoSmallFiles();
  const TapeLayout& fast = *FindTapeLayout("fast");
  for (int silence : {0, 1}) {
    const TapeReport r = ReadRecording(RecordTapeFiles(files, MACHINE_MZ_700, false, silence, fast), kRate);
    EXPECT_EQ(DifferenceFrom(r, files), "") << "silence " << silence;
    for (const TapeFileReport& f : r.Files) {
      for (const BlockReport* b : {&f.Header, &f.Body}) {
        EXPECT_TRUE(b->OneCopy) << "silence " << silence;
        EXPECT_EQ(b->Copies[0].State, CopyState::Ok);
        EXPECT_EQ(b->Copies[1].State, CopyState::Missing);
      }
    }
  }
  const Samples& ref = ReferenceRecording();
  const TapeReport whole = ReadRecording(ref, kRate);
  for (const TapeFileReport& f : whole.Files) {
    EXPECT_FALSE(f.Header.OneCopy);
    EXPECT_FALSE(f.Body.OneCopy);
  }
  // 0.1 s into the short pulses behind the first body copy; half-way into the first body copy.
  const size_t inRun = PointInCopy(0, 1, 0, 1) + kRate / 10;
  const size_t inCopy = PointInCopy(0, 1, 0, 0.5);
  for (size_t end : {inRun, inCopy}) {
    const TapeReport r = ReadRecording(Samples(ref.begin(), ref.begin() + ptrdiff_t(end)), kRate);
    ASSERT_EQ(r.Files.size(), 1u);
    EXPECT_FALSE(r.Files[0].Header.OneCopy);
    EXPECT_EQ(r.Files[0].Body.Copies[1].State, CopyState::Missing);
    EXPECT_FALSE(r.Files[0].Body.OneCopy) << "cut at " << end;
  }
}

TEST(TapeReader, ABodyWithoutItsHeaderIsReadWithItsOwnLength) {
  const Samples& ref = ReferenceRecording();
  // Silence over the whole header block of the first tape file.
  const size_t from = PointInCopy(0, 0, 0, 0) - kRate / 2;
  const Samples s = testing_support::Dropout(ref, from, PointInCopy(0, 0, 1, 1) - from + 100);
  const TapeReport r = ReadRecording(s, kRate);
  ASSERT_EQ(r.Files.size(), 2u);
  EXPECT_EQ(r.Files[0].Header.Source, BlockSource::None);
  EXPECT_EQ(r.Files[0].Header.Copies[0].State, CopyState::Missing);
  EXPECT_EQ(r.Files[0].Body.Source, BlockSource::FirstCopy);
  EXPECT_EQ(r.Files[0].Body.Data, ReferenceTapeFiles()[0].File);
  TapeReport second;
  second.Files = {r.Files[1]};
  EXPECT_EQ(DifferenceFrom(second, {ReferenceTapeFiles()[1]}), "");
}

// ---- Degraded recordings ------------------------------------------------------------------------

struct DegradationCase {
  const char* name;
  Degraded (*make)();
  BlockSource firstBody;  // where the first tape file's body must come from
};

class DegradedReference : public ::testing::TestWithParam<DegradationCase> {};

// Reads both tape files exactly.
TEST_P(DegradedReference, ReadsBothTapeFiles) {
  const DegradationCase& c = GetParam();
  const Degraded d = c.make();
  const TapeReport r = ReadRecording(d.samples, d.rate, d.channels);
  ASSERT_EQ(DifferenceFrom(r, ReferenceTapeFiles()), "");
  EXPECT_FALSE(r.InvertedPolarity);
  EXPECT_EQ(r.Files[0].Body.Source, c.firstBody);
}

namespace degrade = testing_support;
const Samples& ref() { return ReferenceRecording(); }
Degraded mono(Samples s, int rate = kRate) { return {std::move(s), rate, 1}; }

INSTANTIATE_TEST_SUITE_P(
    TapeReader, DegradedReference,
    ::testing::Values(
        DegradationCase{"HalfSpeed", [] { return mono(degrade::ChangeSpeed(ref(), 0.5)); }, BlockSource::FirstCopy},
        DegradationCase{"Speed1_6", [] { return mono(degrade::ChangeSpeed(ref(), 1.6)); }, BlockSource::FirstCopy},
        DegradationCase{"Noise8dB", [] { return mono(degrade::AddNoise(ref(), 8)); }, BlockSource::FirstCopy},
        DegradationCase{"OffsetMinusFullScale", [] { return mono(degrade::AddOffset(ref(), -1)); },
                        BlockSource::FirstCopy},
        DegradationCase{"OffsetPlusFullScale", [] { return mono(degrade::AddOffset(ref(), 1)); },
                        BlockSource::FirstCopy},
        DegradationCase{"Drift", [] { return mono(degrade::AddDrift(ref(), kRate, 1, 0.5)); }, BlockSource::FirstCopy},
        DegradationCase{"LowPass300HzFirstOrder", [] { return mono(degrade::LowPass1(ref(), kRate, 300)); },
                        BlockSource::FirstCopy},
        DegradationCase{"LowPass1kHzSecondOrder", [] { return mono(degrade::LowPass2(ref(), kRate, 1000)); },
                        BlockSource::FirstCopy},
        DegradationCase{"Wow16Percent", [] { return mono(degrade::Wobble(ref(), kRate, 1, 0.16)); },
                        BlockSource::FirstCopy},
        DegradationCase{"Flutter16Percent", [] { return mono(degrade::Wobble(ref(), kRate, 10, 0.16)); },
                        BlockSource::FirstCopy},
        DegradationCase{"SilenceInBodyCopy1",
                        [] { return mono(degrade::Dropout(ref(), PointInCopy(0, 1, 0, 0.5), kRate / 10)); },
                        BlockSource::SecondCopy},
        DegradationCase{"DropoutInBothBodyCopies",
                        [] {
                          return mono(degrade::Dropout(degrade::Dropout(ref(), PointInCopy(0, 1, 0, 0.3), kRate / 10),
                                                       PointInCopy(0, 1, 1, 0.7), kRate / 10));
                        },
                        BlockSource::Repaired},
        DegradationCase{"Rate11025", [] { return mono(degrade::ChangeRate(ref(), kRate, 11025), 11025); },
                        BlockSource::FirstCopy},
        DegradationCase{"Rate96000", [] { return mono(degrade::ChangeRate(ref(), kRate, 96000), 96000); },
                        BlockSource::FirstCopy},
        DegradationCase{"EightBit", [] { return mono(degrade::Quantise(ref(), 8)); }, BlockSource::FirstCopy},
        DegradationCase{"Quiet", [] { return mono(degrade::Scale(ref(), 0.01)); }, BlockSource::FirstCopy},
        DegradationCase{"StereoAlike", [] { return Degraded{degrade::Interleave(ref(), ref()), kRate, 2}; },
                        BlockSource::FirstCopy},
        DegradationCase{"StereoLeftOnly",
                        [] { return Degraded{degrade::Interleave(ref(), Samples(ref().size(), 0.0f)), kRate, 2}; },
                        BlockSource::FirstCopy},
        DegradationCase{"StereoRightOnly",
                        [] { return Degraded{degrade::Interleave(Samples(ref().size(), 0.0f), ref()), kRate, 2}; },
                        BlockSource::FirstCopy},
        DegradationCase{"StereoRightInverted",
                        [] { return Degraded{degrade::Interleave(ref(), degrade::Scale(ref(), -1)), kRate, 2}; },
                        BlockSource::FirstCopy}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TapeReader, RepairsFromBothCopiesOnlyWhereTheyAreDamagedApart) {
  // The same bytes lost in both body copies: no repair; the bytes read are still given.
  const size_t offset = PointInCopy(0, 1, 0, 0.4) - ReferenceCopies()[0][1][0].first;
  Samples s = degrade::Dropout(ref(), PointInCopy(0, 1, 0, 0.4), kRate / 20);
  s = degrade::Dropout(s, ReferenceCopies()[0][1][1].first + offset, kRate / 20);
  const TapeReport r = ReadRecording(s, kRate);
  ASSERT_EQ(r.Files.size(), 2u);
  const BlockReport& body = r.Files[0].Body;
  EXPECT_EQ(body.Source, BlockSource::None);
  for (const BlockCopyReport& c : body.Copies) {
    EXPECT_EQ(c.State, CopyState::ChecksumMismatch);
    EXPECT_GT(c.BadBytes, 5u);
    EXPECT_LT(c.BadBytes, 15u);
    EXPECT_EQ(c.BytesRead + c.BadBytes, 4096u);
  }
  ASSERT_EQ(body.Data.size(), 4096u);
  EXPECT_TRUE(std::equal(body.Data.begin(), body.Data.begin() + 1000, ReferenceTapeFiles()[0].File.begin()));
  EXPECT_TRUE(r.Files[1].Body.Recovered());
}

}  // namespace
}  // namespace sonotrack
