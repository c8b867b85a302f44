// Reading job files: what each key accepts, the zero values, and the exact error messages.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "job/yaml_job.h"
#include "tests/job/yaml/job_printer.h"

namespace job {
namespace {

using namespace std::string_literals;

// One input and the job it must give. The expectation is a function that edits a fresh ConfigDef,
// so a row names just the fields that differ from the defaults, and the comparison still covers
// the others.
struct ReadCase {
  std::string name;
  std::string yaml;
  std::function<void(ConfigDef&)> expect;  // applied to an all-zero job
};

// Parameters are shown by name: googletest would otherwise print their raw bytes, which
// include the unused (uninitialised) parts of short strings and of std::function.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

// Gives the job exactly one item and returns a reference to it, which a later resize of TapeFiles
// may invalidate. Cases that expect one item with default values call it for the resize alone and
// ignore the result.
ConfigItemTapeFile& onlyItem(ConfigDef& cfg) {
  cfg.TapeFiles.resize(1);
  return cfg.TapeFiles[0];
}

// Holds no state of its own; it exists to bind the test body below to the ReadCase parameter.
class ReadingRules : public testing::TestWithParam<ReadCase> {};

// Runs once for each row of kReadCases. Both jobs start default-constructed, one filled by
// UnmarshalConfig and the other by the row's function.
TEST_P(ReadingRules, GiveTheJob) {
  const ReadCase& c = GetParam();
  ConfigDef got;
  const common::Error err = UnmarshalConfig(c.yaml, got);
  // A failed read ends the test here with the parser's message, since comparing a partly filled
  // job would just add noise.
  ASSERT_FALSE(err) << err.Message();
  ConfigDef want;
  c.expect(want);
  // Compares whole jobs, so a key that leaks into the wrong field fails as surely as one that is
  // not read.
  EXPECT_EQ(got, want);
}

// Rows are written as raw YAML, where line breaks and indentation carry meaning: keys of a list
// item need two spaces to line up with the first key after the dash.
const std::vector<ReadCase> kReadCases = {
    {"EmptyFileIsAnEmptyJob", "", [](ConfigDef&) {}},
    {"CommentsOnlyIsAnEmptyJob", "# nothing here\n", [](ConfigDef&) {}},
    {"NullDocumentIsAnEmptyJob", "~\n", [](ConfigDef&) {}},
    {"TopLevelKeys",
     "output_wav: out.wav\nmachine_type: mz-80k\ninvert_polarity: yes\n",
     [](ConfigDef& c) {
       // The polarity value is the unquoted word yes, which has to arrive as a boolean, while
       // mz-80k remains text despite its digits.
       c.OutputWav = "out.wav";
       c.MachineType = "mz-80k";
       c.InvertPolarity = true;
     }},
    {"JobWithoutTapeFiles", "output_wav: a.wav\n", [](ConfigDef& c) { c.OutputWav = "a.wav"; }},
    {"EveryItemKey",
     "tape_files:\n"
     "- file_attrib: 01\n"
     "  filename: 123\n"
     "  load_addr: 0x1200\n"
     "  exec_after_load: on\n"
     "  exec_addr: 01200\n"
     "  use_raw_comment_from_file: Y\n"
     "  comment_from_filename: c.bin\n"
     "  text_comment: 'it''s'\n"
     "  data_source: raw\n"
     "  binary_filename: b.bin\n"
     "  ascii_text_filename: t.txt\n"
     "  mzf_filename: game.mzt\n"
     "  ignore_non_disp_char: TRUE\n"
     "  ignore_cr: True\n"
     "  raw_data: [0x3E, 0x00, 0xC9]\n",
     [](ConfigDef& c) {
       // Some keys and fields have unlike names: data_source fills DateSource and binary_filename
       // fills FileDataSource. The target field decides how a value is read. 01 stays the text
       // "01" for the attribute, but 01200 becomes an octal address, 1*512 + 2*64 = 640, and
       // 0x1200 becomes 4096 + 512 = 4608. The doubled quote in the comment stands for one quote.
       ConfigItemTapeFile& t = onlyItem(c);
       t.FileAttribute = "01";
       t.FileName = "123";
       t.LoadAddress = 4608;
       t.ExecuteAfterLoad = true;
       t.ExecuteAddress = 640;
       t.UseRawCommentFromFile = true;
       t.RawCommentFileName = "c.bin";
       t.StringComment = "it's";
       t.DateSource = "raw";
       t.FileDataSource = "b.bin";
       t.ASCIITextFileDataSource = "t.txt";
       t.MZFFileDataSource = "game.mzt";
       t.IgnoreNonDisplayChar = true;
       t.IgnoreCR = true;
       t.RawData = std::vector<uint8_t>{0x3E, 0x00, 0xC9};
     }},
    {"KeysAreCaseSensitiveAndUnknownKeysIgnored",
     "output_wave: x.wav\nOutput_wav: y.wav\nextra: {a: [1, 2]}\ntape_files:\n- Filename: A\n  other: 1\n",
     [](ConfigDef& c) { onlyItem(c); }},
    {"RepeatedKeyTakesTheLaterValue",
     "output_wav: a.wav\noutput_wav: b.wav\ninvert_polarity: true\ninvert_polarity: ~\n",
     [](ConfigDef& c) { c.OutputWav = "b.wav"; }},
    {"NullFormsLeaveZeroValues",
     "output_wav:\nmachine_type: ~\ninvert_polarity: null\ntape_files: Null\n", [](ConfigDef&) {}},
    {"NullFormsInAnItem",
     "tape_files:\n- filename: NULL\n  load_addr: ~\n  exec_after_load:\n  raw_data: null\n",
     [](ConfigDef& c) { onlyItem(c); }},
    {"QuotedNullWordsAreTexts",
     "output_wav: \"null\"\nmachine_type: '~'\n",
     [](ConfigDef& c) {
       // Quotes turn the null words into ordinary text, where the unquoted forms in the two cases
       // above leave the fields at their zero values.
       c.OutputWav = "null";
       c.MachineType = "~";
     }},
    {"TextsTakeAnyScalarAsWritten",
     "tape_files:\n- file_attrib: 0x01\n  filename: 1.50\n  text_comment: 2001-01-01\n"
     "  data_source: true\n  binary_filename: .inf\n  comment_from_filename: <<\n",
     [](ConfigDef& c) {
       // A text field keeps the spelling of the source and not the resolved value: 1.50 keeps its
       // last zero, 0x01 is not turned into 1, and << in value position is plain text, not a
       // merge.
       ConfigItemTapeFile& t = onlyItem(c);
       t.FileAttribute = "0x01";
       t.FileName = "1.50";
       t.StringComment = "2001-01-01";
       t.DateSource = "true";
       t.FileDataSource = ".inf";
       t.RawCommentFileName = "<<";
     }},
    {"BlockAndFoldedTexts",
     "output_wav: |\n  line one\n  line two\nmachine_type: >-\n  folded\n  text\n",
     [](ConfigDef& c) {
       // The literal form keeps its line breaks, the last one included. The folded form joins its
       // lines with a space, and the minus sign strips the final break.
       c.OutputWav = "line one\nline two\n";
       c.MachineType = "folded text";
     }},
    {"ExplicitTags",
     "tape_files:\n- filename: !!str 12\n  load_addr: !!int \"3\"\n  exec_addr: !!float '2.5'\n"
     "  exec_after_load: !!bool \"yes\"\n  text_comment: !!binary aGVsbG8=\n  data_source: ! raw\n",
     [](ConfigDef& c) {
       // A tag overrides what quoting would imply, so the quoted "3" is accepted as a number and
       // the quoted "yes" as a boolean. 2.5 loses its fraction and gives 2. Binary text is decoded
       // from base64 before it is stored, and the bare ! marks plain text.
       ConfigItemTapeFile& t = onlyItem(c);
       t.FileName = "12";
       t.LoadAddress = 3;
       t.ExecuteAddress = 2;
       t.ExecuteAfterLoad = true;
       t.StringComment = "hello";
       t.DateSource = "raw";
     }},
    {"BinaryTextSpreadOverLines",
     "output_wav: !!binary |\n  /w==\n", [](ConfigDef& c) { c.OutputWav = "\xff"; }},
    {"EveryNumberForm",
     "tape_files:\n- {load_addr: 4608, exec_addr: 0o10}\n- {load_addr: 0b1_0000, exec_addr: +0x1_0}\n"
     "- {load_addr: 65535, exec_addr: 1.5}\n- {load_addr: 65535.9, exec_addr: 1e3}\n- {load_addr: -0}\n",
     [](ConfigDef& c) {
       // Addresses accept the integer bases as well as floats, which are cut towards zero: 1.5
       // gives 1 and 1e3 gives 1000. 65535.9 still fits because its whole part is 65535. 0b1_0000
       // and +0x1_0 are both 16. The fifth item has -0, which is accepted as zero and so needs no
       // line here.
       c.TapeFiles.resize(5);
       c.TapeFiles[0].LoadAddress = 4608, c.TapeFiles[0].ExecuteAddress = 8;
       c.TapeFiles[1].LoadAddress = 16, c.TapeFiles[1].ExecuteAddress = 16;
       c.TapeFiles[2].LoadAddress = 65535, c.TapeFiles[2].ExecuteAddress = 1;
       c.TapeFiles[3].LoadAddress = 65535, c.TapeFiles[3].ExecuteAddress = 1000;
     }},
    {"BooleanWords",
     "tape_files:\n- {exec_after_load: y, use_raw_comment_from_file: No, ignore_cr: OFF}\n"
     "- {exec_after_load: On, use_raw_comment_from_file: YES, ignore_cr: n}\n",
     [](ConfigDef& c) {
       // No, OFF and n mean false, which equals the default, so just the true flags are listed.
       c.TapeFiles.resize(2);
       c.TapeFiles[0].ExecuteAfterLoad = true;
       c.TapeFiles[1].ExecuteAfterLoad = true;
       c.TapeFiles[1].UseRawCommentFromFile = true;
     }},
    {"EmptyRawDataIsPresentAndEmpty",
     "tape_files:\n- raw_data: []\n- data_source: raw\n",
     [](ConfigDef& c) {
       // The empty list assigns an empty vector, while the second item has no raw_data key and its
       // RawData keeps the default.
       c.TapeFiles.resize(2);
       c.TapeFiles[0].RawData = std::vector<uint8_t>{};
       c.TapeFiles[1].DateSource = "raw";
     }},
    {"RawDataInBlockFormWithEveryIntegerForm",
     "tape_files:\n- raw_data:\n  - 255\n  - 0xff\n  - 0377\n  - 0b11111111\n  - 2.9\n",
     [](ConfigDef& c) { onlyItem(c).RawData = std::vector<uint8_t>{255, 255, 255, 255, 2}; }},
    {"TapeFilesInFlowFormAndNullItems",
     "tape_files: [{filename: A}, ~, {filename: B}]\n",
     [](ConfigDef& c) {
       // The null in the middle still takes a place in the list: index 1 is an item with default
       // values, and B lands at index 2.
       c.TapeFiles.resize(3);
       c.TapeFiles[0].FileName = "A";
       c.TapeFiles[2].FileName = "B";
     }},
    {"OnlyTheFirstDocumentIsRead",
     "output_wav: a.wav\n---\noutput_wav: b.wav\n--- [unclosed\n",
     [](ConfigDef& c) { c.OutputWav = "a.wav"; }},
    {"DocumentEndMarkerEndsReading",
     "---\noutput_wav: a.wav\n...\n: not yaml [\n", [](ConfigDef& c) { c.OutputWav = "a.wav"; }},
    // Bytes after the first document's end are never handed to the parser, however close.
    {"InvalidBytesRightAfterTheNextDocumentMarker", "output_wav: a.wav\n---\n\xff",
     [](ConfigDef& c) { c.OutputWav = "a.wav"; }},
    {"InvalidBytesOnTheNextDocumentMarkersLine", "output_wav: a.wav\n--- \xff\xfe\n",
     [](ConfigDef& c) { c.OutputWav = "a.wav"; }},
    {"InvalidBytesRightAfterTheEndMarker", "output_wav: a.wav\n...\n\x01", [](ConfigDef& c) { c.OutputWav = "a.wav"; }},
    {"InvalidBytesFarAfterTheNextDocumentMarker", "output_wav: a.wav\n---\n" + std::string(24 << 10, 'x') + "\xff",
     [](ConfigDef& c) { c.OutputWav = "a.wav"; }},
    {"MarkerAfterCarriageReturnLineEnd", "output_wav: a.wav\r\n---\r\n\xff", [](ConfigDef& c) { c.OutputWav = "a.wav"; }},
    {"LeadingMarkerAndDirectivesBelongToDocumentOne",
     "%YAML 1.1\n# a job\n--- # starts here\noutput_wav: a.wav\n--- \xff",
     [](ConfigDef& c) { c.OutputWav = "a.wav"; }},
    {"ContentOnTheStartMarkersLine", "--- {output_wav: a.wav}\n---\n\xff", [](ConfigDef& c) { c.OutputWav = "a.wav"; }},
    {"EmptyFirstDocument", "---\n---\noutput_wav: b.wav\n\xff", [](ConfigDef&) {}},
    {"MarkerLookalikesAreContent",
     "output_wav: |\n  ---x\n  ...\nmachine_type: ---a\n----: 1\n",
     [](ConfigDef& c) {
       // A marker must start in the first column and be followed by a blank or a line end. The
       // indented dots therefore belong to the literal text, ---a is a plain value, and the four
       // dashes are just an unknown key that is ignored.
       c.OutputWav = "---x\n...\n";
       c.MachineType = "---a";
     }},
    {"QuotedKeysMatchToo", "\"output_wav\": a.wav\n", [](ConfigDef& c) { c.OutputWav = "a.wav"; }},
    {"CollectionKeysAreIgnored",
     "? [output_wav]\n: a.wav\n? {x: 1}\n: b\nmachine_type: mz-800\n",
     [](ConfigDef& c) { c.MachineType = "mz-800"; }},
    {"OutputFormatKeysAsNumbersAndText",
     "sample_rate: 22050\nsample_bits: 8\nlevel_db: -12.5\ntape_format: fast\n",
     [](ConfigDef& c) {
       // The output format keys sit at the top level of the job, beside output_wav, and not inside
       // an item.
       c.SampleRate = 22050;
       c.SampleBits = 8;
       c.LevelDb = -12.5;
       c.TapeFormat = "fast";
     }},
    {"OutputFormatNumbersInOtherForms",
     "sample_rate: 0xBB80\nsample_bits: 16.0\nlevel_db: -30\ntape_format: standard\n",
     [](ConfigDef& c) {
       // 0xBB80 is 48000. The input also sets 16.0 bits and the standard format, yet neither is
       // listed, because they match what a fresh ConfigDef already holds; changing those defaults
       // would make this case fail.
       c.SampleRate = 48000;
       c.LevelDb = -30;
     }},
    {"OutputFormatValuesOutOfRangeAreReadAsWritten",  // and refused when the job runs
     "sample_rate: -5\nsample_bits: 12\nlevel_db: 3\ntape_format: quick\n",
     [](ConfigDef& c) {
       // Reading checks that a value has the right type and fits the field, not that it is
       // sensible, so -5 and an unknown format name are stored unchanged. The integer 3 is also
       // accepted for the floating-point level.
       c.SampleRate = -5;
       c.SampleBits = 12;
       c.LevelDb = 3;
       c.TapeFormat = "quick";
     }},
    {"NullOutputFormatKeysKeepTheirDefaults",
     "sample_rate: 96000\nsample_rate: ~\nsample_bits:\nlevel_db: null\ntape_format: ~\n",
     [](ConfigDef&) {}},
    {"CarriageReturnLineEnds", "output_wav: a.wav\r\nmachine_type: mz-80b\r\n",
     [](ConfigDef& c) {
       // The carriage return belongs to the line end and must not be left at the end of the value.
       c.OutputWav = "a.wav";
       c.MachineType = "mz-80b";
     }},
    {"ByteOrderMarkIsSkipped", "\xEF\xBB\xBFoutput_wav: a.wav\n",
     [](ConfigDef& c) { c.OutputWav = "a.wav"; }},
};

// The row's name becomes the last part of the test name. googletest requires such names to be
// unique within the suite and made of ASCII letters, digits and underscores, so a new row must
// keep to that.
INSTANTIATE_TEST_SUITE_P(Job, ReadingRules, testing::ValuesIn(kReadCases),
                         [](const testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

// The message is compared in full, spaces and line breaks included. Type errors share one heading
// and take an indented line each, whereas a syntax error stands alone on a single line. When both
// occur, just the syntax error is reported.
struct ErrorCase {
  std::string name;
  std::string yaml;
  std::string message;
};

// googletest finds this through the namespace of ErrorCase, so the two have to stay in the same
// one.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

// Separate from ReadingRules because its parameter type differs; it holds no state either.
class ReadingErrors : public testing::TestWithParam<ErrorCase> {};

// Each is reported with its exact message.
TEST_P(ReadingErrors, AreExact) {
  // Just the message is checked. What the job holds after a failed read is left open here.
  const ErrorCase& c = GetParam();
  ConfigDef got;
  EXPECT_EQ(UnmarshalConfig(c.yaml, got).Message(), c.message);
}

std::string item(const std::string& lines) { return "output_wav: a.wav\ntape_files:\n- " + lines; }

const std::vector<ErrorCase> kErrorCases = {
    {"QuotedNumber", item("file_attrib: \"01\"\n  filename: X\n  load_addr: \"4608\"\n"),
     "yaml: unmarshal errors:\n  line 5: cannot unmarshal !!str `4608` into uint16"},
    {"NegativeNumber", item("load_addr: -1\n"),
     "yaml: unmarshal errors:\n  line 3: cannot unmarshal !!int `-1` into uint16"},
    {"NumberTooLarge", item("exec_addr: 65536\n"),
     "yaml: unmarshal errors:\n  line 3: cannot unmarshal !!int `65536` into uint16"},
    {"HugeNumberIsCut", item("exec_addr: 99999999999999999999999\n"),
     "yaml: unmarshal errors:\n  line 3: cannot unmarshal !!int `9999999...` into uint16"},
    {"FloatOutOfRange", item("load_addr: -0.5\n"),
     "yaml: unmarshal errors:\n  line 3: cannot unmarshal !!float `-0.5` into uint16"},
    {"NumberWithLetterSuffix", item("load_addr: 1200h\n"),
     "yaml: unmarshal errors:\n  line 3: cannot unmarshal !!str `1200h` into uint16"},
    {"NumberForBoolean", item("exec_after_load: 1\n"),
     "yaml: unmarshal errors:\n  line 3: cannot unmarshal !!int `1` into bool"},
    {"QuotedBoolean", "invert_polarity: 'yes'\n",
     "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `yes` into bool"},
    {"ByteTooLarge", item("raw_data: [1, 256]\n"),
     "yaml: unmarshal errors:\n  line 3: cannot unmarshal !!int `256` into uint8"},
    {"NullByte", item("raw_data:\n  - 1\n  - ~\n"),
     "yaml: unmarshal errors:\n  line 5: cannot unmarshal !!null `~` into uint8"},
    {"TextForBytes", item("raw_data: abc\n"),
     "yaml: unmarshal errors:\n  line 3: cannot unmarshal !!str `abc` into []uint8"},
    {"BinaryForBytes", item("raw_data: !!binary AAEC\n"),
     "yaml: unmarshal errors:\n  line 3: cannot unmarshal !!binary `AAEC` into []uint8"},
    {"ListForText", item("filename: [a]\n"),
     "yaml: unmarshal errors:\n  line 3: cannot unmarshal !!seq into string"},
    {"MappingForText", "machine_type: {a: 1}\n",
     "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!map into string"},
    {"BadBase64ForText", "output_wav: !!binary abc\n",
     "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!binary `abc` into string"},
    {"PlainTextRoot", "hello\n",
     "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `hello` into ConfigDef"},
    {"ListRoot", "\n- a\n- b\n",
     "yaml: unmarshal errors:\n  line 2: cannot unmarshal !!seq into ConfigDef"},
    {"TextForTapeFiles", "tape_files: none\n",
     "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `none` into []ConfigItemTapeFile"},
    {"TextForTapeFile", "tape_files:\n- just a name\n",
     "yaml: unmarshal errors:\n  line 2: cannot unmarshal !!str `just a ...` into ConfigItemTapeFile"},
    {"ValueOfTenCharactersIsNotCut", "invert_polarity: abcdefghij\n",
     "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `abcdefghij` into bool"},
    {"CutCountsCharactersNotBytes", "invert_polarity: äöüßéèàçñøå\n",
     "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `äöüßéèà...` into bool"},
    {"TimestampForNumber", item("load_addr: 2001-01-01\n"),
     "yaml: unmarshal errors:\n  line 3: cannot unmarshal !!timestamp `2001-01-01` into uint16"},
    {"LocalTagKeepsItsName", "invert_polarity: !flag yes\n",
     "yaml: unmarshal errors:\n  line 1: cannot unmarshal !flag `yes` into bool"},
    {"ErrorsInDocumentOrder",
     item("filename: A\n  load_addr: \"4608\"\n  exec_after_load: false\n  exec_addr: 0\n"
          "  text_comment: x\n  data_source: raw\n  ignore_cr: 2\n"),
     "yaml: unmarshal errors:\n"
     "  line 4: cannot unmarshal !!str `4608` into uint16\n"
     "  line 9: cannot unmarshal !!int `2` into bool"},
    {"ErrorsAcrossItemsAndElements",
     "invert_polarity: 0\ntape_files:\n- raw_data: [300, 1, -2]\n- load_addr: x\n",
     "yaml: unmarshal errors:\n"
     "  line 1: cannot unmarshal !!int `0` into bool\n"
     "  line 3: cannot unmarshal !!int `300` into uint8\n"
     "  line 3: cannot unmarshal !!int `-2` into uint8\n"
     "  line 4: cannot unmarshal !!str `x` into uint16"},
    {"OutputFormatTypeErrors",
     "sample_rate: \"22050\"\nsample_bits: eight\nlevel_db: loud\ntape_format: [fast]\n"
     "sample_rate: 99999999999\nlevel_db: '-6'\n",
     "yaml: unmarshal errors:\n"
     "  line 1: cannot unmarshal !!str `22050` into int\n"
     "  line 2: cannot unmarshal !!str `eight` into int\n"
     "  line 3: cannot unmarshal !!str `loud` into float64\n"
     "  line 4: cannot unmarshal !!seq into string\n"
     "  line 5: cannot unmarshal !!int `9999999...` into int\n"
     "  line 6: cannot unmarshal !!str `-6` into float64"},
    {"SyntaxErrorWithLine", "output_wav: a.wav\ntape_files: [\n  {filename: A\n",
     "yaml: line 4: did not find expected ',' or '}'"},
    {"TabIndentation", "tape_files:\n\t- filename: A\n",
     "yaml: line 2: found character that cannot start any token"},
    {"MappingInsidePlainValue", "output_wav: a: b\n",
     "yaml: line 1: mapping values are not allowed in this context"},
    {"InvalidUtf8Input", "output_wav: a.wav\nmachine_type: \xff\n",
     "yaml: line 2: invalid leading UTF-8 octet"},
    {"ControlCharacterInInput", "output_wav: a\x01.wav\n",
     "yaml: line 1: control characters are not allowed"},
    {"UnknownAnchor", "output_wav: *nowhere\n", "yaml: unknown anchor 'nowhere' referenced"},
    {"SyntaxErrorWinsOverTypeErrors", "invert_polarity: 1\noutput_wav: [\n",
     "yaml: line 3: did not find expected node content"},
    {"NulInAValueKeepsTheLineAndLaterErrors", item("load_addr: \"12\\0 34\"\n  exec_addr: x\n"),
     "yaml: unmarshal errors:\n  line 3: cannot unmarshal !!str `12\0 34` into uint16\n"
     "  line 4: cannot unmarshal !!str `x` into uint16"s},
    {"FirstDocumentsOwnFaultsStillCount", "output_wav: \xff\n---\noutput_wav: a.wav\n",
     "yaml: line 1: invalid leading UTF-8 octet"},
    {"EndMarkerBeforeTheFirstDocument", "...\noutput_wav: a.wav\n---\n\xff",
     "yaml: line 1: did not find expected node content"},
    {"UnclosedFlowBeforeTheNextDocument", "output_wav: [a\n---\nb]\n",
     "yaml: line 2: did not find expected ',' or ']'"},
};

TEST(ReadingEmptyInput, WithoutAnyBufferIsAnEmptyJob) {
  // The bytes of an empty file: a view that points nowhere.
  ConfigDef got;
  // A default string_view has a null data pointer, unlike the "" row of the table above, whose
  // view points at a real buffer. Both have to read as an empty job.
  const common::Error err = UnmarshalConfig(std::string_view(), got);
  EXPECT_FALSE(err) << err.Message();
  EXPECT_EQ(got, ConfigDef{});
}

// The prefix Job can be used again because it is combined with the suite name, giving names such
// as Job/ReadingErrors.AreExact/QuotedNumber.
INSTANTIATE_TEST_SUITE_P(Job, ReadingErrors, testing::ValuesIn(kErrorCases),
                         [](const testing::TestParamInfo<ErrorCase>& info) { return info.param.name; });

}  // namespace
}  // namespace job
