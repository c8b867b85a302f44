// The job runner: its exact progress lines, its errors, and the WAV file it leaves behind.
#include "job/processing.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <sstream>

#include "common/file_io.h"
#include "job/output_file.h"
#include "sonotrack/write/standard_gen.h"
#include "tests/support/image_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

using job::ConfigDef;
using job::ConfigItemTapeFile;
using job::ProcessingConvert;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// A valid machine code item whose body stands in the job itself, so no input file is needed. Tests
// change single fields of it to reach the other data sources or to cause a fault.
ConfigItemTapeFile RawItem(std::string name, std::vector<uint8_t> body) {
  ConfigItemTapeFile item;
  item.FileAttribute = "01";
  item.FileName = std::move(name);
  item.LoadAddress = 0x1200;
  item.DateSource = "raw";
  item.RawData = std::move(body);
  return item;
}

// The recording the tape library itself makes of `files`, each followed by three seconds of
// silence: what the runner must leave in the WAV file.
std::vector<uint8_t> ExpectedWav(const TempDir& dir, const std::vector<sonotrack::TapeFile>& files,
                                 sonotrack::MachineType machine = sonotrack::MACHINE_MZ_700, bool invert = false) {
  // This file lands beside the runner's output. Tests that count the entries of the folder
  // therefore must not call this helper before counting.
  const std::string path = dir.File("expected.wav");
  auto out = job::OpenOutputFile(path);
  // EXPECT is used because ASSERT returns without a value, which does not compile in a function
  // that returns one. After a failure here the helper runs on.
  EXPECT_FALSE(out.err);
  // The generator takes over the opened file, so from here on the file is closed through the
  // generator and not through `out`.
  auto gen = sonotrack::NewStandardTapeWaveGenerator(std::move(out.value), machine, invert);
  EXPECT_FALSE(gen.err);
  for (const auto& f : files) {
    EXPECT_FALSE(gen.value->WriteTapeFile(f));
    for (int i = 0; i < 3; ++i) gen.value->WriteSilent1Second();
  }
  // The generator has to be closed before the path is read back, since the recording is complete
  // only then.
  EXPECT_FALSE(gen.value->Close());
  return ReadFile(path);
}

// The tape file that `f`'s fields and body make.
sonotrack::TapeFile Built(const sonotrack::StandardTapeFile& f) {
  // Build makes the 128-byte header from the fields. A failed build is reported here, but the
  // value is still handed on, so a later comparison may fail as well.
  auto built = f.Build();
  EXPECT_FALSE(built.err) << built.err.Message();
  return std::move(built.value);
}

// The fields of a raw item as RawItem makes it.
sonotrack::StandardTapeFile Fields(std::string name, std::vector<uint8_t> body) {
  sonotrack::StandardTapeFile f;
  f.FileAttribute = 0x01;
  f.Filename = std::move(name);
  f.LoadAddress = 0x1200;
  // RawItem leaves its comment an empty text rather than a raw comment file, so the expected
  // fields must say the same or the headers would differ.
  f.IsStringComment = true;
  f.File = std::move(body);
  return f;
}

sonotrack::TapeFile TapeFile(std::string name, std::vector<uint8_t> body) {
  return Built(Fields(std::move(name), std::move(body)));
}

// Each test gets a new folder, job and output stream. The constructor sets just what every run
// needs, an output path and a valid machine type; the tape files are left to the test.
class Runner : public ::testing::Test {
 protected:
  Runner() {
    job.OutputWav = dir.File("out.wav");
    job.MachineType = "mz-700";
  }
  common::Error Run(bool verbose = false) { return ProcessingConvert(job, verbose, out); }

  // Declared before the job because the constructor body takes the output path from it; the output
  // lies inside this folder unless a test redirects it.
  TempDir dir;
  // The member has the same name as the namespace. `job::PlanRecording(job)` still works, because
  // a name in front of `::` is looked up among namespaces and types and passes over variables.
  ConfigDef job;
  // Text from several runs in one test adds up here, so a test that compares the whole output
  // after each run first empties the stream with out.str("").
  std::ostringstream out;
};

TEST_F(Runner, RecordsEachTapeFileFollowedByThreeSecondsOfSilence) {
  job.TapeFiles = {RawItem("ONE", {1, 2, 3}), RawItem("TWO", {0xC9})};
  EXPECT_FALSE(Run());
  EXPECT_EQ(out.str(), "Output WAV File:  " + job.OutputWav + "\n"
                       "Target Machine Type:  mz-700\n"
                       "Polarity: Normal\n"
                       "2 Tape file(s) will be put into tape WAV.\n"
                       "Done.\n");
  // The comparison covers the whole WAV file byte by byte, so a missing second of silence or a
  // changed order of the tape files fails it too.
  EXPECT_EQ(ReadFile(job.OutputWav), ExpectedWav(dir, {TapeFile("ONE", {1, 2, 3}), TapeFile("TWO", {0xC9})}));
}

// Three items share the work: one takes its body from a binary file, one from a text file with a
// raw comment, and one has no body at all. Machine type and polarity differ from the fixture's as
// well.
TEST_F(Runner, FillsTheTapeFileFromEveryDataSourceAndOption) {
  // The last byte is a line feed. In a binary body it must arrive as 0x0A and not be converted as
  // it would be in a text body.
  WriteFile(dir.File("body.bin"), std::vector<uint8_t>{0x00, 0xFF, 0x0A});
  WriteFile(dir.File("text.bas"), "10 print\r\n");
  WriteFile(dir.File("comment.raw"), std::vector<uint8_t>{0xDE, 0xAD});
  ConfigItemTapeFile bin = RawItem("BIN", {});
  bin.DateSource = "bin-file";
  bin.FileDataSource = dir.File("body.bin");
  bin.ExecuteAfterLoad = true;
  bin.ExecuteAddress = 0x1234;
  bin.StringComment = "hello";
  ConfigItemTapeFile text = RawItem("TEXT", {});
  text.FileAttribute = "05";
  text.DateSource = "ascii-text-file";
  text.ASCIITextFileDataSource = dir.File("text.bas");
  text.IgnoreCR = true;
  text.UseRawCommentFromFile = true;
  text.RawCommentFileName = dir.File("comment.raw");
  // When a raw comment file is in use, the text comment has to be passed over; the expected fields
  // below carry just the two bytes 0xDE 0xAD.
  text.StringComment = "not used";
  ConfigItemTapeFile raw = RawItem("RAW", {});
  raw.RawData.reset();  // an absent list is an empty body
  raw.ExecuteAddress = 0x4444;  // not used: no execution after load
  job.TapeFiles = {bin, text, raw};
  job.MachineType = "mz-80b";
  job.InvertPolarity = true;
  ASSERT_FALSE(Run()) << out.str();

  auto binFile = Fields("BIN", {0x00, 0xFF, 0x0A});
  binFile.ExecuteAfterLoad = true;
  binFile.ExecuteAddress = 0x1234;
  binFile.StringComment = "hello";
  // The ten bytes of the text file become nine: IgnoreCR drops the CR, the line feed becomes 0x0D,
  // and the five small letters get their MZ-700 codes, while digits and the space keep theirs.
  auto textFile = Fields("TEXT", {'1', '0', ' ', 0x9E, 0x9D, 0xA6, 0xB0, 0x96, 0x0D});
  textFile.FileAttribute = 0x05;
  textFile.IsStringComment = false;
  textFile.BinaryComment = {0xDE, 0xAD};
  auto rawFile = Fields("RAW", {});
  // The address is given to the expected fields too, without ExecuteAfterLoad, so both sides are
  // built from the same input.
  rawFile.ExecuteAddress = 0x4444;
  EXPECT_EQ(ReadFile(job.OutputWav),
            ExpectedWav(dir, {Built(binFile), Built(textFile), Built(rawFile)}, sonotrack::MACHINE_MZ_80B, true));
  EXPECT_NE(out.str().find("Polarity: Inverted\n"), std::string::npos);
  EXPECT_NE(out.str().find("Target Machine Type:  mz-80b\n"), std::string::npos);
}

// The two items take opposite sides of each choice shown: back to the monitor or a jump, a text
// comment or a raw one, a named attribute or an unknown one.
TEST_F(Runner, VerboseOutputShowsEverySetting) {
  ConfigItemTapeFile item = RawItem("GAME", {1, 2});
  // The line feed inside the comment checks the indenting: each line gets its own tab, and an
  // empty line follows before the closing rule.
  item.StringComment = "A\nB";
  ConfigItemTapeFile jump = RawItem("JUMP", {});
  jump.FileAttribute = "ff";
  jump.ExecuteAfterLoad = true;
  // Decimal 173 is 10 * 16 + 13, so it must be printed as 0x00AD, padded to four digits.
  jump.ExecuteAddress = 173;
  jump.UseRawCommentFromFile = true;
  jump.RawCommentFileName = dir.File("c.raw");
  // The output shows just the name of this file, but the file must exist, because the runner reads
  // the comment and fails without it.
  WriteFile(jump.RawCommentFileName, std::string("x"));
  job.TapeFiles = {item, jump};
  ASSERT_FALSE(Run(true)) << out.str();
  EXPECT_EQ(out.str(), "Output WAV File:  " + job.OutputWav + "\n"
                       "Output WAV file opened.\n"
                       "Initializing SHARP MZ Tape WAV Generator object...\n"
                       "Target Machine Type:  mz-700\n"
                       "Polarity: Normal\n"
                       "Generator object initialization OK.\n"
                       "2 Tape file(s) will be put into tape WAV.\n"
                       "Processing File 1 ...\n"
                       "\tFile Attribute: 0x01 (MACHINE CODE PROGRAM FILE) \n"
                       "\tFile Name:  GAME\n"
                       "\tLoad Address: 0x1200\n"
                       "\tExecute Option: Back to Monitor.\n"
                       "\tComment Option: Text\n"
                       "\t==== Comment ====\n"
                       "\tA\n"
                       "\tB\n"
                       "\n"
                       "\t========\n"
                       "\tData Source Type:  raw\n"
                       "\tData Length:  2\n"
                       "Processing File 2 ...\n"
                       "\tFile Attribute: 0xFF (UNKNOWN) \n"
                       "\tFile Name:  JUMP\n"
                       "\tLoad Address: 0x1200\n"
                       "\tExecute Option:  Will Jump To 0x00AD After Load.\n"
                       "\tComment Option: Raw from File '" + jump.RawCommentFileName + "'\n"
                       "\tData Source Type:  raw\n"
                       "\tData Length:  0\n"
                       "Done.\n");
}

// The canonical header of a mono 16-bit 44100 Hz WAV file with no samples.
const std::string kEmptyWav("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x44\xAC\0\0\x88\x58\x01\0\x02\0\x10\0"
                            "data\0\0\0\0",
                            44);

// An empty job is not an error. It replaces the old recording with a bare header and ends with
// "End." instead of "Done.".
TEST_F(Runner, AJobWithoutTapeFilesWritesAWavFileWithoutSamples) {
  WriteFile(job.OutputWav, "old recording");
  EXPECT_FALSE(Run(true));
  EXPECT_EQ(out.str(), "Output WAV File:  " + job.OutputWav + "\n"
                       "Output WAV file opened.\n"
                       "Initializing SHARP MZ Tape WAV Generator object...\n"
                       "Target Machine Type:  mz-700\n"
                       "Polarity: Normal\n"
                       "Generator object initialization OK.\n"
                       "No tape file will be put into tape WAV.\n"
                       "End.\n");
  // The RIFF size field holds 0x24 = 36, the 44 header bytes less the first 8, and the data size
  // is 0.
  EXPECT_EQ(testing_support::ReadText(job.OutputWav), kEmptyWav);

  // /dev/full can be opened but refuses each write for lack of space, so the fault appears at the
  // close. The message differs from the one for a job with tape files, which names the path.
  job.OutputWav = "/dev/full";
  EXPECT_EQ(Run().Message(), "failed to close opened WAV file: No space left on device");
}

TEST_F(Runner, AnInvalidMachineTypeLeavesAnExistingRecordingUntouched) {
  // Names are matched exactly: capitals, a missing hyphen and an empty text are all refused.
  for (const char* machine : {"MZ-700", "mz700", ""}) {
    out.str("");
    WriteFile(job.OutputWav, "earlier recording");
    job.MachineType = machine;
    job.TapeFiles = {RawItem("A", {1})};
    EXPECT_EQ(Run(true).Message(), std::string("invalid machine type '") + machine + "'");
    // The run is verbose, yet the line "Output WAV file opened." is absent, which shows that the
    // machine type is judged before the output is opened.
    EXPECT_EQ(out.str(), "Output WAV File:  " + job.OutputWav + "\n");
    EXPECT_EQ(testing_support::ReadText(job.OutputWav), "earlier recording");
  }
}

TEST_F(Runner, AnOutputThatCannotBeOpenedIsReported) {
  // The folder "missing" does not exist, and the runner does not create it.
  job.OutputWav = dir.File("missing/out.wav");
  job.TapeFiles = {RawItem("A", {1})};
  EXPECT_EQ(Run().Message(), "failed open output file '" + job.OutputWav + "': No such file or directory");
  // An empty path gives the same system error; the quotes in the message make the empty name
  // visible.
  job.OutputWav = "";
  EXPECT_EQ(Run().Message(), "failed open output file '': No such file or directory");
}

// A failing item stops the job before the output is opened: every item is read and checked
// first, so an existing recording is left as it was.
struct ItemFailure {
  const char* what;
  // Puts one fault into the item named BAD and may create the files it needs in the folder passed
  // to it.
  std::function<void(ConfigItemTapeFile&, const TempDir&)> spoil;
  std::string message;  // with %s for the temporary folder
};

TEST_F(Runner, TheFirstFailingItemStopsTheJobBeforeTheOutputIsOpened) {
  // Two forms of message appear. Faults in which source is chosen or named begin with "tape_files
  // item 2", while faults in the content, such as attribute, files and sizes, name the tape file
  // by number and name.
  const ItemFailure cases[] = {
      {"attribute", [](auto& i, auto&) { i.FileAttribute = "0x01"; },
       "error @ Tape File 2 ('BAD'): failed parse file attribute: parsing \"0x01\": invalid syntax"},
      {"data source", [](auto& i, auto&) { i.DateSource = "binary"; }, "tape_files item 2: unsupport data source 'binary'"},
      // The data source is looked at before the attribute, whose fault would hide it.
      {"data source, no attribute", [](auto& i, auto&) { i.DateSource = "MZF-FILE"; i.FileAttribute = ""; },
       "tape_files item 2: unsupport data source 'MZF-FILE'"},
      {"no body file named", [](auto& i, auto&) { i.DateSource = "bin-file"; },
       "tape_files item 2: no binary_filename given for data source 'bin-file'"},
      {"no text file named", [](auto& i, auto&) { i.DateSource = "ascii-text-file"; },
       "tape_files item 2: no ascii_text_filename given for data source 'ascii-text-file'"},
      {"no attribute", [](auto& i, auto&) { i.FileAttribute = ""; },
       "error @ Tape File 2 ('BAD'): failed parse file attribute: parsing \"\": invalid syntax"},
      {"missing body", [](auto& i, auto& d) { i.DateSource = "bin-file"; i.FileDataSource = d.File("none.bin"); },
       "error @ Tape File 2 ('BAD'): open %s/none.bin: No such file or directory"},
      {"missing text", [](auto& i, auto& d) { i.DateSource = "ascii-text-file"; i.ASCIITextFileDataSource = d.File("none.txt"); },
       "error @ Tape File 2 ('BAD'): open %s/none.txt: No such file or directory"},
      {"body is a folder", [](auto& i, auto& d) { i.DateSource = "bin-file"; i.FileDataSource = d.Path().string(); },
       "error @ Tape File 2 ('BAD'): read %s: Is a directory"},
      // The comment file is read before the body.
      {"missing comment", [](auto& i, auto& d) { i.UseRawCommentFromFile = true; i.RawCommentFileName = d.File("none.raw");
                                                 // The body file is missing too, so the message shows
                                                 // which of the two is read first.
                                                 i.DateSource = "bin-file"; i.FileDataSource = d.File("none.bin"); },
       "error @ Tape File 2 ('BAD'): raw comment file read: open %s/none.raw: No such file or directory"},
      {"long body", [](auto& i, auto&) { i.RawData = std::vector<uint8_t>(65536, 0xAA); },
       "error @ Tape File 2 ('BAD'): file too long (65536/65535 bytes)"},
      {"long body file", [](auto& i, auto& d) { i.DateSource = "bin-file"; i.FileDataSource = d.File("big.bin");
                                                // For a regular file the message gives the full
                                                // size, 70000, and not the point at which the limit
                                                // was passed.
                                                WriteFile(i.FileDataSource, std::vector<uint8_t>(70000, 1)); },
       "error @ Tape File 2 ('BAD'): file too long (70000/65535 bytes)"},
      {"long text", [](auto& i, auto& d) { i.DateSource = "ascii-text-file"; i.ASCIITextFileDataSource = d.File("big.txt");
                                           WriteFile(i.ASCIITextFileDataSource, std::string(65536, 'a')); },
       "error @ Tape File 2 ('BAD'): file too long (65536/65535 bytes)"},
      {"long comment file", [](auto& i, auto& d) { i.UseRawCommentFromFile = true; i.RawCommentFileName = d.File("c.raw");
                                                   // A raw comment may have up to 104 bytes, so 105 is
                                                   // the smallest size that is refused.
                                                   WriteFile(i.RawCommentFileName, std::vector<uint8_t>(105, 1)); },
       "error @ Tape File 2 ('BAD'): comment too long"},
      // A text is judged by its converted size, counted to its end.
      {"long text with line ends", [](auto& i, auto& d) { i.DateSource = "ascii-text-file"; i.ASCIITextFileDataSource = d.File("big.txt");
                                                          // Each line has 10 bytes, so 7000 of them give
                                                          // exactly 70000. IgnoreCR is not set, so the CRs
                                                          // count, and the converted size equals the file
                                                          // size.
                                                          std::string t;
                                                          while (t.size() < 70000) t += "10 PRINT\r\n";
                                                          WriteFile(i.ASCIITextFileDataSource, t); },
       "error @ Tape File 2 ('BAD'): file too long (70000/65535 bytes)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The input files of a case go into a folder of their own. The fixture's folder then holds
    // just the output, which the count of its entries at the end of the loop relies on.
    TempDir d;
    ConfigItemTapeFile bad = RawItem("BAD", {9});
    c.spoil(bad, d);
    ConfigItemTapeFile never = RawItem("NEVER", {});
    never.FileAttribute = "zz";  // a later item's faults are not reported
    job.TapeFiles = {RawItem("GOOD", {7, 7}), bad, never};
    out.str("");
    WriteFile(job.OutputWav, "earlier recording");
    std::string message = c.message;
    // Replaces one placeholder, which is enough because no message in the table has more than one.
    if (auto at = message.find("%s"); at != std::string::npos) message.replace(at, 2, d.Path().string());
    EXPECT_EQ(Run().Message(), message);
    EXPECT_EQ(out.str(), "Output WAV File:  " + job.OutputWav + "\n");
    EXPECT_EQ(testing_support::ReadText(job.OutputWav), "earlier recording");
    // A default-made directory iterator is the end of the listing, so the distance is the number
    // of entries: the old recording and nothing else.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1) << "no temporary file left";
  }
}

// A body on a device or a pipe cannot be known before it is read, so it is read when its tape
// file is recorded; refused then, it ends the job with the earlier tape files on the WAV file,
// complete. An endless one is refused as soon as it passes the limit.
TEST_F(Runner, ABodyOnADeviceIsJudgedWhenRecordedWithTheEarlierFilesKept) {
  ConfigItemTapeFile endless = RawItem("BAD", {});
  endless.DateSource = "ascii-text-file";
  // This device supplies zero bytes without end, so the read has to stop by itself. The message
  // says 65536, one byte past the limit, because the real length has no end to count to.
  endless.ASCIITextFileDataSource = "/dev/zero";
  ConfigItemTapeFile never = RawItem("NEVER", {});
  job.TapeFiles = {RawItem("GOOD", {7, 7}), endless, never};
  EXPECT_EQ(Run().Message(), "error @ Tape File 2 ('BAD'): file too long (65536/65535 bytes)");
  // The progress stops after the count of tape files. There is no "Done." line, since the second
  // tape file ended the job.
  EXPECT_EQ(out.str(), "Output WAV File:  " + job.OutputWav + "\n"
                       "Target Machine Type:  mz-700\n"
                       "Polarity: Normal\n"
                       "3 Tape file(s) will be put into tape WAV.\n");
  // The first tape file is there with its three seconds of silence, and nothing of the refused or
  // the later item follows it.
  EXPECT_EQ(ReadFile(job.OutputWav), ExpectedWav(dir, {TapeFile("GOOD", {7, 7})}));

  // Refused as the first tape file, it leaves the old file as it was.
  WriteFile(job.OutputWav, "earlier recording");
  // With nothing recorded before the refusal there is no earlier tape file worth keeping, so the
  // old recording must survive.
  job.TapeFiles = {endless, never};
  EXPECT_EQ(Run().Message(), "error @ Tape File 1 ('BAD'): file too long (65536/65535 bytes)");
  EXPECT_EQ(testing_support::ReadText(job.OutputWav), "earlier recording");
}

TEST_F(Runner, ATextBodyIsJudgedByItsConvertedSize) {
  // 65535 letters with a CR after every fifth: 78642 bytes in the file, 65535 without the CRs.
  std::string text;
  // A CR follows wherever i % 5 is 4, which happens 65535 / 5 = 13107 times, and 65535 + 13107 =
  // 78642. A check on the size of the file would refuse this text, although its converted body
  // just fits.
  for (int i = 0; i < 65535; ++i) text += (i % 5 == 4) ? "a\r" : "a";
  ConfigItemTapeFile item = RawItem("TEXT", {});
  item.DateSource = "ascii-text-file";
  item.ASCIITextFileDataSource = dir.File("t.txt");
  item.IgnoreCR = true;
  WriteFile(item.ASCIITextFileDataSource, text);
  job.TapeFiles = {item};
  // The run must be verbose, because the "Data Length" line checked below is not part of the
  // normal output.
  ASSERT_FALSE(Run(true)) << out.str();
  EXPECT_NE(out.str().find("\tData Length:  65535\n"), std::string::npos) << out.str();
  // 0xA1 is the MZ-700 code of the small letter a, so the expected body is that code 65535 times
  // with no 0x0D in it.
  EXPECT_EQ(ReadFile(job.OutputWav), ExpectedWav(dir, {TapeFile("TEXT", std::vector<uint8_t>(65535, 0xA1))}));
}

// Paths a job names are checked before the output file is opened.
struct PathFault {
  const char* what;
  // Unlike the spoil function of an item failure, this one gets the whole job, since the output
  // path can be at fault as well.
  std::function<void(ConfigDef&, const TempDir&)> spoil;
  std::string message;  // with %s for the temporary folder
};

TEST_F(Runner, PathsThatCannotBeUsedAreRefusedBeforeTheOutputIsOpened) {
  using namespace std::string_literals;
  // The `s` suffix keeps the NUL and what follows it in the string; a plain literal would end
  // there. In the last two rows the output does not exist yet, so "./out.wav" and "out.wav" have
  // to be recognised as the same file from their paths.
  const PathFault cases[] = {
      {"NUL in the output", [](auto& j, auto& d) { j.OutputWav = d.File("a.wav\0.txt"s); },
       "output_wav holds a NUL byte: \"%s/a.wav\\x00.txt\""},
      {"NUL in a body file", [](auto& j, auto& d) { j.TapeFiles[1].DateSource = "bin-file"; j.TapeFiles[1].FileDataSource = d.File("b\0"s); },
       "tape_files item 2: binary_filename holds a NUL byte: \"%s/b\\x00\""},
      {"NUL in a text file", [](auto& j, auto&) { j.TapeFiles[1].DateSource = "ascii-text-file"; j.TapeFiles[1].ASCIITextFileDataSource = "\0"s; },
       "tape_files item 2: ascii_text_filename holds a NUL byte: \"\\x00\""},
      {"NUL in a comment file", [](auto& j, auto&) { j.TapeFiles[1].UseRawCommentFromFile = true; j.TapeFiles[1].RawCommentFileName = "c\0\n"s; },
       "tape_files item 2: comment_from_filename holds a NUL byte: \"c\\x00\\n\""},
      {"missing output is a body file", [](auto& j, auto& d) { j.TapeFiles[1].DateSource = "bin-file"; j.TapeFiles[1].FileDataSource = d.File("./out.wav"); },
       "output file '%s/out.wav' is an input file of Tape File 2 ('TWO')"},
      {"missing output is a comment file", [](auto& j, auto& d) { j.TapeFiles[0].UseRawCommentFromFile = true; j.TapeFiles[0].RawCommentFileName = d.File("out.wav"); },
       "output file '%s/out.wav' is an input file of Tape File 1 ('ONE')"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    // The output is placed in the folder of the case, so that finding this folder empty at the end
    // rules out an output file and a temporary file alike.
    job.OutputWav = d.File("out.wav");
    job.TapeFiles = {RawItem("ONE", {1}), RawItem("TWO", {2})};
    c.spoil(job, d);
    std::string message = c.message;
    if (auto at = message.find("%s"); at != std::string::npos) message.replace(at, 2, d.Path().string());
    out.str("");
    EXPECT_EQ(Run().Message(), message);
    EXPECT_EQ(out.str(), "Output WAV File:  " + job.OutputWav + "\n");
    EXPECT_TRUE(std::filesystem::is_empty(d.Path())) << "nothing was opened";
  }
}

// The run gets to "Done." before the close fails, so that line alone does not mean success; the
// returned error decides.
TEST_F(Runner, AFailedCloseIsTheResultOfAnOtherwiseGoodRun) {
  job.OutputWav = "/dev/full";
  job.TapeFiles = {RawItem("A", {1})};
  EXPECT_EQ(Run().Message(), "failed close file '/dev/full': No space left on device");
  EXPECT_TRUE(out.str().ends_with("Done.\n"));
}

// Two faults meet here: the second body is refused while recording, and then the output cannot be
// closed. The first one is returned, and the second goes to the progress output so that it is not
// lost.
TEST_F(Runner, AFailedCloseAfterAFailedRunIsPrintedOnItsOwnLine) {
  job.OutputWav = "/dev/full";
  ConfigItemTapeFile bad = RawItem("B", {});
  bad.DateSource = "ascii-text-file";
  bad.ASCIITextFileDataSource = "/dev/zero";
  job.TapeFiles = {RawItem("A", {1}), bad};
  EXPECT_EQ(Run().Message(), "error @ Tape File 2 ('B'): file too long (65536/65535 bytes)");
  EXPECT_TRUE(out.str().ends_with("2 Tape file(s) will be put into tape WAV.\n"
                                  "failed close file '/dev/full': No space left on device\n"))
      << out.str();
}

TEST_F(Runner, AWavFileCutShortByAFullDiskLeavesTheOldFile) {
  // A file size limit makes the writes fail part-way, as a full disk does.
  struct sigaction ignore{}, old{};
  // By default SIGXFSZ ends the process when a write passes the file size limit. Ignored, it lets
  // the write fail with "File too large", which the runner can report.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &old);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  // Just the soft limit is lowered. The hard limit stays, so the process may raise the soft one
  // again afterwards without special rights.
  rlimit limited = saved;
  // The three seconds of silence alone take 3 * 88200 = 264600 bytes at 44100 Hz and 16 bits, so
  // the limit is passed well before the recording ends.
  limited.rlim_cur = 100000;
  setrlimit(RLIMIT_FSIZE, &limited);
  job.TapeFiles = {RawItem("A", {1})};
  WriteFile(job.OutputWav, "earlier recording");
  common::Error err = Run();
  // The limit and the signal action belong to the whole process, so both are restored before
  // anything is checked. No ASSERT may stand between setting and restoring them, as it would leave
  // the test early with the limit in force.
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &old, nullptr);

  EXPECT_EQ(err.Message(), "failed close file '" + job.OutputWav + "': File too large");
  EXPECT_EQ(testing_support::ReadText(job.OutputWav), "earlier recording");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1) << "no temporary file left";
}

// ---- Tape image items ----------------------------------------------------------------------

namespace image_items {

using testing_support::Bytes;
using testing_support::Concat;
using testing_support::HandMadeHeader;
using testing_support::ImagePair;

// The remaining fields must keep their defaults: a name, an address or a comment set on an image
// item is refused, because those come from the headers of the image.
ConfigItemTapeFile ImageItem(std::string path) {
  ConfigItemTapeFile item;
  item.DateSource = "mzf-file";
  item.MZFFileDataSource = std::move(path);
  return item;
}

// A tape file recorded with the header bytes of an image pair.
sonotrack::TapeFile FromPair(const Bytes& pair) {
  // The pair must have at least 128 bytes. They are the header as it stands, and whatever follows
  // is the body, so no field is built anew.
  sonotrack::TapeFile f;
  std::copy(pair.begin(), pair.begin() + 128, f.Header.begin());
  f.Body.assign(pair.begin() + 128, pair.end());
  return f;
}

// The first header may hold any attribute and a name without 0x0D; the later ones are headers
// the machine's SAVE would write.
const Bytes kLoader = ImagePair(0xAA, "SEVENTEEN CHARS!!", {0xC3, 0x00, 0x12});
const Bytes kData = ImagePair(0x04, "DATA", Bytes(300, 0x5A), 0x8000, 0x00AD);
const Bytes kBasic = ImagePair(0x05, "BASIC", {'1', '0', ' ', 0x9E, 0x0D}, 0x6BCF, 0x0000);
// Must stay below the three pairs: objects at namespace scope are initialised in the order of
// their definitions in the file, and this one copies the others.
const Bytes kThreePairs = Concat({kLoader, kData, kBasic});

// The image counts as three tape files, so the job has 1 + 3 + 1 = 5, and the raw item behind the
// image becomes number 5. Image tape files get a summary line even without verbose output, while
// raw items get none.
TEST_F(Runner, RecordsEveryTapeFileOfAnImageNumberedAsTapeFilesOfTheJob) {
  WriteFile(dir.File("three.mzt"), kThreePairs);
  job.TapeFiles = {RawItem("ONE", {1}), ImageItem(dir.File("three.mzt")), RawItem("TWO", {2})};
  ASSERT_FALSE(Run()) << out.str();
  EXPECT_EQ(out.str(), "Output WAV File:  " + job.OutputWav + "\n"
                       "Target Machine Type:  mz-700\n"
                       "Polarity: Normal\n"
                       "5 Tape file(s) will be put into tape WAV.\n"
                       "Tape File 2: 'SEVENTEEN CHARS!!', UNKNOWN, 3 bytes, load 0x1200, exec 0x1234\n"
                       "Tape File 3: 'DATA', MZ-700 DATA FILE, 300 bytes, load 0x8000, exec 0x00AD\n"
                       "Tape File 4: 'BASIC', MZ-700 BASIC PROGRAM FILE, 5 bytes, load 0x6BCF, exec 0x0000\n"
                       "Done.\n");
  EXPECT_EQ(ReadFile(job.OutputWav), ExpectedWav(dir, {TapeFile("ONE", {1}), FromPair(kLoader), FromPair(kData),
                                                       FromPair(kBasic), TapeFile("TWO", {2})}));
}

TEST_F(Runner, VerboseOutputShowsTheHeaderFieldsOfEachImageTapeFileAndItsWarning) {
  const std::string image = dir.File("padded.mzf");
  // The first pair takes 128 + 300 = 428 bytes and the second 128 + 1 = 129, so the five extra
  // bytes start at byte 557, the position the warning must give. Being fewer than 128, they are
  // ignored and not refused.
  WriteFile(image, Concat({kData, ImagePair(0x01, "GO", {0xC9}, 0x1200, 0x1200), Bytes(5, 0x1A)}));
  job.TapeFiles = {ImageItem(image)};
  ASSERT_FALSE(Run(true)) << out.str();
  // The summary line follows the fields of its own tape file, and the warning about the image
  // comes after both tape files. DATA is shown as going back to the monitor and GO as jumping to
  // its execution address.
  EXPECT_EQ(out.str(), "Output WAV File:  " + job.OutputWav + "\n"
                       "Output WAV file opened.\n"
                       "Initializing SHARP MZ Tape WAV Generator object...\n"
                       "Target Machine Type:  mz-700\n"
                       "Polarity: Normal\n"
                       "Generator object initialization OK.\n"
                       "2 Tape file(s) will be put into tape WAV.\n"
                       "Processing File 1 ...\n"
                       "\tFile Attribute: 0x04 (MZ-700 DATA FILE) \n"
                       "\tFile Name:  DATA\n"
                       "\tLoad Address: 0x8000\n"
                       "\tExecute Option: Back to Monitor.\n"
                       "\tComment Option: Raw from Image '" + image + "'\n"
                       "\tData Source Type:  mzf-file\n"
                       "\tData Length:  300\n"
                       "Tape File 1: 'DATA', MZ-700 DATA FILE, 300 bytes, load 0x8000, exec 0x00AD\n"
                       "Processing File 2 ...\n"
                       "\tFile Attribute: 0x01 (MACHINE CODE PROGRAM FILE) \n"
                       "\tFile Name:  GO\n"
                       "\tLoad Address: 0x1200\n"
                       "\tExecute Option:  Will Jump To 0x1200 After Load.\n"
                       "\tComment Option: Raw from Image '" + image + "'\n"
                       "\tData Source Type:  mzf-file\n"
                       "\tData Length:  1\n"
                       "Tape File 2: 'GO', MACHINE CODE PROGRAM FILE, 1 bytes, load 0x1200, exec 0x1200\n"
                       "Warning:  " + image + ": 5 byte(s) after the last tape file ignored (from byte 557)\n"
                       "Done.\n");
}

// Nothing is opened: an existing recording stays as it was, and only the output line is printed.
struct Refusal {
  const char* what;
  // Receives the whole job, because some cases change the output path or add an item behind the
  // image.
  std::function<void(ConfigDef&, const TempDir&)> spoil;
  std::string message;  // with %s for the temporary folder
};

TEST_F(Runner, ImageItemsAreCheckedBeforeTheOutputIsOpened) {
  // Turns a change of one item into a change of the job, applied to item 2, the image. The change
  // is captured by value, as the returned function is called long after this one has returned.
  auto withKey = [](std::function<void(ConfigItemTapeFile&)> set) {
    return [set](ConfigDef& job, const TempDir&) { set(job.TapeFiles[1]); };
  };
  // The image is written when the case runs and not when the table is built, because the folder of
  // the case does not exist before then.
  auto withImage = [](Bytes image) {
    return [image](ConfigDef& job, const TempDir& d) {
      WriteFile(d.File("bad.mzf"), image);
      job.TapeFiles[1].MZFFileDataSource = d.File("bad.mzf");
    };
  };
  const std::string keyMessage =
      "tape_files item 2: key '%k' does not apply to data source 'mzf-file' (the image's headers are "
      "recorded as they stand)";
  // Fills the key into the shared message and also uses it as the name of the case. Capturing by
  // reference is enough here, since this helper is called just while the table is being built.
  auto keyCase = [&](const char* key, std::function<void(ConfigItemTapeFile&)> set) {
    std::string m = keyMessage;
    m.replace(m.find("%k"), 2, key);
    return Refusal{key, withKey(set), m};
  };
  // The disk image case has 4096 bytes behind a first tape file of 128 + 3 = 131 bytes. That is
  // too much to be ignored as padding, so the bytes must form a tape file, and they do not.
  const Refusal cases[] = {
      // The keys are checked first: the image named here does not even exist.
      keyCase("file_attrib", [](auto& i) { i.FileAttribute = "01"; }),
      keyCase("filename", [](auto& i) { i.FileName = "NAME"; }),
      keyCase("load_addr", [](auto& i) { i.LoadAddress = 0x1200; }),
      keyCase("exec_after_load", [](auto& i) { i.ExecuteAfterLoad = true; }),
      keyCase("exec_addr", [](auto& i) { i.ExecuteAddress = 1; }),
      keyCase("use_raw_comment_from_file", [](auto& i) { i.UseRawCommentFromFile = true; }),
      keyCase("comment_from_filename", [](auto& i) { i.RawCommentFileName = "c.raw"; }),
      keyCase("text_comment", [](auto& i) { i.StringComment = "hi"; }),
      {"no image named", withKey([](auto& i) { i.MZFFileDataSource.clear(); }),
       "tape_files item 2: no mzf_filename given for data source 'mzf-file'"},
      {"missing image", [](ConfigDef&, const TempDir&) {},
       "failed read image file: open %s/none.mzf: No such file or directory"},
      {"empty image", withImage({}), "failed read image file: %s/bad.mzf: empty image: no tape header at byte 0"},
      {"body cut short", withImage(Concat({HandMadeHeader(0x01, {'A'}, 300), Bytes(100, 0)})),
       "failed read image file: %s/bad.mzf: tape file 1: body at byte 128 cut short: 100 of 300 bytes"},
      {"a disk image behind", withImage(Concat({kLoader, Bytes(4096, 0xE5)})),
       "failed read image file: %s/bad.mzf: 4096 bytes after tape file 1 (from byte 131) do not form a tape "
       "file: attribute 0xE5 and no 0x0D in the name field"},
      {"larger than any recording", [](ConfigDef& job, const TempDir& d) {
         // resize_file needs an existing file, so the comma expression first writes an empty one
         // and then yields its path. The file is stretched to one byte over the limit without its
         // content being written.
         std::filesystem::resize_file((WriteFile(d.File("big.mzf"), ""), d.File("big.mzf")), 128 * 1024 * 1024 + 1);
         job.TapeFiles[1].MZFFileDataSource = d.File("big.mzf");
       },
       "failed read image file: %s/big.mzf: file too long (134217729/134217728 bytes)"},
      {"output is the image", [](ConfigDef& job, const TempDir& d) {
         WriteFile(d.File("three.mzt"), kThreePairs);
         job.TapeFiles[1].MZFFileDataSource = d.File("three.mzt");
         // Here the output already exists as the image, and a run that went ahead would destroy
         // its own input. The message names the first tape file of the image, since the item has
         // no name of its own.
         job.OutputWav = d.File("three.mzt");
       },
       "output file '%s/three.mzt' is an input file of Tape File 2 ('SEVENTEEN CHARS!!')"},
      // Tape files of an image shift the numbers of the items behind it.
      {"output is a body behind an image", [](ConfigDef& job, const TempDir& d) {
         WriteFile(d.File("three.mzt"), kThreePairs);
         job.TapeFiles[1].MZFFileDataSource = d.File("three.mzt");
         ConfigItemTapeFile bin = RawItem("BIN", {});
         bin.DateSource = "bin-file";
         // The input is the output file in the fixture's folder, not in the folder of the case,
         // hence the separate placeholder %o. FIRST is number 1 and the image takes 2 to 4, which
         // makes BIN number 5.
         bin.FileDataSource = job.OutputWav;
         job.TapeFiles.push_back(bin);
       },
       "output file '%o' is an input file of Tape File 5 ('BIN')"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    // Set anew for each case, because a case may have pointed the output at its image.
    job.OutputWav = dir.File("out.wav");
    // The image does not exist unless a case creates one, so a key that is refused anyway proves
    // that the keys are looked at before the file.
    job.TapeFiles = {RawItem("FIRST", {1}), ImageItem(d.File("none.mzf"))};
    c.spoil(job, d);
    // Written just when nothing is there: in the case where the output is the image itself, this
    // would otherwise overwrite the image before the run.
    if (!std::filesystem::exists(job.OutputWav)) WriteFile(job.OutputWav, "earlier recording");
    const std::string before = testing_support::ReadText(job.OutputWav);
    out.str("");
    std::string message = c.message;
    if (auto at = message.find("%s"); at != std::string::npos) message.replace(at, 2, d.Path().string());
    if (auto at = message.find("%o"); at != std::string::npos) message.replace(at, 2, job.OutputWav);
    EXPECT_EQ(Run().Message(), message);
    EXPECT_EQ(out.str(), "Output WAV File:  " + job.OutputWav + "\n");
    EXPECT_EQ(testing_support::ReadText(job.OutputWav), before);
  }
}

// The plan must agree with the real recording to the byte, and the cases vary tape format, sample
// rate and sample size together so that each enters the calculation.
TEST_F(Runner, APlannedRecordingIsAsLongAsTheWavTheRunnerWrites) {
  WriteFile(dir.File("three.mzt"), kThreePairs);
  struct Case {
    const char* name;
    int rate, bits;
    const char* layout;
  };
  const Case cases[] = {
      {"standard, 44100 Hz, 16 bits", 44100, 16, "standard"},
      {"fast, 11025 Hz, 8 bits", 11025, 8, "fast"},
      {"turbo, 48000 Hz, 8 bits", 48000, 8, "turbo"},
  };
  for (const Case& c : cases) {
    job.TapeFiles = {RawItem("ONE", {1, 2, 3}), ImageItem(dir.File("three.mzt"))};
    job.SampleRate = c.rate;
    job.SampleBits = c.bits;
    job.TapeFormat = c.layout;
    // Planned from the same job as the run that follows, so a difference can come only from the
    // calculation.
    auto planned = job::PlanRecording(job);
    ASSERT_FALSE(planned.err) << c.name << ": " << planned.err.Message();
    ASSERT_FALSE(Run()) << c.name << ": " << out.str();
    const uint64_t written = ReadFile(job.OutputWav).size();
    EXPECT_EQ(planned.value.WavBytes, written) << c.name;
    // One raw item and three tape files from the image make four.
    EXPECT_EQ(planned.value.TapeFiles, 4) << c.name;
    EXPECT_EQ(planned.value.SampleRate, c.rate) << c.name;
    // The 44 header bytes hold no samples. The rest is divided by the bytes per sample of the mono
    // recording, 2 at 16 bits and 1 at 8 bits.
    EXPECT_EQ(planned.value.Samples, (written - 44) / static_cast<uint64_t>(c.bits / 8)) << c.name;
  }
}

// Planning looks at the inputs as a run does, so a missing image has to give the very same message
// from both.
TEST_F(Runner, APlannedRecordingFailsAsTheRunnerDoesAndWritesNothing) {
  job.TapeFiles = {RawItem("ONE", {1}), ImageItem(dir.File("missing.mzt"))};
  auto planned = job::PlanRecording(job);
  ASSERT_TRUE(planned.err);
  EXPECT_EQ(Run().Message(), planned.err.Message());
  // Checked after the plan and the run, so it covers both: neither may leave an output file
  // behind.
  EXPECT_FALSE(std::filesystem::exists(job.OutputWav));
}

}  // namespace image_items

}  // namespace
