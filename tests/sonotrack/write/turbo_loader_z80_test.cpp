// The turbo loader at work on a Z80 machine model: every machine with a loader, both
// polarities, decks from 0.85 to 1.15 times their speed, free-running players and decks that
// stop with the motor, every turbo speed; a damaged byte and a tape that ends are reported on
// the screen and the loader goes back to the monitor.
//
// Each case records a program with the turbo layout, finds the loader's tape file on the
// recording with the test decoder (the machine's own pulses) and starts the model as the
// machine's tape routine leaves it: the loader's body at its load address, the program counter
// at its start, the motor stopped, the tape just behind the loader's tape file. The case ends
// when the program counter reaches the program's start (or the monitor's entry).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "sonotrack/format/tape_header.h"
#include "sonotrack/format/tape_layout.h"
#include "sonotrack/write/standard_gen.h"
#include "tests/support/degradations.h"
#include "tests/support/memory_stream.h"
#include "tests/support/tape_decoder.h"
#include "tests/support/wav_reader.h"
#include "tests/support/z80_machine.h"

namespace sonotrack {
namespace {

using testing_support::DeckOptions;
using testing_support::MzBoard;
using testing_support::PulseKind;
using testing_support::Z80Machine;

// The machines as the model builds them: the board and the clock.
struct ModelMachine {
  const char* name;
  MachineType type;
  MzBoard board;
  double clockHz;
};

constexpr ModelMachine kMz700{"Mz700", MACHINE_MZ_700, MzBoard::Mz700, 3546875.0};
constexpr ModelMachine kMz700Ntsc{"Mz700Ntsc", MACHINE_MZ_700, MzBoard::Mz700, 3579545.0};
constexpr ModelMachine kMz80K{"Mz80K", MACHINE_MZ_80K, MzBoard::Mz700, 2000000.0};
constexpr ModelMachine kMz80A{"Mz80A", MACHINE_MZ_80A, MzBoard::Mz700, 2000000.0};
constexpr ModelMachine kMz80B{"Mz80B", MACHINE_MZ_80B, MzBoard::Mz80B, 4000000.0};

// Where the monitor of the MZ-700 family is entered for its command loop.
constexpr uint16_t kMonitorEntry = 0x00AD;
// The stack pointer the monitor or the IPL leaves.
constexpr uint16_t kStartSp = 0x10F0;

struct Program {
  uint16_t load;
  uint16_t exec;
  std::vector<uint8_t> body;
};

Program programFor(const ModelMachine& m, size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Program p;
  p.load = m.board == MzBoard::Mz80B ? 0x0000 : 0x1200;
  p.exec = p.load;
  p.body.resize(size);
  for (auto& b : p.body) b = static_cast<uint8_t>(rng());
  return p;
}

std::vector<int16_t> recordTurbo(const ModelMachine& m, const Program& p, int speed,
                                 bool inverted) {
  auto ms = testing_support::NewMemoryStream();
  auto gen = NewStandardTapeWaveGenerator(std::move(ms.stream), m.type, inverted, {},
                                          *FindTapeLayout("turbo"), speed);
  EXPECT_FALSE(gen.err) << gen.err.Message();
  StandardTapeFile f;
  f.FileAttribute = 0x01;
  f.Filename = "TURBO TEST";
  f.LoadAddress = p.load;
  f.ExecuteAfterLoad = true;
  f.ExecuteAddress = p.exec;
  f.IsStringComment = true;
  f.File = p.body;
  EXPECT_FALSE(gen.value->WriteStandardFile(f));
  for (int i = 0; i < 3; ++i) gen.value->WriteSilent1Second();
  EXPECT_FALSE(gen.value->Close());
  auto wav = testing_support::ParseWav(ms.sink->bytes);
  EXPECT_FALSE(wav.err) << wav.err.Message();
  return std::move(wav.value.samples);
}

// The loader's tape file as the machine's tape routine reads it.
struct LoaderFile {
  TapeHeader header;
  std::vector<uint8_t> body;
  uint64_t endSample = 0;  // the first sample behind its last pulse
};

// Reads one block in the machine's pulses from pulse `at`: short pulses, `mark` long and `mark`
// short pulses, the mark's closing long pulse and the block's start pulse, then `count` bytes
// and the two checksum bytes.
std::optional<std::vector<uint8_t>> readBlock(const std::vector<testing_support::Pulse>& pulses,
                                              size_t& at, size_t mark, size_t count) {
  while (at < pulses.size() && pulses[at].kind == PulseKind::Short) ++at;
  for (PulseKind k : {PulseKind::Long, PulseKind::Short}) {
    for (size_t i = 0; i < mark; ++i, ++at) {
      if (at >= pulses.size() || pulses[at].kind != k) return std::nullopt;
    }
  }
  for (int i = 0; i < 2; ++i, ++at) {
    if (at >= pulses.size() || pulses[at].kind != PulseKind::Long) return std::nullopt;
  }
  auto bytes = testing_support::ReadBytes(pulses, at, count + 2);
  if (bytes.err) return std::nullopt;
  at += (count + 2) * 9;
  uint16_t ones = 0;
  for (size_t i = 0; i < count; ++i) ones += static_cast<uint16_t>(__builtin_popcount(bytes.value[i]));
  if (ones != ((bytes.value[count] << 8) | bytes.value[count + 1])) return std::nullopt;
  bytes.value.resize(count);
  return bytes.value;
}

std::optional<LoaderFile> findLoader(std::span<const int16_t> samples, const ModelMachine& m,
                                     bool inverted) {
  const auto pulses = testing_support::DecodePulses(samples, m.type, inverted);
  size_t at = 0;
  auto header = readBlock(pulses, at, 40, TAPE_HEADER_SIZE);
  if (!header) return std::nullopt;
  LoaderFile f;
  f.header = DecodeTapeHeader(std::span<const uint8_t, TAPE_HEADER_SIZE>(header->data(), 128));
  auto body = readBlock(pulses, at, 20, f.header.Size);
  if (!body) return std::nullopt;
  f.body = std::move(*body);
  f.endSample = pulses[at - 1].offset + pulses[at - 1].Length();
  return f;
}

// The pulses of the turbo part from `from` on, as runs of samples at the level a pulse starts
// with and then at the other one.
struct TurboPulse {
  uint64_t offset;
  uint64_t length;
};

std::vector<TurboPulse> turboPulses(std::span<const int16_t> samples, uint64_t from,
                                    bool inverted) {
  auto first = [&](int16_t s) { return inverted ? s < 0 : s > 0; };
  auto second = [&](int16_t s) { return inverted ? s > 0 : s < 0; };
  std::vector<TurboPulse> out;
  uint64_t i = from;
  while (i < samples.size() && !first(samples[i])) ++i;
  while (i < samples.size() && first(samples[i])) {
    const uint64_t start = i;
    while (i < samples.size() && first(samples[i])) ++i;
    while (i < samples.size() && second(samples[i])) ++i;
    out.push_back({start, i - start});
  }
  return out;
}

// Turns a short data bit in the second half of the turbo body into a long one: a damaged byte.
std::vector<int16_t> damageBody(std::vector<int16_t> samples, uint64_t turboStart, bool inverted,
                                size_t bodySize) {
  const auto pulses = turboPulses(samples, turboStart, inverted);
  const uint64_t leader = pulses.at(10).length;
  auto isLong = [&](const TurboPulse& p) { return p.length * 2 > leader * 3; };
  size_t at = 0;
  while (!isLong(pulses.at(at))) ++at;          // the long tape mark
  at += 82 + (TAPE_HEADER_SIZE + 2) * 9;        // the mark, the header and its checksum
  while (!isLong(pulses.at(at))) ++at;          // the short leader
  at += 42;                                     // the short tape mark
  at += bodySize / 2 * 9;
  while (isLong(pulses.at(at))) ++at;
  const TurboPulse shortOne = pulses.at(at);
  const TurboPulse longOne = *std::find_if(pulses.begin(), pulses.end(), isLong);
  std::vector<int16_t> out(samples.begin(), samples.begin() + static_cast<int64_t>(shortOne.offset));
  out.insert(out.end(), samples.begin() + static_cast<int64_t>(longOne.offset),
             samples.begin() + static_cast<int64_t>(longOne.offset + longOne.length));
  out.insert(out.end(), samples.begin() + static_cast<int64_t>(shortOne.offset + shortOne.length),
             samples.end());
  return out;
}

// What the loader shows on the MZ-700 family's screen, in display codes.
std::vector<uint8_t> displayCodes(const std::string& text) {
  std::vector<uint8_t> out;
  for (char c : text) out.push_back(c == ' ' ? 0x00 : static_cast<uint8_t>(c - 'A' + 1));
  return out;
}

// Loads: the program starts at its execution address. NoStart: a header without one (00ADh):
// loaded, then back to the monitor, as the monitor itself does.
// What the playback does to the signal on its way to the machine.
enum class Playback { Clean, Noise, LowPass, Offset, Wow };

std::vector<int16_t> played(const std::vector<int16_t>& samples, Playback playback) {
  if (playback == Playback::Clean) return samples;
  testing_support::Samples x(samples.begin(), samples.end());
  for (float& v : x) v /= 32768.0f;
  switch (playback) {
    case Playback::Noise: x = testing_support::AddNoise(x, 18); break;       // 18 dB below
    case Playback::LowPass: x = testing_support::LowPass2(x, 44100, 6000); break;
    case Playback::Offset: x = testing_support::AddOffset(x, 0.25); break;   // the duty cycle off
    case Playback::Wow: x = testing_support::Wobble(x, 44100, 2, 0.02); break;
    case Playback::Clean: break;
  }
  std::vector<int16_t> out(x.size());
  for (size_t i = 0; i < x.size(); ++i) out[i] = static_cast<int16_t>(std::lround(x[i] * 32767.0f));
  return out;
}

enum class Outcome { Loads, NoStart, ChecksumError, TapeEnds };

struct Case {
  ModelMachine machine;
  bool inverted;
  double speedFactor;
  bool freeRunning;
  int turboSpeed;
  Outcome outcome = Outcome::Loads;
  size_t bodySize = 1024;
  double runUpSeconds = 0.3;       // a deck's motor coming up to speed
  double rewindStopSeconds = 0.1;  // MZ-80B: the rewinding the IPL started, coming to a stop
  Playback playback = Playback::Clean;
};

std::string nameOf(const Case& c) {
  std::string name = std::string(c.machine.name) + "_Turbo" + std::to_string(c.turboSpeed) + "_" +
                     (c.inverted ? "Inverted" : "Normal") + "_Speed" +
                     std::to_string(static_cast<int>(c.speedFactor * 100 + 0.5)) + "_" +
                     (c.freeRunning ? "FreeRunning" : "DeckStops");
  if (c.outcome == Outcome::ChecksumError) name += "_DamagedByte";
  if (c.outcome == Outcome::TapeEnds) name += "_TapeEnds";
  if (c.outcome == Outcome::NoStart) name += "_NoStart";
  if (c.bodySize != 1024) name += "_" + std::to_string(c.bodySize) + "Bytes";
  if (c.runUpSeconds != 0.3) {
    name += "_RunUp" + std::to_string(static_cast<int>(c.runUpSeconds * 1000 + 0.5)) + "ms";
  }
  const char* playbacks[] = {"", "_Noise18dB", "_LowPass6kHz", "_Offset25Percent", "_Wow2Hz2Percent"};
  name += playbacks[static_cast<int>(c.playback)];
  if (c.rewindStopSeconds != 0.1) {
    name += "_RewindStops" + std::to_string(static_cast<int>(c.rewindStopSeconds * 1000 + 0.5)) + "ms";
  }
  return name;
}
std::string caseName(const ::testing::TestParamInfo<Case>& info) { return nameOf(info.param); }
void PrintTo(const Case& c, std::ostream* os) { *os << nameOf(c); }

class TurboLoaderOnZ80 : public ::testing::TestWithParam<Case> {};

TEST_P(TurboLoaderOnZ80, LoadsAndStartsTheProgramOrReportsTheFault) {
  const Case& c = GetParam();
  const ModelMachine& m = c.machine;
  Program program = programFor(m, c.bodySize, 17);
  if (c.outcome == Outcome::NoStart) program.exec = kMonitorEntry;
  std::vector<int16_t> samples = recordTurbo(m, program, c.turboSpeed, c.inverted);
  ASSERT_FALSE(HasFailure());
  const std::optional<LoaderFile> loader = findLoader(samples, m, c.inverted);
  ASSERT_TRUE(loader) << "the machine's tape routine does not read the loader's tape file";
  EXPECT_EQ(loader->header.FileAttribute, 0x01);
  if (c.outcome == Outcome::ChecksumError) {
    samples = damageBody(std::move(samples), loader->endSample, c.inverted, c.bodySize);
  }
  if (c.outcome == Outcome::TapeEnds) {
    samples.resize(samples.size() - 3 * 44100 - c.bodySize / 2 * 9 * 5);
  }

  samples = played(samples, c.playback);

  DeckOptions deck;
  deck.speedFactor = c.speedFactor;
  deck.freeRunning = c.freeRunning;
  deck.runUpSeconds = c.runUpSeconds;
  deck.rewindStopSeconds = c.rewindStopSeconds;
  Z80Machine z80(m.board, m.clockHz, samples, 44100, loader->endSample, deck);
  // As the machine's tape routine leaves it: the MZ-80B's IPL loads any body at 0000h.
  const bool ipl = m.board == MzBoard::Mz80B;
  const uint16_t load = ipl ? 0 : loader->header.LoadAddress;
  const uint16_t start = ipl ? 0 : loader->header.ExecuteAddress;
  if (!ipl) {
    EXPECT_GE(start, 0x1200) << "the monitor starts only from 1200h on";
  }
  std::copy(loader->body.begin(), loader->body.end(), z80.Memory().begin() + load);
  const bool interrupts = !ipl;
  z80.Start(start, kStartSp, interrupts);

  const uint16_t stops[] = {program.exec, kMonitorEntry};
  const std::optional<uint16_t> stop = z80.RunUntil(ipl ? std::span(stops, 1) : std::span(stops), 200);
  SCOPED_TRACE(testing::Message() << "stopped after " << z80.Seconds() << " s, tape at sample "
                                  << z80.TapeSample() << " of " << samples.size());
  if (c.outcome == Outcome::Loads || c.outcome == Outcome::NoStart) {
    ASSERT_EQ(stop, std::optional<uint16_t>(program.exec));
    const auto& mem = z80.Memory();
    EXPECT_TRUE(std::equal(program.body.begin(), program.body.end(), mem.begin() + program.load))
        << "the program's bytes in memory";
    EXPECT_EQ(z80.Sp(), kStartSp);
    EXPECT_EQ(z80.InterruptsEnabled(), interrupts);
    if (!c.freeRunning) {
      EXPECT_FALSE(z80.MotorRunning()) << "the motor is stopped after the body";
    }
    if (c.outcome == Outcome::NoStart) {
      EXPECT_EQ(z80.Memory()[0xD000], 0x76) << "no message on the screen";
    }
    return;
  }
  if (ipl) {
    EXPECT_EQ(stop, std::nullopt);
    EXPECT_LT(z80.Seconds(), 199.0) << "the loader halts";
    EXPECT_FALSE(z80.MotorRunning());
    return;
  }
  ASSERT_EQ(stop, std::optional<uint16_t>(kMonitorEntry));
  EXPECT_EQ(z80.Sp(), kStartSp);
  const std::vector<uint8_t> expected =
      displayCodes(c.outcome == Outcome::ChecksumError ? "CHECKSUM ERROR" : "TAPE ENDED");
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), z80.Memory().begin() + 0xD000))
      << "the message on the top line of the screen";
  if (!c.freeRunning) {
    EXPECT_FALSE(z80.MotorRunning());
  }
}

std::vector<Case> everyCase() {
  std::vector<Case> out;
  for (const ModelMachine& m : {kMz700, kMz80K, kMz80A, kMz80B}) {
    for (int speed : {2, 3, 4}) {
      for (bool inverted : {false, true}) {
        for (double factor : {0.85, 1.0, 1.15}) {
          for (bool free : {true, false}) out.push_back({m, inverted, factor, free, speed});
        }
      }
    }
    out.push_back({m, false, 1.0, false, 3, Outcome::ChecksumError});
    out.push_back({m, true, 0.85, true, 4, Outcome::ChecksumError});
    out.push_back({m, false, 1.15, false, 2, Outcome::TapeEnds});
  }
  out.push_back({kMz700Ntsc, false, 1.0, false, 3});
  for (const ModelMachine& m : {kMz700, kMz80K, kMz80A}) {
    out.push_back({m, false, 1.0, false, 3, Outcome::NoStart});
  }
  out.push_back({kMz700, false, 1.0, true, 4, Outcome::Loads, 40000});
  // Decks slow to come up to speed, and an MZ-80B deck that rewinds a second of tape.
  for (const ModelMachine& m : {kMz700, kMz80K, kMz80B}) {
    out.push_back({m, false, 1.15, false, 3, Outcome::Loads, 1024, 1.5});
    out.push_back({m, true, 0.85, false, 4, Outcome::Loads, 1024, 1.0});
  }
  out.push_back({kMz80B, false, 1.0, false, 3, Outcome::Loads, 1024, 0.3, 0.2});
  // Playback that is not clean: noise, a deck's treble loss, an offset that moves every edge
  // (so each half period comes out longer or shorter), wow.
  for (const ModelMachine& m : {kMz700, kMz80K, kMz80B}) {
    for (Playback p : {Playback::Noise, Playback::LowPass, Playback::Offset, Playback::Wow}) {
      for (int speed : {3, 4}) out.push_back({m, false, 1.0, false, speed, Outcome::Loads, 1024, 0.3, 0.1, p});
    }
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(EveryMachine, TurboLoaderOnZ80, ::testing::ValuesIn(everyCase()),
                         caseName);

}  // namespace
}  // namespace sonotrack
