// End-to-end: the output format options and job keys as a user gives them, the WAV files they
// make, the one error line for a value out of range, and the playing time of from-mzf.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/program_folder.h"
#include "tests/support/tape_decoder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wav_reader.h"

namespace {

using testing_support::ReadFile;
using testing_support::ReadText;

using OutputFormats = testing_support::GameFolder;

// Checks the options twice: in the WAV header and sample levels, then by decoding the recording
// back to the bytes of the program. A file with the right header but unreadable pulses would still
// fail.
TEST_F(OutputFormats, SimpleRecordsAtTheRateWidthLevelAndFormatGiven) {
  auto r = Run(Simple({"-r", "22050", "--bits", "8", "--level", "-12", "-f", "fast", "-o", "small.wav"}));
  ASSERT_EQ(r.status, 0) << r.out;
  // What simple prints does not change with the format.
  EXPECT_EQ(r.out,
            "==== Starting Converting ====\n"
            "Output WAV File:  small.wav\n"
            "Target Machine Type:  mz-700\n"
            "Polarity: Normal\n"
            "1 Tape file(s) will be put into tape WAV.\n"
            "Done.\n");
  // Reading stops the test on an error, because the checks below use the samples and would mean
  // nothing on a WAV that was not parsed.
  auto wav = testing_support::ReadWavFile(dir.File("small.wav"));
  ASSERT_FALSE(wav.err) << wav.err.Message();
  EXPECT_EQ(wav.value.sampleRate, 22050u);
  EXPECT_EQ(wav.value.bitsPerSample, 8);
  // -12 dBFS: 32768 x 10^(-12/20) = 8231.7, so the 16-bit levels 8231 and -8232, in 8 bits
  // each the nearest value: 128 + 32 and 128 - 32 (8231 / 256 = 32.2).
  EXPECT_EQ(*std::max_element(wav.value.bytes8.begin(), wav.value.bytes8.end()), 160);
  // The minimum is what tells rounding from flooring: -8232 / 256 = -32.16 rounds to -32 and gives
  // 96, while flooring gives -33 and 95. The maximum is 160 either way.
  EXPECT_EQ(*std::min_element(wav.value.bytes8.begin(), wav.value.bytes8.end()), 96);
  testing_support::DecodeOptions options;
  // The decoder gets bare samples, which carry no rate, so this must match the rate passed to -r
  // above.
  options.sampleRate = 22050;
  options.tolerant = true;
  // The fast format records each block once, so the decoder is set for a single copy.
  options.copies = 1;
  auto tape = testing_support::DecodeTapeFiles(wav.value.samples, 0, false, options);
  ASSERT_FALSE(tape.err) << tape.err.Message();
  ASSERT_EQ(tape.value.files.size(), 1u);
  EXPECT_EQ(tape.value.files[0].BodyBytes(), (std::vector<uint8_t>{0x3E, 0x00, 0xC9, 0x21, 0x00, 0x12}));
  // 3 s gaps, each block once (the 130 header bytes take 0.7 s), 3 s of silence: about 9.8 s,
  // where the standard format takes about 20.6 s.
  EXPECT_NEAR(static_cast<double>(wav.value.samples.size()) / 22050, 9.8, 0.1);
}

// Spells out rate, width and format. The level is left out of both runs, so its default is not
// compared here. Comparing whole files covers the header as well as the samples.
TEST_F(OutputFormats, TheDefaultsRecordByteForByteWhatNoOptionsRecord) {
  ASSERT_EQ(Run(Simple({"-o", "plain.wav"})).status, 0);
  ASSERT_EQ(Run(Simple({"-o", "given.wav", "--rate", "44100", "--bits", "16", "--format", "standard"})).status, 0);
  EXPECT_EQ(ReadFile(dir.File("given.wav")), ReadFile(dir.File("plain.wav")));
}

TEST_F(OutputFormats, AValueOutOfRangeIsOneErrorLineAndNothingIsOpened) {
  // Two kinds of refusal are told apart. Text that is not a number of the option's kind, such as
  // 44.1k or 1e5 for the rate, fails in parsing; a number that parses but lies outside the limits
  // gets the range message, which uses the long option name even when -r was given. "nan" parses
  // as a level, and every ordered comparison with NaN is false, so a check asking only "below -30
  // or above 0" would let it through. Format names are case-sensitive: Fast is refused.
  const OptionRefusal cases[] = {
      {{"--rate", "8000"}, "--rate 8000 is out of range (11025 to 192000)"},
      {{"-r", "192001"}, "--rate 192001 is out of range (11025 to 192000)"},
      {{"-r", "44.1k"}, "failed parse arg 'rate': parsing \"44.1k\": invalid syntax"},
      {{"-r", "-22050"}, "--rate -22050 is out of range (11025 to 192000)"},
      {{"-r", "0"}, "--rate 0 is out of range (11025 to 192000)"},
      {{"-r", "1e5"}, "failed parse arg 'rate': parsing \"1e5\": invalid syntax"},
      {{"--bits", "-8"}, "--bits -8 is not a sample width (8 or 16)"},
      {{"--bits", "12"}, "--bits 12 is not a sample width (8 or 16)"},
      {{"--bits", "24"}, "--bits 24 is not a sample width (8 or 16)"},
      {{"--level", "1"}, "--level 1 is out of range (-30 to 0)"},
      {{"--level", "-30.5"}, "--level -30.5 is out of range (-30 to 0)"},
      {{"--level", "loud"}, "failed parse arg 'level': parsing \"loud\": invalid syntax"},
      {{"--level", "nan"}, "--level nan is out of range (-30 to 0)"},
      {{"-f", "quick"}, "--format 'quick' is not a tape format (standard, fast or turbo)"},
      {{"--format", "Fast"}, "--format 'Fast' is not a tape format (standard, fast or turbo)"},
  };
  ExpectOptionsRefused(cases);
}

TEST_F(OutputFormats, JobKeysAreCheckedBeforeTheOutputIsOpened) {
  // A key that is present is checked even when its value is zero: sample_bits: 0 is an error and
  // does not mean "use the default". YAML's .inf is a valid number, so it reaches the range check
  // and is printed as inf.
  const KeyRefusal cases[] = {
      {"sample_rate: 8000\n", "sample_rate 8000 is out of range (11025 to 192000)"},
      {"sample_rate: -1\n", "sample_rate -1 is out of range (11025 to 192000)"},
      {"sample_bits: 0\n", "sample_bits 0 is not a sample width (8 or 16)"},
      {"level_db: .inf\n", "level_db inf is out of range (-30 to 0)"},
      {"level_db: 0.5\n", "level_db 0.5 is out of range (-30 to 0)"},
      {"tape_format: \"\"\n", "tape_format '' is not a tape format (standard, fast or turbo)"},
  };
  ExpectKeysRefused("machine_type: mz-700\n", cases);
}

TEST_F(OutputFormats, AJobWrittenByExampleYamlRecordsTheSameWavAsSimple) {
  // One list feeds both example-yaml and simple, so the two recordings can differ only through the
  // job file. --bits is left out on purpose of the comparison below: the job then has no
  // sample_bits line.
  const std::vector<std::string> format = {"-r", "48000", "--level", "-3.5", "-f", "fast"};
  ASSERT_EQ(Run(ExampleYaml(format)).status, 0);
  // Both sides are cut at 120 characters. The lines through tape_format take 116, so the
  // comparison ends after the "tape" of tape_files, and the entries below it are not compared.
  EXPECT_EQ(ReadText(dir.File("job.yaml")).substr(0, 120),
            std::string("output_wav: job.wav\nmachine_type: mz-700\ninvert_polarity: false\nsample_rate: 48000\n"
                        "level_db: -3.5\ntape_format: fast\ntape_files:\n").substr(0, 120));
  auto r = Run({"from-yaml", "-in", "job.yaml"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("Playing Time"), std::string::npos) << "from-yaml prints what it printed before";
  std::vector<std::string> simple = Simple({"-o", "simple.wav"});
  simple.insert(simple.end(), format.begin(), format.end());
  ASSERT_EQ(Run(simple).status, 0);
  EXPECT_EQ(ReadFile(dir.File("job.wav")), ReadFile(dir.File("simple.wav")));
}

TEST_F(OutputFormats, FromMzfTakesTheOptionsAndPrintsThePlayingTime) {
  ASSERT_EQ(Run({"to-mzf", "-in", "game.bin", "-fa", "01", "-fn", "GAME", "-la", "0x1200", "-o", "game.mzf"}).status, 0);
  // 11025 is the lowest rate in range, so this run also shows that the limit itself is accepted.
  auto r = Run({"from-mzf", "-o", "fast.wav", "-f", "fast", "-r", "11025", "--bits", "8", "game.mzf"});
  ASSERT_EQ(r.status, 0) << r.out;
  // 2 x (3 s of gap, the tape mark, 130 or 8 bytes) and 3 s of silence: about 9.8 s, so 0:10.
  EXPECT_EQ(r.out,
            "==== Starting Converting ====\n"
            "Output WAV File:  fast.wav\n"
            "Target Machine Type:  mz-700\n"
            "Polarity: Normal\n"
            "1 Tape file(s) will be put into tape WAV.\n"
            "Tape File 1: 'GAME', MACHINE CODE PROGRAM FILE, 6 bytes, load 0x1200, exec 0x00AD\n"
            "Playing Time:  0:10\n"
            "Done.\n");
  // The input is the image that was just converted successfully, so the width is the only thing
  // left to refuse.
  r = Run({"from-mzf", "-o", "bad.wav", "--bits", "9", "game.mzf"});
  EXPECT_EQ(r.out, "failed run command:  failed parse args: --bits 9 is not a sample width (8 or 16)\n");
  EXPECT_FALSE(std::filesystem::exists(dir.File("bad.wav")));
}

}  // namespace
