// End-to-end tests of the one rule for every file the binary writes: an output appears only
// complete, under its name, once everything is written; a run that fails, runs out of room or is
// ended by a signal leaves the old file as it was and no temporary file behind. Also: checks
// made before the output is touched, reports that cannot be written, and recordings whose
// headers claim what no recording is.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/support/image_fixture.h"
#include "tests/support/program_folder.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;
using testing_support::ImagePair;
using testing_support::ProcessResult;
using testing_support::ReadFile;
using testing_support::ReadText;
using testing_support::WriteFile;

constexpr const char* kFailed = "failed run command:  ";
const std::string kOld = "earlier content, kept";

Bytes RandomBody(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  Bytes b(n);
  for (uint8_t& c : b) c = static_cast<uint8_t>(gen());
  return b;
}

class KeptOutputs : public testing_support::ProgramFolder {
 protected:
  void SetUp() override {
    WriteFile(dir.File("a.bin"), std::string("\x3E\x00\xC9", 3));
    fs::create_directory(dir.File("folder"));
  }

  // The binary run by a shell script, which gets the binary as $0 and `args` as "$@".
  ProcessResult Shell(const std::string& script, const std::vector<std::string>& args = {}) {
    std::vector<std::string> sh = {"-c", script, REELCAST_BIN};
    sh.insert(sh.end(), args.begin(), args.end());
    return testing_support::RunProcess("/bin/sh", sh, dir.Path().string());
  }

  // A short recording of one tape file named HELLO, with a body of `body` bytes.
  void Record(const std::string& wav, size_t body = 3) {
    WriteFile(dir.File("hello.bin"), RandomBody(body, 7));
    auto r = Run({"simple", "-in", "hello.bin", "-fa", "01", "-fn", "HELLO", "-la", "0x1200", "--rate", "11025",
                  "--bits", "8", "--format", "fast", "-out", wav});
    ASSERT_EQ(r.status, 0) << r.out;
  }

  // No name in the folder (or below it) begins with a dot: no temporary file was left.
  void ExpectNoTemporaryFiles() {
    for (const auto& e : fs::recursive_directory_iterator(dir.Path())) {
      EXPECT_NE(e.path().filename().string().front(), '.') << "left behind: " << e.path();
    }
  }
};

void ExpectOneErrorLine(const ProcessResult& r, const std::string& message) {
  EXPECT_EQ(r.status, 1) << r.out;
  const std::string line = kFailed + message + "\n";
  EXPECT_TRUE(r.out.ends_with(line)) << "output:\n" << r.out << "expected last line:\n" << line;
  EXPECT_EQ(r.out.find(kFailed), r.out.size() - line.size()) << r.out;
  EXPECT_EQ(r.err, "");
}

// ---- Checked before the output is touched ----------------------------------------------------

TEST_F(KeptOutputs, ATapeSetTooLongForAWavFileIsRefusedBeforeTheOutputOpens) {
  // 255 tape files of 65535 bytes: more than a quarter of a day of recording at 44100 Hz.
  Bytes image;
  for (int i = 0; i < 255; ++i) {
    const Bytes pair = ImagePair(0x01, "BIG", Bytes(65535, 0xFF));
    image.insert(image.end(), pair.begin(), pair.end());
  }
  WriteFile(dir.File("big255.mzf"), image);
  WriteFile(dir.File("precious.wav"), kOld);
  auto r = Run({"from-mzf", "-out", "precious.wav", "big255.mzf"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.find("Done."), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Playing Time"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Target Machine Type"), std::string::npos) << "the output was not opened: " << r.out;
  EXPECT_NE(r.out.find("recording too long for a WAV file ("), std::string::npos) << r.out;
  EXPECT_TRUE(r.out.starts_with("==== Starting Converting ====\nOutput WAV File:  precious.wav\n"
                                "failed run command:  failed do converting: error @ Tape File "))
      << r.out;
  EXPECT_EQ(ReadText(dir.File("precious.wav")), kOld);
  ExpectNoTemporaryFiles();
}

TEST_F(KeptOutputs, AJobOfManyAliasesOfOneImageIsRefusedByItsLength) {
  Bytes image;
  for (int i = 0; i < 32; ++i) {
    const Bytes pair = ImagePair(0x01, "PART", RandomBody(65535, i));
    image.insert(image.end(), pair.begin(), pair.end());
  }
  WriteFile(dir.File("two.mzt"), image);
  std::string job = "output_wav: job.wav\nmachine_type: mz-700\ntape_files:\n"
                    "- &img {data_source: mzf-file, mzf_filename: two.mzt}\n";
  for (int i = 0; i < 39; ++i) job += "- *img\n";
  WriteFile(dir.File("job.yaml"), job);
  WriteFile(dir.File("job.wav"), kOld);
  auto r = Run({"from-yaml", "-in", "job.yaml"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("failed do converting: error @ Tape File 5"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("('PART'): recording too long for a WAV file"), std::string::npos) << r.out;
  EXPECT_EQ(ReadText(dir.File("job.wav")), kOld);
  ExpectNoTemporaryFiles();
}

TEST_F(KeptOutputs, AnImageIsLimitedByTheRecordingItMakesNotBySixteenMebibytes) {
  // 260 tape files of 65535 zero bytes, 17 MB, make a recording of 630 MB at the most compact
  // format: recorded (onto /dev/null), not refused by the image's size.
  Bytes image;
  for (int i = 0; i < 260; ++i) {
    const Bytes pair = ImagePair(0x01, "ZERO", Bytes(65535, 0));
    image.insert(image.end(), pair.begin(), pair.end());
  }
  ASSERT_GT(image.size(), 16u << 20);
  WriteFile(dir.File("big.mzt"), image);
  auto r = Run({"from-mzf", "-out", "/dev/null", "--machine", "mz-80b", "--rate", "11025", "--bits", "8",
                "--format", "fast", "big.mzt"});
  EXPECT_EQ(r.status, 0) << r.out.substr(r.out.size() > 400 ? r.out.size() - 400 : 0);
  EXPECT_TRUE(r.out.ends_with("Done.\n"));
}

// A typo costs nothing: every check that needs no recording is made before the output is
// touched, so the old file stays and none is created.
TEST_F(KeptOutputs, ATyposInAJobLeaveTheOldFile) {
  WriteFile(dir.File("long.bin"), Bytes(65536, 1));
  WriteFile(dir.File("long.raw"), Bytes(105, 1));
  const std::vector<std::string> simple = {"simple", "-fn", "GAME", "-la", "0x1200", "-out", "keep.wav"};
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = simple;
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } commandLines[] = {
      {with({"-in", "gmae.bin", "-fa", "01"}),
       "failed do converting: error @ Tape File 1 ('GAME'): open gmae.bin: No such file or directory"},
      {with({"-in", "a.bin", "-fa", "0x01"}),
       "failed do converting: error @ Tape File 1 ('GAME'): failed parse file attribute: parsing \"0x01\": invalid "
       "syntax"},
      {with({"-in", "long.bin", "-fa", "01"}),
       "failed do converting: error @ Tape File 1 ('GAME'): file too long (65536/65535 bytes)"},
      {with({"-in", "folder", "-fa", "01"}),
       "failed do converting: error @ Tape File 1 ('GAME'): read folder: Is a directory"},
  };
  const std::string head = "output_wav: keep.wav\nmachine_type: mz-700\ntape_files:\n"
                           "- {file_attrib: \"01\", filename: FIRST, data_source: raw, raw_data: [1]}\n";
  struct JobCase {
    std::string item;
    std::string message;
  } jobs[] = {
      {"{file_attrib: \"01\", filename: G, data_source: mzf, mzf_filename: a.mzf}",
       "tape_files item 2: unsupport data source 'mzf'"},
      {"{filename: G, data_source: MZF-FILE, mzf_filename: a.mzf}", "tape_files item 2: unsupport data source 'MZF-FILE'"},
      {"{file_attrib: \"01\", filename: G, data_source: bin-file}",
       "tape_files item 2: no binary_filename given for data source 'bin-file'"},
      {"{filename: G, data_source: bin-file, binary_filename: a.bin}",
       "error @ Tape File 2 ('G'): failed parse file attribute: parsing \"\": invalid syntax"},
      {"{file_attrib: \"01\", filename: G, data_source: raw, use_raw_comment_from_file: true, comment_from_filename: "
       "long.raw}",
       "error @ Tape File 2 ('G'): comment too long"},
  };
  for (const Case& c : commandLines) {
    SCOPED_TRACE(c.message);
    WriteFile(dir.File("keep.wav"), kOld);
    ExpectOneErrorLine(Run(c.args), c.message);
    EXPECT_EQ(ReadText(dir.File("keep.wav")), kOld);
    fs::remove(dir.File("keep.wav"));
    ExpectOneErrorLine(Run(c.args), c.message);
    EXPECT_FALSE(fs::exists(dir.File("keep.wav"))) << "no file created";
  }
  for (const JobCase& c : jobs) {
    SCOPED_TRACE(c.item);
    WriteFile(dir.File("job.yaml"), head + "- " + c.item + "\n");
    WriteFile(dir.File("keep.wav"), kOld);
    ExpectOneErrorLine(Run({"from-yaml", "-in", "job.yaml"}), "failed do converting: " + c.message);
    EXPECT_EQ(ReadText(dir.File("keep.wav")), kOld);
  }
  ExpectNoTemporaryFiles();
}

TEST_F(KeptOutputs, AnExtractFolderThatCannotBeMadeIsRefusedBeforeAnythingIsRead) {
  WriteFile(dir.File("out.wav"), kOld);
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      // The recordings do not exist: they are never reached.
      {{"verify", "-x", "out.wav", "missing.wav"}, "create folder out.wav: File exists"},
      {{"verify", "-x", "out.wav/sub", "missing.wav"}, "create folder out.wav/sub: Not a directory"},
      {{"verify", "-x", "out.wav", "a.wav", "b.wav"}, "create folder out.wav/a: Not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ExpectOneErrorLine(Run(c.args), c.message);
  }
  EXPECT_EQ(ReadText(dir.File("out.wav")), kOld);
}

TEST_F(KeptOutputs, APlotNamingAnExtractedImageIsRefusedBeforeAnythingIsRead) {
  Record("t.wav");
  for (const char* plot : {"ex/01-HELLO.mzf", "ex/./07-X.mzf"}) {
    SCOPED_TRACE(plot);
    auto r = Run({"verify", "-x", "ex", "--plot", plot, "t.wav"});
    ExpectOneErrorLine(r, std::string("plot file '") + plot + "' may be one of the images extracted into 'ex'");
    EXPECT_FALSE(fs::exists(dir.File("ex")));
  }
  // A plot beside the images under another name is written.
  auto r = Run({"verify", "-x", "ex", "--plot", "ex/plot.svg", "t.wav"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(ReadText(dir.File("ex/plot.svg")).starts_with("<?xml") || ReadText(dir.File("ex/plot.svg")).starts_with("<svg"));
  EXPECT_TRUE(fs::exists(dir.File("ex/01-HELLO.mzf")));
}

// ---- Links -------------------------------------------------------------------------------------

TEST_F(KeptOutputs, ALinkAmongTheExtractedImagesIsReplacedItself) {
  Record("t.wav");
  WriteFile(dir.File("victim.txt"), kOld);
  fs::create_directory(dir.File("ex"));
  fs::create_symlink("../victim.txt", dir.File("ex/01-HELLO.mzf"));
  auto r = Run({"verify", "-x", "ex", "t.wav"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(ReadText(dir.File("victim.txt")), kOld);
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(dir.File("ex/01-HELLO.mzf"))));
  const Bytes image = ReadFile(dir.File("ex/01-HELLO.mzf"));
  ASSERT_EQ(image.size(), 128u + 3u);
  EXPECT_EQ(image[0], 0x01);
  EXPECT_EQ(std::string(image.begin() + 1, image.begin() + 6), "HELLO");
}

TEST_F(KeptOutputs, AnOutputThatIsALinkIsWrittenThroughWithItsBits) {
  WriteFile(dir.File("real.wav"), kOld);
  ::chmod(dir.File("real.wav").c_str(), 0640);
  fs::create_symlink("real.wav", dir.File("link.wav"));
  auto r = Run({"simple", "-in", "a.bin", "-fa", "01", "-fn", "A", "-la", "0x1200", "-out", "link.wav"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir.File("link.wav"))));
  EXPECT_TRUE(ReadText(dir.File("real.wav")).starts_with("RIFF"));
  struct stat st{};
  ASSERT_EQ(::stat(dir.File("real.wav").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// ---- Full disks and signals ----------------------------------------------------------------

// A file size limit makes writes fail part-way, as a full disk does (the binary ignores
// SIGXFSZ, so the write fails instead of the process being killed).
TEST_F(KeptOutputs, OutputsCutShortByAFullDiskLeaveTheOldFiles) {
  Record("t.wav", 65535);
  WriteFile(dir.File("big.bin"), RandomBody(65535, 3));
  for (const char* name : {"x.mzf", "ex/01-HELLO.mzf", "p.svg", "t.mz", "j.yaml"}) {
    fs::create_directories(fs::path(dir.File(name)).parent_path());
    WriteFile(dir.File(name), kOld);
  }
  const std::string limited = "ulimit -f 8; exec \"$0\" \"$@\"";
  struct Case {
    std::vector<std::string> args;
    std::string file;
  } cases[] = {
      {{"to-mzf", "-in", "big.bin", "-fa", "01", "-fn", "BIG", "-la", "0x1200", "-out", "x.mzf"}, "x.mzf"},
      {{"verify", "-x", "ex", "t.wav"}, "ex/01-HELLO.mzf"},
      {{"verify", "--plot", "p.svg", "t.wav"}, "p.svg"},
      {{"ca", "a2m", "-in", "big.bin", "-out", "t.mz"}, "t.mz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto r = Shell(limited, c.args);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("File too large"), std::string::npos) << r.out;
    EXPECT_TRUE(ReadText(dir.File(c.file)) == kOld);
  }
  ExpectNoTemporaryFiles();
}

// The binary started with `args` in the test's folder; the test waits for it by Wait.
pid_t Start(const std::string& cwd, const std::vector<std::string>& args) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    std::vector<char*> argv = {const_cast<char*>(REELCAST_BIN)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(REELCAST_BIN, argv.data());
    ::_exit(127);
  }
  return pid;
}

// Waits (up to 20 s) until a temporary file of at least `bytes` bytes is in `folder`.
bool AwaitTemporaryFile(const fs::path& folder, uintmax_t bytes) {
  for (int i = 0; i < 200000; ++i) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
      if (e.path().filename().string().front() == '.' && e.file_size(ec) >= bytes && !ec) return true;
    }
    ::usleep(100);
  }
  return false;
}

// Ended by each of the ending signals while the recording waits for a body on a pipe, and by
// SIGTERM while the WAV file is being written: the old file stays, no temporary file is left,
// and the run ends by the signal.
TEST_F(KeptOutputs, ARecordingEndedByASignalLeavesTheOldFile) {
  ASSERT_EQ(::mkfifo(dir.File("body.fifo").c_str(), 0600), 0);
  WriteFile(dir.File("job.yaml"), "output_wav: kept.wav\nmachine_type: mz-700\ntape_files:\n"
                                  "- {file_attrib: \"01\", filename: ONE, data_source: raw, raw_data: [1]}\n"
                                  "- {file_attrib: \"01\", filename: PIPE, data_source: bin-file, "
                                  "binary_filename: body.fifo}\n");
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) {
    SCOPED_TRACE(sig);
    WriteFile(dir.File("kept.wav"), kOld);
    const pid_t pid = Start(dir.Path().string(), {"from-yaml", "-in", "job.yaml"});
    if (!AwaitTemporaryFile(dir.Path(), 0)) {
      ::kill(pid, SIGKILL);  // waiting on the pipe for good
      ::waitpid(pid, nullptr, 0);
      FAIL() << "no temporary file while the recording waits";
    }
    ::kill(pid, sig);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_TRUE(ReadText(dir.File("kept.wav")) == kOld);
    ExpectNoTemporaryFiles();
  }

  // Three tape files of 65535 bytes: 240 MB of WAV file, written at the end.
  Bytes image;
  for (int i = 0; i < 3; ++i) {
    const Bytes pair = ImagePair(0x01, "LONG", RandomBody(65535, 10 + i));
    image.insert(image.end(), pair.begin(), pair.end());
  }
  WriteFile(dir.File("long.mzt"), image);
  WriteFile(dir.File("kept.wav"), kOld);
  const pid_t pid = Start(dir.Path().string(), {"from-mzf", "-out", "kept.wav", "long.mzt"});
  const bool writing = AwaitTemporaryFile(dir.Path(), 1);
  ::kill(pid, SIGTERM);
  ASSERT_TRUE(writing) << "no temporary file while the WAV file is written";
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_TRUE(ReadText(dir.File("kept.wav")) == kOld);
  ExpectNoTemporaryFiles();
}

// ---- Reports that cannot be written ----------------------------------------------------------

TEST_F(KeptOutputs, AReportThatCannotBeWrittenIsAFailure) {
  Record("t.wav");
  const std::vector<std::vector<std::string>> runs = {
      {"verify", "--json", "t.wav"},
      {"verify", "t.wav"},
      {"simple", "-in", "a.bin", "-fa", "01", "-fn", "A", "-la", "0", "-out", "a.wav"},
      {"help"},
      {"-v"},
  };
  for (const auto& args : runs) {
    SCOPED_TRACE(args.front());
    auto r = Shell("exec \"$0\" \"$@\" >/dev/full", args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "failed run command:  write standard output: No space left on device\n");
  }
}

// ---- Recordings whose headers claim what no recording is -----------------------------------

// A mono 16-bit WAV file of `samples` silent samples whose header claims `rate` and `channels`.
std::string ClaimingWav(uint32_t rate, uint16_t channels, uint32_t samples = 1000) {
  auto le = [](uint64_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
  };
  const uint32_t align = static_cast<uint32_t>(channels) * 2;
  const uint32_t data = samples * 2;
  return "RIFF" + le(36 + data, 4) + "WAVE" + "fmt " + le(16, 4) + le(1, 2) + le(channels, 2) + le(rate, 4) +
         le(uint64_t{rate} * align, 4) + le(align & 0xFFFF, 2) + le(16, 2) + "data" + le(data, 4) +
         std::string(data, '\0');
}

TEST_F(KeptOutputs, RatesAndChannelsNoRecordingHasAreRefusedForThatRecordingAlone) {
  Record("good.wav");
  WriteFile(dir.File("ghz.wav"), ClaimingWav(1000000000, 1));
  WriteFile(dir.File("huge.wav"), ClaimingWav(2147483653u, 1));
  WriteFile(dir.File("fast.wav"), ClaimingWav(192001, 1));
  WriteFile(dir.File("wide.wav"), ClaimingWav(44100, 65535, 1));
  auto r = Run({"verify", "--json", "ghz.wav", "huge.wav", "fast.wav", "wide.wav", "good.wav"});
  EXPECT_EQ(r.status, 1);
  for (const char* message : {
           "failed read recording 'ghz.wav': sample rate of 1000000000 Hz too high (192000 Hz at most)",
           "failed read recording 'huge.wav': sample rate of 2147483653 Hz too high (192000 Hz at most)",
           "failed read recording 'fast.wav': sample rate of 192001 Hz too high (192000 Hz at most)",
           "failed read recording 'wide.wav': 65535 channels, more than 1024",
       }) {
    EXPECT_NE(r.out.find(message), std::string::npos) << message << "\n" << r.out;
  }
  // The good recording after them is read, and the document is whole.
  EXPECT_NE(r.out.find("\"name\": \"HELLO\""), std::string::npos) << r.out;
  EXPECT_TRUE(r.out.ends_with("}\n")) << r.out;

  // The highest and lowest rates read are read.
  WriteFile(dir.File("top.wav"), ClaimingWav(192000, 1, 100000));
  WriteFile(dir.File("low.wav"), ClaimingWav(6000, 1));
  for (const char* name : {"top.wav", "low.wav"}) {
    auto one = Run({"verify", name});
    EXPECT_NE(one.out.find("No tape file found."), std::string::npos) << one.out;
  }
}

// ---- Reports that tell the truth ------------------------------------------------------------

TEST_F(KeptOutputs, ValuesAreShownAsGivenAndFractionsOfWholeNumbersRefused) {
  const std::vector<std::string> simple = {"simple", "-in", "a.bin", "-fa", "01", "-fn", "A", "-la", "0",
                                           "-out", "a.wav"};
  struct Case {
    std::vector<std::string> options;
    std::string message;
  } options[] = {
      {{"--level", "-30.0000001"}, "failed parse args: --level -30.0000001 is out of range (-30 to 0)"},
      {{"--level", "0.0001"}, "failed parse args: --level 0.0001 is out of range (-30 to 0)"},
      {{"--level", "-31"}, "failed parse args: --level -31 is out of range (-30 to 0)"},
  };
  for (const Case& c : options) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> args = simple;
    args.insert(args.end(), c.options.begin(), c.options.end());
    ExpectOneErrorLine(Run(args), c.message);
  }
  struct JobCase {
    std::string lines;
    std::string message;
  } jobs[] = {
      {"sample_rate: 22050.7\n", "failed parse yaml: yaml: unmarshal errors:\n  line 3: cannot unmarshal !!float "
                                 "`22050.7` into int"},
      {"sample_bits: 8.9\n", "failed parse yaml: yaml: unmarshal errors:\n  line 3: cannot unmarshal !!float `8.9` "
                             "into int"},
      {"level_db: -30.0000001\n", "failed do converting: level_db -30.0000001 is out of range (-30 to 0)"},
      {"tape_format: \"fast\\0\"\n",
       "failed do converting: tape_format \"fast\\x00\" is not a tape format (standard, fast or turbo)"},
  };
  for (const JobCase& c : jobs) {
    SCOPED_TRACE(c.lines);
    WriteFile(dir.File("job.yaml"), "output_wav: job.wav\nmachine_type: mz-700\n" + c.lines + "tape_files: []\n");
    ExpectOneErrorLine(Run({"from-yaml", "-in", "job.yaml"}), c.message);
  }
  // A whole number written with a point is a whole number.
  WriteFile(dir.File("job.yaml"), "output_wav: job.wav\nmachine_type: mz-700\nsample_rate: 22050.0\ntape_files: []\n");
  EXPECT_EQ(Run({"from-yaml", "-in", "job.yaml"}).status, 0);
  WriteFile(dir.File("job.yaml"), "output_wav: job.wav\nmachine_type: \"mz-700\\0\"\ntape_files: []\n");
  ExpectOneErrorLine(Run({"from-yaml", "-in", "job.yaml"}), "failed do converting: invalid machine type \"mz-700\\x00\"");
}

}  // namespace
