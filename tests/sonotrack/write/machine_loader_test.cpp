// Today's recordings load on every machine as the machine itself reads them, at a player's
// speed 5% off either way; and the strict load check notices each pulse the machine would
// misread, or it would prove nothing.
#include "tests/support/machine_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "sonotrack/write/standard_gen.h"
#include "tests/support/memory_stream.h"
#include "tests/support/wav_reader.h"

namespace testing_support {
namespace {

using sonotrack::MachineType;

constexpr int16_t kHigh = 16383;
constexpr int16_t kLow = -16384;

// The tape file every recording here carries, with the body given.
sonotrack::StandardTapeFile tapeFile(std::vector<uint8_t> body) {
  sonotrack::StandardTapeFile f;
  f.FileAttribute = 0x01;
  f.Filename = "LOADER";
  f.LoadAddress = 0x1200;
  f.ExecuteAfterLoad = true;
  f.ExecuteAddress = 0x1234;
  f.BinaryComment = {0xC3, 0x00, 0x12};
  f.File = std::move(body);
  return f;
}

// What the machine must read for tapeFile(body), byte for byte.
ExpectedTapeFile expected(std::vector<uint8_t> body) {
  ExpectedTapeFile e;
  const uint8_t front[] = {
      0x01,  // attribute
      0x4C,
      0x4F,
      0x41,
      0x44,
      0x45,
      0x52,  // L O A D E R
      0x0D,
      0x0D,
      0x0D,
      0x0D,
      0x0D,
      0x0D,
      0x0D,
      0x0D,
      0x0D,
      0x0D,
      0x0D,
      static_cast<uint8_t>(body.size()),
      static_cast<uint8_t>(body.size() >> 8),
      0x00,
      0x12,  // load address
      0x34,
      0x12,  // execution address
      0xC3,
      0x00,
      0x12,  // comment, then zeros
  };
  std::copy(std::begin(front), std::end(front), e.header.begin());
  e.body = std::move(body);
  return e;
}

std::vector<uint8_t> randomBody(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> body(n);
  for (uint8_t& b : body) b = static_cast<uint8_t>(rng());
  return body;
}

// The samples of the tape files recorded one after another, each followed by a second of
// silence when `silence` is set.
std::vector<int16_t> record(MachineType machine, bool inverted,
                            const std::vector<std::vector<uint8_t>>& bodies, bool silence = false) {
  auto ms = NewMemoryStream();
  auto gen = sonotrack::NewStandardTapeWaveGenerator(std::move(ms.stream), machine, inverted);
  EXPECT_FALSE(gen.err);
  if (gen.err) return {};
  for (const auto& body : bodies) {
    EXPECT_FALSE(gen.value->WriteStandardFile(tapeFile(body)));
    if (silence) gen.value->WriteSilent1Second();
  }
  EXPECT_FALSE(gen.value->Close());
  auto wav = ParseWav(ms.sink->bytes);
  EXPECT_FALSE(wav.err) << wav.err.Message();
  return wav.value.samples;
}

Playback playback(MachineType machine, double speed, bool inverted = false) {
  return {.sampleRate = 44100,
          .speed = speed,
          .invertPolarity = inverted,
          .readDelayMicros = MachineReadDelayMicros(machine).value_or(0)};
}

std::vector<std::string> faultLines(const LoadReport& r) {
  std::vector<std::string> lines;
  for (const LoadFault& f : r.faults)
    lines.push_back(std::to_string(f.sample) + " " + f.where + ": " + f.what);
  return lines;
}

// ---- Hearing the signal ------------------------------------------------------------------

TEST(MachineLoader, ReadsTheLevelTheReadDelayAfterEachRisingEdge) {
  // The read point of an edge at sample k is sample k + floor(delay * rate * speed): a pulse
  // reads 1 when its high part reaches it.
  const struct {
    uint32_t rate;
    double speed, delay;
    int high;
    bool want;
  } cases[] = {
      {44100, 1.0, 358, 16, true},  {44100, 1.0, 358, 15, false},   // 15.79 samples
      {44100, 1.05, 358, 17, true}, {44100, 1.05, 358, 16, false},  // 16.58
      {44100, 0.95, 358, 15, true}, {44100, 0.95, 358, 14, false},  // 15.00 - 0.002
      {48000, 1.0, 358, 18, true},  {48000, 1.0, 358, 17, false},   // 17.18
      {11025, 1.0, 358, 4, true},   {11025, 1.0, 358, 3, false},    // 3.95
      {44100, 1.0, 238, 11, true},  {44100, 1.0, 238, 10, false},   // 10.50
  };
  // Sample forms and the levels of a pulse in them: the full levels, and the smallest step
  // from the zero level, which is itself low.
  const struct {
    const char* name;
    bool eightBit, inverted;
    int high, low;
  } forms[] = {
      {"16-bit", false, false, kHigh, kLow},  {"16-bit inverted", false, true, kLow, kHigh},
      {"16-bit small", false, false, 1, 0},   {"16-bit small inverted", false, true, -1, 0},
      {"8-bit", true, false, 191, 64},        {"8-bit inverted", true, true, 64, 191},
      {"8-bit small", true, false, 129, 128}, {"8-bit small inverted", true, true, 127, 128},
  };
  for (const auto& form : forms) {
    for (const auto& c : cases) {
      std::vector<int> levels(3, form.low);
      levels.insert(levels.end(), c.high, form.high);
      levels.insert(levels.end(), 40, form.low);
      const Playback p{.sampleRate = c.rate,
                       .speed = c.speed,
                       .invertPolarity = form.inverted,
                       .readDelayMicros = c.delay};
      TapeBits heard;
      if (form.eightBit) {
        heard = ReadTapeBits(std::vector<uint8_t>(levels.begin(), levels.end()), p);
      } else {
        heard = ReadTapeBits(std::vector<int16_t>(levels.begin(), levels.end()), p);
      }
      EXPECT_EQ(heard.bits, (std::vector<TapeBit>{{3, c.want}}))
          << form.name << " " << c.rate << " Hz x" << c.speed << " " << c.delay << " us, high "
          << c.high;
      EXPECT_EQ(heard.sampleCount, levels.size());
    }
  }
}

TEST(MachineLoader, SeesNoEdgeWhileWaitingForTheReadPoint) {
  const Playback p{.readDelayMicros = 358};  // 15 samples
  // A 5+5 pulse, then a 10+10 one: the first read point falls into the second pulse's high
  // part, so the second edge passes unseen and the third pulse is the next one read.
  std::vector<int16_t> s;
  for (int high : {5, 10, 10}) {
    s.insert(s.end(), high, kHigh);
    s.insert(s.end(), high, kLow);
  }
  EXPECT_EQ(ReadTapeBits(s, p).bits, (std::vector<TapeBit>{{0, true}, {30, false}}));
  // A pulse whose read point lies past the end gives no bit.
  s.resize(38);
  EXPECT_EQ(ReadTapeBits(s, p).bits, (std::vector<TapeBit>{{0, true}}));
}

// ---- Today's recordings load ---------------------------------------------------------------

TEST(MachineLoader, EveryMachineLoadsTodaysRecordingsAtEverySpeedInBothPolarities) {
  const struct {
    MachineType machine;
    uint64_t headerGap, bodyGap;  // short pulses
  } machines[] = {
      {sonotrack::MACHINE_MZ_700, 22000, 11000}, {sonotrack::MACHINE_MZ_80K, 22000, 11000},
      {sonotrack::MACHINE_MZ_80A, 22000, 11000}, {sonotrack::MACHINE_MZ_80B, 10000, 5000},
      {sonotrack::MACHINE_MZ_800, 22000, 11000},
  };
  const std::vector<std::vector<uint8_t>> bodies = {randomBody(300, 11), {}, {0xA5}};
  for (const auto& m : machines) {
    for (bool inverted : {false, true}) {
      for (const auto& body : bodies) {
        const auto samples = record(m.machine, inverted, {body});
        const ExpectedTapeFile files[] = {expected(body)};
        for (double speed : kPlaybackSpeeds) {
          const auto r = LoadAsMachine(samples, playback(m.machine, speed, inverted),
                                       TapeLayout::Standard, files);
          const std::string label = "machine " + std::to_string(m.machine) +
                                    (inverted ? " inverted" : "") + ", body of " +
                                    std::to_string(body.size()) + ", x" + std::to_string(speed);
          EXPECT_TRUE(r.Ok()) << label << ": " << r.ToString();
          ASSERT_EQ(r.gaps.size(), 2u) << label;
          EXPECT_EQ(r.gaps[0].shortPulses, m.headerGap) << label;
          EXPECT_EQ(r.gaps[1].shortPulses, m.bodyGap) << label;
        }
      }
    }
  }
}

TEST(MachineLoader, TheMz700LoadsAcrossTheWholeWindowItsMonitorReadsIn) {
  const auto body = randomBody(200, 7);
  const ExpectedTapeFile files[] = {expected(body)};
  for (bool inverted : {false, true}) {
    const auto samples = record(sonotrack::MACHINE_MZ_700, inverted, {body});
    for (double delay : {349.0, 366.0}) {
      for (double speed : kPlaybackSpeeds) {
        const Playback p{.speed = speed, .invertPolarity = inverted, .readDelayMicros = delay};
        const auto r = LoadAsMachine(samples, p, TapeLayout::Standard, files);
        EXPECT_TRUE(r.Ok()) << delay << " us x" << speed << ": " << r.ToString();
      }
    }
  }
}

TEST(MachineLoader, EightBitSamplesLoadAsTheSixteenBitOnesDo) {
  const auto body = randomBody(100, 3);
  const ExpectedTapeFile files[] = {expected(body)};
  for (MachineType machine : {sonotrack::MACHINE_MZ_700, sonotrack::MACHINE_MZ_80B}) {
    for (bool inverted : {false, true}) {
      const auto samples = record(machine, inverted, {body}, true);
      std::vector<uint8_t> eightBit;
      for (int16_t v : samples) eightBit.push_back(static_cast<uint8_t>((v >> 8) + 128));
      for (double speed : kPlaybackSpeeds) {
        const Playback p = playback(machine, speed, inverted);
        const auto r = LoadAsMachine(eightBit, p, TapeLayout::Standard, files);
        EXPECT_TRUE(r.Ok()) << int(machine) << " x" << speed << ": " << r.ToString();
        EXPECT_EQ(ReadTapeBits(eightBit, p).bits, ReadTapeBits(samples, p).bits);
      }
    }
  }
}

TEST(MachineLoader, TapeFilesWithSilenceBetweenLoadInTurnAndNothingMayFollow) {
  const std::vector<uint8_t> a = {1, 2, 3};
  const std::vector<uint8_t> b = randomBody(50, 5);
  const auto samples = record(sonotrack::MACHINE_MZ_800, false, {a, b}, true);
  const ExpectedTapeFile both[] = {expected(a), expected(b)};
  const auto r =
      LoadAsMachine(samples, playback(sonotrack::MACHINE_MZ_800, 1.0), TapeLayout::Standard, both);
  EXPECT_TRUE(r.Ok()) << r.ToString();
  EXPECT_EQ(r.gaps.size(), 4u);

  const auto first = LoadAsMachine(samples, playback(sonotrack::MACHINE_MZ_800, 1.0),
                                   TapeLayout::Standard, std::span(both).first(1));
  ASSERT_EQ(first.faults.size(), 1u) << first.ToString();
  EXPECT_EQ(first.faults[0].where, "after the last tape file");
}

TEST(MachineLoader, AFastLayoutHoldsOneCopyOfEachBlock) {
  // A standard recording read as the fast layout: behind the header's first copy the loader
  // takes the 256 short pulses for the body's gap and the second copy's start pulse for the
  // first pulse of the tape mark; the second copy's first bit is no long pulse.
  const std::vector<uint8_t> body = {1, 2, 3};
  const ExpectedTapeFile files[] = {expected(body)};
  const auto samples = record(sonotrack::MACHINE_MZ_700, false, {body});
  const auto r =
      LoadAsMachine(samples, playback(sonotrack::MACHINE_MZ_700, 1.0), TapeLayout::Fast, files);
  ASSERT_FALSE(r.Ok());
  ASSERT_EQ(r.gaps.size(), 2u);
  EXPECT_EQ(r.gaps[1].shortPulses, 256u);
  EXPECT_EQ(r.faults[0].where, "tape file 1, body short tape mark, long pulse 2 of 20");
}

// ---- Faults the machine would trip over ------------------------------------------------------

TEST(MachineLoader, NamesEveryPulseTheMachineWouldMisread) {
  // One MZ-700 tape file with the body 01 02 03 (checksum 00 04). The header copy starts at
  // sample 464604: 22000 short pulses (21 samples), 40 long (42), 40 short, the closing long
  // pulse and the start pulse; its byte 0 (0x01) ends with a long pulse at 464751, behind seven
  // short ones. The tape ends with the second body copy: byte 2 (0x03, 252
  // samples), the checksum's high byte (0x00, 210) and its low byte (0x04, 231).
  const std::vector<uint8_t> body = {1, 2, 3};
  const std::vector<int16_t> clean = record(sonotrack::MACHINE_MZ_700, false, {body});
  const uint64_t n = clean.size();
  const uint64_t copy2Byte2 = n - 693;
  // The first copy ends 256 short pulses and the start pulse (5418 samples) before the second
  // copy's 1155 samples of bytes and checksum.
  const uint64_t copy1Byte2 = copy2Byte2 - 1155 - 5418;
  const std::string want1 = "want 1 (long pulse), read 0 (short pulse)";
  const std::string want0 = "want 0 (short pulse), read 1 (long pulse)";

  auto setLevel = [](uint64_t from, uint64_t to, int16_t level) {
    return [=](std::vector<int16_t>& s) { std::fill(s.begin() + from, s.begin() + to, level); };
  };
  auto eraseFront = [](uint64_t count) {
    return [=](std::vector<int16_t>& s) { s.erase(s.begin(), s.begin() + count); };
  };
  const struct {
    const char* name;
    std::function<void(std::vector<int16_t>&)> change;
    std::vector<uint8_t> expectedBody;
    uint64_t headerGap;
    std::vector<std::string> faults;
  } cases[] = {
      {"the clean recording", [](std::vector<int16_t>&) {}, body, 22000, {}},
      {"header byte 0's last bit, a long pulse, cut to 14 samples of high (317 us)",
       setLevel(464751 + 14, 464751 + 20, kLow),
       body,
       22000,
       {"464751 tape file 1, header copy 1, byte 0, bit 0: " + want1}},
      {"the second body copy's byte 2, bit 7, a short pulse, high for 17 samples (385 us)",
       setLevel(copy2Byte2 + 10, copy2Byte2 + 17, kHigh),
       body,
       22000,
       {std::to_string(copy2Byte2) + " tape file 1, body copy 2, byte 2, bit 7: " + want0}},
      {"a header gap of 99 short pulses",
       eraseFront((22000 - 99) * 21),
       body,
       99,
       {"0 tape file 1, header gap: 99 short pulses in a row before the tape mark, want at "
        "least 100"}},
      {"a header gap of 100 short pulses", eraseFront((22000 - 100) * 21), body, 100, {}},
      {"body byte 2 recorded as 0x03 where 0x07 belongs: bit 2 and the checksum's last bit",
       [](std::vector<int16_t>&) {},
       {1, 2, 7},
       22000,
       {std::to_string(copy1Byte2 + 105) + " tape file 1, body copy 1, byte 2, bit 2: " + want1,
        std::to_string(copy1Byte2 + 630) +
            " tape file 1, body copy 1, checksum low byte, bit 0: " + want1,
        std::to_string(copy2Byte2 + 105) + " tape file 1, body copy 2, byte 2, bit 2: " + want1,
        std::to_string(copy2Byte2 + 630) +
            " tape file 1, body copy 2, checksum low byte, bit 0: " + want1}},
      {"the recording cut before the last checksum byte",
       [=](std::vector<int16_t>& s) { s.resize(n - 231); },
       body,
       22000,
       {std::to_string(n - 231) +
        " tape file 1, body copy 2, checksum low byte, bit 7: missing: the recording ends"}},
      {"the recording cut inside the last stop pulse's high part",
       [=](std::vector<int16_t>& s) { s.resize(n - 30); },
       body,
       22000,
       {std::to_string(n - 30) +
        " tape file 1, body copy 2, checksum low byte, stop pulse: missing: the recording ends"}},
  };
  for (const auto& c : cases) {
    std::vector<int16_t> samples = clean;
    c.change(samples);
    const ExpectedTapeFile files[] = {expected(c.expectedBody)};
    const auto r = LoadAsMachine(samples, playback(sonotrack::MACHINE_MZ_700, 1.0),
                                 TapeLayout::Standard, files);
    EXPECT_EQ(faultLines(r), c.faults) << c.name;
    EXPECT_EQ(r.faultCount, c.faults.size()) << c.name;
    ASSERT_FALSE(r.gaps.empty()) << c.name;
    EXPECT_EQ(r.gaps[0].shortPulses, c.headerGap) << c.name;
  }

  // 64 bytes of 0x00 where 0xFF belongs: every bit a fault (and the checksum's 0x0200 bit),
  // in both copies; the first ones are kept.
  const std::vector<uint8_t> zeros(64, 0x00);
  const ExpectedTapeFile ones[] = {expected(std::vector<uint8_t>(64, 0xFF))};
  const auto r =
      LoadAsMachine(record(sonotrack::MACHINE_MZ_700, false, {zeros}),
                    playback(sonotrack::MACHINE_MZ_700, 1.0), TapeLayout::Standard, ones);
  EXPECT_EQ(r.faultCount, 2u * (64 * 8 + 1));
  ASSERT_EQ(r.faults.size(), LoadReport::kMaxFaultsKept);
  EXPECT_EQ(r.faults[0].where, "tape file 1, body copy 1, byte 0, bit 7");
  EXPECT_EQ(r.faults.back().where, "tape file 1, body copy 1, byte 24, bit 0");
}

TEST(MachineLoader, APlayerFarOffSpeedMisreadsTheTape) {
  const std::vector<uint8_t> body = {1, 2, 3};
  const ExpectedTapeFile files[] = {expected(body)};
  const auto samples = record(sonotrack::MACHINE_MZ_700, false, {body});
  // 30% fast, the read point (20 samples) falls behind every long pulse's high part: the
  // machine hears nothing but short pulses and waits for a tape mark to the end.
  const auto fast =
      LoadAsMachine(samples, playback(sonotrack::MACHINE_MZ_700, 1.3), TapeLayout::Standard, files);
  EXPECT_EQ(
      faultLines(fast),
      (std::vector<std::string>{std::to_string(samples.size()) +
                                " tape file 1, header gap: missing: the recording ends before "
                                "the tape mark"}));
  // 40% slow, it falls on every short pulse's high part (9 samples): no gap at all.
  const auto slow =
      LoadAsMachine(samples, playback(sonotrack::MACHINE_MZ_700, 0.6), TapeLayout::Standard, files);
  ASSERT_FALSE(slow.faults.empty());
  EXPECT_EQ(slow.faults[0].where, "tape file 1, header gap");
  EXPECT_EQ(slow.faults[0].what, "0 short pulses in a row before the tape mark, want at least 100");
}

}  // namespace
}  // namespace testing_support
