// End-to-end tests of the commands that look at inputs without recording them: info on tape
// images, check-yaml on job files, and to-mzf --yaml, which gathers a job's tape files into one
// image. Their figures are checked against what from-mzf and from-yaml actually record.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/image_fixture.h"
#include "tests/support/program_folder.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::Bytes;
using testing_support::Concat;
using testing_support::HandMadeHeader;
using testing_support::ImagePair;
using testing_support::NameBytes;
using testing_support::ProcessResult;
using testing_support::ReadFile;
using testing_support::WriteFile;

// Writes small hand-built inputs into the test's folder, runs the program there and compares exit
// status, text or JSON, and the files left behind. Where a playing time or WAV size is expected,
// most of it is not typed in: the test makes a real recording with the same settings and builds
// the expected text from that. The odd image constants serve the info tests, and one of them also
// the verify test at the end, so changing a byte there shifts offsets and notes expected in
// several places. Within a test the order of runs matters, because a check that nothing was
// recorded must come before the run that records.
class Inspect : public testing_support::ProgramFolder {
 protected:
  // The name is taken relative to the test's folder, which is also where the program's relative
  // output names land.
  bool Exists(const std::string& name) const { return std::filesystem::exists(dir.Path() / name); }
};

// "Playing Time:  0:41" from from-mzf's lines.
std::string PlayingTimeLine(const std::string& out) {
  // The label is 15 characters long, counting its two trailing spaces; both uses of 15 below must
  // change with it.
  const size_t at = out.find("Playing Time:  ");
  // For "Playing Time:  0:41\n" found at 0, the newline is at 19 and 19 - 0 - 15 = 4 characters
  // remain, "0:41". Without the label the result is empty, so a comparison fails with a visible
  // gap instead of an exception.
  return at == std::string::npos ? "" : out.substr(at + 15, out.find('\n', at) - at - 15);
}

// A first tape file with an attribute without a name, a 17-character name without 0x0D and a
// comment that is not text; a second one loaded at 0xFFF0 with a text comment, running past
// 0xFFFF; then five bytes too few for another header.
const Bytes kOddFirst = Concat({HandMadeHeader(0xAA, NameBytes("SEVENTEEN CHARS!!"), 2, 0x1200, 0x1234,
                                               {0x01, 0xFF, 0x0D, 0x07}),
                                {0x01, 0x02}});
// From 0xFFF0 the address space has room for 16 bytes, so half of the 32-byte body lies past
// 0xFFFF. The comment ends at its 0x0D and is expected back as "A B".
const Bytes kPastTheEnd = Concat({HandMadeHeader(0x01, NameBytes("END"), 32, 0xFFF0, 0x00AD,
                                                 {'A', ' ', 'B', 0x0D}),
                                  Bytes(32, 0x11)});
// Built from the two constants above, so it must stay below them: constants in one source file are
// initialised in the order they are defined. Its length is 130 + 160 + 5 = 295 bytes.
const Bytes kOddImage = Concat({kOddFirst, kPastTheEnd, Bytes(5, 0xEE)});

TEST_F(Inspect, InfoShowsEveryTapeFileWithItsFieldsAndTheImagesOddities) {
  WriteFile(dir.File("odd.mzt"), kOddImage);
  auto r = Run({"info", "odd.mzt"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string files =
      "Image:  odd.mzt\n"
      "Tape File 1:  'SEVENTEEN CHARS!!'\n"
      "\tAt Byte:  0\n"
      "\tAttribute:  0xAA (UNKNOWN)\n"
      "\tSize:  2 bytes\n"
      "\tLoad Address:  0x1200\n"
      "\tExecute Address:  0x1234\n"
      "\tComment:  ??\n"
      "\tComment Bytes:  01 FF 0D 07\n"
      "\tNote:  name field without 0x0D\n"
      "\tNote:  attribute 0xAA is none of 01 to 05\n"
      "Tape File 2:  'END'\n"
      "\tAt Byte:  130\n"
      "\tAttribute:  0x01 (MACHINE CODE PROGRAM FILE)\n"
      "\tSize:  32 bytes\n"
      "\tLoad Address:  0xFFF0\n"
      "\tExecute Address:  0x00AD\n"
      "\tComment:  A B\n"
      "\tNote:  body runs past 0xFFFF (load 0xFFF0 + 32 bytes)\n"
      "Note:  5 byte(s) after the last tape file ignored (from byte 290)\n";
  // An assertion that ends the test, because substr(files.size()) further down throws when the
  // output is shorter than this text.
  ASSERT_EQ(r.out.substr(0, files.size()), files);
  EXPECT_FALSE(Exists("tape.wav")) << "info records nothing";

  // The playing time and WAV size of each format are what from-mzf records.
  std::string times;
  // The order matters: the lines are joined into one string and compared with info's, which lists
  // standard before fast.
  for (const char* format : {"standard", "fast"}) {
    // Machine, rate and width are left at their defaults here, as in the info run above, so that
    // both work from the same settings.
    auto rec = Run({"from-mzf", "-f", format, "-out", std::string(format) + ".wav", "odd.mzt"});
    ASSERT_EQ(rec.status, 0) << rec.out;
    times += "Playing Time (" + std::string(format) + "):  " + PlayingTimeLine(rec.out) + ", WAV " +
             std::to_string(std::filesystem::file_size(dir.Path() / (std::string(format) + ".wav"))) + " bytes\n";
  }
  // Compares everything after the tape file listing, so an additional line or format at the end of
  // info's output also fails.
  EXPECT_EQ(r.out.substr(files.size()), times);
}

TEST_F(Inspect, InfoWavSizesFollowTheRateAndWidthAndTheMachine) {
  WriteFile(dir.File("one.mzf"), ImagePair(0x01, "ONE", Bytes(100, 0x42)));
  // These options must stay the same as those of the from-mzf run below, or the two sizes describe
  // different recordings.
  auto r = Run({"info", "--rate", "22050", "--bits", "8", "-mt", "mz-80b", "--json", "one.mzf"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  auto rec = Run({"from-mzf", "--rate", "22050", "--bits", "8", "-mt", "mz-80b", "-out", "one.wav", "one.mzf"});
  ASSERT_EQ(rec.status, 0) << rec.out;
  const std::string size = std::to_string(std::filesystem::file_size(dir.Path() / "one.wav"));
  EXPECT_NE(r.out.find("\"tape_format\": \"standard\",\n"), std::string::npos) << r.out;
  // The newline after the number keeps a size from matching the beginning of a longer one, as 1234
  // would match 12345.
  EXPECT_NE(r.out.find("\"wav_bytes\": " + size + "\n"), std::string::npos) << r.out;
}

TEST_F(Inspect, InfoJsonHoldsTheFieldsAndTheCommentInHexWhereItIsNotText) {
  WriteFile(dir.File("odd.mzt"), kOddImage);
  auto r = Run({"info", "--json", "odd.mzt"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // JSON gives the numbers in decimal: 170 is 0xAA and 65520 is 0xFFF0. Pieces that span several
  // lines also fix which keys follow each other, and show that comment_hex is null where the
  // comment is text.
  for (const char* part : {"\"path\": \"odd.mzt\",\n      \"error\": null,",
                           "\"attribute\": 170,\n          \"attribute_name\": \"UNKNOWN\",",
                           "\"name\": \"SEVENTEEN CHARS!!\",", "\"comment_is_text\": false,",
                           "\"comment_hex\": \"01 FF 0D 07\",", "\"load_address\": 65520,",
                           "\"comment\": \"A B\",\n          \"comment_is_text\": true,\n          \"comment_hex\": null,",
                           "\"body runs past 0xFFFF (load 0xFFF0 + 32 bytes)\"",
                           "\"5 byte(s) after the last tape file ignored (from byte 290)\""}) {
    EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
  }
}

TEST_F(Inspect, InfoShowsTheImagesItCanReadAndFailsForTheOthers) {
  WriteFile(dir.File("one.mzf"), ImagePair(0x01, "ONE", {0x00}));
  WriteFile(dir.File("short.mzf"), Bytes(20, 0x01));
  // The readable image comes first and is still shown, yet the status is 1 because of the other
  // two. The 20 bytes of short.mzf cannot hold even one 128-byte header.
  auto r = Run({"info", "one.mzf", "missing.mzf", "short.mzf"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Tape File 1:  'ONE'\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nImage:  missing.mzf\nfailed read image file: open missing.mzf: No such file or directory\n"),
            std::string::npos)
      << r.out;
  // The text after the second "short.mzf: " is left open, so the wording of the reason may change
  // without breaking this test.
  EXPECT_NE(r.out.find("\nImage:  short.mzf\nfailed read image file: short.mzf: "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("failed run command"), std::string::npos) << "each failure is shown once, in place";

  // Uses the short command name. With no image to attach the error to, the general "failed run
  // command" prefix is expected, and nothing else is printed.
  r = Run({"in"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "failed run command:  no image file specified\n");
}

// A job with every kind of slip, one per line so that the lines can be told apart.
const std::string kSlips =
    "output_wav: out.wav\n"                     // 1
    "machine_typ: mz-700\n"                     // 2
    "tape_files:\n"                             // 3
    "  - file_attrib: \"01\"\n"                 // 4
    "    filename: GAME\n"                      // 5
    "    data_source: bin-file\n"               // 6
    "    binary_file: game.bin\n"               // 7
    "    exec_addr: 0x1200\n"                   // 8
    "  - data_source: raw\n"                    // 9
    "    exec_after_load: true\n"               // 10
    "    raw_data: [1, 2]\n"                    // 11
    "  - data_source: mzf-file\n"               // 12
    "    mzf_filename: set.mzt\n"               // 13
    "    filename: SET\n"                       // 14
    "  - data_source: ascii-text-file\n"        // 15
    "    ascii_text_filename: /nowhere/a.txt\n";  // 16

TEST_F(Inspect, CheckYamlReportsEachSlipWithItsLine) {
  WriteFile(dir.File("job.yaml"), kSlips);
  auto r = Run({"check-yaml", "job.yaml"});
  EXPECT_EQ(r.status, 1);
  // The message prints the working folder in full, so the expected text takes its path from the
  // fixture.
  const std::string cwd = dir.Path().string();
  EXPECT_EQ(r.out,
            "Job File:  job.yaml\n"
            "machine_type is not set (mz-700, mz-80k, mz-80a, mz-80b or mz-800)\n"
            "line 2: unknown key 'machine_typ' (did you mean 'machine_type'?)\n"
            "line 6: tape_files item 1: no binary_filename given for data source 'bin-file'\n"
            "line 7: unknown key 'binary_file' (did you mean 'binary_filename'?)\n"
            "line 8: tape_files item 1: exec_addr is set without exec_after_load: the machine returns to its "
            "monitor after loading\n"
            "line 10: tape_files item 2: exec_after_load is set without exec_addr: the machine jumps to 0x0000 "
            "after loading\n"
            "line 13: tape_files item 3: mzf_filename 'set.mzt' does not exist (paths are taken from the working "
            "folder, " + cwd + ")\n"
            "line 14: tape_files item 3: key 'filename' does not apply to data source 'mzf-file' (the image's "
            "headers are recorded as they stand)\n"
            "line 16: tape_files item 4: ascii_text_filename '/nowhere/a.txt' does not exist\n"
            "The job would fail:  invalid machine type ''\n");
  EXPECT_FALSE(Exists("out.wav"));
}

TEST_F(Inspect, CheckYamlGivesTheRecordingsLengthAndSizeOfAJobThatRuns) {
  WriteFile(dir.File("game.bin"), Bytes(500, 0x3E));
  WriteFile(dir.File("job.yaml"),
            "output_wav: out.wav\nmachine_type: mz-800\nsample_rate: 48000\nunknown_setting: 1\ntape_files:\n"
            "  - {file_attrib: \"01\", filename: GAME, load_addr: 0x1200, data_source: bin-file,"
            " binary_filename: game.bin}\n");
  auto r = Run({"cy", "job.yaml"});
  ASSERT_EQ(r.status, 0) << r.out;
  // Has to stand before the from-yaml run below, which creates out.wav.
  EXPECT_FALSE(Exists("out.wav")) << "nothing is recorded";
  auto rec = Run({"from-yaml", "-in", "job.yaml"});
  ASSERT_EQ(rec.status, 0) << rec.out;
  auto fm = Run({"to-mzf", "--yaml", "job.yaml", "-out", "set.mzt"});
  ASSERT_EQ(fm.status, 0) << fm.out;
  // Machine and rate repeat the job's settings, since they are given to from-mzf as options and
  // are not read from the job. This run supplies the playing time; the size comes from the out.wav
  // that from-yaml wrote.
  auto played = Run({"from-mzf", "-mt", "mz-800", "-r", "48000", "-out", "again.wav", "set.mzt"});
  EXPECT_EQ(r.out, "Job File:  job.yaml\n"
                   "line 4: unknown key 'unknown_setting'\n"
                   "1 Tape file(s), Playing Time:  " + PlayingTimeLine(played.out) + ", WAV Size:  " +
                       std::to_string(std::filesystem::file_size(dir.Path() / "out.wav")) + " bytes\n");
}

TEST_F(Inspect, CheckYamlOfSeveralJobsFailsWhenOneWouldNotRun) {
  WriteFile(dir.File("good.yaml"), "output_wav: a.wav\nmachine_type: mz-700\n");
  WriteFile(dir.File("bad.yaml"), "output_wav: [\n");
  auto r = Run({"check-yaml", "good.yaml", "bad.yaml", "none.yaml"});
  EXPECT_EQ(r.status, 1);
  // A job without tape files gives a WAV file of 44 bytes, the header with no samples. The blank
  // line at the end separates this job from the next.
  EXPECT_NE(r.out.find("Job File:  good.yaml\n0 Tape file(s), Playing Time:  0:00, WAV Size:  44 bytes\n\n"),
            std::string::npos)
      << r.out;
  // Only the beginning of the parser's message is fixed. That none.yaml is still reported below
  // shows that a broken job does not stop the ones after it.
  EXPECT_NE(r.out.find("Job File:  bad.yaml\nfailed parse yaml: yaml: line "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Job File:  none.yaml\nfailed read yaml file: open none.yaml: No such file or directory\n"),
            std::string::npos)
      << r.out;
  // from-yaml itself still skips unknown keys, as it always has.
  WriteFile(dir.File("extra.yaml"), "output_wav: e.wav\nmachine_type: mz-700\nfoo: 1\n");
  EXPECT_EQ(Run({"from-yaml", "-in", "extra.yaml"}).status, 0);
}

TEST_F(Inspect, ToMzfOfAJobGathersTheTapeFilesFromYamlRecords) {
  WriteFile(dir.File("game.bin"), Bytes{0x21, 0x00, 0xD0, 0xC9});
  WriteFile(dir.File("note.txt"), "HELLO\nworld\n");
  // One image with two tape files, so the job's four items become five in the result. LOADER gives
  // no addresses and gets ImagePair's defaults, expected below as 0x1200 and 0x1234.
  WriteFile(dir.File("pair.mzt"), Concat({ImagePair(0x01, "LOADER", {0xC3, 0x00, 0x12}),
                                          ImagePair(0x04, "DATA", Bytes(300, 0x5A), 0x8000, 0x00AD)}));
  WriteFile(dir.File("job.yaml"),
            "output_wav: job.wav\nmachine_type: mz-700\ntape_files:\n"
            "  - {file_attrib: \"01\", filename: Game, load_addr: 0x1200, exec_after_load: true, exec_addr: 0x1200,"
            " text_comment: a comment, data_source: bin-file, binary_filename: game.bin}\n"
            "  - {data_source: mzf-file, mzf_filename: pair.mzt}\n"
            "  - {file_attrib: \"04\", filename: NOTE, data_source: ascii-text-file, ascii_text_filename: note.txt}\n"
            "  - {file_attrib: \"02\", filename: RAW, data_source: raw, raw_data: [1, 2, 3]}\n");
  auto r = Run({"tm", "-y", "job.yaml", "-out", "set.mzt"});
  ASSERT_EQ(r.status, 0) << r.out;
  // An item without load_addr gets 0x0000, and one without an execute address gets 0x00AD; the
  // tape files from pair.mzt keep the addresses in their headers. NOTE has 12 bytes, two lines of
  // five letters and a newline each.
  EXPECT_EQ(r.out,
            "Tape File 1: 'Game', MACHINE CODE PROGRAM FILE, 4 bytes, load 0x1200, exec 0x1200\n"
            "Tape File 2: 'LOADER', MACHINE CODE PROGRAM FILE, 3 bytes, load 0x1200, exec 0x1234\n"
            "Tape File 3: 'DATA', MZ-700 DATA FILE, 300 bytes, load 0x8000, exec 0x00AD\n"
            "Tape File 4: 'NOTE', MZ-700 DATA FILE, 12 bytes, load 0x0000, exec 0x00AD\n"
            "Tape File 5: 'RAW', MZ-80 BASIC PROGRAM FILE, 3 bytes, load 0x0000, exec 0x00AD\n"
            "Output:  set.mzt\n");
  ASSERT_EQ(Run({"from-yaml", "-in", "job.yaml"}).status, 0);
  ASSERT_EQ(Run({"from-mzf", "-out", "image.wav", "set.mzt"}).status, 0);
  // Comparing the recordings byte by byte covers headers and bodies at once, including the text
  // comment that the listing does not show. It relies on from-mzf's defaults matching a job that
  // sets nothing but mz-700.
  EXPECT_EQ(ReadFile(dir.File("image.wav")), ReadFile(dir.File("job.wav")));
}

TEST_F(Inspect, ToMzfOfAJobRefusesWhatTheJobDoesNotAllow) {
  WriteFile(dir.File("game.bin"), Bytes{0x01});
  WriteFile(dir.File("job.yaml"),
            "output_wav: job.wav\nmachine_type: mz-700\ntape_files:\n"
            "  - {file_attrib: \"01\", filename: G, data_source: bin-file, binary_filename: game.bin}\n");
  WriteFile(dir.File("empty.yaml"), "output_wav: job.wav\nmachine_type: mz-700\n");
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // Each text is the whole output expected, so no tape file listing may come before the error. The
  // second and third cases name an existing input as the output, which would be lost if the image
  // were written.
  const Case cases[] = {
      {{"to-mzf", "--yaml", "job.yaml", "-out", "x.mzf", "-fn", "X"},
       "failed run command:  --file-name does not apply with --yaml: the job gives the tape files\n"},
      {{"to-mzf", "--yaml", "job.yaml", "-out", "game.bin"},
       "failed run command:  failed make image: output file 'game.bin' is an input file of Tape File 1 ('G')\n"},
      {{"to-mzf", "--yaml", "job.yaml", "-out", "job.yaml"},
       "failed run command:  output file 'job.yaml' is the job file 'job.yaml'\n"},
      {{"to-mzf", "--yaml", "empty.yaml", "-out", "x.mzf"},
       "failed run command:  failed make image: the job 'empty.yaml' has no tape files\n"},
  };
  for (const Case& c : cases) {
    auto r = Run(c.args);
    EXPECT_EQ(r.status, 1) << c.out;
    EXPECT_EQ(r.out, c.out);
  }
  // The second case named this file as its output; its single byte must still be there.
  EXPECT_EQ(ReadFile(dir.File("game.bin")), Bytes{0x01});
  // Checked after the loop, so it covers both refused cases that name x.mzf.
  EXPECT_FALSE(Exists("x.mzf"));
  // Without --yaml the tape file options are required, as before.
  auto r = Run({"to-mzf", "-out", "x.mzf"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("failed run command:  Required flags \"fa, fn, la, in\" not set\n"),
            std::string::npos)
      << r.out;
}

}  // namespace

namespace {

// verify shows each tape file's comment, and where its body would land badly.
TEST_F(Inspect, VerifyShowsTheCommentAndNotesWhereTheBodyLandsBadly) {
  // LOW occupies 0x1100 to 0x1103, inside the monitor area that ends at 0x11FF. RAW starts at
  // 0x1200, the first address after it, and so must get no note.
  WriteFile(dir.File("odd.mzt"),
            Concat({HandMadeHeader(0x01, NameBytes("LOW"), 4, 0x1100, 0x1100, {'L', 'O', 'W', 0x0D}), Bytes(4, 0x00),
                    kPastTheEnd, HandMadeHeader(0x01, NameBytes("RAW"), 1, 0x1200, 0x1200, {0x01, 0x02}), {0x00}}));
  ASSERT_EQ(Run({"from-mzf", "-out", "odd.wav", "odd.mzt"}).status, 0);
  auto r = Run({"verify", "odd.wav"});
  EXPECT_EQ(r.status, 0) << r.out;
  // Each piece joins neighbouring lines to tie a note to its own tape file. The last one goes
  // straight from the comment bytes to the header line, which shows that RAW has no note.
  for (const char* part : {"\tExecute Address:  0x1100\n"
                           "\tComment:          LOW\n"
                           "\tNote:             body overlaps the monitor area of the mz-700 (0x0000-0x11FF)\n",
                           "\tComment:          A B\n"
                           "\tNote:             body runs past 0xFFFF (load 0xFFF0 + 32 bytes)\n",
                           "\tComment:          ??\n"
                           "\tComment Bytes:    01 02\n"
                           "\tHeader:  "}) {
    EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
  }
  r = Run({"verify", "--json", "odd.wav"});
  // No comma follows the monitor note, so it is the last in LOW's list, and RAW's list is present
  // but empty.
  for (const char* part : {"\"comment\": \"LOW\",\n          \"comment_is_text\": true,\n          \"comment_hex\": null,\n"
                           "          \"notes\": [\n            \"body overlaps the monitor area of the mz-700 (0x0000-0x11FF)\"\n",
                           "\"comment\": \"??\",\n          \"comment_is_text\": false,\n          \"comment_hex\": \"01 02\",\n"
                           "          \"notes\": [],\n"}) {
    EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
  }
}

}  // namespace
