// End-to-end tests: the built reelcast binary run as a user runs it, with its exit status,
// standard output and standard error, and the files it writes compared byte for byte.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sonotrack/format/ascii_convert.h"
#include "tests/support/program_folder.h"
#include "tests/support/tape_decoder.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::ProcessResult;
using testing_support::ReadText;
using testing_support::WriteFile;

using Reelcast = testing_support::ProgramFolder;

// The job file example-yaml writes for -in game.bin -fa 01 -fn GAME -la 0x1200.
const std::string kExampleYaml = ReadText(REELCAST_SOURCE_DIR "/tests/fixtures/example_job.yaml");

TEST_F(Reelcast, VersionSwitchBeforeTheCommandPrintsTheVersionLine) {
  for (const char* arg : {"-v", "--version"}) {
    auto r = Run({arg});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "reelcast version v0.1.0\n");
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(Reelcast, NoArgumentsOrHelpShowTheApplicationHelp) {
  // The first element spells out its type because the loop cannot deduce one from nested braces.
  // It is also the run without arguments.
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"help"}, {"h"}, {"-h"}, {"--help"}}) {
    auto r = Run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("reelcast"), std::string::npos);
    EXPECT_NE(r.out.find("v0.1.0"), std::string::npos);
    for (const char* word : {"simple", "from-yaml", "example-yaml", "convert-ascii", "from-mzf", "to-mzf",
                             "Convert with specified yaml config file"}) {
      EXPECT_NE(r.out.find(word), std::string::npos) << word;
    }
  }
}

// An unknown word is reported on standard error with status 3, unlike the option and argument
// errors below, which go to standard output with status 1. The text is the same for a first word,
// a word after help and a word inside a command group.
TEST_F(Reelcast, UnknownCommandWordExitsWithStatusThree) {
  for (std::vector<std::string> args : {std::vector<std::string>{"frobnicate"}, {"help", "frobnicate"},
                                        {"convert-ascii", "frobnicate"}}) {
    auto r = Run(args);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "No help topic for 'frobnicate'\n");
  }
}

TEST_F(Reelcast, CompletionModeListsTheCommands) {
  auto r = Run({"--generate-bash-completion"});
  EXPECT_EQ(r.status, 0);
  // Each name is followed by its short form, in a fixed order, so a command added or moved changes
  // this text.
  EXPECT_EQ(r.out, "simple\ns\nfrom-yaml\nfy\nexample-yaml\ney\nconvert-ascii\nca\nfrom-mzf\nfm\nto-mzf\ntm\nverify\nvf\ninfo\nin\ncheck-yaml\ncy\nhelp\nh\n");
  r = Run({"convert-ascii", "--generate-bash-completion"});
  EXPECT_EQ(r.out, "mz2ascii\nm2a\nascii2mz\na2m\nhelp\nh\n");
  // Option errors are ignored at every level.
  r = Run({"-v", "--version", "--generate-bash-completion"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");  // nothing completes the complete name --version
  // With a plain word before the completion switch, the options ahead of it change nothing and the
  // full command list comes back.
  r = Run({"-v", "--version", "x", "--generate-bash-completion"});
  EXPECT_EQ(r.out, Run({"--generate-bash-completion"}).out);
  r = Run({"ca", "-h", "--help", "x", "--generate-bash-completion"});
  EXPECT_EQ(r.out, "mz2ascii\nm2a\nascii2mz\na2m\nhelp\nh\n");
  // A command offers its own options: the version switch belongs to the application only.
  r = Run({"ca", "a2m", "--", "--generate-bash-completion"});
  // The last word filters by its dashes. One-letter names are written with a single dash, so "--"
  // leaves them out, while "-" in the next run lets both kinds through.
  EXPECT_EQ(r.out, "--in\n--out\n--ignore-non-disp-char\n--ign\n--ignore-return\n--ir\n--help\n");
  r = Run({"fy", "-", "--generate-bash-completion"});
  // The -v offered here is the short form of --verbose, not the version switch.
  EXPECT_EQ(r.out, "--in\n-i\n-y\n--yml\n--yaml\n--verbose\n-v\n--help\n-h\n");
}

TEST_F(Reelcast, AJobWithoutTapeFilesWritesAWavFileWithoutSamples) {
  // The job names no polarity, and the run reports Normal.
  WriteFile(dir.File("job.yaml"), "output_wav: empty.wav\nmachine_type: mz-700\n");
  auto r = Run({"from-yaml", "-in", "job.yaml"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "==== Starting Converting ====\n"
                   "Output WAV File:  empty.wav\n"
                   "Target Machine Type:  mz-700\n"
                   "Polarity: Normal\n"
                   "No tape file will be put into tape WAV.\n"
                   "End.\n");
  // The explicit length 44 is needed because the text contains zero bytes, at which a plain
  // literal would end. The size after RIFF is 0x24 = 36, the 44 bytes less the first 8. The rate
  // 0xAC44 is 44100, and 0x15888 = 88200 is that rate times the 2 bytes of a sample. The data size
  // is zero.
  EXPECT_EQ(ReadText(dir.File("empty.wav")), std::string("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0"
                                                         "\x44\xAC\0\0\x88\x58\x01\0\x02\0\x10\0data\0\0\0\0",
                                                         44));
}

// The line names only the options that are missing, with "flag" or "flags" by their number. In the
// last case -fa 01 comes before x.bin and is read, so fa is absent from the list, while fn, la and
// in stand after x.bin and count as not set.
TEST_F(Reelcast, MissingRequiredOptionsPrintHelpAndFailWithStatusOne) {
  struct Case {
    std::vector<std::string> args;
    const char* line;
  } cases[] = {
      {{"simple"}, "failed run command:  Required flags \"fa, fn, la, in\" not set\n"},
      {{"example-yaml"}, "failed run command:  Required flags \"fa, fn, la, in, yml\" not set\n"},
      {{"from-yaml"}, "failed run command:  Required flag \"yaml\" not set\n"},
      {{"convert-ascii", "ascii2mz"}, "failed run command:  Required flags \"in, out\" not set\n"},
      {{"ca", "m2a", "-in", "x"}, "failed run command:  Required flag \"out\" not set\n"},
      // Option parsing stops at the first argument that is not an option.
      {{"simple", "-fa", "01", "x.bin", "-fn", "A", "-la", "0", "-in", "a.bin"},
       "failed run command:  Required flags \"fn, la, in\" not set\n"},
  };
  for (const auto& c : cases) {
    auto r = Run(c.args);
    EXPECT_EQ(r.status, 1) << c.line;
    // This guards the subtraction in the next line: with shorter output the unsigned difference
    // would wrap and substr would throw, ending the test without showing what was wrong.
    ASSERT_GE(r.out.size(), std::string(c.line).size());
    // The error has to be the very end of the output, so the help text stands before it.
    EXPECT_EQ(r.out.substr(r.out.size() - std::string(c.line).size()), c.line);
    EXPECT_NE(r.out.find("OPTIONS"), std::string::npos) << "command help comes first";
    EXPECT_EQ(r.err, "");
  }
}

// The required options are missing here too, yet the help switch wins: status 0 and no error line.
TEST_F(Reelcast, HelpSwitchAfterTheCommandShowsItsHelpWithoutRunningIt) {
  auto r = Run({"simple", "-h"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("--file-attrib"), std::string::npos);
  EXPECT_EQ(r.out.find("failed run command"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir.File("tape.wav")));
}

TEST_F(Reelcast, TheHelpOfEachRecordingCommandIsExact) {
  // The machine and attribute lines come from the library's tables; the texts are fixed.
  const struct {
    std::vector<std::string> args;
    const char* golden;
  } cases[] = {
      {{"simple", "--help"}, "help_simple.txt"},
      {{"help", "example-yaml"}, "help_example_yaml.txt"},
      {{"from-yaml", "-h"}, "help_from_yaml.txt"},
  };
  for (const auto& c : cases) {
    auto r = Run(c.args);
    EXPECT_EQ(r.status, 0);
    // The comparison is exact, so a changed option text or a new machine in the library's tables
    // also needs a change in these fixture files.
    EXPECT_EQ(r.out, ReadText(std::string(REELCAST_SOURCE_DIR "/tests/fixtures/") + c.golden)) << c.golden;
  }
}

TEST_F(Reelcast, OptionErrorsReportIncorrectUsageAndFail) {
  auto r = Run({"simple", "-bogus"});
  EXPECT_EQ(r.status, 1);
  // rfind with position 0 tests only the start of the text, so 0 means that the output begins with
  // this line. After a command the words "Incorrect Usage" take a colon, while the application and
  // a command group use a full stop, as the next two runs show.
  EXPECT_EQ(r.out.rfind("Incorrect Usage: flag provided but not defined: -bogus\n\n", 0), 0u) << r.out;
  EXPECT_TRUE(r.out.ends_with("failed run command:  flag provided but not defined: -bogus\n"));

  r = Run({"-bogus"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.rfind("Incorrect Usage. flag provided but not defined: -bogus\n\n", 0), 0u) << r.out;

  // -v is the version switch of the application only, so the command group does not know it.
  r = Run({"convert-ascii", "-v"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.rfind("Incorrect Usage. flag provided but not defined: -v\n\n", 0), 0u) << r.out;

  r = Run({"from-yaml", "--in", "a", "-i", "b"});
  EXPECT_EQ(r.status, 1);
  // The two names are reported as "i in" although --in was given first, so their order is not that
  // of the command line.
  EXPECT_TRUE(r.out.ends_with("failed run command:  Cannot use two forms of the same flag: i in\n")) << r.out;
}

TEST_F(Reelcast, ExampleYamlWritesTheJobByteForByte) {
  auto r = Run({"example-yaml", "-in", "game.bin", "-fa", "01", "-fn", "GAME", "-la", "0x1200", "-yaml", "game.yaml"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "Output:  game.yaml\n");
  EXPECT_EQ(ReadText(dir.File("game.yaml")), kExampleYaml);

  // Other spellings of the same job: 1200h is 0x1200, and -i and -yml are other names of the input
  // and job file options. The file has to come out identical, and -v prints its content before the
  // output line.
  r = Run({"ey", "-i", "game.bin", "-fa", "01", "-fn", "GAME", "-la", "1200h", "-yml", "v.yaml", "-v"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "==== YAML Content ====\n" + kExampleYaml + "\n========\nOutput:  v.yaml\n");
  EXPECT_EQ(ReadText(dir.File("v.yaml")), kExampleYaml);
}

// The job file would replace the binary it names.
TEST_F(Reelcast, ExampleYamlDoesNotWriteOverItsInputFile) {
  WriteFile(dir.File("game.bin"), std::string("\xC9", 1));
  // The second spelling differs from the input's name as text but leads to the same file, so
  // comparing the names alone would not catch it. The message repeats the name as it was typed.
  for (const char* yaml : {"game.bin", "./game.bin"}) {
    auto r = Run({"example-yaml", "-in", "game.bin", "-fa", "01", "-fn", "GAME", "-la", "0x1200", "-yaml", yaml});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, std::string("failed run command:  failed write out yaml file: output file '") + yaml +
                         "' is an input file of Tape File 1 ('GAME')\n");
    EXPECT_EQ(ReadText(dir.File("game.bin")), "\xC9");
  }
}

TEST_F(Reelcast, AddressErrorsNameTheOptionAndTheText) {
  // The prefix 0x is read in other tests, but 0X with a capital letter is refused as invalid
  // syntax.
  auto r = Run({"simple", "-in", "a.bin", "-fa", "01", "-fn", "A", "-la", "0X1F"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "failed run command:  failed parse args: failed parse arg 'load-addr': parsing \"0X1F\": invalid syntax\n");
  // "0xh" carries both the prefix 0x and the suffix h, and an address may have only one mark of
  // its base.
  r = Run({"simple", "-in", "a.bin", "-fa", "01", "-fn", "A", "-la", "0", "-ea", "0xh"});
  EXPECT_EQ(r.out, "failed run command:  failed parse args: failed parse arg 'exec-addr': do not use multiple base indicator\n");
  // Neither run may leave a recording, since the addresses are parsed before any output appears.
  EXPECT_FALSE(std::filesystem::exists(dir.File("tape.wav")));
}

TEST_F(Reelcast, SimpleRecordsOneTapeFile) {
  // The length is given because the second byte is zero, where a string made from the plain
  // literal would end.
  WriteFile(dir.File("a.bin"), std::string("\x3E\x00\xC9", 3));
  auto r = Run({"simple", "-in", "a.bin", "-fa", "01", "-fn", "A", "-la", "0x1B", "-out", "a.wav"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out,
            "==== Starting Converting ====\n"
            "Output WAV File:  a.wav\n"
            "Target Machine Type:  mz-700\n"
            "Polarity: Normal\n"
            "1 Tape file(s) will be put into tape WAV.\n"
            "Done.\n");
  EXPECT_TRUE(std::filesystem::exists(dir.File("a.wav")));
}

TEST_F(Reelcast, SimpleVerbosePrintsTheJobFirst) {
  WriteFile(dir.File("game.bin"), std::string("\xC9", 1));
  // 4608 is 0x12 * 256 = 0x1200, so the decimal address gives the same job text as the example
  // made with the hexadecimal one.
  auto r = Run({"simple", "-in", "game.bin", "-fa", "01", "-fn", "GAME", "-la", "4608", "-v"});
  EXPECT_EQ(r.status, 0) << r.out;
  std::string head = "==== Processing Config ====\n" + kExampleYaml + "\n==== Starting Converting ====\n";
  EXPECT_EQ(r.out.substr(0, head.size()), head);
}

TEST_F(Reelcast, FromYamlRefusesAnEmptyInputName) {
  // "-in=" sets the option to an empty value, so it does not count as missing. The refusal comes
  // later, as a single line without the command help.
  auto r = Run({"from-yaml", "-in="});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "failed run command:  no input file specified\n");
}

TEST_F(Reelcast, ConvertAsciiConvertsInPlaceAndBack) {
  WriteFile(dir.File("t.txt"), "10 print \"hello\"\n");
  // Input and output are one file, so the input must not be truncated before it has been read.
  auto r = Run({"convert-ascii", "ascii2mz", "-in", "t.txt", "-out", "t.txt"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "");
  // The line feed of the input has become a single 0x0D.
  EXPECT_EQ(ReadText(dir.File("t.txt")), "10 \x9E\x9D\xA6\xB0\x96 \"\x98\x92\xB8\xB8\xB7\"\r");
  // The way back turns 0x0D into CR LF because of -crlf, so the line end differs from the original
  // text, which had LF alone.
  r = Run({"ca", "m2a", "-i", "t.txt", "-o", "back.txt", "-crlf"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(ReadText(dir.File("back.txt")), "10 print \"hello\"\r\n");
}

TEST_F(Reelcast, ConvertAsciiConvertsLargeFilesAndKeepsTheOutputsPermissions) {
  // "ab" CR LF after one leading byte: a CR LF pair straddles every 64 KiB boundary.
  std::string text = "X", mz = "X";
  // Each round adds four bytes to both strings. A CR stands at offset 4k + 3 and its LF at 4k + 4,
  // so for k = 16383 they fall on 65535 and 65536, the two sides of the first boundary. Without
  // -ir both characters become a 0x0D of their own.
  for (int i = 0; i < 100000; ++i) text += "ab\r\n", mz += "\xA1\x9A\x0D\x0D";
  WriteFile(dir.File("t.txt"), text);
  WriteFile(dir.File("out.mz"), "old");
  // The bits are set before the run and differ from the usual 0644 of a new file, so keeping them
  // cannot happen by chance.
  ASSERT_EQ(::chmod(dir.File("out.mz").c_str(), 0640), 0);
  auto r = Run({"ca", "a2m", "-in", "t.txt", "-out", "out.mz"});
  EXPECT_EQ(r.status, 0) << r.out;
  // The strings are compared inside EXPECT_TRUE because EXPECT_EQ would print both of them, about
  // 400,000 bytes each, on a failure.
  EXPECT_TRUE(ReadText(dir.File("out.mz")) == mz);
  struct stat st{};
  ASSERT_EQ(::stat(dir.File("out.mz").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // In place, also under another name of the same file, keeping its permissions.
  ASSERT_EQ(::chmod(dir.File("t.txt").c_str(), 0604), 0);
  std::filesystem::create_symlink("t.txt", dir.File("link.txt"));
  r = Run({"ca", "a2m", "-in", "link.txt", "-out", "./t.txt", "-ir"});
  EXPECT_EQ(r.status, 0) << r.out;
  std::string once = "X";
  // With -ir a CR LF pair yields one 0x0D, so a round is three bytes instead of four.
  for (int i = 0; i < 100000; ++i) once += "\xA1\x9A\x0D";
  EXPECT_TRUE(ReadText(dir.File("t.txt")) == once);
  ASSERT_EQ(::stat(dir.File("t.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0604u);
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link.txt")));
  // The three names are t.txt, out.mz and link.txt. A fourth would be a temporary file that stayed
  // behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 3) << "no file left behind";
}

TEST_F(Reelcast, ConvertAsciiReportsAnUnreadableInput) {
  auto r = Run({"ca", "a2m", "-i", "missing.txt", "-o", "out.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "failed run command:  failed read input file: open missing.txt: No such file or directory\n");
  // A failed read must not leave an empty output.
  EXPECT_FALSE(std::filesystem::exists(dir.File("out.txt")));
}

TEST_F(Reelcast, TheDemoJobRecordsTheBundledExamples) {
  const std::filesystem::path examples = std::filesystem::path(REELCAST_SOURCE_DIR) / "examples";
  // The examples are copied so that the run works inside the test's own folder. The recording is
  // then read from that folder itself, not from the examples folder where the job file lies.
  std::filesystem::copy(examples, dir.Path() / "examples");
  auto r = Run({"from-yaml", "-in", "examples/demo.yaml"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out,
            "==== Starting Converting ====\n"
            "Output WAV File:  demo.wav\n"
            "Target Machine Type:  mz-700\n"
            "Polarity: Normal\n"
            "3 Tape file(s) will be put into tape WAV.\n"
            "Done.\n");

  auto tape = testing_support::DecodeTapeWav(testing_support::ReadFile(dir.File("demo.wav")),
                                             sonotrack::MACHINE_MZ_700, false);
  ASSERT_FALSE(tape.err) << tape.err.Message();
  // Fatal, because the loop below indexes three files.
  ASSERT_EQ(tape.value.files.size(), 3u);
  const auto hello = testing_support::ReadFile((examples / "hello.bin").string());
  // The listing is converted by the library before the comparison, since the tape holds the
  // machine's character codes and not the text of the file.
  const auto bas = sonotrack::_ASCII2MZ700(testing_support::ReadFile((examples / "hello.bas").string()), false, true);
  const std::vector<uint8_t> ret = {0x3E, 0x00, 0xC9};
  const std::vector<uint8_t>* bodies[] = {&hello, &bas, &ret};
  const uint8_t attributes[] = {0x01, 0x05, 0x01};
  for (size_t i = 0; i < 3; ++i) {
    const auto& f = tape.value.files[i];
    EXPECT_EQ(f.BodyBytes(), *bodies[i]) << i;
    auto header = f.HeaderBytes();
    // Fatal, because bytes up to index 23 are read from the header.
    ASSERT_EQ(header.size(), 128u);
    EXPECT_EQ(header[0], attributes[i]);
    // Two-byte values are stored low byte first, and << binds tighter than |. For the third body,
    // three bytes long, this is 3 | 0 << 8 = 3.
    EXPECT_EQ(header[18] | header[19] << 8, static_cast<int>(bodies[i]->size()));
    // Header and body are each recorded twice, and each copy has to carry a correct checksum of
    // its own.
    for (int copy = 0; copy < 2; ++copy) {
      EXPECT_TRUE(f.header.copies[copy].ChecksumOk());
      EXPECT_TRUE(f.body.copies[copy].ChecksumOk());
    }
  }
  auto header = tape.value.files[0].HeaderBytes();
  // The name starts right after the attribute byte, and the range covers its first five
  // characters.
  EXPECT_EQ(std::string(header.begin() + 1, header.begin() + 6), "HELLO");
  EXPECT_EQ(header[20] | header[21] << 8, 0x1200);  // load address
  EXPECT_EQ(header[22] | header[23] << 8, 0x1200);  // execution address
  // 3 * 44100 = 132300, which is three seconds at 44100 samples a second.
  EXPECT_EQ(tape.value.silenceAfter, 3u * 44100);
}

TEST_F(Reelcast, AJobWrittenByExampleYamlRecordsTheSameWavAsSimple) {
  WriteFile(dir.File("game.bin"), std::string("\x21\x00\xD0\x36\x41\xC9", 6));
  // Both commands get this same list, so the two runs differ only in their output names. It sets
  // the comment, machine, polarity and execution address too, and each of them has to survive the
  // way through the job file.
  const std::vector<std::string> options = {"-in", "game.bin", "-fa", "01", "-fn", "Game One", "-la", "0x1200",
                                            "-ea", "1200h", "-cm", "a comment", "-mt", "mz-800", "-inv"};
  std::vector<std::string> simple = {"simple", "-out", "simple.wav"};
  simple.insert(simple.end(), options.begin(), options.end());
  std::vector<std::string> example = {"example-yaml", "-out", "job.wav", "-yaml", "job.yaml"};
  example.insert(example.end(), options.begin(), options.end());
  ASSERT_EQ(Run(simple).status, 0);
  // This run writes only job.yaml. job.wav comes from the from-yaml run that follows.
  ASSERT_EQ(Run(example).status, 0);
  auto r = Run({"from-yaml", "-in", "job.yaml"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Polarity: Inverted\n"), std::string::npos);
  const auto wav = testing_support::ReadFile(dir.File("simple.wav"));
  EXPECT_EQ(testing_support::ReadFile(dir.File("job.wav")), wav);
  // Equal files could still both be wrong, so the recording is decoded as well. The last argument
  // is true to match -inv, where the demo test passes false for normal polarity.
  auto tape = testing_support::DecodeTapeWav(wav, sonotrack::MACHINE_MZ_800, true);
  ASSERT_FALSE(tape.err) << tape.err.Message();
  ASSERT_EQ(tape.value.files.size(), 1u);
  EXPECT_EQ(tape.value.files[0].BodyBytes(), testing_support::ReadFile(dir.File("game.bin")));
}

}  // namespace
