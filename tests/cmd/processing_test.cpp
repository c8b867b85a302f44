// The job runner: its exact progress lines, its errors, and the WAV file it leaves behind.
#include "cmd/processing.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <sstream>

#include "cmd/file_io.h"
#include "sonotrack/standard_gen.h"
#include "tests/support/temp_dir.h"

namespace {

using cmd::ConfigDef;
using cmd::ConfigItemTapeFile;
using cmd::ProcessingConvert;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// The smallest job item that succeeds, with its attribute as hexadecimal text. TapeFile below
// builds the same file in the library's own form; the two must agree on attribute, load address
// and comment, or the byte comparisons of the recordings fail.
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
std::vector<uint8_t> ExpectedWav(const TempDir& dir, const std::vector<sonotrack::StandardTapeFile>& files,
                                 sonotrack::MachineType machine = sonotrack::MACHINE_MZ_700, bool invert = false) {
  // Not the job's out.wav, so that both recordings exist side by side when they are compared.
  const std::string path = dir.File("expected.wav");
  auto out = cmd::OpenOutputFile(path);
  EXPECT_FALSE(out.err);
  // The generator takes over the output file here; `out` must not be used for writing afterwards.
  auto gen = sonotrack::NewStandardTapeWaveGenerator(std::move(out.value), machine, invert);
  EXPECT_FALSE(gen.err);
  for (const auto& f : files) {
    EXPECT_FALSE(gen.value->WriteStandardFile(f));
    // The silence follows the last file as well, not only the gaps between files.
    for (int i = 0; i < 3; ++i) gen.value->WriteSilent1Second();
  }
  // Closed before reading back, so that the comparison is with a finished recording.
  EXPECT_FALSE(gen.value->Close());
  return ReadFile(path);
}

sonotrack::StandardTapeFile TapeFile(std::string name, std::vector<uint8_t> body) {
  sonotrack::StandardTapeFile f;
  f.FileAttribute = 0x01;
  f.Filename = std::move(name);
  f.LoadAddress = 0x1200;
  // An item without comment settings is recorded with a text comment that is empty, not with a
  // binary one.
  f.IsStringComment = true;
  f.File = std::move(body);
  return f;
}

// Each test changes `job`, calls Run, and then checks the returned error, the printed text and the
// WAV file. GoogleTest builds a new fixture per test, but `out` keeps growing over several runs
// within one test, so loops that compare it whole clear it first.
class Runner : public ::testing::Test {
 protected:
  Runner() {
    // Inside the temporary folder, so the recording goes away with it. Tests that need an output
    // that fails replace this path.
    job.OutputWav = dir.File("out.wav");
    job.MachineType = "mz-700";
  }
  common::Error Run(bool verbose = false) { return ProcessingConvert(job, verbose, out); }

  TempDir dir;
  ConfigDef job;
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
  // Compares the files byte for byte, so the order of the tape files, their headers and the
  // silence are all covered.
  EXPECT_EQ(ReadFile(job.OutputWav), ExpectedWav(dir, {TapeFile("ONE", {1, 2, 3}), TapeFile("TWO", {0xC9})}));
}

TEST_F(Runner, FillsTheTapeFileFromEveryDataSourceAndOption) {
  // A zero byte, 0xFF and a line feed: a binary body must reach the tape unchanged, unlike the
  // text file below.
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
  text.StringComment = "not used";
  ConfigItemTapeFile raw = RawItem("RAW", {});
  raw.RawData.reset();  // an absent list is an empty body
  raw.ExecuteAddress = 0x4444;  // not used: no execution after load
  // One job mixes the three data sources, so this also shows that settings of one item do not leak
  // into the next.
  job.TapeFiles = {bin, text, raw};
  job.MachineType = "mz-80b";
  job.InvertPolarity = true;
  ASSERT_FALSE(Run()) << out.str();

  auto binFile = TapeFile("BIN", {0x00, 0xFF, 0x0A});
  binFile.ExecuteAfterLoad = true;
  binFile.ExecuteAddress = 0x1234;
  binFile.StringComment = "hello";
  // The ten characters of text.bas become nine bytes: the digits and the space stay as they are,
  // the five small letters get other codes, the carriage return is dropped and the line feed is
  // stored as 0x0D.
  auto textFile = TapeFile("TEXT", {'1', '0', ' ', 0x9E, 0x9D, 0xA6, 0xB0, 0x96, 0x0D});
  textFile.FileAttribute = 0x05;
  // With a comment taken from a file the bytes go into BinaryComment, and the item's own
  // StringComment leaves no trace in the recording.
  textFile.IsStringComment = false;
  textFile.BinaryComment = {0xDE, 0xAD};
  auto rawFile = TapeFile("RAW", {});
  rawFile.ExecuteAddress = 0x4444;
  EXPECT_EQ(ReadFile(job.OutputWav),
            ExpectedWav(dir, {binFile, textFile, rawFile}, sonotrack::MACHINE_MZ_80B, true));
  EXPECT_NE(out.str().find("Polarity: Inverted\n"), std::string::npos);
  EXPECT_NE(out.str().find("Target Machine Type:  mz-80b\n"), std::string::npos);
}

TEST_F(Runner, VerboseOutputShowsEverySetting) {
  ConfigItemTapeFile item = RawItem("GAME", {1, 2});
  // Two lines, to show that each comment line gets its own tab in the listing.
  item.StringComment = "A\nB";
  ConfigItemTapeFile jump = RawItem("JUMP", {});
  // Small hexadecimal digits are accepted and printed as 0xFF; an attribute without a known name
  // is shown as UNKNOWN but still recorded.
  jump.FileAttribute = "ff";
  jump.ExecuteAfterLoad = true;
  // 173 is 0xAD, printed with four digits as 0x00AD.
  jump.ExecuteAddress = 173;
  jump.UseRawCommentFromFile = true;
  jump.RawCommentFileName = dir.File("c.raw");
  // The file has to exist although the listing shows only its path, because the run reads the
  // comment from it.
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

// The output is opened before the number of items matters, so the old content is gone, and what
// remains is zero bytes without even a WAV header. The closing line is "End." here, not "Done.".
TEST_F(Runner, AJobWithoutTapeFilesLeavesAnEmptyFile) {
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
  EXPECT_EQ(std::filesystem::file_size(job.OutputWav), 0u);
}

TEST_F(Runner, AnInvalidMachineTypeLeavesAnExistingRecordingUntouched) {
  // Names are matched exactly: capitals, a missing hyphen and an empty name are all refused, and
  // there is no fallback machine.
  for (const char* machine : {"MZ-700", "mz700", ""}) {
    out.str("");
    WriteFile(job.OutputWav, "earlier recording");
    job.MachineType = machine;
    job.TapeFiles = {RawItem("A", {1})};
    EXPECT_EQ(Run(true).Message(), std::string("invalid machine type '") + machine + "'");
    // Even in verbose mode "Output WAV file opened." is absent: the machine type is checked before
    // the file is opened, and that order is what saves the earlier recording.
    EXPECT_EQ(out.str(), "Output WAV File:  " + job.OutputWav + "\n");
    EXPECT_EQ(testing_support::ReadText(job.OutputWav), "earlier recording");
  }
}

TEST_F(Runner, AnOutputThatCannotBeOpenedIsReported) {
  job.OutputWav = dir.File("missing/out.wav");
  job.TapeFiles = {RawItem("A", {1})};
  EXPECT_EQ(Run().Message(), "failed open output file '" + job.OutputWav + "': No such file or directory");
  // An empty path is not caught beforehand; it fails in the open call with the system's own
  // message.
  job.OutputWav = "";
  EXPECT_EQ(Run().Message(), "failed open output file '': No such file or directory");
}

// A failing item stops the job; the WAV file holds the earlier tape files, complete.
struct ItemFailure {
  // Names the case in the trace of a failed check.
  const char* what;
  // Turns a good item into a failing one in place, and may put the files it needs into the given
  // folder.
  std::function<void(ConfigItemTapeFile&, const TempDir&)> spoil;
  std::string message;  // with %s for the temporary folder
};

TEST_F(Runner, TheFirstFailingItemStopsTheJobAfterTheEarlierFiles) {
  // Items are counted from 1 in the messages. An unsupported data source is reported without the
  // "error @ Tape File" prefix that the other failures carry. The attribute must be bare
  // hexadecimal digits, so "0x01" is refused. Bodies may have at most 65535 bytes, so 65536 is the
  // shortest one that fails.
  const ItemFailure cases[] = {
      {"attribute", [](auto& i, auto&) { i.FileAttribute = "0x01"; },
       "error @ Tape File 2 ('BAD'): failed parse file attribute: parsing \"0x01\": invalid syntax"},
      {"data source", [](auto& i, auto&) { i.DateSource = "binary"; }, "unsupport data source 'binary'"},
      {"missing body", [](auto& i, auto& d) { i.DateSource = "bin-file"; i.FileDataSource = d.File("none.bin"); },
       "error @ Tape File 2 ('BAD'): open %s/none.bin: No such file or directory"},
      {"missing text", [](auto& i, auto& d) { i.DateSource = "ascii-text-file"; i.ASCIITextFileDataSource = d.File("none.txt"); },
       "error @ Tape File 2 ('BAD'): open %s/none.txt: No such file or directory"},
      {"body is a folder", [](auto& i, auto& d) { i.DateSource = "bin-file"; i.FileDataSource = d.Path().string(); },
       "error @ Tape File 2 ('BAD'): read %s: Is a directory"},
      // The comment file is read before the data source is looked at.
      {"missing comment", [](auto& i, auto& d) { i.UseRawCommentFromFile = true; i.RawCommentFileName = d.File("none.raw"); i.DateSource = "binary"; },
       "error @ Tape File 2 ('BAD'): raw comment file read: open %s/none.raw: No such file or directory"},
      {"long body", [](auto& i, auto&) { i.RawData = std::vector<uint8_t>(65536, 0xAA); },
       "error @ Tape File 2 ('BAD'): file too long (65536/65535 bytes)"},
      {"long body file", [](auto& i, auto& d) { i.DateSource = "bin-file"; i.FileDataSource = d.File("big.bin");
                                                WriteFile(i.FileDataSource, std::vector<uint8_t>(70000, 1)); },
       "error @ Tape File 2 ('BAD'): file too long (70000/65535 bytes)"},
      {"long text", [](auto& i, auto& d) { i.DateSource = "ascii-text-file"; i.ASCIITextFileDataSource = d.File("big.txt");
                                           WriteFile(i.ASCIITextFileDataSource, std::string(65536, 'a')); },
       "error @ Tape File 2 ('BAD'): file too long (65536/65535 bytes)"},
      {"long comment file", [](auto& i, auto& d) { i.UseRawCommentFromFile = true; i.RawCommentFileName = d.File("c.raw");
                                                   WriteFile(i.RawCommentFileName, std::vector<uint8_t>(105, 1)); },
       "error @ Tape File 2 ('BAD'): comment too long"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder per case for the files of the spoiled item, apart from `dir`, which holds the
    // recordings.
    TempDir d;
    ConfigItemTapeFile bad = RawItem("BAD", {9});
    c.spoil(bad, d);
    ConfigItemTapeFile never = RawItem("NEVER", {});
    never.FileAttribute = "zz";  // a later item's faults are not reported
    job.TapeFiles = {RawItem("GOOD", {7, 7}), bad, never};
    out.str("");
    std::string message = c.message;
    // The folder's name is known only at run time, so the placeholder is filled in here. Messages
    // without one are compared as they stand.
    if (auto at = message.find("%s"); at != std::string::npos) message.replace(at, 2, d.Path().string());
    EXPECT_EQ(Run().Message(), message);
    // The count covers the whole job and is printed before the first item is processed. "Done." is
    // missing because the job failed.
    EXPECT_EQ(out.str(), "Output WAV File:  " + job.OutputWav + "\n"
                         "Target Machine Type:  mz-700\n"
                         "Polarity: Normal\n"
                         "3 Tape file(s) will be put into tape WAV.\n");
    // The failing item adds nothing to the tape: the recording equals that of a job with GOOD
    // alone, its silence included, so the generator is closed properly after a failure too.
    EXPECT_EQ(ReadFile(job.OutputWav), ExpectedWav(dir, {TapeFile("GOOD", {7, 7})}));
  }
}

TEST_F(Runner, AFailedCloseIsTheResultOfAnOtherwiseGoodRun) {
  // On Linux this device can be opened, but writes to it fail with "No space left on device". The
  // run reports that at the close.
  job.OutputWav = "/dev/full";
  job.TapeFiles = {RawItem("A", {1})};
  EXPECT_EQ(Run().Message(), "failed close file '/dev/full': No space left on device");
  // "Done." is printed before the file is closed, so it does not prove success; only the returned
  // error does.
  EXPECT_TRUE(out.str().ends_with("Done.\n"));
}

TEST_F(Runner, AFailedCloseAfterAFailedRunIsPrintedOnItsOwnLine) {
  job.OutputWav = "/dev/full";
  ConfigItemTapeFile bad = RawItem("B", {});
  bad.DateSource = "nope";
  job.TapeFiles = {RawItem("A", {1}), bad};
  // The first failure stays the result. The failed close must not replace it, so it appears only
  // in the printed text, checked next.
  EXPECT_EQ(Run().Message(), "unsupport data source 'nope'");
  EXPECT_TRUE(out.str().ends_with("2 Tape file(s) will be put into tape WAV.\n"
                                  "failed close file '/dev/full': No space left on device\n"))
      << out.str();
}

TEST_F(Runner, AWavFileCutShortByAFullDiskIsLeftEmpty) {
  // A file size limit makes the writes fail part-way, as a full disk does.
  struct sigaction ignore{}, old{};
  // By default SIGXFSZ ends the process when a write goes over the limit. With the signal ignored,
  // the write fails with "File too large" instead, and the runner can handle it.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &old);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit limited = saved;
  // Lowers the soft limit only, since a process without privileges could not raise a lowered hard
  // limit again. The recording of even one byte, with its silence, is longer than 100000 bytes, so
  // the limit is hit in the middle of it.
  limited.rlim_cur = 100000;
  setrlimit(RLIMIT_FSIZE, &limited);
  job.TapeFiles = {RawItem("A", {1})};
  common::Error err = Run();
  // Limit and signal action hold for the whole process, so both are put back before the checks, in
  // this order: with the default action back first, a write over the limit would still end the
  // process.
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &old, nullptr);

  EXPECT_EQ(err.Message(), "failed close file '" + job.OutputWav + "': File too large");
  // A recording cut at the limit could pass for a good one, so the file is emptied rather than
  // left with its first 100000 bytes.
  EXPECT_EQ(std::filesystem::file_size(job.OutputWav), 0u);
}

}  // namespace
