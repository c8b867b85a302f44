// End-to-end tests of tape images: from-mzf and to-mzf run as a user runs them, a job mixing
// image and binary items, and broken images, which leave an existing WAV file untouched.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/image_fixture.h"
#include "tests/support/program_folder.h"
#include "tests/support/tape_decoder.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::Bytes;
using testing_support::Concat;
using testing_support::HandMadeHeader;
using testing_support::ImagePair;
using testing_support::ProcessResult;
using testing_support::ReadFile;
using testing_support::WriteFile;

// Runs the command-line program inside a temporary folder and compares its exit status, its
// printed text and the files it leaves behind with exact expectations. Small images are put
// together in memory, written to the folder and passed to the commands by file name. For a
// successful recording, Pairs cuts the expected image into headers and bodies, and ExpectRecorded
// decodes the WAV and compares the two. For a refused one, the tests check the error text and that
// files already there keep their bytes. The constants below are shared, and their sizes reappear
// as numbers in the expected messages.
const Bytes kGame = {0x21, 0x00, 0xD0, 0x36, 0x41, 0xC9};
// 128 header bytes and 3 body bytes make 131, the offset at which the broken-image cases below
// expect trailing data to start. Given no addresses, ImagePair yields the load 0x1200 and exec
// 0x1234 seen in the expected reports.
const Bytes kLoader = ImagePair(0x01, "LOADER", {0xC3, 0x00, 0x12});
// A body of 300 bytes (0x012C) needs both bytes of the size field, so a reader that drops the high
// byte would take 44 bytes and fail.
const Bytes kData = ImagePair(0x04, "DATA", Bytes(300, 0x5A), 0x8000, 0x00AD);
// The name fills the 17 bytes between the attribute at 0 and the size at 18, leaving no room for a
// closing 0x0D. Attribute 0xAA is reported as UNKNOWN, yet the tape file must still be recorded.
const Bytes kOdd = ImagePair(0xAA, "SEVENTEEN CHARS!!", {0x01, 0x02});

using TapeImages = testing_support::ProgramFolder;

// The header and body bytes of every pair of `image`, in order.
std::vector<std::pair<Bytes, Bytes>> Pairs(const Bytes& image) {
  // Walks the image by the sizes its headers give. The image has to consist of whole pairs, since
  // the body range is taken from the header without comparing it with the end of the image.
  std::vector<std::pair<Bytes, Bytes>> pairs;
  for (size_t at = 0; at + 128 <= image.size();) {
    // The size is stored low byte first, and the shift binds tighter than the OR: for kData, 0x2C
    // | 0x01 << 8 gives 300.
    const size_t size = image[at + 18] | image[at + 19] << 8;
    pairs.emplace_back(Bytes(image.begin() + at, image.begin() + at + 128),
                       Bytes(image.begin() + at + 128, image.begin() + at + 128 + size));
    // With kLoader followed by kData, the position goes from 0 to 131 and then to 131 + 128 + 300
    // = 559, the end, where the loop stops.
    at += 128 + size;
  }
  return pairs;
}

// Decodes the WAV back into tape files and compares them with the expected pairs. The default
// machine and polarity are those the program reports when it is given no options; a recording made
// otherwise must pass its own, as the MZ-80B job does.
void ExpectRecorded(const std::string& wav, const std::vector<std::pair<Bytes, Bytes>>& pairs,
                    sonotrack::MachineType machine = sonotrack::MACHINE_MZ_700, bool invert = false) {
  auto tape = testing_support::DecodeTapeWav(ReadFile(wav), machine, invert);
  ASSERT_FALSE(tape.err) << tape.err.Message();
  // This has to be an ASSERT: the loop below indexes the decoded files by the position in pairs,
  // so a shorter list must end the check here.
  ASSERT_EQ(tape.value.files.size(), pairs.size());
  for (size_t i = 0; i < pairs.size(); ++i) {
    EXPECT_EQ(tape.value.files[i].HeaderBytes(), pairs[i].first) << i;
    EXPECT_EQ(tape.value.files[i].BodyBytes(), pairs[i].second) << i;
    // The first tape file has no predecessor, so the gap is checked from the second one on: 3
    // seconds, or 132300 samples at 44100 Hz.
    if (i > 0) {
      EXPECT_EQ(tape.value.files[i].silenceBefore, 3u * 44100) << i;
    }
  }
  EXPECT_EQ(tape.value.silenceAfter, 3u * 44100);
}

TEST_F(TapeImages, ToMzfWritesTheHeaderSimpleRecordsThenTheBody) {
  WriteFile(dir.File("game.bin"), kGame);
  // The two addresses use different hexadecimal spellings, a 0x prefix and an h suffix, and both
  // must come out as 0x1200. The attribute is hexadecimal without either.
  auto r = Run({"to-mzf", "-in", "game.bin", "-fa", "01", "-fn", "Game One", "-la", "0x1200", "-ea", "1200h",
                "-cm", "a comment", "-o", "game.mzf"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out,
            "Tape File 1: 'Game One', MACHINE CODE PROGRAM FILE, 6 bytes, load 0x1200, exec 0x1200\n"
            "Output:  game.mzf\n");
  // Name and comment in MZ-700 codes: lower-case letters from 0x80 up.
  const Bytes name = {'G', 0xA1, 0xB3, 0x92, ' ', 'O', 0xB0, 0x92};
  // The codes do not follow the alphabet (a is 0xA1, c is 0x9F, e is 0x92), so adding a fixed
  // offset to ASCII would not produce these bytes. The closing 0x0D belongs to the expected
  // comment.
  const Bytes comment = {0xA1, ' ', 0x9F, 0xB7, 0xB3, 0xB3, 0x92, 0xB0, 0x96, 0x0D};
  EXPECT_EQ(ReadFile(dir.File("game.mzf")), Concat({HandMadeHeader(0x01, name, 6, 0x1200, 0x1200, comment), kGame}));

  // Without an execution address the header holds 0x00AD; alias and long forms work alike.
  r = Run({"tm", "--in=game.bin", "--file-attrib", "05", "--file-name", "B", "--load-addr", "0", "--out", "b.mzf"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "Tape File 1: 'B', MZ-700 BASIC PROGRAM FILE, 6 bytes, load 0x0000, exec 0x00AD\nOutput:  b.mzf\n");
  // With no comment option, the comment field is expected to hold just its 0x0D terminator.
  EXPECT_EQ(ReadFile(dir.File("b.mzf")), Concat({HandMadeHeader(0x05, {'B'}, 6, 0, 0x00AD, {0x0D}), kGame}));
}

// The playing time of a mono 16-bit 44100 Hz WAV file as from-mzf prints it: its length to the
// nearest second, as m:ss.
std::string PlayingTimeOf(const std::string& wav) {
  // Takes off the 44 bytes of WAV header, then counts two bytes per mono sample.
  const uint64_t samples = (std::filesystem::file_size(wav) - 44) / 2;
  // Adding half a second before the integer division rounds to the nearest second, halves upwards:
  // 66150 samples (1.5 s) give 2, while 66149 give 1.
  const uint64_t seconds = (samples + 22050) / 44100;
  char text[32];
  // The casts match the %llu conversions whatever type uint64_t is on the platform. The seconds
  // are padded to two digits, so 65 seconds read 1:05.
  std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                static_cast<unsigned long long>(seconds % 60));
  return text;
}

TEST_F(TapeImages, FromMzfOfAnImageWrittenByToMzfRecordsTheSameWavAsSimple) {
  WriteFile(dir.File("game.bin"), kGame);
  // One list describes the tape file for both simple and to-mzf, so a difference between the two
  // WAV files cannot come from differing options.
  const std::vector<std::string> tapeFile = {"-in", "game.bin", "-fa", "01", "-fn", "Game One", "-la", "0x1200",
                                             "-ea", "1200h", "-cm", "a comment"};
  // Machine and polarity concern the recording rather than the image, so simple and from-mzf
  // receive them and to-mzf does not.
  const std::vector<std::string> recording = {"-mt", "mz-800", "-inv"};
  std::vector<std::string> simple = {"simple", "-out", "simple.wav"};
  simple.insert(simple.end(), recording.begin(), recording.end());
  simple.insert(simple.end(), tapeFile.begin(), tapeFile.end());
  std::vector<std::string> toMzf = {"to-mzf", "-out", "game.mzf"};
  toMzf.insert(toMzf.end(), tapeFile.begin(), tapeFile.end());
  ASSERT_EQ(Run(simple).status, 0);
  ASSERT_EQ(Run(toMzf).status, 0);

  std::vector<std::string> fromMzf = {"fm", "-o", "image.wav"};
  fromMzf.insert(fromMzf.end(), recording.begin(), recording.end());
  // The image goes last because from-mzf stops reading options at the first image name.
  fromMzf.push_back("game.mzf");
  auto r = Run(fromMzf);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out,
            "==== Starting Converting ====\n"
            "Output WAV File:  image.wav\n"
            "Target Machine Type:  mz-800\n"
            "Polarity: Inverted\n"
            "1 Tape file(s) will be put into tape WAV.\n"
            "Tape File 1: 'Game One', MACHINE CODE PROGRAM FILE, 6 bytes, load 0x1200, exec 0x1200\n"
            "Playing Time:  " + PlayingTimeOf(dir.File("image.wav")) + "\n"
            "Done.\n");
  // Byte equality covers the WAV header, pulses and silences at once, so going through an image
  // must change nothing in the recording.
  EXPECT_EQ(ReadFile(dir.File("image.wav")), ReadFile(dir.File("simple.wav")));
}

TEST_F(TapeImages, FromMzfRecordsEveryTapeFileOfEveryImageInOrder) {
  WriteFile(dir.File("two.mzt"), Concat({kLoader, kData}));
  // kOdd takes 130 bytes, so the three extra bytes start at byte 130. So short a tail is expected
  // to give a warning and still let the job succeed, unlike the long tails in the broken-image
  // test.
  WriteFile(dir.File("odd.mzf"), Concat({kOdd, Bytes(3, 0x1A)}));
  auto r = Run({"from-mzf", "two.mzt", "odd.mzf"});
  ASSERT_EQ(r.status, 0) << r.out;
  // Tape files are numbered across the images, not within each: the one in odd.mzf is number 3.
  EXPECT_EQ(r.out,
            "==== Starting Converting ====\n"
            "Output WAV File:  tape.wav\n"
            "Target Machine Type:  mz-700\n"
            "Polarity: Normal\n"
            "3 Tape file(s) will be put into tape WAV.\n"
            "Tape File 1: 'LOADER', MACHINE CODE PROGRAM FILE, 3 bytes, load 0x1200, exec 0x1234\n"
            "Tape File 2: 'DATA', MZ-700 DATA FILE, 300 bytes, load 0x8000, exec 0x00AD\n"
            "Tape File 3: 'SEVENTEEN CHARS!!', UNKNOWN, 2 bytes, load 0x1200, exec 0x1234\n"
            "Warning:  odd.mzf: 3 byte(s) after the last tape file ignored (from byte 130)\n"
            "Playing Time:  " + PlayingTimeOf(dir.File("tape.wav")) + "\n"
            "Done.\n");
  // The expected pairs leave out the three trailing bytes, which must not reach the tape.
  ExpectRecorded(dir.File("tape.wav"), Pairs(Concat({kLoader, kData, kOdd})));
}

TEST_F(TapeImages, AJobMixesImageItemsWithBinaryFileItems) {
  WriteFile(dir.File("game.bin"), kGame);
  WriteFile(dir.File("two.mzt"), Concat({kLoader, kData}));
  WriteFile(dir.File("job.yaml"),
            "output_wav: job.wav\nmachine_type: mz-80b\ntape_files:\n"
            "- {file_attrib: \"01\", filename: FIRST, load_addr: 0x1200, data_source: bin-file, binary_filename: game.bin}\n"
            "- {data_source: mzf-file, mzf_filename: two.mzt}\n"
            "- {file_attrib: \"01\", filename: LAST, load_addr: 0x1200, data_source: bin-file, binary_filename: game.bin}\n");
  auto r = Run({"from-yaml", "-in", "job.yaml"});
  ASSERT_EQ(r.status, 0) << r.out;
  // Three items make four tape files, as the image holds two. The report lists those from the
  // image, with numbers that count the binary item before them, hence 2 and 3.
  EXPECT_EQ(r.out,
            "==== Starting Converting ====\n"
            "Output WAV File:  job.wav\n"
            "Target Machine Type:  mz-80b\n"
            "Polarity: Normal\n"
            "4 Tape file(s) will be put into tape WAV.\n"
            "Tape File 2: 'LOADER', MACHINE CODE PROGRAM FILE, 3 bytes, load 0x1200, exec 0x1234\n"
            "Tape File 3: 'DATA', MZ-700 DATA FILE, 300 bytes, load 0x8000, exec 0x00AD\n"
            "Done.\n");
  // The binary items give neither execution address nor comment, so their headers are expected to
  // hold 0x00AD and a bare 0x0D.
  const Bytes binHeader = HandMadeHeader(0x01, {'F', 'I', 'R', 'S', 'T'}, 6, 0x1200, 0x00AD, {0x0D});
  const Bytes lastHeader = HandMadeHeader(0x01, {'L', 'A', 'S', 'T'}, 6, 0x1200, 0x00AD, {0x0D});
  // Joining headers and bodies in job order lets one helper check binary and image items alike.
  auto pairs = Pairs(Concat({binHeader, kGame, kLoader, kData, lastHeader, kGame}));
  ExpectRecorded(dir.File("job.wav"), pairs, sonotrack::MACHINE_MZ_80B);

  // A header key on an image item refuses the job before anything is opened.
  WriteFile(dir.File("bad.yaml"), "output_wav: job.wav\nmachine_type: mz-700\ntape_files:\n"
                                  "- {data_source: mzf-file, mzf_filename: two.mzt, load_addr: 0x1200}\n");
  // The refused job names the same output as the successful one, so the recording made above shows
  // whether the refusal touched it.
  const Bytes before = ReadFile(dir.File("job.wav"));
  r = Run({"fy", "-in", "bad.yaml"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "==== Starting Converting ====\nOutput WAV File:  job.wav\n"
                   "failed run command:  failed do converting: tape_files item 1: key 'load_addr' does not apply "
                   "to data source 'mzf-file' (the image's headers are recorded as they stand)\n");
  EXPECT_EQ(ReadFile(dir.File("job.wav")), before);
}

TEST_F(TapeImages, BrokenImagesLeaveAnExistingWavUntouched) {
  // Each reason holds offsets and counts worked out from its image. In tail.mzt the 1900 trailing
  // bytes are a 128-byte header and 1772 body bytes, against the 4660 that header announces. In
  // zero.mzf a size of 0 conflicts with the 6 bytes that follow. In disk.mzf the tail starts at
  // byte 131, right behind kLoader.
  struct Case {
    const char* name;
    Bytes image;
    std::string reason;
  } cases[] = {
      {"empty.mzf", {}, "empty image: no tape header at byte 0"},
      {"short.mzf", Bytes(100, 0x01), "tape file 1: header at byte 0 cut short: 100 of 128 bytes"},
      {"cut.mzf", Concat({HandMadeHeader(0x01, {'A'}, 300), Bytes(200, 0)}),
       "tape file 1: body at byte 128 cut short: 200 of 300 bytes"},
      {"zero.mzf", Concat({HandMadeHeader(0x01, {'Z'}, 0), kGame}),
       "tape file 1: header at byte 0 gives a body of 0 bytes, but 6 bytes follow it"},
      {"disk.mzf", Concat({kLoader, Bytes(245760, 0xE5)}),
       "245760 bytes after tape file 1 (from byte 131) do not form a tape file: attribute 0xE5 and no 0x0D in "
       "the name field"},
      {"tail.mzt", Concat({kLoader, HandMadeHeader(0x01, {'N'}, 4660), Bytes(1772, 0)}),
       "1900 bytes after tape file 1 (from byte 131) do not form a tape file: their header gives a body of "
       "4660 bytes, but only 1772 bytes follow it"},
  };
  WriteFile(dir.File("good.mzf"), kLoader);
  // Plain text stands in for the old recording, so even a rewritten WAV header would show as a
  // change.
  WriteFile(dir.File("old.wav"), "an earlier recording");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir.File(c.name), c.image);
    // A good image goes first, so the failure comes after one image that could be recorded. The
    // reasons still say tape file 1, because they count within the broken image.
    auto r = Run({"fm", "-o", "old.wav", "good.mzf", c.name});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "==== Starting Converting ====\nOutput WAV File:  old.wav\n"
                     "failed run command:  failed do converting: failed read image file: " +
                         std::string(c.name) + ": " + c.reason + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(testing_support::ReadText(dir.File("old.wav")), "an earlier recording");
  }
  // An image that cannot be opened must spare the old WAV just as a malformed one does.
  auto r = Run({"fm", "-o", "old.wav", "good.mzf", "missing.mzf"});
  EXPECT_EQ(r.out, "==== Starting Converting ====\nOutput WAV File:  old.wav\n"
                   "failed run command:  failed do converting: failed read image file: open missing.mzf: No such "
                   "file or directory\n");
  EXPECT_EQ(testing_support::ReadText(dir.File("old.wav")), "an earlier recording");
}

TEST_F(TapeImages, FromMzfRefusesWhatCannotBeRecorded) {
  WriteFile(dir.File("good.mzf"), kLoader);
  // Holds a command line and its complete output. Mistakes in the arguments are reported without
  // the "Starting Converting" lines; those found once the conversion has begun come after them.
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"fm"}, "failed run command:  no image file specified\n"},
      // Options end at the first image.
      {{"fm", "good.mzf", "-o", "x.wav"},
       "failed run command:  '-o' stands after the image files, but options go before them\n"},
      {{"fm", "good.mzf", "--machine=mz-80b"},
       "failed run command:  '--machine=mz-80b' stands after the image files, but options go before them\n"},
      {{"fm", "-o", "good.mzf", "good.mzf"},
       "==== Starting Converting ====\nOutput WAV File:  good.mzf\n"
       "failed run command:  failed do converting: output file 'good.mzf' is an input file of Tape File 1 "
       "('LOADER')\n"},
      {{"fm", "-mt", "mz-900", "good.mzf"},
       "==== Starting Converting ====\nOutput WAV File:  tape.wav\n"
       "failed run command:  failed do converting: invalid machine type 'mz-900'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    auto r = Run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
  }
  // One case named this image as its own output, so its bytes must still be those written above.
  EXPECT_EQ(ReadFile(dir.File("good.mzf")), kLoader);
  // tape.wav is the output when no -o is given. This check has to come before the successful run
  // below, which creates that file.
  EXPECT_FALSE(std::filesystem::exists(dir.File("tape.wav")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("x.wav")));

  // An image whose name looks like an option is still read, behind "--".
  WriteFile(dir.File("-o"), kLoader);
  // Here -o is a file name: the bare "--" ends the options, so what follows is taken as an image.
  auto r = Run({"fm", "--", "-o"});
  EXPECT_EQ(r.status, 0) << r.out;
  ExpectRecorded(dir.File("tape.wav"), Pairs(kLoader));
}

TEST_F(TapeImages, ToMzfReportsWhatIsWrongWithItsInputAndOutput) {
  WriteFile(dir.File("game.bin"), kGame);
  // 65536 is one more than the 16-bit size field in the header can express.
  WriteFile(dir.File("big.bin"), Bytes(65536, 0));
  std::filesystem::create_directory(dir.File("folder"));
  const std::vector<std::string> rest = {"-fn", "A", "-la", "0"};
  // Holds the options that differ and the error expected. The attribute takes bare hexadecimal
  // digits, so "0x01" is refused there although addresses accept the prefix. "0xh" carries both
  // prefix and suffix. The address fails while the arguments are parsed, the others while the
  // image is made, as the start of each message shows.
  struct Case {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{"-in", "missing.bin", "-fa", "01", "-o", "a.mzf"},
       "failed make image: error @ Tape File 1 ('A'): open missing.bin: No such file or directory"},
      {{"-in", "big.bin", "-fa", "01", "-o", "a.mzf"}, "failed make image: error @ Tape File 1 ('A'): file too long (65536/65535 bytes)"},
      {{"-in", "game.bin", "-fa", "0x01", "-o", "a.mzf"},
       "failed make image: error @ Tape File 1 ('A'): failed parse file attribute: parsing \"0x01\": invalid syntax"},
      {{"-in", "game.bin", "-fa", "01", "-ea", "0xh", "-o", "a.mzf"},
       "failed parse args: failed parse arg 'exec-addr': do not use multiple base indicator"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> args = {"to-mzf"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), rest.begin(), rest.end());
    auto r = Run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "failed run command:  " + c.line + "\n");
  }
  // Each case above named a.mzf as its output, so this one check covers them together.
  EXPECT_FALSE(std::filesystem::exists(dir.File("a.mzf")));

  // A directory as the output fails at the writing step, after the image has been made. The check
  // looks at how the output ends, so earlier lines are not compared.
  auto r = Run({"tm", "-in", "game.bin", "-fa", "01", "-fn", "A", "-la", "0", "-o", "folder"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.ends_with("failed run command:  failed write out image file: open folder: Is a directory\n")) << r.out;

  // to-mzf has no default output name, whereas from-mzf falls back to tape.wav.
  r = Run({"tm", "-in", "game.bin", "-fa", "01", "-fn", "A", "-la", "0"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.ends_with("failed run command:  Required flag \"out\" not set\n")) << r.out;
}

// The image would replace the binary it is made of: refused before anything is written, also
// when the two names reach one file through a link or another spelling, or the input is missing.
TEST_F(TapeImages, ToMzfRefusesAnImageThatIsItsOwnInput) {
  namespace fs = std::filesystem;
  WriteFile(dir.File("game.bin"), kGame);
  // A relative link target is resolved from the folder that holds the link, so this reaches the
  // game.bin next to it.
  fs::create_symlink("game.bin", dir.File("link.bin"));
  // A hard link is a second name for the same file with no target to follow, so comparing resolved
  // paths would not find the match; the files' identity has to be compared.
  fs::create_hard_link(dir.File("game.bin"), dir.File("hard.bin"));
  // Input first, output second. ghost.bin does not exist, so there the match must come from the
  // names alone.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"game.bin", "game.bin"}, {"game.bin", "./game.bin"}, {"link.bin", "game.bin"},
      {"game.bin", "link.bin"}, {"game.bin", "hard.bin"},   {"ghost.bin", "ghost.bin"},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in + " -> " + out);
    auto r = Run({"to-mzf", "-in", in, "-fa", "01", "-fn", "A", "-la", "0", "-o", out});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "failed run command:  failed make image: output file '" + out +
                         "' is an input file of Tape File 1 ('A')\n");
    // Checked after each pair, so a run that damaged the binary is caught with its own trace.
    EXPECT_EQ(ReadFile(dir.File("game.bin")), kGame);
    EXPECT_FALSE(fs::exists(dir.File("ghost.bin")));
  }
}

TEST_F(TapeImages, TheCommandsShowTheirUsage) {
  auto r = Run({"from-mzf", "-h"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("USAGE:\n   reelcast from-mzf [command options] IMAGE...\n"), std::string::npos) << r.out;
  // Help must also be found under a command's alias.
  r = Run({"help", "tm"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("--out value, -o value"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("--file-attrib value, --fa value"), std::string::npos) << r.out;
}

}  // namespace
