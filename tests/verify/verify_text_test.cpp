// The text report of verify, byte for byte, on hand-built reader reports: the header fields, the
// state of every copy and where the data came from, the verbose details, the images written.
#include "verify/verify_text.h"

#include <gtest/gtest.h>

#include "tests/verify/report_fixtures.h"

namespace {

using verify::FormatClock;
using verify::FormatRecordingText;

// Times are rounded to the digits shown: 19.46 s reads 0:19.5 and 95.46 s reads 1:35. The comment
// is blank because the fixture's comment field starts with its 0x0D end mark. Tape file 3 has no
// header data, so its attribute, name, size and addresses are left out, and it does not count as
// recovered.
const char* const kPlainReport =
    "Recording:     tapes/side-a.wav\n"
    "Audio:         WAV, 16-bit, 44100 Hz, mono\n"
    "Machine Type:  mz-700 (recognised)\n"
    "Polarity:      Normal\n"
    "\n"
    "Tape File 1 at 0:00.0\n"
    "\tAttribute:        0x01 (MACHINE CODE PROGRAM FILE)\n"
    "\tName:             HELLO\n"
    "\tSize:             3 bytes\n"
    "\tLoad Address:     0x1200\n"
    "\tExecute Address:  0x1200\n"
    "\tComment:          \n"
    "\tHeader:           copy 1 ok, copy 2 ok; from copy 1\n"
    "\tBody:             copy 1 ok, copy 2 ok; from copy 1\n"
    "\n"
    "Tape File 2 at 0:19.5\n"
    "\tAttribute:        0x04 (MZ-700 DATA FILE)\n"
    "\tName:             DATA 2\n"
    "\tSize:             1 byte\n"
    "\tLoad Address:     0x6000\n"
    "\tExecute Address:  0x00AD\n"
    "\tComment:          \n"
    "\tHeader:           copy 1 checksum mismatch, copy 2 ok; from copy 2\n"
    "\tBody:             copy 1 cut short, copy 2 checksum mismatch; repaired from both copies\n"
    "\n"
    "Tape File 3 at 1:00.0\n"
    "\tHeader:           copy 1 checksum mismatch, copy 2 missing; not recovered\n"
    "\tBody:             copy 1 missing, copy 2 missing; not recovered\n"
    "\n"
    "Playing Time:  1:35\n"
    "Tape Files:    3\n"
    "Recovered:     2\n";

TEST(VerifyText, ReportsEveryTapeFileWithItsHeaderAndTheStateOfEachCopy) {
  EXPECT_EQ(FormatRecordingText(verify_test::TwoGoodOneLost(), false), kPlainReport);
}

TEST(VerifyText, VerboseAddsThePulsePeaksAndEveryCopysDetails) {
  // Verbose keeps every plain line and adds the pulse peaks and one line per copy. Copy times have
  // three decimals, so 30.5105 reads 0:30.511. A reason comes last and is left out when empty. A
  // missing copy shows just its state and reason, although the fixture gives tape file 3's second
  // header copy pulse figures too.
  const std::string expected =
      "Recording:     tapes/side-a.wav\n"
      "Audio:         WAV, 16-bit, 44100 Hz, mono\n"
      "Machine Type:  mz-700 (recognised)\n"
      "Polarity:      Normal\n"
      "Pulse Highs:   short 249.4 us, long 499.1 us; read point 368.3 us\n"
      "\n"
      "Tape File 1 at 0:00.0\n"
      "\tAttribute:        0x01 (MACHINE CODE PROGRAM FILE)\n"
      "\tName:             HELLO\n"
      "\tSize:             3 bytes\n"
      "\tLoad Address:     0x1200\n"
      "\tExecute Address:  0x1200\n"
      "\tComment:          \n"
      "\tHeader:           copy 1 ok, copy 2 ok; from copy 1\n"
      "\t  Copy 1:         ok; 0:10.705-0:11.050; 128 bytes read, 0 bad; checksum read 0x0123, computed 0x0123;"
      " short 249.4 us, long 499.1 us, speed 1.002\n"
      "\t  Copy 2:         ok; 0:11.214-0:11.559; 128 bytes read, 0 bad; checksum read 0x0123, computed 0x0123;"
      " short 249.4 us, long 499.1 us, speed 1.002\n"
      "\tBody:             copy 1 ok, copy 2 ok; from copy 1\n"
      "\t  Copy 1:         ok; 0:16.100-0:16.108; 3 bytes read, 0 bad; checksum read 0x000C, computed 0x000C;"
      " short 249.4 us, long 499.1 us, speed 1.002\n"
      "\t  Copy 2:         ok; 0:16.270-0:16.278; 3 bytes read, 0 bad; checksum read 0x000C, computed 0x000C;"
      " short 249.4 us, long 499.1 us, speed 1.002\n"
      "\n"
      "Tape File 2 at 0:19.5\n"
      "\tAttribute:        0x04 (MZ-700 DATA FILE)\n"
      "\tName:             DATA 2\n"
      "\tSize:             1 byte\n"
      "\tLoad Address:     0x6000\n"
      "\tExecute Address:  0x00AD\n"
      "\tComment:          \n"
      "\tHeader:           copy 1 checksum mismatch, copy 2 ok; from copy 2\n"
      "\t  Copy 1:         checksum mismatch; 0:30.165-0:30.511; 128 bytes read, 1 bad; checksum read 0x0200,"
      " computed 0x01FF; short 249.4 us, long 499.1 us, speed 1.002; byte 17: a pulse neither short nor long\n"
      "\t  Copy 2:         ok; 0:30.675-0:31.020; 128 bytes read, 0 bad; checksum read 0x0200, computed 0x0200;"
      " short 249.4 us, long 499.1 us, speed 1.002\n"
      "\tBody:             copy 1 cut short, copy 2 checksum mismatch; repaired from both copies\n"
      "\t  Copy 1:         cut short; 0:35.500-0:35.520; 0 bytes read, 1 bad; checksum read 0x0000, computed 0x0000;"
      " short 249.4 us, long 499.1 us, speed 1.002; silence after 3 pulses\n"
      "\t  Copy 2:         checksum mismatch; 0:35.700-0:35.720; 1 bytes read, 0 bad; checksum read 0x0004,"
      " computed 0x0003; short 249.4 us, long 499.1 us, speed 1.002; byte 0 framed badly\n"
      "\n"
      "Tape File 3 at 1:00.0\n"
      "\tHeader:           copy 1 checksum mismatch, copy 2 missing; not recovered\n"
      "\t  Copy 1:         checksum mismatch; 1:10.700-1:11.000; 128 bytes read, 5 bad; checksum read 0x1111,"
      " computed 0x1100; short 249.4 us, long 499.1 us, speed 1.002; 5 bytes malformed\n"
      "\t  Copy 2:         missing; no tape mark\n"
      "\tBody:             copy 1 missing, copy 2 missing; not recovered\n"
      "\t  Copy 1:         missing\n"
      "\t  Copy 2:         missing\n"
      "\n"
      "Playing Time:  1:35\n"
      "Tape Files:    3\n"
      "Recovered:     2\n";
  EXPECT_EQ(FormatRecordingText(verify_test::TwoGoodOneLost(), true), expected);
}

TEST(VerifyText, NamesTheImageWrittenForEachRecoveredTapeFile) {
  verify::VerifiedRecording rec = verify_test::TwoGoodOneLost();
  // Images is indexed like Report.Files. The second entry has its overwritten flag set, and the
  // nullopt leaves tape file 3 without a line about an image.
  rec.Images = {verify::ExtractedImage{"out/01-HELLO.mzf", false, ""},
                verify::ExtractedImage{"out/02-DATA_2.mzf", true, ""}, std::nullopt};
  std::string text = FormatRecordingText(rec, false);
  // The searched text runs on to the next tape file's heading, which also pins the image line as
  // the last of its tape file, with a blank line after it.
  EXPECT_NE(text.find("\tBody:             copy 1 ok, copy 2 ok; from copy 1\n"
                      "\tExtracted:        out/01-HELLO.mzf\n\nTape File 2"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("repaired from both copies\n"
                      "\tExtracted:        out/02-DATA_2.mzf (replaced the file there)\n\nTape File 3"),
            std::string::npos)
      << text;
  // With no image the body line is followed directly by the blank line and the totals.
  EXPECT_NE(text.find("copy 2 missing; not recovered\n\nPlaying"), std::string::npos) << text;

  // An error text turns the same entry from "Extracted" to "Not Extracted", with the error, which
  // names the path itself, in place of the path.
  rec.Images[0]->Error = "open out/01-HELLO.mzf: Permission denied";
  text = FormatRecordingText(rec, false);
  EXPECT_NE(text.find("\tNot Extracted:    open out/01-HELLO.mzf: Permission denied\n"), std::string::npos) << text;
}

TEST(VerifyText, SalvagingNamesTheUncertainBytesAndTheDamagedImages) {
  verify::VerifiedRecording rec = verify_test::WithDamagedFiles();
  // The last initialiser marks an image as damaged, which changes the labels to "Salvaged" and
  // "Not Salvaged". Tape file 3 has an error as well, so its line gives the reason and not the
  // path.
  rec.Images = {std::nullopt, std::nullopt,
                verify::ExtractedImage{"out/03-LOST.damaged.mzf", false, "no copy of the body found", true},
                verify::ExtractedImage{"out/04-GAME.damaged.mzf", false, "", true}};
  const std::string text = FormatRecordingText(rec, false);
  // Offsets are in hex and runs include both ends: {18, 19} reads 0x0012-0x0013 and {24, 24} is a
  // single 0x0018, together 3 of the 128 header bytes. A body without data is called not found
  // instead of being given a count.
  EXPECT_NE(text.find("Tape File 3 at 1:00.0\n"
                      "\tHeader:           copy 1 checksum mismatch, copy 2 missing; not recovered\n"
                      "\tBody:             copy 1 missing, copy 2 missing; not recovered\n"
                      "\tUncertain Bytes:  header 0x0012-0x0013, 0x0018 (3 of 128 bytes); body not found\n"
                      "\tNot Salvaged:     no copy of the body found\n\n"),
            std::string::npos)
      << text;
  // The header of tape file 4 was recovered, so only its body is named. A salvaged tape file does
  // not count as recovered: the totals say 4 tape files but still 2 recovered.
  EXPECT_NE(text.find("\tBody:             copy 1 checksum mismatch, copy 2 checksum mismatch; not recovered\n"
                      "\tUncertain Bytes:  body 0x0001-0x0002, 0x0005 (3 of 6 bytes)\n"
                      "\tSalvaged:         out/04-GAME.damaged.mzf\n\n"
                      "Playing Time:  1:35\nTape Files:    4\nRecovered:     2\n"),
            std::string::npos)
      << text;
  // The recovered tape files say nothing of it; without salvage, neither do the others.
  EXPECT_EQ(text.find("Uncertain Bytes:  body none"), std::string::npos) << text;
  // The uncertain runs stay in the blocks, so only the cleared flag can keep them out of the text.
  rec.Salvage = false;
  rec.Images.clear();
  EXPECT_EQ(FormatRecordingText(rec, false).find("Uncertain"), std::string::npos);
}

TEST(VerifyText, ManyRunsOfUncertainBytesAreListedInPart) {
  verify::VerifiedRecording rec = verify_test::WithDamagedFiles();
  sonotrack::BlockReport& body = rec.Report.Files[3].Body;
  // The body grows to 100 bytes so that every run set below, the last at offset 76, lies inside
  // it.
  body.Data.assign(100, 0);
  body.Uncertain.clear();
  // Twenty runs of one byte each, at 0, 4, 8 and so on, with three certain bytes between
  // neighbours so that no two runs touch.
  for (size_t i = 0; i < 20; ++i) body.Uncertain.push_back({i * 4, i * 4});
  const std::string text = FormatRecordingText(rec, false);
  // The list stops after 16 runs, at 15 * 4 = 60 = 0x003C, and dots stand for the rest. The totals
  // in brackets still count all 20.
  EXPECT_NE(text.find("\tUncertain Bytes:  body 0x0000, 0x0004, 0x0008, 0x000C, 0x0010, 0x0014, 0x0018, 0x001C, 0x0020, "
                      "0x0024, 0x0028, 0x002C, 0x0030, 0x0034, 0x0038, 0x003C, ... (20 of 100 bytes, in 20 runs)\n"),
            std::string::npos)
      << text;
}

// Printed as it is read (a live capture): the parts joined are the report, but for the lines
// that need the whole recording, which come below the tape files instead of above them.
TEST(VerifyText, ALiveReportMovesTheWholeRecordingsLinesBelowTheTapeFiles) {
  verify::VerifiedRecording rec = verify_test::TwoGoodOneLost();
  for (auto& f : rec.Report.Files) {
    // Every header copy gets a speed that calls for a warning. Without it the warning line would
    // be absent, and the checks below could not show which part of a live report carries it.
    for (auto& c : f.Header.Copies) c.Pulses.Speed = 1.13;
  }
  // With false as the last argument, head, tape files and tail must join to exactly the text of
  // FormatRecordingText, in both forms. A change to the layout of one therefore has to be made in
  // step with the other.
  for (bool verbose : {false, true}) {
    const std::string report = FormatRecordingText(rec, verbose);
    std::string parts = verify::FormatRecordingHead(rec, verbose, false);
    for (size_t i = 0; i < rec.Report.Files.size(); ++i) parts += verify::FormatTapeFileText(rec, i, verbose);
    EXPECT_EQ(parts + verify::FormatRecordingTail(rec, verbose, false), report);
  }
  const std::string head = verify::FormatRecordingHead(rec, true, true);
  // The last argument true asks for the live form. Even with verbose on, the head has neither the
  // pulse peaks nor the speed warning, since both depend on tape that has not been read yet.
  EXPECT_EQ(head,
            "Recording:     tapes/side-a.wav\n"
            "Audio:         WAV, 16-bit, 44100 Hz, mono\n"
            "Machine Type:  mz-700 (recognised)\n"
            "Polarity:      Normal\n"
            "\n");
  // The lines held back from the live head come here, just before the totals. The speed named is
  // 1.13 from the header copies; the body copies still run at 1.002.
  EXPECT_EQ(verify::FormatRecordingTail(rec, true, true),
            "Pulse Highs:   short 249.4 us, long 499.1 us; read point 368.3 us\n"
            "Warning:       tape runs at 1.13 times the machine's speed; the machine may not load it\n"
            "Playing Time:  1:35\n"
            "Tape Files:    3\n"
            "Recovered:     2\n");
}

TEST(VerifyText, ARecordingWithoutTapeFilesSaysSo) {
  // Neither Machine nor MachineDetected is set, so the report's defaults show as "mz-700
  // (assumed)". The two channels in the format below read as stereo.
  verify::VerifiedRecording rec;
  rec.Path = "silence.flac";
  rec.Format = {8000, 2, "FLAC", "24-bit"};
  rec.Report.LengthSeconds = 3.0;
  rec.Report.InvertedPolarity = true;
  // The "No tape file found." sentence takes the place of the tape file sections, and the totals
  // still follow with zeros.
  EXPECT_EQ(FormatRecordingText(rec, false),
            "Recording:     silence.flac\n"
            "Audio:         FLAC, 24-bit, 8000 Hz, stereo\n"
            "Machine Type:  mz-700 (assumed)\n"
            "Polarity:      Inverted\n"
            "\n"
            "No tape file found.\n"
            "\n"
            "Playing Time:  0:03\n"
            "Tape Files:    0\n"
            "Recovered:     0\n");
}

TEST(VerifyText, AMachineGivenOnTheCommandLineIsNamedPlainly) {
  verify::VerifiedRecording rec = verify_test::TwoGoodOneLost();
  rec.Report.Machine = sonotrack::MACHINE_MZ_80B;
  // MachineDetected is false here as in the test without tape files, yet mz-80b stands alone where
  // mz-700 is followed by "(assumed)".
  rec.Report.MachineDetected = false;
  // The newlines on both sides of the searched line make the test fail if anything is added after
  // the name.
  EXPECT_NE(FormatRecordingText(rec, false).find("\nMachine Type:  mz-80b\n"), std::string::npos);
}

TEST(VerifyText, AChecksumRecordedWrongIsToldFromAMismatch) {
  verify::VerifiedRecording rec = verify_test::TwoGoodOneLost();
  // Only the state changes. The copy still counts one bad byte, so the words "every pulse clear"
  // come from the state and not from that count.
  rec.Report.Files[1].Header.Copies[0].State = sonotrack::CopyState::ChecksumRecordedWrong;
  const std::string text = FormatRecordingText(rec, false);
  EXPECT_NE(text.find("\tHeader:           copy 1 checksum recorded wrong: every pulse clear, copy 2 ok; from copy 2\n"),
            std::string::npos)
      << text;
}

TEST(VerifyText, ATapeFileReadInTheOtherPolarityThanTheRecordingsSaysSo) {
  verify::VerifiedRecording rec = verify_test::TwoGoodOneLost();
  // The recording itself stays at normal polarity, so tape file 2 is the one that differs.
  rec.Report.Files[1].InvertedPolarity = true;
  const std::string text = FormatRecordingText(rec, false);
  EXPECT_NE(text.find("\tPolarity:         Inverted\n"
                      "\tHeader:           copy 1 checksum mismatch"),
            std::string::npos)
      << text;
  // Once: the other tape files were read in the recording's polarity.
  EXPECT_EQ(text.find("\tPolarity:"), text.rfind("\tPolarity:"));
  // Now the recording and its tape files are all inverted. A tape file's polarity is compared with
  // the recording's, not with normal, so no tape file has a line of its own.
  rec.Report.InvertedPolarity = true;
  for (auto& f : rec.Report.Files) f.InvertedPolarity = true;
  EXPECT_EQ(FormatRecordingText(rec, false).find("\tPolarity:"), std::string::npos);
}

// A block recorded once is told from one whose second copy was lost; a recording where some
// block has a second copy is not taken for one with each block once.
TEST(VerifyText, ABlockRecordedOnceIsNotReportedAsMissingItsSecondCopy) {
  using sonotrack::CopyState;
  verify::VerifiedRecording rec = verify_test::TwoGoodOneLost();
  // Tape files 2 and 3 have to go, because their blocks are not marked as recorded once and a
  // single block with a second copy changes the wording for the whole recording.
  rec.Report.Files.resize(1);
  sonotrack::TapeFileReport& f = rec.Report.Files[0];
  // The loop goes over pointers so that the changes reach the blocks inside the report.
  for (sonotrack::BlockReport* b : {&f.Header, &f.Body}) {
    b->Copies[1] = verify_test::Copy(CopyState::Missing, 0, 0, 0, 0, 0, 0, "not found on the recording");
    b->OneCopy = true;
  }
  // The body's only copy now fails, which shows that the note about one copy goes with a failed
  // block as well as with a good one.
  f.Body.Copies[0].State = CopyState::ChecksumMismatch;
  f.Body.Source = sonotrack::BlockSource::None;
  EXPECT_NE(FormatRecordingText(rec, false)
                .find("\tHeader:           copy 1 ok (one copy: fast format); from copy 1\n"
                      "\tBody:             copy 1 checksum mismatch (one copy: fast format); not recovered\n"),
            std::string::npos)
      << FormatRecordingText(rec, false);
  const std::string verbose = FormatRecordingText(rec, true);
  EXPECT_NE(verbose.find("\tHeader:           copy 1 ok (one copy: fast format); from copy 1\n"
                         "\t  Copy 1:         ok; 0:10.705-0:11.050; 128 bytes read, 0 bad; checksum read 0x0123, "
                         "computed 0x0123; short 249.4 us, long 499.1 us, speed 1.002\n"
                         "\tBody:  "),
            std::string::npos)
      << verbose;
  // The reason "not found on the recording" was set on both second copies, but verbose must not
  // list them at all.
  EXPECT_EQ(verbose.find("Copy 2:"), std::string::npos) << verbose;

  // OneCopy is still set on both blocks, but the header now has a second copy that was read. The
  // body, itself unchanged, must then report its second copy as missing, so the wording depends on
  // all blocks of the recording and not on each block's flag alone.
  f.Header.Copies[1].State = CopyState::Ok;
  EXPECT_NE(FormatRecordingText(rec, false)
                .find("\tHeader:           copy 1 ok, copy 2 ok; from copy 1\n"
                      "\tBody:             copy 1 checksum mismatch, copy 2 missing; not recovered\n"),
            std::string::npos)
      << FormatRecordingText(rec, false);
}

// A tape the machine's loader cannot keep up with (or is unsure to) is named below the polarity,
// with the copy read farthest from the machine's speed; copies with no byte read do not count.
TEST(VerifyText, WarnsOfATapeSpeedTheMachineCannotLoad) {
  struct Case {
    const char* what;
    double speed;       // of tape file 2's header copy 2 (the others run at 1.002)
    size_t bytesRead;   // of that copy
    const char* warning;  // "" for none
  };
  // The values lie well inside each band: 0.95 gives no warning, 0.85 and 1.13 give "may not
  // load", 0.5 and 31.3 give "cannot load". The speed is printed with two decimals, so 31.3 reads
  // 31.30.
  const Case cases[] = {
      {"close to the machine's", 0.95, 128, ""},
      {"a little fast", 1.13, 128, "tape runs at 1.13 times the machine's speed; the machine may not load it"},
      {"a little slow", 0.85, 128, "tape runs at 0.85 times the machine's speed; the machine may not load it"},
      {"far too fast", 31.3, 128, "tape runs at 31.30 times the machine's speed; the machine cannot load it"},
      {"far too slow", 0.5, 128, "tape runs at 0.50 times the machine's speed; the machine cannot load it"},
      {"only a copy nothing was read of", 31.3, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    verify::VerifiedRecording rec = verify_test::TwoGoodOneLost();
    // One copy out of the whole recording is changed. The warning must name exactly its speed,
    // which an average with the copies at 1.002 would not give.
    rec.Report.Files[1].Header.Copies[1].Pulses.Speed = c.speed;
    // With 0 bytes read, the speed of 31.3 is ignored and the copies at 1.002 decide, so no
    // warning appears.
    rec.Report.Files[1].Header.Copies[1].BytesRead = c.bytesRead;
    const std::string text = FormatRecordingText(rec, false);
    const std::string top = "Polarity:      Normal\n";
    const std::string line = *c.warning ? std::string("Warning:       ") + c.warning + "\n" : "";
    // The search spans from the polarity line to the first tape file. When no warning is expected,
    // the blank line must follow at once, so the same check also proves that none was printed.
    EXPECT_NE(text.find(top + line + "\nTape File 1"), std::string::npos) << text;
  }
}

TEST(VerifyText, NamesAndPathsCannotDriveTheTerminal) {
  verify::VerifiedRecording rec = verify_test::TwoGoodOneLost();
  // The byte 0x1b followed by [2J is the terminal sequence that clears the screen. In the report
  // the escape byte becomes the four visible characters \x1b, and the rest stays as harmless text.
  rec.Path = "a\x1b[2Jb.wav";
  const std::string text = FormatRecordingText(rec, false);
  EXPECT_NE(text.find("Recording:     a\\x1b[2Jb.wav\n"), std::string::npos) << text;
  // The length 11 covers the whole literal. Bytes from 0x7f up are escaped one by one, so a UTF-8
  // letter appears as \xc3\xa9 here, while the JSON report keeps it. A backslash in the input is
  // not doubled.
  EXPECT_EQ(verify::PrintableText(std::string("t\tab\x7f\xc3\xa9 ok\\", 11)), "t\\x09ab\\x7f\\xc3\\xa9 ok\\");
}

TEST(VerifyText, ClockTimesRoundToTheLastDigitShown) {
  // Rounding comes before the split into minutes and seconds: 59.96 at one decimal is 60.0 and
  // reads 1:00.0, never 0:60.0, and 119.9996 at three decimals reads 2:00.000. Minutes run on past
  // the hour, so 3600 s is 60:00.0, and a negative time shows as zero. The case 7.35001 stays
  // clear of 7.35, which a double cannot hold exactly.
  const struct {
    double seconds;
    int decimals;
    const char* text;
  } cases[] = {
      {0, 1, "0:00.0"},      {7.34, 1, "0:07.3"},   {7.35001, 1, "0:07.4"},  {59.96, 1, "1:00.0"},
      {754.0, 1, "12:34.0"}, {3600, 1, "60:00.0"},  {59.4, 0, "0:59"},       {59.5, 0, "1:00"},
      {95.46, 0, "1:35"},    {10.7051, 3, "0:10.705"}, {119.9996, 3, "2:00.000"}, {-1, 1, "0:00.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatClock(c.seconds, c.decimals), c.text) << c.seconds;
}

}  // namespace
