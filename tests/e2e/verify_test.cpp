// End-to-end tests of `reelcast verify`: recordings made by `simple` and `from-yaml`, copies of
// them in other audio formats and with damage, read back by the built binary; the report text,
// the tape images extracted, JSON and SVG output, and the exit status.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/audio_writer.h"
#include "tests/support/degradations.h"
#include "tests/support/program_folder.h"
#include "tests/support/tape_decoder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wav_reader.h"

namespace {

using testing_support::AudioType;
using testing_support::ProcessResult;
using testing_support::ReadFile;
using testing_support::ReadText;
using testing_support::WriteFile;

namespace fs = std::filesystem;

// Failed runs print this prefix and the reason on standard output, not standard error, so the
// tests look for it in `out`. The two spaces at the end are part of the text compared.
constexpr const char* kFailed = "failed run command:  ";
// A double, so dividing a sample count by it keeps the fraction. It also serves as the number of
// samples in one second.
constexpr double kRate = 44100;

// A time as m:ss with `decimals` digits of the seconds, rounded to the last digit.
std::string Clock(double seconds, int decimals) {
  // The time is rounded to whole units before it is split into minutes and seconds, so a carry
  // reaches the minutes: 59.96 s with one decimal becomes 600 units and prints as 1:00.0, where
  // rounding the seconds alone would give 0:60.0.
  const double scale = std::pow(10.0, decimals);
  const long long units = std::llround(seconds * scale);
  const long long perMinute = 60 * static_cast<long long>(scale);
  char buf[32];
  // The field width covers two digits of seconds, the point and the decimals: one decimal gives
  // width 4, as in 05.0. Without decimals no point is printed, so the width is 2.
  std::snprintf(buf, sizeof buf, "%lld:%0*.*f", units / perMinute, decimals ? decimals + 3 : 2, decimals,
                static_cast<double>(units % perMinute) / scale);
  return buf;
}

// Body bytes that look random but depend only on `n` and `seed`. A test can therefore call this
// again with the same arguments to get the expected body instead of keeping the first result. A
// shorter pattern is the beginning of a longer one with the same seed.
std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < n; ++i) {
    // Unsigned 32-bit arithmetic wraps around, so the sequence is the same on every run. Seed 1
    // becomes 1103527590, whose bits 16 to 23 give 0xC6 as the first byte.
    seed = seed * 1103515245 + 12345;
    // The low bits of such a generator repeat after a few steps, so the byte is taken from higher
    // up.
    out.push_back(static_cast<uint8_t>(seed >> 16));
  }
  return out;
}

// The 128 header bytes the writer records for a name of at most 16 upper-case characters and a
// text comment: attribute, name and 0x0D up to 17 bytes, size, load and execution address, the
// comment, one 0x0D, then 0x00.
std::vector<uint8_t> Header(uint8_t attribute, const std::string& name, uint16_t size, uint16_t load, uint16_t exec,
                            const std::string& comment = "") {
  std::vector<uint8_t> h = {attribute};
  // HELLO gives five letters and twelve 0x0D bytes. With 17 places, a name of 16 characters still
  // ends in one 0x0D.
  for (size_t i = 0; i < 17; ++i) h.push_back(i < name.size() ? static_cast<uint8_t>(name[i]) : 0x0D);
  // The three numbers go out low byte first: 0x1234 is stored as 0x34, 0x12.
  for (uint16_t v : {size, load, exec}) {
    h.push_back(static_cast<uint8_t>(v & 0xFF));
    h.push_back(static_cast<uint8_t>(v >> 8));
  }
  h.insert(h.end(), comment.begin(), comment.end());
  // The comment begins at byte 24 (1 attribute, 17 name, 6 for the numbers). It may have up to 103
  // characters; a longer one would lose its 0x0D, or more, when the vector is cut to 128 bytes.
  h.push_back(0x0D);
  h.resize(128, 0x00);
  return h;
}

// Takes `a` by value and appends to that copy, so a caller's vector stays as it was. The tests use
// it to put a body behind its header, which is the layout of an extracted image.
std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Fixture for recording a tape and comparing what the program says about it. The tests hand the
// program bare names such as hello.wav and open the same file through dir.File, so both sides rely
// on the program running inside the temporary folder.
class Verify : public testing_support::ProgramFolder {
 protected:
  // Records `body` with `reelcast simple` as HELLO at 0x1200 (started there) onto `wav`.
  void RecordHello(const std::string& wav, const std::vector<uint8_t>& body,
                   std::vector<std::string> extra = {}) {
    // Each call writes hello.bin anew, so a test can record several bodies one after another, also
    // onto the same `wav`.
    WriteFile(dir.File("hello.bin"), body);
    std::vector<std::string> args = {"simple", "-in", "hello.bin", "-fa", "01", "-fn", "HELLO",
                                     "-la", "0x1200", "-ea", "0x1200", "-cm", "HI THERE", "-out", wav};
    // The extra options follow the fixed ones, so a test can add a machine type, inverted polarity
    // or another tape format without repeating the rest.
    args.insert(args.end(), extra.begin(), extra.end());
    auto r = Run(args);
    // ASSERT_EQ can stand here because the helper returns void; on failure it leaves this helper,
    // not the calling test.
    ASSERT_EQ(r.status, 0) << r.out;
  }

  // Reads a recording back with the tests' own WAV reader. A read error is recorded with EXPECT,
  // because the ASSERT macros cannot be used in a function that returns a value.
  std::vector<int16_t> Samples(const std::string& wav) {
    auto data = testing_support::ReadWavFile(dir.File(wav));
    EXPECT_FALSE(data.err) << data.err.Message();
    return data.value.samples;
  }

  // The playing time of a 44100 Hz mono recording as the report gives it.
  std::string PlayingTime(const std::string& wav) {
    return Clock(static_cast<double>(Samples(wav).size()) / kRate, 0);
  }

  // The start of each tape file: 0, then the end of each run of at least one second of zero
  // samples (the silence recorded behind every tape file) that more signal follows.
  std::vector<std::string> StartTimes(const std::string& wav) {
    // The expected times are measured on the recording itself, so the tests need no fixed
    // durations for the tones and blocks in front of each tape file.
    const std::vector<int16_t> s = Samples(wav);
    std::vector<std::string> starts = {Clock(0, 1)};
    size_t zeros = 0;
    for (size_t i = 0; i < s.size(); ++i) {
      // Single zero samples inside the signal are counted too, but the next sample that is not
      // zero resets the count before it reaches a second.
      if (s[i] == 0) {
        ++zeros;
        continue;
      }
      // A start is added only when signal returns, so the silence at the end of the recording adds
      // none. Signal that returns at sample 441000 after a long enough silence gives 0:10.0.
      if (zeros >= kRate) starts.push_back(Clock(static_cast<double>(i) / kRate, 1));
      zeros = 0;
    }
    return starts;
  }

  // The report of the HELLO recording of RecordHello with a body of `size` bytes.
  std::string HelloReport(const std::string& wav, const std::string& audio, size_t size,
                          const std::string& machine = "mz-700 (recognised)", const std::string& polarity = "Normal",
                          const std::string& extracted = "") {
    // The attribute, name, addresses and comment repeat the arguments fixed in RecordHello, and
    // both must change together. The playing time comes from hello.wav, not from `wav`, so a
    // converted copy is held to the time of its original and hello.wav must still exist. An empty
    // `extracted` leaves that line out, as in a run without -x.
    return "Recording:     " + wav + "\n" +
           "Audio:         " + audio + "\n" +
           "Machine Type:  " + machine + "\n" +
           "Polarity:      " + polarity + "\n"
           "\n"
           "Tape File 1 at 0:00.0\n"
           "\tAttribute:        0x01 (MACHINE CODE PROGRAM FILE)\n"
           "\tName:             HELLO\n"
           "\tSize:             " + std::to_string(size) + " bytes\n"
           "\tLoad Address:     0x1200\n"
           "\tExecute Address:  0x1200\n"
           "\tComment:          HI THERE\n"
           "\tHeader:           copy 1 ok, copy 2 ok; from copy 1\n"
           "\tBody:             copy 1 ok, copy 2 ok; from copy 1\n" +
           (extracted.empty() ? "" : "\tExtracted:        " + extracted + "\n") +
           "\n"
           "Playing Time:  " + PlayingTime("hello.wav") + "\n"
           "Tape Files:    1\n"
           "Recovered:     1\n";
  }
};

TEST_F(Verify, ReportsTheTapeFileOfASimpleRecording) {
  RecordHello("hello.wav", Pattern(300, 1));
  // `vf` is the short name of the command and has to give the identical report. Comparing the
  // whole output also shows that no Extracted line appears without -x.
  for (const char* command : {"verify", "vf"}) {
    auto r = Run({command, "hello.wav"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, HelloReport("hello.wav", "WAV, 16-bit, 44100 Hz, mono", 300));
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(Verify, ExtractsTheHeaderAsRecordedAndTheBody) {
  const std::vector<uint8_t> body = Pattern(300, 2);
  RecordHello("hello.wav", body);
  // The test creates neither images nor images/new, so the program has to make both levels of the
  // folder.
  auto r = Run({"verify", "-x", "images/new", "hello.wav"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, HelloReport("hello.wav", "WAV, 16-bit, 44100 Hz, mono", 300, "mz-700 (recognised)", "Normal",
                               "images/new/01-HELLO.mzf"));
  // The image is the 128 header bytes followed directly by the 300 body bytes. Comparing the
  // header too, with its comment and padding, shows that it is taken from the tape and not built
  // from the reported fields alone.
  const std::vector<uint8_t> image = ReadFile(dir.File("images/new/01-HELLO.mzf"));
  EXPECT_EQ(image, Concat(Header(0x01, "HELLO", 300, 0x1200, 0x1200, "HI THERE"), body));
}

// Copies of one recording in the formats other programs write: every sample width, float,
// WAVE_FORMAT_EXTENSIBLE, FLAC, AIFF, stereo (also with the signal on one channel only) and
// other sample rates down to 8000 Hz (resampled band-limited, as a sound editor does). Each
// reads back as the same tape file, extracted to the same bytes.
TEST_F(Verify, ReadsTheSameTapeFileFromEveryAudioFormat) {
  const std::vector<uint8_t> body = Pattern(500, 3);
  RecordHello("hello.wav", body);
  // One set of samples feeds every case below, so the cases differ only in file format, channels
  // and sample rate.
  const std::vector<float> mono = testing_support::ToFloat(Samples("hello.wav"));
  // Builds interleaved frames, left sample first. A channel switched off is filled with silence,
  // so the program has to find the signal on the other one.
  auto stereo = [&](bool left, bool right) {
    std::vector<float> s;
    for (float v : mono) {
      s.push_back(left ? v : 0.0f);
      s.push_back(right ? v : 0.0f);
    }
    return s;
  };
  auto resampled = [&](int rate) { return testing_support::ChangeRate(mono, 44100, rate); };
  // `audio` is the text expected behind "Audio:". The extensible WAV is described like a plain
  // 16-bit one, since the report names the sample format and not the kind of header.
  const struct {
    const char* file;
    AudioType type;
    int rate;
    int channels;
    std::vector<float> samples;
    const char* audio;
  } cases[] = {
      {"u8.wav", AudioType::Wav8, 44100, 1, mono, "WAV, 8-bit unsigned, 44100 Hz, mono"},
      {"s24.wav", AudioType::Wav24, 44100, 1, mono, "WAV, 24-bit, 44100 Hz, mono"},
      {"s32.wav", AudioType::Wav32, 44100, 1, mono, "WAV, 32-bit, 44100 Hz, mono"},
      {"float.wav", AudioType::WavFloat, 44100, 1, mono, "WAV, 32-bit float, 44100 Hz, mono"},
      {"ext.wav", AudioType::WavExtensible16, 44100, 1, mono, "WAV, 16-bit, 44100 Hz, mono"},
      {"tape.flac", AudioType::Flac16, 44100, 1, mono, "FLAC, 16-bit, 44100 Hz, mono"},
      {"tape.aiff", AudioType::Aiff16, 44100, 1, mono, "AIFF, 16-bit, 44100 Hz, mono"},
      {"both.wav", AudioType::Wav16, 44100, 2, stereo(true, true), "WAV, 16-bit, 44100 Hz, stereo"},
      {"left.wav", AudioType::Wav16, 44100, 2, stereo(true, false), "WAV, 16-bit, 44100 Hz, stereo"},
      {"right.wav", AudioType::Wav16, 44100, 2, stereo(false, true), "WAV, 16-bit, 44100 Hz, stereo"},
      {"r48000.wav", AudioType::Wav16, 48000, 1, resampled(48000), "WAV, 16-bit, 48000 Hz, mono"},
      {"r22050.wav", AudioType::Wav16, 22050, 1, resampled(22050), "WAV, 16-bit, 22050 Hz, mono"},
      {"r96000.flac", AudioType::Flac16, 96000, 1, resampled(96000), "FLAC, 16-bit, 96000 Hz, mono"},
      {"r11025.wav", AudioType::Wav8, 11025, 1, resampled(11025), "WAV, 8-bit unsigned, 11025 Hz, mono"},
      {"r8000.wav", AudioType::Wav16, 8000, 1, resampled(8000), "WAV, 16-bit, 8000 Hz, mono"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_FALSE(testing_support::WriteAudioFile(dir.File(c.file), c.type, c.rate, c.channels, c.samples));
    // Each case extracts into a folder of its own. In a shared one, the second image would replace
    // the first and the report would add "(replaced the file there)", which the comparison does
    // not expect.
    const std::string folder = std::string("x-") + c.file;
    auto r = Run({"verify", "-x", folder, c.file});
    EXPECT_EQ(r.status, 0) << r.out;
    // A resampled copy is a few samples shorter; the playing time still rounds alike.
    EXPECT_EQ(r.out, HelloReport(c.file, c.audio, 500, "mz-700 (recognised)", "Normal", folder + "/01-HELLO.mzf"));
    EXPECT_EQ(ReadFile(dir.File(folder + "/01-HELLO.mzf")), Concat(Header(0x01, "HELLO", 500, 0x1200, 0x1200, "HI THERE"), body));
  }
}

TEST_F(Verify, ReportsEveryTapeFileOfAJobInOrder) {
  WriteFile(dir.File("first.bin"), Pattern(300, 4));
  // The three entries leave out more and more. Only the first gives an execution address; the
  // other two are reported with 0x00AD. The third has neither name nor data, so it is reported
  // with 0 bytes and extracted as NONAME.
  WriteFile(dir.File("job.yaml"),
            "output_wav: job.wav\n"
            "machine_type: mz-700\n"
            "tape_files:\n"
            "- {file_attrib: \"01\", filename: FIRST, load_addr: 0x1200, exec_after_load: true, exec_addr: 0x1234,\n"
            "   data_source: bin-file, binary_filename: first.bin}\n"
            "- {file_attrib: \"05\", filename: second file, load_addr: 0x6BCF, data_source: raw,\n"
            "   raw_data: [0x0D, 0x00, 0x0A, 0x00]}\n"
            "- {file_attrib: \"ff\", filename: \"\", load_addr: 0, data_source: raw}\n");
  ASSERT_EQ(Run({"from-yaml", "-in", "job.yaml"}).status, 0);
  const std::vector<std::string> starts = StartTimes("job.wav");
  // Has to stop the test on a mismatch, because the expected report below indexes starts[0] to
  // starts[2].
  ASSERT_EQ(starts.size(), 3u);
  auto r = Run({"verify", "-x", "out", "job.wav"});
  EXPECT_EQ(r.status, 0) << r.out;
  // The report keeps the name as recorded, while the image's file name gets the tape file's number
  // in front and an underscore for the space: "second file" becomes 02-second_file.mzf.
  EXPECT_EQ(r.out,
            "Recording:     job.wav\n"
            "Audio:         WAV, 16-bit, 44100 Hz, mono\n"
            "Machine Type:  mz-700 (recognised)\n"
            "Polarity:      Normal\n"
            "\n"
            "Tape File 1 at " + starts[0] + "\n"
            "\tAttribute:        0x01 (MACHINE CODE PROGRAM FILE)\n"
            "\tName:             FIRST\n"
            "\tSize:             300 bytes\n"
            "\tLoad Address:     0x1200\n"
            "\tExecute Address:  0x1234\n"
            "\tComment:          \n"
            "\tHeader:           copy 1 ok, copy 2 ok; from copy 1\n"
            "\tBody:             copy 1 ok, copy 2 ok; from copy 1\n"
            "\tExtracted:        out/01-FIRST.mzf\n"
            "\n"
            "Tape File 2 at " + starts[1] + "\n"
            "\tAttribute:        0x05 (MZ-700 BASIC PROGRAM FILE)\n"
            "\tName:             second file\n"
            "\tSize:             4 bytes\n"
            "\tLoad Address:     0x6BCF\n"
            "\tExecute Address:  0x00AD\n"
            "\tComment:          \n"
            "\tHeader:           copy 1 ok, copy 2 ok; from copy 1\n"
            "\tBody:             copy 1 ok, copy 2 ok; from copy 1\n"
            "\tExtracted:        out/02-second_file.mzf\n"
            "\n"
            "Tape File 3 at " + starts[2] + "\n"
            "\tAttribute:        0xFF (UNKNOWN)\n"
            "\tName:             \n"
            "\tSize:             0 bytes\n"
            "\tLoad Address:     0x0000\n"
            "\tExecute Address:  0x00AD\n"
            "\tComment:          \n"
            "\tHeader:           copy 1 ok, copy 2 ok; from copy 1\n"
            "\tBody:             copy 1 ok, copy 2 ok; from copy 1\n"
            "\tExtracted:        out/03-NONAME.mzf\n"
            "\n"
            "Playing Time:  " + PlayingTime("job.wav") + "\n"
            "Tape Files:    3\n"
            "Recovered:     3\n");
  EXPECT_EQ(ReadFile(dir.File("out/01-FIRST.mzf")), Concat(Header(0x01, "FIRST", 300, 0x1200, 0x1234), Pattern(300, 4)));
  // A tape file without data still gives an image, which is the 128 header bytes alone.
  EXPECT_EQ(ReadFile(dir.File("out/03-NONAME.mzf")), Header(0xFF, "", 0, 0, 0x00AD));
  const std::vector<uint8_t> second = ReadFile(dir.File("out/02-second_file.mzf"));
  // 128 header bytes and 4 of data. The size is asserted first because the next line steps 128
  // bytes into the vector. Only the body is compared, as Header is made for upper-case names.
  ASSERT_EQ(second.size(), 132u);
  EXPECT_EQ(std::vector<uint8_t>(second.begin() + 128, second.end()), (std::vector<uint8_t>{0x0D, 0x00, 0x0A, 0x00}));
}

TEST_F(Verify, RecognisesEachMachinesTimingAndThePolarity) {
  // `record` is added to the recording command and `verify` to the reading one. The report says
  // "(recognised)" only where the machine was worked out from the pulses; with the machine given,
  // it prints the bare name. The polarity is found in either case, as the fourth entry shows.
  const struct {
    std::vector<std::string> record;
    std::vector<std::string> verify;
    const char* machine;
    const char* polarity;
  } cases[] = {
      {{"-mt", "mz-80b"}, {}, "mz-80b (recognised)", "Normal"},
      {{"-mt", "mz-800", "-inv"}, {}, "mz-800 (recognised)", "Inverted"},
      {{"-mt", "mz-80k"}, {}, "mz-700 (recognised)", "Normal"},  // the same timing as the MZ-700
      {{"-inv"}, {"-mt", "mz-80a"}, "mz-80a", "Inverted"},
      {{"-mt", "mz-80b"}, {"--machine", "mz-80b"}, "mz-80b", "Normal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.machine);
    // Overwrites hello.wav in each round. HelloReport measures the same file, so the expected
    // playing time follows the timing of the machine being recorded.
    RecordHello("hello.wav", Pattern(40, 5), c.record);
    std::vector<std::string> args = {"verify"};
    args.insert(args.end(), c.verify.begin(), c.verify.end());
    // The recording goes last, because the program takes no options behind the first recording.
    args.push_back("hello.wav");
    auto r = Run(args);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, HelloReport("hello.wav", "WAV, 16-bit, 44100 Hz, mono", 40, c.machine, c.polarity));
  }
}

// A stretch of `seconds` of zero samples in the middle of body copy `copy`, as a dropout of the
// tape leaves it; the copy starts where the test decoder found its first data pulse.
void Dropout(std::vector<int16_t>& samples, const testing_support::DecodedTapeFile& file, int copy, double at,
             double seconds) {
  // `copy` counts from 0, so copies[0] is "copy 1" of the report. An `at` of 1.0 lies 44100
  // samples behind the copy's first pulse, and 0.1 s clears 4410 samples. The caller must keep the
  // stretch inside the recording, as the index is not checked.
  const auto start = static_cast<size_t>(file.body.copies[copy].firstSample) + static_cast<size_t>(at * kRate);
  for (size_t i = 0; i < static_cast<size_t>(seconds * kRate); ++i) samples[start + i] = 0;
}

// Fixture for recordings with damage at a known place. SetUp makes one clean recording and locates
// its blocks; a test then changes `samples`, saves them with Write under a new name and runs the
// program on that file.
class DamagedVerify : public Verify {
 protected:
  void SetUp() override {
    RecordHello("hello.wav", Pattern(4096, 6));
    samples = Samples("hello.wav");
    // The blocks are located by the tests' decoder and not by the program, so a mistake in the
    // program cannot move the damage. RecordHello is called without a machine option here, which
    // gives the MZ-700 timing passed to the decoder.
    auto tape = testing_support::DecodeTapeWav(ReadFile(dir.File("hello.wav")), sonotrack::MACHINE_MZ_700, false);
    ASSERT_FALSE(tape.err) << tape.err.Message();
    // at() throws if the decoder found no tape file, so the test fails here and not later on an
    // empty entry.
    file = tape.value.files.at(0);
  }
  // Saves `samples` as they stand at the moment of the call, so the damage has to be done before
  // it.
  void Write(const std::string& name) {
    ASSERT_FALSE(testing_support::WriteAudioFile(dir.File(name), AudioType::Wav16, 44100, 1,
                                                 testing_support::ToFloat(samples)));
  }
  // Returns the first body line without its line end, or an empty string if the report has none.
  // An empty string matches no expected line, so the comparison fails and shows the whole output.
  std::string BodyLine(const std::string& out) {
    const size_t at = out.find("\tBody:");
    return at == std::string::npos ? "" : out.substr(at, out.find('\n', at) - at);
  }
  // The whole recording, changed in place by Dropout.
  std::vector<int16_t> samples;
  // Positions found in the clean recording. They stay valid after damage because a dropout
  // overwrites samples without removing any.
  testing_support::DecodedTapeFile file;
};

// 100 ms dropouts in the body copies: one in copy 1 falls back on copy 2; one in each copy at
// different places is repaired from both; both at the same place lose the body.
TEST_F(DamagedVerify, DropoutsInTheBodyCopiesAreReadAroundWherePossible) {
  const struct {
    const char* file;
    double copy1At, copy2At;  // seconds into each copy; negative: no dropout
    const char* bodyLine;
  } cases[] = {
      {"first.wav", 1.0, -1, "\tBody:             copy 1 checksum mismatch, copy 2 ok; from copy 2"},
      {"apart.wav", 1.0, 3.0, "\tBody:             copy 1 checksum mismatch, copy 2 checksum mismatch; repaired from both copies"},
      {"same.wav", 1.0, 1.0, "\tBody:             copy 1 checksum mismatch, copy 2 checksum mismatch; not recovered"},
  };
  // Dropout works in place, so each case starts again from this copy. Otherwise same.wav would
  // also carry the dropout that apart.wav has at 3.0 s in copy 2.
  const std::vector<int16_t> clean = samples;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    samples = clean;
    if (c.copy1At >= 0) Dropout(samples, file, 0, c.copy1At, 0.1);
    if (c.copy2At >= 0) Dropout(samples, file, 1, c.copy2At, 0.1);
    Write(c.file);
    const std::string folder = std::string("out-") + c.file;
    auto r = Run({"verify", "-x", folder, c.file});
    EXPECT_EQ(BodyLine(r.out), c.bodyLine) << r.out;
    if (std::string(c.bodyLine).ends_with("not recovered")) {
      EXPECT_EQ(r.status, 1);
      EXPECT_TRUE(r.out.ends_with("\nTape Files:    1\nRecovered:     0\n" + std::string(kFailed) + "1 of 1 tape files on '" +
                                  c.file + "' not recovered\n"))
          << r.out;
      // With nothing recovered, not even the folder is created.
      EXPECT_FALSE(fs::exists(dir.File(folder)));
    } else {
      EXPECT_EQ(r.status, 0) << r.out;
      // The image must equal the recorded bytes whether the body came from copy 2 or was pieced
      // together from both, so a wrong repair would show here even if the report called it
      // repaired.
      EXPECT_EQ(ReadFile(dir.File(folder + "/01-HELLO.mzf")),
                Concat(Header(0x01, "HELLO", 4096, 0x1200, 0x1200, "HI THERE"), Pattern(4096, 6)));
    }
  }
}

// The body lost at the same place in both copies, salvaged: the report names the uncertain bytes
// (around the dropout), the damaged image holds the header and every other byte as recorded, and
// the run still fails as for a tape file not recovered.
TEST_F(DamagedVerify, SalvageWritesTheBestReadingAndNamesItsUncertainBytes) {
  Dropout(samples, file, 0, 1.0, 0.1);
  Dropout(samples, file, 1, 1.0, 0.1);
  Write("same.wav");
  auto r = Run({"verify", "--salvage", "-x", "out", "same.wav"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(r.out.ends_with("Recovered:     0\n" + std::string(kFailed) + "1 of 1 tape files on 'same.wav' not recovered\n"))
      << r.out;
  // The uncertain bytes are listed directly below the body line they belong to.
  EXPECT_NE(r.out.find("; not recovered\n\tUncertain Bytes:  body 0x"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n\tSalvaged:         out/01-HELLO.damaged.mzf\n"), std::string::npos) << r.out;
  std::smatch m;
  // Kept in a named string because the match results point into it and are read after the search.
  const std::string line = r.out.substr(r.out.find("Uncertain Bytes:"));
  ASSERT_TRUE(std::regex_search(line, m, std::regex("body 0x([0-9A-F]{4})-0x([0-9A-F]{4}) \\(([0-9]+) of 4096 bytes\\)\n")))
      << line;
  // The addresses are hexadecimal offsets into the body, and both ends belong to the range:
  // 0x0090-0x009E would be 15 bytes.
  const size_t first = std::stoul(m[1], nullptr, 16), last = std::stoul(m[2], nullptr, 16);
  // A byte of a random body is some 6.9 ms on the tape (eight data pulses of 0.48 or 0.95 ms and
  // a long stop pulse): 1 s is byte 145 or so, 100 ms some 15 bytes.
  EXPECT_GT(first, 120u);
  EXPECT_LT(first, 170u);
  EXPECT_GE(last - first + 1, 10u);
  EXPECT_LT(last - first + 1, 30u);
  const std::vector<uint8_t> image = ReadFile(dir.File("out/01-HELLO.damaged.mzf"));
  const std::vector<uint8_t> body = Pattern(4096, 6);
  // Asserted before the loop, which reads up to image[128 + 4095].
  ASSERT_EQ(image.size(), 128u + body.size());
  EXPECT_EQ(std::vector<uint8_t>(image.begin(), image.begin() + 128), Header(0x01, "HELLO", 4096, 0x1200, 0x1200, "HI THERE"));
  for (size_t i = 0; i < body.size(); ++i) {
    // Bytes inside the named range may be wrong and are not compared. Those behind it must match
    // at their own offsets, so the reading has to find its place again after the dropout; a slip
    // of one byte would shift the rest of the body.
    if (i < first || i > last) {
      ASSERT_EQ(image[128 + i], body[i]) << "body byte " << i;
    }
  }
  // The damaged reading must not also appear under the name of a recovered image.
  EXPECT_FALSE(fs::exists(dir.File("out/01-HELLO.mzf")));
  // Without --salvage, nothing is written and the report is as before.
  auto plain = Run({"verify", "-x", "plain", "same.wav"});
  EXPECT_EQ(plain.out.find("Uncertain"), std::string::npos) << plain.out;
  EXPECT_FALSE(fs::exists(dir.File("plain")));
}

TEST_F(Verify, VerboseShowsEveryCopysPositionAndPulses) {
  RecordHello("hello.wav", Pattern(100, 7));
  auto r = Run({"verify", "-v", "hello.wav"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("\nPulse Highs:   short "), std::string::npos) << r.out;
  // Each label is searched for on its own, so the order of the different labels is not checked. A
  // label that spans a line break does fix which line follows which. The 128 bytes are the header
  // block, the 100 bytes the body.
  for (const char* label : {"\tHeader:           copy 1 ok, copy 2 ok; from copy 1\n\t  Copy 1:         ok; 0:",
                            "\n\t  Copy 2:         ok; 0:", "\tBody:             copy 1 ok, copy 2 ok; from copy 1\n\t  Copy 1:         ok; 0:",
                            " 100 bytes read, 0 bad; checksum read 0x", " 128 bytes read, 0 bad; checksum read 0x"}) {
    EXPECT_NE(r.out.find(label), std::string::npos) << label << "\n" << r.out;
  }
}

// A fast tape has each block once: said as such, not as a second copy missing, and it passes.
TEST_F(Verify, AFastTapeIsReportedAsRecordedOnce) {
  RecordHello("hello.wav", Pattern(30, 22), {"--format", "fast"});
  auto r = Run({"verify", "hello.wav"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("\tExecute Address:  0x1200\n"
                       "\tComment:          HI THERE\n"
                       "\tHeader:           copy 1 ok (one copy: fast format); from copy 1\n"
                       "\tBody:             copy 1 ok (one copy: fast format); from copy 1\n"
                       "\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Recovered:     1\n"), std::string::npos) << r.out;
  auto j = Run({"verify", "--json", "hello.wav"});
  EXPECT_EQ(j.status, 0);
  // The JSON goes through a file that the shell feeds to Python, so its quotes never pass through
  // the command line. The script itself uses single quotes because it stands between double quotes
  // in the shell command.
  WriteFile(dir.File("report.json"), j.out);
  auto py = testing_support::RunProcess(
      "/bin/sh",
      {"-c", "python3 -c \"import json, sys; f = json.load(sys.stdin)['recordings'][0]['tape_files'][0]; "
             "print([(f[b]['layout'], [c['state'] for c in f[b]['copies']]) for b in ('header', 'body')])\""
             " < report.json"},
      dir.Path().string());
  // JSON still lists two copies for each block, the second as missing; it is the layout that tells
  // this apart from a standard tape that lost a copy.
  EXPECT_EQ(py.out, "[('fast', ['ok', 'missing']), ('fast', ['ok', 'missing'])]\n") << py.err << j.out;
  // Recorded again without the option, over the same file, to show that the standard format does
  // not report the fast layout.
  RecordHello("hello.wav", Pattern(30, 22));
  auto standard = Run({"verify", "--json", "hello.wav"});
  EXPECT_NE(standard.out.find("\"layout\": \"standard\""), std::string::npos);
  EXPECT_EQ(standard.out.find("\"layout\": \"fast\""), std::string::npos);
}

// A header claiming the wrong sample rate makes the tape run at another speed: the data is still
// recovered (exit 0), and the report warns that the machine would not load such a tape.
TEST_F(Verify, WarnsWhenTheTapeRunsFarFromTheMachinesSpeed) {
  RecordHello("hello.wav", Pattern(40, 21));
  std::vector<uint8_t> wav = ReadFile(dir.File("hello.wav"));
  // Makes sure the bytes changed below exist and that samples follow the 44-byte header.
  ASSERT_GT(wav.size(), 44u);
  // The canonical header: the sample rate at byte 24, the byte rate (2 bytes a frame) at 28.
  for (int i = 0; i < 4; ++i) {
    // WAV numbers are stored low byte first: 25000 is 0x61A8, written as A8 61 00 00. The samples
    // stay as they are, so the tape plays at 25000 / 44100 = 0.57 times its speed, the figure in
    // the warning.
    wav[24 + i] = static_cast<uint8_t>(25000u >> (8 * i));
    wav[28 + i] = static_cast<uint8_t>(50000u >> (8 * i));
  }
  // Saved under another name, so hello.wav remains for the comparison with a tape at normal speed
  // at the end.
  WriteFile(dir.File("slow.wav"), wav);
  auto r = Run({"verify", "slow.wav"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Polarity:      Normal\n"
                       "Warning:       tape runs at 0.57 times the machine's speed; the machine cannot load it\n\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Recovered:     1\n"), std::string::npos) << r.out;
  auto j = Run({"verify", "--json", "slow.wav"});
  EXPECT_EQ(j.status, 0);
  EXPECT_NE(j.out.find("\"speed_warning\": \"tape runs at 0.57 times the machine's speed; the machine cannot load "
                       "it\""),
            std::string::npos)
      << j.out;
  // The key is present without a warning too, with the value null.
  auto clean = Run({"verify", "--json", "hello.wav"});
  EXPECT_NE(clean.out.find("\"speed_warning\": null"), std::string::npos) << clean.out;
}

TEST_F(Verify, FilesThatCannotBeReadGiveOneErrorLine) {
  WriteFile(dir.File("garbage.wav"), std::string(5000, '\x5A'));
  WriteFile(dir.File("empty.wav"), "");
  fs::create_directory(dir.File("folder.wav"));
  // Four reasons with a message each: no such file, contents that are no audio format, a file of 0
  // bytes, and a directory whose name looks like a recording.
  const std::pair<const char*, const char*> cases[] = {
      {"missing.wav", "failed read recording 'missing.wav': No such file or directory"},
      {"garbage.wav", "failed read recording 'garbage.wav': Format not recognised."},
      {"empty.wav", "failed read recording 'empty.wav': empty file"},
      {"folder.wav", "failed read recording 'folder.wav': Is a directory"},
  };
  for (const auto& [file, line] : cases) {
    auto r = Run({"verify", file});
    EXPECT_EQ(r.status, 1);
    // Compares the whole output, so no part of a report may come before the error line.
    EXPECT_EQ(r.out, std::string(kFailed) + line + "\n");
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(Verify, ASilentRecordingHasNoTapeFile) {
  // Three seconds of zero samples: a valid recording without a single pulse. There is nothing to
  // recognise a machine by, so the report calls mz-700 assumed.
  ASSERT_FALSE(testing_support::WriteAudioFile(dir.File("silent.wav"), AudioType::Wav16, 44100, 1,
                                               std::vector<float>(3 * 44100, 0.0f)));
  auto r = Run({"verify", "silent.wav"});
  EXPECT_EQ(r.status, 1);
  // Unlike a file that cannot be read, this one gets its full report, and the error line follows
  // at the end.
  EXPECT_EQ(r.out,
            "Recording:     silent.wav\n"
            "Audio:         WAV, 16-bit, 44100 Hz, mono\n"
            "Machine Type:  mz-700 (assumed)\n"
            "Polarity:      Normal\n"
            "\n"
            "No tape file found.\n"
            "\n"
            "Playing Time:  0:03\n"
            "Tape Files:    0\n"
            "Recovered:     0\n"
            "failed run command:  no tape file found on 'silent.wav'\n");
}

TEST_F(Verify, SeveralRecordingsGoIntoAFolderEachAndAreAllReported) {
  RecordHello("side-a.wav", Pattern(30, 8));
  WriteFile(dir.File("b.bin"), Pattern(20, 9));
  ASSERT_EQ(Run({"simple", "-in", "b.bin", "-fa", "04", "-fn", "B SIDE", "-la", "0", "-out", "side-b.wav"}).status, 0);
  // The unreadable recording stands in the middle to show that the run goes on to the one behind
  // it.
  auto r = Run({"verify", "-x", "out", "side-a.wav", "missing.wav", "side-b.wav"});
  EXPECT_EQ(r.status, 1);
  const size_t second = r.out.find("\n\nRecording:     side-b.wav\n");
  ASSERT_NE(second, std::string::npos) << r.out;
  // Nothing about the missing file may appear between the two reports; its error comes once, at
  // the very end.
  EXPECT_EQ(r.out.substr(0, r.out.find("\nRecording:     side-b.wav\n")).find("missing.wav"), std::string::npos);
  EXPECT_NE(r.out.find("\tExtracted:        out/side-a/01-HELLO.mzf\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\tName:             B SIDE\n"), std::string::npos) << r.out;
  // With several recordings, each gets a folder named after its file without the extension, and
  // the tape file numbers start again at 01 in each.
  EXPECT_NE(r.out.find("\tExtracted:        out/side-b/01-B_SIDE.mzf\n"), std::string::npos) << r.out;
  EXPECT_TRUE(r.out.ends_with("Recovered:     1\n" + std::string(kFailed) +
                              "failed read recording 'missing.wav': No such file or directory\n"))
      << r.out;
  EXPECT_EQ(ReadFile(dir.File("out/side-a/01-HELLO.mzf")),
            Concat(Header(0x01, "HELLO", 30, 0x1200, 0x1200, "HI THERE"), Pattern(30, 8)));
  // side-b.wav was recorded without an execution address or comment, hence 0x00AD and the empty
  // comment in the expected header.
  EXPECT_EQ(ReadFile(dir.File("out/side-b/01-B_SIDE.mzf")), Concat(Header(0x04, "B SIDE", 20, 0, 0x00AD), Pattern(20, 9)));
}

// Two recordings named alike would put their images into one folder, the second replacing the
// first's: refused before anything is read. The same recording named twice is read twice.
TEST_F(Verify, RecordingsThatWouldShareAnExtractFolderAreRefused) {
  RecordHello("side-a.wav", Pattern(10, 12));
  fs::create_directory(dir.File("copy"));
  fs::copy_file(dir.File("side-a.wav"), dir.File("copy/side-a.wav"));
  // Only the last extension is dropped for the folder name, so this one goes to out/side-a.aiff
  // and does not clash with out/side-a.
  fs::copy_file(dir.File("side-a.wav"), dir.File("side-a.aiff.wav"));
  auto r = Run({"verify", "-x", "out", "side-a.wav", "copy/side-a.wav"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, std::string(kFailed) +
                       "recordings 'side-a.wav' and 'copy/side-a.wav' would both be extracted into 'out/side-a'\n");
  // The refusal comes before any extraction, so the output folder does not exist.
  EXPECT_FALSE(fs::exists(dir.File("out")));

  // "side-a.wav" and "./side-a.wav" are two spellings of one file, so they may share a folder. The
  // second reading writes the same image over the first, which is what the replaced note reports.
  r = Run({"verify", "-x", "out", "side-a.wav", "./side-a.wav", "side-a.aiff.wav"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("\tExtracted:        out/side-a/01-HELLO.mzf (replaced the file there)\n"), std::string::npos)
      << r.out;
  EXPECT_TRUE(fs::exists(dir.File("out/side-a.aiff/01-HELLO.mzf")));
}

TEST_F(Verify, ReplacingAnImageIsSaidInTheReport) {
  RecordHello("hello.wav", Pattern(10, 10));
  fs::create_directory(dir.File("out"));
  WriteFile(dir.File("out/01-HELLO.mzf"), "an older image");
  auto r = Run({"verify", "-x", "out", "hello.wav"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("\tExtracted:        out/01-HELLO.mzf (replaced the file there)\n"), std::string::npos) << r.out;
  // 128 header bytes and 10 of body: the new image has taken the place of the older contents and
  // is not appended to them.
  EXPECT_EQ(ReadFile(dir.File("out/01-HELLO.mzf")).size(), 138u);
}

TEST_F(Verify, JsonIsOneDocumentOnStandardOutputAlsoWhenTheRunFails) {
  RecordHello("hello.wav", Pattern(10, 11));
  // Reduces the report to one line of Python values. A recording that could not be read may lack
  // the tape_files key, so get() counts it as 0.
  const char* summarise =
      "import json, sys; d = json.load(sys.stdin); "
      "print(d['ok'], d['error'], [(r['path'], r['ok'], len(r.get('tape_files', []))) for r in d['recordings']])";
  // Runs the program and lets Python parse all of its output. json.load fails on any text behind
  // the document, so a plain error line printed after the JSON would make Python exit with an
  // error.
  auto check = [&](const std::vector<std::string>& args, int status, const std::string& summary) {
    auto r = Run(args);
    EXPECT_EQ(r.status, status) << r.out;
    EXPECT_EQ(r.err, "");
    WriteFile(dir.File("report.json"), r.out);
    auto py = testing_support::RunProcess("/bin/sh", {"-c", std::string("python3 -c \"") + summarise + "\" < report.json"},
                                          dir.Path().string());
    EXPECT_EQ(py.status, 0) << py.err << r.out;
    EXPECT_EQ(py.out, summary);
  };
  check({"verify", "--json", "hello.wav"}, 0, "True None [('hello.wav', True, 1)]\n");
  // The recording that was read is still reported beside the one that failed. The error stands in
  // the document without the "failed run command:" prefix.
  check({"verify", "--json", "hello.wav", "nothing.wav"}, 1,
        "False failed read recording 'nothing.wav': No such file or directory "
        "[('hello.wav', True, 1), ('nothing.wav', False, 0)]\n");
}

TEST_F(Verify, PlotWritesAnSvgDocument) {
  RecordHello("hello.wav", Pattern(10, 12));
  auto r = Run({"verify", "--plot", "tape.svg", "hello.wav"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(r.out.ends_with("Recovered:     1\n\nPlot:          tape.svg\n")) << r.out;
  // The parser rejects XML that is not well formed. Beyond that, only the root element and a count
  // of more than ten rectangles are checked, so the drawing can change without breaking the test.
  auto py = testing_support::RunPython(
      "import sys, xml.dom.minidom as m; d = m.parse(sys.argv[1]).documentElement; "
      "print(d.tagName, len(d.getElementsByTagName('rect')) > 10)",
      {dir.File("tape.svg")});
  EXPECT_EQ(py.status, 0) << py.err;
  EXPECT_EQ(py.out, "svg True\n");

  // Naming a recording as the plot file would overwrite it, so the program must refuse.
  r = Run({"verify", "--plot", "hello.wav", "hello.wav"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, std::string(kFailed) + "plot file 'hello.wav' is one of the recordings\n");
  // The recording can still be read and has samples, so the refused run has not written over it.
  EXPECT_EQ(Samples("hello.wav").empty(), false);
}

TEST_F(Verify, OptionErrorsAreOneLine) {
  // A good recording is present, so the failures below come from the options and not from a
  // missing file.
  RecordHello("hello.wav", Pattern(10, 13));
  // An empty file name is tried both as a separate argument and behind an equals sign; each form
  // has to be refused and not taken as a name.
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"verify"}, "no recording specified"},
      {{"verify", "-mt", "mz-9000", "hello.wav"}, "invalid machine type 'mz-9000'"},
      {{"verify", "-x", "", "hello.wav"}, "no file name given for --extract"},
      {{"verify", "--plot=", "hello.wav"}, "no file name given for --plot"},
      // Options end at the first recording; nothing is read when one stands behind them.
      {{"verify", "hello.wav", "-v"}, "'-v' stands after the recordings, but options go before them"},
      {{"verify", "hello.wav", "--extract=x"}, "'--extract=x' stands after the recordings, but options go before them"},
  };
  for (const auto& [args, line] : cases) {
    auto r = Run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, std::string(kFailed) + line + "\n");
  }
}

TEST_F(Verify, HelpNamesTheArgumentsAndEveryOption) {
  auto r = Run({"verify", "-h"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "NAME:\n"
            "   reelcast verify - Read recordings back and report every tape file on them\n"
            "\n"
            "USAGE:\n"
            "   reelcast verify [command options] WAV...\n"
            "\n"
            "OPTIONS:\n"
            "   --extract value, -x value    Write each recovered tape file into this folder\n"
            "                                as NN-NAME.mzf (a folder per recording when\n"
            "                                there are several).\n"
            "   --machine value, --mt value  The machine whose timing to judge the pulses by:\n"
            "                                mz-700, mz-80k, mz-80a, mz-80b or mz-800.\n"
            "                                Without it, the machine is recognised from the\n"
            "                                pulses.\n"
            "   --json                       Print the report as one JSON document.\n"
            "   --plot value                 Draw the pulse lengths and the tape over time\n"
            "                                into this SVG file.\n"
            "   --salvage                    For a tape file no copy of which passes its\n"
            "                                checksum, list the bytes of its best reading\n"
            "                                that are uncertain and, with --extract, write\n"
            "                                that reading as NN-NAME.damaged.mzf.\n"
            "   --verbose, -v                Also print every block copy's position, pulse\n"
            "                                lengths and what went wrong.\n"
            "   --help, -h                   show help\n");
  // Each line fits a terminal of 80 columns (a tab counted to the next multiple of 8).
  size_t column = 0;
  // The column after each character is worked out as a terminal would: a line end returns to 0,
  // and a tab at column 3 moves to 8, one at column 8 to 16.
  for (char c : r.out) {
    column = c == '\n' ? 0 : c == '\t' ? (column / 8 + 1) * 8 : column + 1;
    EXPECT_LE(column, 80u);
  }
}

}  // namespace
