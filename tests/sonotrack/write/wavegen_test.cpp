// The pulse generator: profiles, levels, pulse shapes, byte framing, gaps, tape marks, the
// field writers and their checksums, the sticky error and the WAV file it closes into.
#include "sonotrack/write/wavegen.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "tests/support/memory_stream.h"
#include "tests/support/tape_decoder.h"
#include "tests/support/wav_reader.h"

namespace sonotrack {
namespace {

using testing_support::DecodePulses;
using testing_support::MemorySink;
using testing_support::NewMemoryStream;
using testing_support::PulseKind;
using testing_support::PulseRunBuilder;
using testing_support::ReadBytes;
using testing_support::RunLengths;
using testing_support::WavData;

constexpr PulseKind S = PulseKind::Short;
constexpr PulseKind L = PulseKind::Long;

// The sink is shared, so its bytes and counters outlive the generator that `record` destroys on
// return. The result of `Close` is kept instead of checked, because some tests expect it to be an
// error.
struct Recorded {
  std::shared_ptr<MemorySink> sink;
  WavData wav;
  common::Error closeErr;
};

// Records `ops` on a fresh generator over an in-memory stream, closes it and reads the WAV back.
Recorded record(MachineType machine, bool inverted, const std::function<void(Sonotrack&)>& ops) {
  auto ms = NewMemoryStream();
  auto gen = NewSonotrack(std::move(ms.stream), machine, inverted);
  EXPECT_FALSE(gen.err) << gen.err.Message();
  Recorded r{ms.sink, {}, {}};
  // EXPECT only notes the failure and goes on, and without this return the null generator would be
  // used below. ASSERT is no option in a function that returns a value.
  if (gen.err) return r;
  // `ops` runs to its end before `record` returns, so tests may capture local variables by
  // reference and read them afterwards.
  ops(*gen.value);
  r.closeErr = gen.value->Close();
  // The bytes are parsed whatever `Close` returned, since a sticky error still leaves a complete
  // file behind. A recording whose stream fails does not belong here, because parsing it would add
  // failures of its own.
  auto wav = testing_support::ParseWav(ms.sink->bytes);
  EXPECT_FALSE(wav.err) << wav.err.Message();
  r.wav = std::move(wav.value);
  return r;
}

std::vector<uint8_t> sentBytes(const Recorded& r, MachineType machine = MACHINE_MZ_700) {
  const auto pulses = DecodePulses(r.wav.samples, machine, false);
  // A byte is nine pulses, eight bits and a stop pulse, so `ops` may send nothing but bytes: a
  // gap, a tape mark or silence would break the framing. The recording must also have normal
  // polarity, as the decoder is told so above.
  EXPECT_EQ(pulses.size() % 9, 0u);
  auto bytes = ReadBytes(pulses, 0, pulses.size() / 9);
  EXPECT_FALSE(bytes.err) << bytes.err.Message();
  return bytes.value;
}

TEST(NewSonotrack, RefusesMachineTypesWithoutAProfileAndLeavesTheStreamUntouched) {
  // The profiles cover the codes 0 to 4, so 5 is the first one behind them and 255 the last value
  // of a byte.
  for (int code : {5, 6, 17, 128, 254, 255}) {
    auto ms = NewMemoryStream();
    auto gen = NewSonotrack(std::move(ms.stream), static_cast<MachineType>(code), false);
    EXPECT_EQ(gen.err.Message(), "unsupported machine type") << code;
    EXPECT_EQ(gen.value, nullptr);
    EXPECT_NE(ms.stream, nullptr) << "the stream stays the caller's";
    EXPECT_EQ(ms.sink->writeCalls, 0);
    EXPECT_EQ(ms.sink->closeCalls, 0);
  }
}

// The profile numbers, written out here so that a wrong row in the library shows.
struct Profile {
  MachineType code;
  // Lengths are in samples at 44100 Hz, with the high part first and the total including the low
  // part: an MZ-700 short pulse is 10 samples high and 11 low. The gaps below count short pulses,
  // not samples.
  int shortHigh, shortTotal, longHigh, longTotal;
  uint64_t longGap, shortGap;
};
const Profile kProfiles[] = {
    {MACHINE_MZ_700, 10, 21, 20, 42, 22000, 11000},
    {MACHINE_MZ_80K, 10, 21, 20, 42, 22000, 11000},
    {MACHINE_MZ_80A, 10, 21, 20, 42, 22000, 11000},
    {MACHINE_MZ_80B, 7, 14, 15, 30, 10000, 5000},
    {MACHINE_MZ_800, 11, 23, 21, 43, 22000, 11000},
};

TEST(Sonotrack, PulsesStartHighAndSwapLevelsUnderInvertedPolarity) {
  for (const Profile& p : kProfiles) {
    for (bool inverted : {false, true}) {
      // Inversion swaps the two levels and does not negate the samples. Negating 16383 would give
      // -16383, a value that appears in neither polarity.
      const int16_t hi = inverted ? -16384 : 16383;
      const int16_t lo = inverted ? 16383 : -16384;
      std::vector<int16_t> expected;
      expected.insert(expected.end(), p.shortHigh, hi);
      expected.insert(expected.end(), p.shortTotal - p.shortHigh, lo);
      expected.insert(expected.end(), p.longHigh, hi);
      expected.insert(expected.end(), p.longTotal - p.longHigh, lo);
      const Recorded r = record(p.code, inverted, [](Sonotrack& g) {
        g.WriteShortPulse();
        g.WriteLongPulse();
      });
      EXPECT_EQ(r.wav.samples, expected) << "machine " << int(p.code) << " inverted " << inverted;
    }
  }
}

TEST(Sonotrack, TheMZ700MZ80KAndMZ80AShareOneSignal) {
  // One sequence uses a gap, a tape mark, data bytes, the short run and silence, so a difference
  // in any of these would change the file. Whole files are compared, header included.
  auto ops = [](Sonotrack& g) {
    g.WriteGAP(false);
    g.WriteTapeMark(true);
    const uint8_t bytes[] = {0x00, 0x5A, 0xFF};
    g.Write(bytes);
    g.Write256S();
    g.WriteSilent1Second();
  };
  const Recorded mz700 = record(MACHINE_MZ_700, true, ops);
  EXPECT_EQ(record(MACHINE_MZ_80K, true, ops).sink->bytes, mz700.sink->bytes);
  EXPECT_EQ(record(MACHINE_MZ_80A, true, ops).sink->bytes, mz700.sink->bytes);
  // The counter-check: a machine with other pulse lengths must give another file, otherwise the
  // equalities above would prove little.
  EXPECT_NE(record(MACHINE_MZ_800, true, ops).sink->bytes, mz700.sink->bytes);
}

TEST(Sonotrack, ADataByteIsItsBitsMostSignificantFirstThenALongStopPulse) {
  const struct {
    uint8_t b;
    std::vector<PulseKind> pulses;
  } cases[] = {
      {0x00, {S, S, S, S, S, S, S, S, L}},
      {0xFF, {L, L, L, L, L, L, L, L, L}},
      {0xA5, {L, S, L, S, S, L, S, L, L}},
      {0x01, {S, S, S, S, S, S, S, L, L}},
  };
  for (const Profile& p : kProfiles) {
    for (const auto& c : cases) {
      // The file attribute has to be framed like an ordinary data byte, so both writers are held
      // to the same pulses.
      for (bool asAttribute : {false, true}) {
        const Recorded r = record(p.code, false, [&](Sonotrack& g) {
          asAttribute ? g.WriteFileAttribute(c.b) : g.WriteDataByte(c.b);
        });
        std::vector<PulseKind> kinds;
        for (const auto& pulse : DecodePulses(r.wav.samples, p.code, false)) {
          kinds.push_back(pulse.kind);
        }
        EXPECT_EQ(kinds, c.pulses) << "machine " << int(p.code) << " byte " << int(c.b);
      }
    }
  }
}

TEST(Sonotrack, GapsTapeMarksAndTheShortRunAreRunsOfPulses) {
  for (const Profile& p : kProfiles) {
    const Recorded r = record(p.code, false, [](Sonotrack& g) {
      // The order matters: each element begins with another kind of pulse than the one before it
      // ended with, so no two runs melt into one and every length can be read off separately.
      g.WriteGAP(true);
      g.WriteTapeMark(true);
      g.Write256S();
      g.WriteTapeMark(false);
      g.WriteGAP(false);
      g.WriteSilent1Second();
    });
    PulseRunBuilder expected;
    // A tape mark is a run of long pulses, an equally long run of short ones and one closing long
    // pulse, 40 + 40 + 1 for the long mark and 20 + 20 + 1 for the short one. Silence is counted
    // in samples, 44100 to the second.
    expected.Add(S, p.longGap).Add(L, 40).Add(S, 40).Add(L, 1);
    expected.Add(S, 256);
    expected.Add(L, 20).Add(S, 20).Add(L, 1);
    expected.Add(S, p.shortGap).Add(PulseKind::Silence, 44100);
    EXPECT_EQ(RunLengths(DecodePulses(r.wav.samples, p.code, false)), expected.Runs())
        << "machine " << int(p.code);
  }
}

// The sample counts of every element, per profile.
struct Counts {
  std::vector<MachineType> codes;
  // `byteBase` is a zero byte, eight short pulses and the long stop pulse; `bytePerOne` is what a
  // one bit adds, a long pulse less a short one. The two bases at the end are 2 and 104 zero
  // bytes.
  uint64_t shortPulse, longPulse, byteBase, bytePerOne, longGap, shortGap, longMark, shortMark,
      run256, field16Base, commentBase;
};
// For the first row a byte is 8 * 21 + 42 = 210 samples, a one adds 42 - 21 = 21, the long mark is
// 41 * 42 + 40 * 21 = 2562 and the comment field 104 * 210 = 21840. A changed pulse length in a
// profile means working out its whole row again.
const Counts kCounts[] = {
    {{0, 1, 2}, 21, 42, 210, 21, 462000, 231000, 2562, 1302, 5376, 420, 21840},
    {{3}, 14, 30, 142, 16, 140000, 70000, 1790, 910, 3584, 284, 14768},
    {{4}, 23, 43, 227, 20, 506000, 253000, 2683, 1363, 5888, 454, 23608},
};

// Samples that `op` adds to one generator's recording.
class SampleDelta {
 public:
  explicit SampleDelta(MachineType machine) {
    // The generator is never closed, since only its running sample count is of interest and no
    // file has to be written.
    auto gen = NewSonotrack(NewMemoryStream().stream, machine, false);
    EXPECT_FALSE(gen.err);
    gen_ = std::move(gen.value);
  }
  uint64_t operator()(const std::function<void(Sonotrack&)>& op) {
    // One generator serves a whole series of elements, so the count is taken as a difference. That
    // is independent of what came before only at 44100 Hz, where pulse edges fall on whole
    // samples; at other rates a carried fraction could shift a count by one.
    const uint64_t before = gen_->SampleCount();
    op(*gen_);
    return gen_->SampleCount() - before;
  }

 private:
  std::unique_ptr<Sonotrack> gen_;
};

TEST(Sonotrack, EachElementHasTheSampleCountOfItsProfile) {
  for (const Counts& c : kCounts) {
    for (MachineType m : c.codes) {
      SCOPED_TRACE("machine " + std::to_string(m));
      SampleDelta samplesOf(m);
      EXPECT_EQ(samplesOf([](Sonotrack& g) { g.WriteShortPulse(); }), c.shortPulse);
      EXPECT_EQ(samplesOf([](Sonotrack& g) { g.WriteLongPulse(); }), c.longPulse);
      for (int k = 0; k <= 8; ++k) {
        // Sets the k lowest bits: k = 0 gives 0x00, k = 3 gives 0x07 and k = 8 gives 0xFF. On the
        // MZ-700 0x07 takes 210 + 3 * 21 = 273 samples.
        const auto b = static_cast<uint8_t>((1u << k) - 1);
        EXPECT_EQ(samplesOf([&](Sonotrack& g) { g.WriteDataByte(b); }),
                  c.byteBase + c.bytePerOne * k)
            << k << " one bits";
      }
      EXPECT_EQ(samplesOf([](Sonotrack& g) { g.WriteGAP(true); }), c.longGap);
      EXPECT_EQ(samplesOf([](Sonotrack& g) { g.WriteGAP(false); }), c.shortGap);
      EXPECT_EQ(samplesOf([](Sonotrack& g) { g.WriteTapeMark(true); }), c.longMark);
      EXPECT_EQ(samplesOf([](Sonotrack& g) { g.WriteTapeMark(false); }), c.shortMark);
      EXPECT_EQ(samplesOf([](Sonotrack& g) { g.Write256S(); }), c.run256);
      EXPECT_EQ(samplesOf([](Sonotrack& g) { g.WriteSilent1Second(); }), 44100u);
      for (uint16_t n : {0x0000, 0x1234, 0x8001, 0xFFFF}) {
        // Swapping the two bytes does not change the number of ones, so both byte orders take the
        // same time. 0x1234 has five ones, which on the MZ-700 makes 420 + 5 * 21 = 525 samples.
        const uint64_t ones = __builtin_popcount(n);
        EXPECT_EQ(samplesOf([&](Sonotrack& g) { g.WriteUint16LittleEndian(n); }),
                  c.field16Base + c.bytePerOne * ones);
        EXPECT_EQ(samplesOf([&](Sonotrack& g) { g.WriteUint16BigEndian(n); }),
                  c.field16Base + c.bytePerOne * ones);
      }
      const std::vector<uint8_t> comment = {0xFF, 0x0F, 0x80};
      // The three bytes hold 8 + 4 + 1 = 13 ones. The zero bytes that fill the field up are
      // already part of `commentBase`.
      EXPECT_EQ(samplesOf([&](Sonotrack& g) { g.WriteCommentRaw(comment); }),
                c.commentBase + c.bytePerOne * 13);
    }
  }
}

TEST(Sonotrack, SixteenBitFieldsSendTheirBytesInTheirOrderAndReturnTheOneBits) {
  const struct {
    uint16_t n;
    std::vector<uint8_t> le, be;
    uint16_t ones;
  } cases[] = {
      {0x1234, {0x34, 0x12}, {0x12, 0x34}, 5},
      {0xFFFF, {0xFF, 0xFF}, {0xFF, 0xFF}, 16},
      {0x0000, {0x00, 0x00}, {0x00, 0x00}, 0},
      {0x00AD, {0xAD, 0x00}, {0x00, 0xAD}, 5},
  };
  for (const auto& c : cases) {
    uint16_t leSum = 0, beSum = 0;
    const Recorded le = record(MACHINE_MZ_700, false, [&](Sonotrack& g) {
      leSum = g.WriteUint16LittleEndian(c.n);
    });
    const Recorded be = record(MACHINE_MZ_700, false, [&](Sonotrack& g) {
      beSum = g.WriteUint16BigEndian(c.n);
    });
    EXPECT_EQ(sentBytes(le), c.le);
    EXPECT_EQ(sentBytes(be), c.be);
    EXPECT_EQ(leSum, c.ones);
    EXPECT_EQ(beSum, c.ones);
  }
}

TEST(Sonotrack, TheFileNameFieldIsSentExactlyAsGiven) {
  const std::vector<std::vector<uint8_t>> names = {
      {}, {0x48}, {0x48, 0x45, 0x4C, 0x4C, 0x4F, 0x0D}, std::vector<uint8_t>(40, 0xA5)};
  for (const auto& name : names) {
    // Starts at a value that none of these names can produce, so the 0 expected for the empty name
    // must really have come from the call.
    uint16_t sum = 0xFFFF;
    const Recorded r = record(MACHINE_MZ_700, false, [&](Sonotrack& g) {
      sum = g.WriteFilenameRaw(name);
    });
    // The empty name sends no pulses at all and the 40-byte one is sent in full: unlike the
    // comment writer, this one neither fills up, cuts nor adds a terminator. A caller that needs a
    // field of fixed size has to bring it to that size first.
    EXPECT_EQ(sentBytes(r), name);
    uint16_t ones = 0;
    for (uint8_t b : name) ones += __builtin_popcount(b);
    EXPECT_EQ(sum, ones);
  }
}

TEST(Sonotrack, TheCommentFieldIsFilledWithZeroBytesTo104) {
  std::vector<uint8_t> full(104);
  // The bytes run from 0xFF down to 0x98 without a repeat, so a byte that is lost or out of place
  // shows. At exactly 104 bytes nothing is left to fill.
  for (size_t i = 0; i < full.size(); ++i) full[i] = static_cast<uint8_t>(0xFF - i);
  const struct {
    std::vector<uint8_t> given;
    uint16_t ones;
  } cases[] = {{{}, 0}, {{0xFF, 0x0D}, 11}, {full, 0}};
  for (const auto& c : cases) {
    uint16_t sum = 0xFFFF;
    // A copy to compare with afterwards: the filling must not touch the caller's own bytes.
    const std::vector<uint8_t> before = c.given;
    const Recorded r = record(MACHINE_MZ_700, false, [&](Sonotrack& g) {
      sum = g.WriteCommentRaw(c.given);
    });
    std::vector<uint8_t> field = c.given;
    field.resize(104, 0x00);
    EXPECT_EQ(sentBytes(r), field);
    // The filling consists of zero bytes and adds no ones, so the sum depends only on the bytes
    // given.
    uint16_t ones = 0;
    for (uint8_t b : field) ones += __builtin_popcount(b);
    EXPECT_EQ(sum, ones);
    EXPECT_EQ(c.given, before);
    EXPECT_FALSE(r.closeErr);
  }
}

TEST(Sonotrack, ACommentOverTheFieldSizeSendsNothingAndStaysAsTheStickyError) {
  // One byte more than the field of 104 holds, the smallest length that is refused.
  const std::vector<uint8_t> tooLong(105, 0x41);
  const uint8_t later[] = {0x12};
  common::Result<int64_t> afterwards;
  uint16_t sum = 0xFFFF;
  const Recorded r = record(MACHINE_MZ_700, false, [&](Sonotrack& g) {
    g.WriteDataByte(0x55);
    sum = g.WriteCommentRaw(tooLong);
    afterwards = g.Write(later);
  });
  EXPECT_EQ(sum, 0);
  // Once an error is held, `Write` returns it with a count of 0 although the byte does go out, as
  // the recording shows below. The count therefore says nothing about the tape after an error.
  EXPECT_EQ(afterwards.value, 0);
  EXPECT_EQ(afterwards.err.Message(), "comment too long");
  // The file is still written whole: the byte before and the one after, nothing between.
  EXPECT_EQ(sentBytes(r), (std::vector<uint8_t>{0x55, 0x12}));
  // The held error comes back from `Close` as well, so a caller may skip checking the single calls
  // and test only here. The stream has been written and closed all the same.
  EXPECT_EQ(r.closeErr.Message(), "comment too long");
  EXPECT_EQ(r.sink->closeCalls, 1);
}

TEST(Sonotrack, WriteReturnsTheCountOfBytesItSent) {
  const uint8_t three[] = {1, 2, 3};
  common::Result<int64_t> none, some;
  const Recorded r = record(MACHINE_MZ_700, false, [&](Sonotrack& g) {
    none = g.Write({});
    some = g.Write(three);
  });
  // An empty span is a valid call that sends nothing, not an error.
  EXPECT_EQ(none.value, 0);
  EXPECT_FALSE(none.err);
  EXPECT_EQ(some.value, 3);
  EXPECT_FALSE(some.err);
  EXPECT_EQ(sentBytes(r), (std::vector<uint8_t>{1, 2, 3}));
}

TEST(Sonotrack, ClosingRightAfterCreationLeavesTheBareHeader) {
  const Recorded r = record(MACHINE_MZ_800, false, [](Sonotrack&) {});
  EXPECT_FALSE(r.closeErr);
  EXPECT_EQ(r.sink->bytes.size(), 44u);
  // 44 header bytes less the 8 that the RIFF size does not count.
  EXPECT_EQ(r.wav.riffSize, 36u);
  EXPECT_EQ(r.wav.dataSize, 0u);
  EXPECT_EQ(r.wav.channels, 1);
  EXPECT_EQ(r.wav.sampleRate, 44100u);
  EXPECT_EQ(r.wav.bitsPerSample, 16);
}

TEST(Sonotrack, AtAnotherRateEachEdgeLandsOnTheNearestSampleWithTheFractionCarried) {
  // MZ-700 short pulses (10 + 11 ticks) at 22050 Hz: edges at ticks 0, 10, 21, 31, 42, 52, 63
  // are at samples 0, 5, 10.5, 15.5, 21, 26, 31.5, and a half goes to the later sample.
  auto ms = NewMemoryStream();
  SignalFormat format;
  format.SampleRate = 22050;
  auto gen = NewSonotrack(std::move(ms.stream), MACHINE_MZ_700, false, format);
  ASSERT_FALSE(gen.err) << gen.err.Message();
  for (int i = 0; i < 3; ++i) gen.value->WriteShortPulse();
  gen.value->WriteSilent1Second();
  // The pulses end at tick 63, sample 31.5, which goes to 32. The silence ends at tick 44163,
  // sample 22081.5, which goes to 22082, so it keeps its full 22050 samples.
  EXPECT_EQ(gen.value->SampleCount(), 32u + 22050);
  ASSERT_FALSE(gen.value->Close());
  auto wav = testing_support::ParseWav(ms.sink->bytes);
  ASSERT_FALSE(wav.err) << wav.err.Message();
  EXPECT_EQ(wav.value.sampleRate, 22050u);
  std::vector<int16_t> expected;
  // The runs are the distances between the rounded edges 0, 5, 11, 16, 21, 26 and 32. Rounding
  // each half by itself would give 5 + 6 for every pulse, 33 samples in all, and the error would
  // grow along the tape.
  for (auto [n, v] : {std::pair{5, 16383}, {6, -16384}, {5, 16383}, {5, -16384}, {5, 16383}, {6, -16384}}) {
    expected.insert(expected.end(), n, static_cast<int16_t>(v));
  }
  expected.insert(expected.end(), 22050, 0);
  EXPECT_EQ(wav.value.samples, expected);
}

TEST(Sonotrack, EachSilentSecondAdds88200DataBytesOfZero) {
  const Recorded r = record(MACHINE_MZ_80B, false, [](Sonotrack& g) {
    g.WriteSilent1Second();
    g.WriteSilent1Second();
  });
  EXPECT_EQ(r.wav.dataSize, 2u * 88200);
  // Silence is the level 0, between the two pulse levels, and does not hold the last one. Two
  // seconds are 88200 samples of 2 bytes.
  EXPECT_EQ(r.wav.samples, std::vector<int16_t>(88200, 0));
}

TEST(Sonotrack, CloseReportsTheStreamsErrorBeforeTheStickyOne) {
  auto ms = NewMemoryStream();
  ms.sink->failWriteNumber = 1;  // the header and the first data bytes
  ms.sink->failMessage = "No space left on device";
  auto gen = NewSonotrack(std::move(ms.stream), MACHINE_MZ_700, false);
  ASSERT_FALSE(gen.err);
  gen.value->WriteGAP(true);
  // 200 bytes are over the field size, so the sticky error is already set when `Close` runs. The
  // write failure still has to win, because it means that the file itself is incomplete, while the
  // sticky error alone leaves a whole file.
  gen.value->WriteCommentRaw(std::vector<uint8_t>(200, 1));
  EXPECT_EQ(gen.value->Close().Message(), "No space left on device");
  EXPECT_EQ(ms.sink->closeCalls, 0);
}

TEST(Sonotrack, ARecordingTooLongForAWavFileFailsAtCloseWithoutWritingAByte) {
  auto ms = NewMemoryStream();
  auto gen = NewSonotrack(std::move(ms.stream), MACHINE_MZ_700, false);
  ASSERT_FALSE(gen.err);
  for (int s = 0; s < 48700; ++s) gen.value->WriteSilent1Second();
  // 2147670000 samples are more than a signed 32-bit integer holds, so the counter has to be
  // wider. In bytes, 48695 whole seconds would still fit into a WAV file and 48696 would not.
  EXPECT_EQ(gen.value->SampleCount(), 48700ull * 44100);
  EXPECT_EQ(gen.value->Close().Message(),
            "recording too long for a WAV file (4295340000 data bytes, at most 4294967259)");
  EXPECT_EQ(ms.sink->writeCalls, 0);
  EXPECT_EQ(ms.sink->closeCalls, 1);
}

}  // namespace
}  // namespace sonotrack
