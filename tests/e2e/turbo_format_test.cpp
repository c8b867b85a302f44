// End-to-end: the turbo format as a user asks for it, its refusals before anything is opened,
// its job key, and the loader tape file at the front of the WAV as the machine reads it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/program_folder.h"
#include "tests/support/tape_decoder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wav_reader.h"

namespace {

using testing_support::PulseKind;
using testing_support::ReadFile;
using testing_support::ReadText;
using testing_support::WriteFile;

using TurboFormat = testing_support::GameFolder;

// Drives the turbo options through the command line and through job files, then checks the printed
// text, the job file and the resulting WAV files. The refusal tests hand tables of options or keys
// with their expected messages to helpers of the fixture. The later tests go further along the
// path: example-yaml writes job.yaml, from-yaml records it as job.wav, and simple records the same
// options directly for comparison. The last test decodes the pulses of a WAV to read the loader's
// header.
TEST_F(TurboFormat, RefusalsAreOneErrorLineAndNothingIsOpened) {
  // The speed is checked even where turbo is not asked for, as the second and third cases show.
  // The lowest rate depends on both speed and machine: speed 3 is refused at 32000 on the mz-80b.
  const OptionRefusal cases[] = {
      {{"-f", "turbo", "--turbo-speed", "5"}, "--turbo-speed 5 is not a turbo speed (2, 3 or 4)"},
      {{"--turbo-speed", "1"}, "--turbo-speed 1 is not a turbo speed (2, 3 or 4)"},
      {{"--turbo-speed", "fast"}, "failed parse arg 'turbo-speed': parsing \"fast\": invalid syntax"},
      {{"-f", "turbo", "-mt", "mz-800"},
       "--format turbo is not available for the mz-800 (no turbo loader: its tape hardware in its own "
       "mode is not established)"},
      {{"-f", "turbo", "--turbo-speed", "4", "-r", "22050"},
       "--turbo-speed 4 needs --rate 44100 or more on the mz-700 (a part of a pulse would last fewer "
       "than 2 samples)"},
      {{"-f", "turbo", "-mt", "mz-80b", "--turbo-speed", "3", "-r", "32000"},
       "--turbo-speed 3 needs --rate 44100 or more on the mz-80b (a part of a pulse would last fewer "
       "than 2 samples)"},
  };
  ExpectOptionsRefused(cases);
}

TEST_F(TurboFormat, JobKeysAreCheckedBeforeTheOutputIsOpened) {
  // The same limits apply to a job, but the messages name the keys instead of the options. A
  // written turbo_speed of 0 is refused rather than read as "not given". At speed 3 the mz-80a
  // needs 29400, less than the 44100 of the mz-80b.
  const KeyRefusal cases[] = {
      {"machine_type: mz-700\ntape_format: turbo\nturbo_speed: 0\n", "turbo_speed 0 is not a turbo speed (2, 3 or 4)"},
      {"machine_type: mz-800\ntape_format: turbo\n",
       "tape_format turbo is not available for the mz-800 (no turbo loader: its tape hardware in its own "
       "mode is not established)"},
      {"machine_type: mz-80a\ntape_format: turbo\nturbo_speed: 3\nsample_rate: 22050\n",
       "turbo_speed 3 needs sample_rate 29400 or more on the mz-80a (a part of a pulse would last fewer "
       "than 2 samples)"},
  };
  ExpectKeysRefused("", cases);
}

TEST_F(TurboFormat, TheSpeedKeyIsWrittenOnlyWhenItIsNotTheDefault) {
  // Speed 3 is the default, so asking for it explicitly writes no key. Speed 4 without the turbo
  // format still keeps its key.
  const struct {
    std::vector<std::string> options;
    std::string keys;
  } cases[] = {
      {{"-f", "turbo"}, "tape_format: turbo\ntape_files:\n"},
      {{"-f", "turbo", "--turbo-speed", "3"}, "tape_format: turbo\ntape_files:\n"},
      {{"-f", "turbo", "--turbo-speed", "2"}, "tape_format: turbo\nturbo_speed: 2\ntape_files:\n"},
      {{"--turbo-speed", "4"}, "turbo_speed: 4\ntape_files:\n"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Run(ExampleYaml(c.options)).status, 0);
    // Each key list ends with tape_files, so an unexpected key between the polarity and the tape
    // files would break the match.
    const std::string start = "output_wav: job.wav\nmachine_type: mz-700\ninvert_polarity: false\n" + c.keys;
    EXPECT_EQ(ReadText(dir.File("job.yaml")).substr(0, start.size()), start);
  }
}

TEST_F(TurboFormat, AJobWrittenByExampleYamlRecordsTheSameWavAsSimple) {
  // Both routes start from this one list; from-yaml gets no options of its own, so job.yaml has to
  // carry them.
  const std::vector<std::string> format = {"-f", "turbo", "--turbo-speed", "4", "-mt", "mz-80k", "-inv"};
  ASSERT_EQ(Run(ExampleYaml(format)).status, 0);
  ASSERT_EQ(Run({"from-yaml", "-in", "job.yaml"}).status, 0);
  std::vector<std::string> simple = Simple({"-o", "simple.wav"});
  simple.insert(simple.end(), format.begin(), format.end());
  ASSERT_EQ(Run(simple).status, 0);
  EXPECT_EQ(ReadFile(dir.File("job.wav")), ReadFile(dir.File("simple.wav")));
  // Each speed records its own pulses.
  ASSERT_EQ(Run(Simple({"-o", "three.wav", "-f", "turbo", "-mt", "mz-80k", "-inv"})).status, 0);
  // three.wav was recorded without a speed, thus at the default 3, and otherwise with the same
  // options, so the difference comes from the speed.
  EXPECT_NE(ReadFile(dir.File("three.wav")), ReadFile(dir.File("simple.wav")));
}

TEST_F(TurboFormat, AProgramThatLeavesNoRoomForTheLoaderIsRefused) {
  // 1200h to CFFFh is the MZ-700's user memory below the video RAM; the program takes it all.
  WriteFile(dir.File("big.bin"), std::string(0xD000 - 0x1200, '\x55'));
  // The program is 0xD000 - 0x1200 = 48640 bytes long, within the 16-bit size limit, so it is the
  // missing room that refuses it and not its length.
  auto r = Run({"simple", "-in", "big.bin", "-fa", "01", "-fn", "BIG", "-la", "0x1200", "-f", "turbo", "-o", "big.wav"});
  EXPECT_EQ(r.status, 1);
  // The message is matched in two parts, leaving open the number of bytes that stands between
  // them.
  const std::string line =
      "failed run command:  failed do converting: error @ Tape File 1 ('BIG'): no room for the turbo loader (";
  ASSERT_NE(r.out.find(line), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("needed beside the program at 1200h-CFFFh)\n"), std::string::npos) << r.out;
}

TEST_F(TurboFormat, TheMachineReadsTheLoaderAsATapeFileOfItsOwnInTheFastFormat) {
  const struct {
    const char* machine;
    // The machine's number as the pulse decoder takes it; the checks at the end also branch on it.
    int type;
  } cases[] = {{"mz-700", 0}, {"mz-80b", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.machine);
    ASSERT_EQ(Run(Simple({"-o", "t.wav", "-f", "turbo", "-mt", c.machine, "-ea", "0x1200"})).status, 0);
    auto wav = testing_support::ReadWavFile(dir.File("t.wav"));
    ASSERT_FALSE(wav.err) << wav.err.Message();
    const auto pulses = testing_support::DecodePulses(wav.value.samples, static_cast<uint8_t>(c.type), false);
    // The fast layout's 3 s of short pulses, the long tape mark, a start pulse, the header.
    size_t at = 0;
    while (pulses[at].kind == PulseKind::Short) ++at;
    // The loop above has counted the leading short pulses, and this sets the least number
    // accepted.
    EXPECT_GE(at, 6300u);
    // Moves past the 82 pulses between the leader and the header. ReadBytes needs to start exactly
    // on the header's first byte, or the bits would be read out of step.
    at += 40 + 40 + 2;
    auto header = testing_support::ReadBytes(pulses, at, 128);
    ASSERT_FALSE(header.err) << header.err.Message();
    const std::vector<uint8_t>& h = header.value;
    EXPECT_EQ(h[0], 0x01) << "a machine code program: the machine starts it";
    EXPECT_EQ(std::string(h.begin() + 1, h.begin() + 5), "GAME") << "the program's name";
    EXPECT_EQ(h[5], 0x0D);
    // Both addresses are stored low byte first, load at 20 and exec at 22.
    const unsigned load = h[20] | (h[21] << 8), exec = h[22] | (h[23] << 8);
    if (c.type == 3) {
      EXPECT_EQ(load, 0u) << "the IPL loads at 0000h and starts there";
      EXPECT_EQ(exec, 0u);
    } else {
      EXPECT_GE(load, 0x1206u) << "behind the 6 bytes of the program";
      // The loader has to start at its own first byte. The 0x1200 given with -ea is the program's
      // address and would fail here, as the load address is at least 0x1206.
      EXPECT_EQ(exec, load);
    }
  }
}

}  // namespace
