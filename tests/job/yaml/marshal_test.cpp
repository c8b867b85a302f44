// Writing jobs: the exact layout, the form of each text, and that every written job reads
// back as the job it came from.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "job/yaml_job.h"
#include "tests/job/yaml/job_printer.h"
#include "tests/support/temp_dir.h"

namespace job {
namespace {

using namespace std::string_literals;

// The first tests compare MarshalConfig's output with exact text, for whole jobs and for single
// values of output_wav. The later ones go through expectRoundTrip, which writes a job, reads it
// back with UnmarshalConfig and compares the two, first with a fixed list of awkward texts and
// then with random jobs. The two kinds complement each other: a round trip accepts any form that
// reads back, while the exact tests pin down which form is chosen. Both write through this
// function, which reports a write error as a non-fatal failure and returns the text anyway.
std::string marshal(const ConfigDef& cfg) {
  auto written = MarshalConfig(cfg);
  EXPECT_FALSE(written.err) << written.err.Message();
  return written.value;
}

TEST(MarshalConfig, WritesTheExampleJobByteForByte) {
  ConfigDef cfg;
  cfg.OutputWav = "tape.wav";
  cfg.MachineType = "mz-700";
  ConfigItemTapeFile item;
  item.FileAttribute = "01";
  item.FileName = "GAME";
  item.LoadAddress = 0x1200;
  item.DateSource = "bin-file";
  item.FileDataSource = "game.bin";
  // The comparison covers every byte, so a change in key order, indentation, quoting or the final
  // newline shows up here.
  cfg.TapeFiles.push_back(item);
  // The golden file is the job file `example-yaml` writes for these options.
  EXPECT_EQ(marshal(cfg), testing_support::ReadText(REELCAST_SOURCE_DIR "/tests/fixtures/example_job.yaml"));
}

TEST(MarshalConfig, WritesAnEmptyJobWithAnEmptyFlowList) {
  // An empty block list would leave nothing behind the key, which YAML reads as null, so the flow
  // form is needed. The keys for the output format are absent because they are at their defaults.
  EXPECT_EQ(marshal(ConfigDef{}),
            "output_wav: \"\"\nmachine_type: \"\"\ninvert_polarity: false\ntape_files: []\n");
}

TEST(MarshalConfig, WritesBooleansNumbersAndByteLists) {
  ConfigDef cfg;
  cfg.InvertPolarity = true;
  cfg.TapeFiles.resize(2);
  cfg.TapeFiles[0].ExecuteAfterLoad = true;
  cfg.TapeFiles[0].ExecuteAddress = 65535;
  cfg.TapeFiles[0].RawData = std::vector<uint8_t>{0x3E, 0x00, 0xC9};
  cfg.TapeFiles[1].RawData = std::vector<uint8_t>{};
  const std::string text = marshal(cfg);
  EXPECT_NE(text.find("\ninvert_polarity: true\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n  exec_after_load: true\n  exec_addr: 65535\n"), std::string::npos) << text;
  // Bytes are written in decimal: 0x3E is 62 and 0xC9 is 201. The dashes of the bytes stand in the
  // same column as their key, and the next tape file starts two columns to the left.
  EXPECT_NE(text.find("\n  raw_data:\n  - 62\n  - 0\n  - 201\n- file_attrib"), std::string::npos)
      << text;
  // An empty byte list assigned to raw_data is still written, as the last key of the job.
  EXPECT_TRUE(text.ends_with("\n  raw_data: []\n")) << text;
}

struct FormCase {
  std::string text;
  std::string written;  // how the value of output_wav appears
};

// The writer's output for output_wav alone, up to the next key.
std::string writtenOutputWav(const std::string& text) {
  ConfigDef cfg;
  cfg.OutputWav = text;
  const std::string all = marshal(cfg);
  // Everything up to the next key belongs to the value, so a block text comes back with its
  // header, its indented lines and its final newline. A test text must not contain this key
  // itself, or the cut would come too early.
  const size_t end = all.find("machine_type:");
  return all.substr(0, end).substr(std::string("output_wav: ").size());
}

TEST(MarshalConfig, QuotesExactlyTheTextsThatWouldNotReadBackPlain) {
  // Quotes go to texts that YAML would take for a number, boolean, null, date or merge key, and to
  // those whose blanks, colons or hashes would change the meaning: "a:b" stays plain, "a: b" does
  // not. Texts of several lines become literal blocks, where "-" means no final newline and "+"
  // keeps extra ones. The 2 gives the indentation when the first line is empty or starts with a
  // blank. Bytes that are not UTF-8 are written as base64.
  const std::vector<FormCase> cases = {
      {"tape.wav", "tape.wav\n"},       {"HELLO BAS", "HELLO BAS\n"},
      {"été", "été\n"},                 {"a  b", "a  b\n"},
      {"a:b", "a:b\n"},                 {"a#b", "a#b\n"},
      {"-a", "-a\n"},                   {"a[b]", "a[b]\n"},
      {"", "\"\"\n"},                   {"01", "\"01\"\n"},
      {"4608", "\"4608\"\n"},           {"0x1200", "\"0x1200\"\n"},
      {"1_000", "\"1_000\"\n"},         {"1.5", "\"1.5\"\n"},
      {"08", "\"08\"\n"},               {".inf", "\".inf\"\n"},
      {"true", "\"true\"\n"},           {"Off", "\"Off\"\n"},
      {"y", "\"y\"\n"},                 {"null", "\"null\"\n"},
      {"~", "\"~\"\n"},                 {"2001-01-01", "\"2001-01-01\"\n"},
      {"<<", "\"<<\"\n"},               {" lead", "\" lead\"\n"},
      {"trail ", "\"trail \"\n"},       {"a: b", "\"a: b\"\n"},
      {"a:", "\"a:\"\n"},               {"a #b", "\"a #b\"\n"},
      {"- a", "\"- a\"\n"},             {"-", "\"-\"\n"},
      {"? x", "\"? x\"\n"},             {"#c", "\"#c\"\n"},
      {"---x", "\"---x\"\n"},           {"...", "\"...\"\n"},
      {"a\tb", "\"a\\tb\"\n"},          {"a\rb", "\"a\\rb\"\n"},
      {"a\0b"s, "\"a\\0b\"\n"},         {"\xef\xbb\xbfx", "\"\\uFEFFx\"\n"},
      {"\xf0\x9f\x98\x80", "\"\\U0001F600\"\n"},
      {"\xe2\x80\xa8x", "\"\\Lx\"\n"},
      {"a \nb", "\"a \\nb\"\n"},        {"a\r\nb\n", "\"a\\r\\nb\\n\"\n"},
      {"a\nb", "|-\n  a\n  b\n"},       {"a\nb\n", "|\n  a\n  b\n"},
      {"a\nb\n\n", "|+\n  a\n  b\n\n"}, {"\n\nlead", "|2-\n\n\n  lead\n"},
      {"  indented\nline", "|2-\n    indented\n  line\n"},
      {"\xff\xfe", "!!binary //4=\n"},
  };
  // These characters force quotes at the start of a text even with no blank behind them, unlike
  // the dash in "-a" above. Only the double quote itself needs a backslash.
  for (const char c : "#,[]{}&*!|>'\"%@`"s) {
    if (c != '\0') {
      const std::string text = std::string(1, c) + "x";
      const std::string escaped = c == '"' ? "\\\"" : std::string(1, c);
      EXPECT_EQ(writtenOutputWav(text), "\"" + escaped + "x\"\n") << "text: " << text;
    }
  }
  for (const FormCase& c : cases) {
    EXPECT_EQ(writtenOutputWav(c.text), c.written) << "text: " << c.text;
  }
}

TEST(MarshalConfig, FoldsLongTextsNearEightyColumns) {
  std::string words;
  for (int i = 0; i < 60; ++i) words += "word" + std::to_string(i) + " ";
  words += "end";
  ConfigDef cfg;
  cfg.OutputWav = words;
  // The two leading blanks rule out the plain form, so the same words test folding inside quotes.
  cfg.MachineType = "  " + words;  // quoted, folded too
  cfg.TapeFiles.resize(1);
  // 0xFF never occurs in UTF-8, so this name is written as binary: 300 bytes give 400 base64
  // characters, which do not fit on one line.
  cfg.TapeFiles[0].FileName = std::string(300, '\xff');  // base64 in lines
  std::istringstream lines(marshal(cfg));
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    // Lines may run a little past 80 columns, but never beyond 90 bytes.
    EXPECT_LE(line.size(), 90u) << line;
  }
  // The line count keeps the width check from passing on an empty or shortened output.
  EXPECT_GT(count, 25);
}

// --- Round trip ---------------------------------------------------------------------------

// Texts that probe every way a scalar can go wrong.
std::vector<std::string> trickyTexts() {
  // The suffix s keeps texts with a NUL byte whole, as a plain literal would end there. Some
  // literals are split, as in "\x01" "b", because a hex escape would otherwise take the b as
  // another digit. Among the bytes that are not UTF-8 are a cut-off sequence, a surrogate, an
  // overlong form and a code point above U+10FFFF.
  std::vector<std::string> texts = {
      "", " ", "  ", "a", "01", "0", "-0", "+1", "4608", "0x1200", "0X12", "0o17", "0b101",
      "01200", "09", "1_000", "_1", "1e5", "1.5", ".5", "1.", ".inf", "-.INF", ".NaN", "true",
      "False", "yes", "No", "on", "OFF", "y", "N", "null", "Null", "NULL", "~", "<<",
      "2001-01-01", "2001-12-14t21:59:43.10-05:00", "2001-12-14 21:59:43 Z", "12:30", "1:20:30",
      " lead", "trail ", " both ", "a: b", "a:b", "a:", ":", "::", "a #b", "a#b", "#", "# c",
      "---", "--- x", "...", "... x", "---x", "- ", "-", "--", "-1-", "? x", "?", "?x", ": x",
      "a,b", "[a]", "{a: 1}", "a\tb", "\t", "tab\t", "a\x01" "b", "\x7f", "\x1b[0m", "a\0b"s,
      "\0"s, "\n", "\n\n", "a\n", "a\nb", "a\nb\n", "a\nb\n\n\n", "\na", "\n\na\n", " a\nb",
      "a\n b", "a \nb", "a\n\n b\n", "  x\n\n", "a\r", "\r", "\r\n", "a\r\nb", "a\n\rb",
      "\xc2\x85", "x\xc2\x85y", "\xe2\x80\xa8", "a\xe2\x80\xa9" "b\n", "\xef\xbb\xbf",
      "x\xef\xbb\xbf", "\xef\xbf\xbe", "é", "日本語", "\xf0\x9f\x98\x80", "\xff", "\xc3",
      "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xc0\xaf", "abc\xffxyz", "\xff\n\xfe", "'", "''",
      "\"", "\\", "\\n", "it's", "say \"hi\"", "%TAG", "@x", "`x", "!x", "!!str", "&a", "*a",
      "|", ">", "|-", ">+2", "a | b", "a > b", "key: value # comment", "x #", "#x",
  };
  // Each character that has a meaning in YAML is tried alone, before a blank, before a letter,
  // after a letter and between blanks, since its meaning depends on its neighbours.
  for (const char c : "-?:,[]{}#&*!|>'\"%@`"s) {
    if (c == '\0') continue;
    texts.push_back(std::string(1, c));
    texts.push_back(std::string(1, c) + " x");
    texts.push_back(std::string(1, c) + "x");
    texts.push_back("x" + std::string(1, c));
    texts.push_back("x " + std::string(1, c) + " y");
  }
  std::string words;
  // Every seventh word has two blanks before it. Folding turns a line break back into one blank
  // when read, so these double blanks must survive it. The first word has them too, so the text
  // also starts with blanks.
  for (int i = 0; i < 50; ++i) words += (i % 7 == 0 ? "  " : " ") + std::string("w") + std::to_string(i);
  texts.push_back(words);
  texts.push_back(words + " ");
  texts.push_back(words + "\n" + words + "\n");
  // Two runs of 200 characters leave a single blank at which the text could be folded.
  texts.push_back(std::string(200, 'x') + " " + std::string(200, 'y'));
  texts.push_back(std::string(100, ' '));
  texts.push_back(std::string(100, '\n'));
  texts.push_back(std::string(500, '\xfe'));
  return texts;
}

// Random texts over an alphabet of the characters that matter to YAML.
std::vector<std::string> randomTexts(size_t count) {
  // Blanks and newlines are listed twice and so come up twice as often. Several entries are whole
  // words or byte sequences, so that random picks can form nulls, booleans, markers and broken
  // UTF-8.
  const std::vector<std::string> alphabet = {
      "a", "b", "0", "1", "x", "e", ".", " ", " ", "\n", "\n", "\r", "\t", ":", "#", "-", "?",
      ",", "[", "]", "{", "}", "&", "*", "!", "|", ">", "'", "\"", "%", "@", "`", "\\", "~",
      "_", "+", "\0"s, "\x01", "\x7f", "é", "\xc2\x85", "\xe2\x80\xa8", "\xef\xbb\xbf",
      "\xf0\x9f\x98\x80", "\xff", "\xc3", "null", "true", "0x", "---", "...", "<<"};
  // The fixed seed gives the same texts on every run, so a failure can be repeated.
  std::mt19937 rng(20240611);
  std::vector<std::string> texts;
  for (size_t i = 0; i < count; ++i) {
    // Every tenth text has up to 119 pieces, long enough to be folded, and the others up to 11. A
    // length of 0 gives an empty text. The length counts pieces, not bytes.
    const size_t length = rng() % (i % 10 == 0 ? 120 : 12);
    std::string text;
    for (size_t k = 0; k < length; ++k) text += alphabet[rng() % alphabet.size()];
    texts.push_back(std::move(text));
  }
  return texts;
}

void expectRoundTrip(const ConfigDef& cfg) {
  const std::string text = marshal(cfg);
  ConfigDef back;
  const common::Error err = UnmarshalConfig(text, back);
  // A fatal failure leaves only this function, and the caller goes on. A loop that should end at
  // the first broken job has to check for that itself.
  ASSERT_FALSE(err) << err.Message() << "\nin:\n" << text;
  EXPECT_EQ(back, cfg) << "written as:\n" << text;
  EXPECT_TRUE(text.ends_with("\n"));
  // Lines of a block text are indented, so a line of three dots alone could only be a marker for
  // the end of the document. The writer must add neither that nor the marker for the start.
  EXPECT_EQ(text.find("\n...\n"), std::string::npos) << text;
  EXPECT_FALSE(text.starts_with("---")) << text;
}

// A key added with tape images: written behind ascii_text_filename when it is set, and not at
// all when it is empty, so every job without a tape image is written as before.
TEST(MarshalConfig, WritesTheImageFileNameOnlyWhenItIsSet) {
  ConfigDef cfg;
  cfg.TapeFiles.resize(2);
  cfg.TapeFiles[0].DateSource = "mzf-file";
  cfg.TapeFiles[0].MZFFileDataSource = "game.mzt";
  const std::string text = marshal(cfg);
  EXPECT_NE(text.find("\n  data_source: mzf-file\n  binary_filename: \"\"\n  ascii_text_filename: \"\"\n"
                      "  mzf_filename: game.mzt\n  ignore_non_disp_char: false\n"),
            std::string::npos)
      << text;
  // The first and last places are the same only if the key occurs once, and the check above has
  // already shown that it occurs.
  EXPECT_EQ(text.find("mzf_filename"), text.rfind("mzf_filename")) << "the second item has none: " << text;
  expectRoundTrip(cfg);
}

// Keys added with the output formats: written behind invert_polarity when they differ from
// their defaults, and not at all otherwise, so every job written before is written as before.
TEST(MarshalConfig, WritesTheOutputFormatKeysOnlyWhenTheyDifferFromTheirDefaults) {
  ConfigDef cfg;
  cfg.OutputWav = "a.wav";
  cfg.MachineType = "mz-700";
  // With the format settings untouched, none of their keys appears. The same job is then given all
  // four, to fix their order and their place before tape_files.
  EXPECT_EQ(marshal(cfg), "output_wav: a.wav\nmachine_type: mz-700\ninvert_polarity: false\ntape_files: []\n");
  cfg.SampleRate = 22050;
  cfg.SampleBits = 8;
  cfg.LevelDb = -12.5;
  cfg.TapeFormat = "fast";
  EXPECT_EQ(marshal(cfg),
            "output_wav: a.wav\nmachine_type: mz-700\ninvert_polarity: false\nsample_rate: 22050\n"
            "sample_bits: 8\nlevel_db: -12.5\ntape_format: fast\ntape_files: []\n");
  expectRoundTrip(cfg);
  cfg = ConfigDef{};
  cfg.LevelDb = 0;  // a level given is written even at 0 dBFS: without it the levels are others
  // This value is the default, so it is left out of the text below, and the round trip holds only
  // if reading fills it in again.
  cfg.TapeFormat = "standard";
  EXPECT_EQ(marshal(cfg), "output_wav: \"\"\nmachine_type: \"\"\ninvert_polarity: false\nlevel_db: 0\ntape_files: []\n");
  expectRoundTrip(cfg);
  // The product is about -6.02 and has no short decimal form. The round trip compares the number
  // exactly, so rounding it for display would fail.
  cfg.LevelDb = -20 * 0.30102999566398120;  // the shortest text that reads back exactly
  expectRoundTrip(cfg);
}

TEST(RoundTrip, EveryTrickyTextReadsBackInEveryTextField) {
  for (const std::string& text : trickyTexts()) {
    ConfigDef cfg;
    cfg.OutputWav = text;
    // Doubling the text puts its end against its own start, which creates new neighbours: ":"
    // becomes "::".
    cfg.MachineType = text + text;
    cfg.TapeFiles.resize(2);
    ConfigItemTapeFile& item = cfg.TapeFiles[0];
    item.FileAttribute = text;
    // The letter in front moves the text away from the start of the value, and the next field puts
    // a letter behind it instead. Quoting rules differ for the start, middle and end of a text.
    item.FileName = "x" + text;
    item.RawCommentFileName = text + "x";
    item.StringComment = text;
    item.DateSource = text;
    item.FileDataSource = text;
    item.ASCIITextFileDataSource = text;
    item.MZFFileDataSource = text;
    cfg.TapeFiles[1].StringComment = text;  // the last text before the end of the job
    cfg.TapeFiles[1].RawData = std::vector<uint8_t>{};
    // The trace lasts for one pass of the loop and names the text in any failure reported from
    // expectRoundTrip.
    SCOPED_TRACE("text: " + text);
    expectRoundTrip(cfg);
  }
}

TEST(RoundTrip, RandomJobsReadBackUnchanged) {
  const std::vector<std::string> texts = randomTexts(3000);
  std::mt19937 rng(7);
  // Each job takes three texts of its own, and other fields borrow from elsewhere in the list,
  // wrapping round at its end. With 3000 texts the last start is 2994, which makes 999 jobs.
  for (size_t i = 0; i + 3 < texts.size(); i += 3) {
    ConfigDef cfg;
    cfg.OutputWav = texts[i];
    cfg.MachineType = texts[i + 1];
    cfg.InvertPolarity = rng() % 2;
    // Each format setting is given in about half of the jobs, so set and default values appear in
    // many combinations. The numbers need not make sense for a tape: only writing and reading them
    // is tested.
    if (rng() % 2) cfg.SampleRate = static_cast<int>(rng() % 200000);
    if (rng() % 2) cfg.SampleBits = static_cast<int>(rng() % 32);
    // Dividing by 97 mostly gives fractions with no finite decimal form, between 0 and about -31
    // dB.
    if (rng() % 2) cfg.LevelDb = -static_cast<double>(rng() % 3000) / 97;
    if (rng() % 2) cfg.TapeFormat = texts[(i + 11) % texts.size()];
    const size_t items = rng() % 3;
    for (size_t k = 0; k < items; ++k) {
      ConfigItemTapeFile item;
      item.FileAttribute = texts[(i + k) % texts.size()];
      item.FileName = texts[i + 2];
      // The cast keeps the low 16 bits, so any address from 0 to 65535 can occur.
      item.LoadAddress = static_cast<uint16_t>(rng());
      item.ExecuteAfterLoad = rng() % 2;
      item.ExecuteAddress = static_cast<uint16_t>(rng());
      item.UseRawCommentFromFile = rng() % 2;
      item.StringComment = texts[(i + 5 * k + 3) % texts.size()];
      item.IgnoreCR = rng() % 2;
      item.IgnoreNonDisplayChar = rng() % 2;
      // Only the second item can have an image file name, so in jobs with two items the key may be
      // missing from one and present in the other.
      if (k == 1) item.MZFFileDataSource = texts[(i + 7) % texts.size()];
      // About a third of the items get no raw_data. The rest have 0 to 4 bytes, which includes the
      // empty list.
      if (rng() % 3 != 0) {
        std::vector<uint8_t> bytes(rng() % 5);
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
        item.RawData = bytes;
      }
      cfg.TapeFiles.push_back(item);
    }
    expectRoundTrip(cfg);
    if (testing::Test::HasFailure()) return;  // one broken job says enough
  }
}

}  // namespace
}  // namespace job
