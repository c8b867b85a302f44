// Anchors, aliases and merge keys in job files, and the limits that keep a small hostile
// document from exhausting memory or the stack.
#include <gtest/gtest.h>

#include <string>

#include "job/yaml_job.h"
#include "tests/job/yaml/job_printer.h"

namespace job {
namespace {

// Each test builds a job text, runs it through UnmarshalConfig by way of this function or
// readError, and compares the fields or the whole error message. Tests of what a job contains use
// read, which reports an error as a non-fatal failure and still returns whatever was filled, so
// tests that index TapeFiles assert its size first. Tests of the limits mostly build their texts
// in loops, since a short document has to stand for a huge amount of work.
ConfigDef read(const std::string& yaml) {
  ConfigDef cfg;
  const common::Error err = UnmarshalConfig(yaml, cfg);
  EXPECT_FALSE(err) << err.Message();
  return cfg;
}

// The job that was read is dropped and only the message kept. Tests that expect a text to be
// accepted compare it with the empty string.
std::string readError(const std::string& yaml) {
  ConfigDef cfg;
  return UnmarshalConfig(yaml, cfg).Message();
}

TEST(Aliases, RepeatAScalarAListOrAWholeItem) {
  const ConfigDef cfg = read(
      "defaults: &machine mz-80a\n"
      "machine_type: *machine\n"
      "tape_files:\n"
      "- &first {filename: A, load_addr: 0x1200, raw_data: &bytes [1, 2]}\n"
      "- *first\n"
      "- {filename: B, raw_data: *bytes}\n");
  EXPECT_EQ(cfg.MachineType, "mz-80a");
  ASSERT_EQ(cfg.TapeFiles.size(), 3u);
  // The alias has to bring the whole item, including the list that carries an anchor of its own
  // inside it.
  EXPECT_EQ(cfg.TapeFiles[1], cfg.TapeFiles[0]);
  EXPECT_EQ(cfg.TapeFiles[2].RawData, (std::vector<uint8_t>{1, 2}));
}

TEST(Aliases, ReportTypeErrorsAtTheAnchoredValue) {
  EXPECT_EQ(readError("x: &n 70000\ntape_files:\n- load_addr: *n\n"),
            "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!int `70000` into uint16");
}

TEST(Aliases, MustNameACompleteAnchor) {
  // An alias finds only anchors that come before it in the text, so one defined a line later is
  // unknown.
  EXPECT_EQ(readError("machine_type: *later\nx: &later mz-700\n"),
            "yaml: unknown anchor 'later' referenced");
  // An alias inside its own anchored node would make a cycle.
  EXPECT_EQ(readError("tape_files: &loop\n- *loop\n"), "yaml: unknown anchor 'loop' referenced");
}

TEST(MergeKeys, FillKeysTheMappingDoesNotSetItself) {
  const ConfigDef cfg = read(
      "common: &common {file_attrib: \"01\", load_addr: 0x1200, data_source: bin-file}\n"
      "tape_files:\n"
      "- <<: *common\n"
      "  filename: A\n"
      "  load_addr: 0x2000\n"
      "- filename: B\n"
      "  <<: *common\n");
  ASSERT_EQ(cfg.TapeFiles.size(), 2u);
  EXPECT_EQ(cfg.TapeFiles[0].FileAttribute, "01");
  EXPECT_EQ(cfg.TapeFiles[0].LoadAddress, 0x2000);  // explicit key wins, even after the merge
  EXPECT_EQ(cfg.TapeFiles[0].DateSource, "bin-file");
  // Here the merge stands after the item's own key and still fills the rest: its place in the
  // mapping makes no difference.
  EXPECT_EQ(cfg.TapeFiles[1].FileName, "B");
  EXPECT_EQ(cfg.TapeFiles[1].LoadAddress, 0x1200);
}

TEST(MergeKeys, TakeEarlierMappingsOfAListFirstAndMergeTransitively) {
  const ConfigDef cfg = read(
      "base: &base {filename: BASE, load_addr: 1, exec_addr: 1, text_comment: base}\n"
      "mid: &mid {<<: *base, load_addr: 2, exec_addr: 2}\n"
      "top: &top {load_addr: 3}\n"
      "tape_files:\n"
      "- <<: [*top, *mid]\n"
      "  filename: OWN\n"
      "- <<: {data_source: raw}\n");
  ASSERT_EQ(cfg.TapeFiles.size(), 2u);
  const ConfigItemTapeFile& t = cfg.TapeFiles[0];
  EXPECT_EQ(t.FileName, "OWN");
  // The merge list is taken from left to right. top gives load_addr 3, so the 2 in mid comes too
  // late. mid then gives exec_addr 2, and its own merge of base supplies only text_comment, as
  // every other key of base is already set.
  EXPECT_EQ(t.LoadAddress, 3);
  EXPECT_EQ(t.ExecuteAddress, 2);
  EXPECT_EQ(t.StringComment, "base");
  // A merge also takes a mapping written in place, without an anchor or alias.
  EXPECT_EQ(cfg.TapeFiles[1].DateSource, "raw");
}

TEST(MergeKeys, WorkAtTheTopLevelAndOnlyUnquoted) {
  const ConfigDef cfg = read(
      "shared: &shared {output_wav: a.wav, machine_type: mz-800}\n"
      "<<: *shared\n"
      "machine_type: mz-700\n"
      "'<<': {output_wav: ignored.wav}\n");
  // The unquoted merge supplies output_wav. The quoted key is an ordinary unknown one, which is
  // read past without an error and merges nothing.
  EXPECT_EQ(cfg.OutputWav, "a.wav");
  EXPECT_EQ(cfg.MachineType, "mz-700");
}

TEST(MergeKeys, NeedMappingsAsTheirValue) {
  // The error points at the list element that is not a mapping, and names the struct that was
  // being filled.
  EXPECT_EQ(readError("tape_files:\n- <<: [{filename: A}, 5]\n  load_addr: 1\n"),
            "yaml: unmarshal errors:\n  line 2: cannot unmarshal !!int `5` into ConfigItemTapeFile");
  EXPECT_EQ(readError("<<: text\n"),
            "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `text` into ConfigDef");
  // A null merge value counts as nothing to merge, not as a type error.
  EXPECT_EQ(read("<<: ~\noutput_wav: a.wav\n").OutputWav, "a.wav");
}

TEST(MergeKeys, FollowLongChainsWithoutRecursion) {
  std::string yaml = "m0: &m0 {filename: DEEP}\n";
  // Only m0 has a filename, so all 20000 links must be followed to find it. Each mapping is flat
  // in the text, so the limit of 1000 nested levels does not come into it.
  const int depth = 20000;
  for (int i = 1; i <= depth; ++i) {
    yaml += "m" + std::to_string(i) + ": &m" + std::to_string(i) + " {<<: *m" +
            std::to_string(i - 1) + "}\n";
  }
  yaml += "tape_files: [*m" + std::to_string(depth) + "]\n";
  const ConfigDef cfg = read(yaml);
  ASSERT_EQ(cfg.TapeFiles.size(), 1u);
  EXPECT_EQ(cfg.TapeFiles[0].FileName, "DEEP");
}

TEST(AliasLimit, StopsExponentialMerges) {
  // Each level merges the one below ten times: 10^9 mappings from 10 lines.
  std::string yaml = "l0: &l0 {filename: x}\n";
  for (int i = 1; i <= 9; ++i) {
    const std::string below = "*l" + std::to_string(i - 1);
    yaml += "l" + std::to_string(i) + ": &l" + std::to_string(i) + " {<<: [";
    for (int k = 0; k < 10; ++k) yaml += (k ? ", " : "") + below;
    yaml += "]}\n";
  }
  yaml += "tape_files: [*l9]\n";
  EXPECT_EQ(readError(yaml), "yaml: document contains excessive aliasing");
}

// `count` items whose raw_data is an alias of one list of `size` bytes.
std::string RepeatedList(size_t size, size_t count) {
  // The item that holds the anchor comes on top of the aliases, so the job has count + 1 tape
  // files.
  std::string yaml = "tape_files:\n- raw_data: &bytes [";
  for (size_t i = 0; i < size; ++i) yaml += (i ? ",255" : "255");
  yaml += "]\n";
  for (size_t i = 0; i < count; ++i) yaml += "- raw_data: *bytes\n";
  return yaml;
}

TEST(AliasLimit, StopsALargeListRepeatedManyTimes) {
  // Each alias counts the list and its elements: 5 * (2000 + 1) = 10005.
  EXPECT_EQ(readError(RepeatedList(2000, 5)), "");  // 10005 nodes through aliases: within the budget
  // A hundred full tape files: more than a WAV file can hold.
  EXPECT_EQ(readError(RepeatedList(65535, 100)), "yaml: document contains excessive aliasing");
}

TEST(AliasLimit, LetsThroughEverythingAWavFileCanHold) {
  EXPECT_EQ(readError(RepeatedList(2000, 7)), "");
  EXPECT_EQ(readError(RepeatedList(65535, 2)), "");
  // About 54 tape files of 65535 bytes fill a WAV file.
  const ConfigDef full = read(RepeatedList(65535, 55));
  ASSERT_EQ(full.TapeFiles.size(), 56u);
  EXPECT_EQ(full.TapeFiles[55].RawData, std::vector<uint8_t>(65535, 255));

  std::string merged = "common: &common {file_attrib: \"01\", load_addr: 0x1200, exec_after_load: true, "
                       "exec_addr: 0x1200, data_source: raw, raw_data: [0xC9]}\ntape_files:\n";
  // Many small merges must fit as well as a few large lists. Each item gets its own name, so the
  // check of the last one shows that names and merged keys are not mixed up.
  for (int i = 0; i < 1671; ++i) merged += "- {<<: *common, filename: F" + std::to_string(i) + "}\n";
  const ConfigDef cfg = read(merged);
  ASSERT_EQ(cfg.TapeFiles.size(), 1671u);
  EXPECT_EQ(cfg.TapeFiles[1670].FileName, "F1670");
  EXPECT_EQ(cfg.TapeFiles[1670].RawData, std::vector<uint8_t>{0xC9});
}

TEST(AliasLimit, StopsALongTextRepeatedManyTimes) {
  // Texts reached through aliases are copied: their bytes count against the budget too.
  std::string yaml = "t: &t " + std::string(1 << 20, 'x') + "\ntape_files:\n";
  // 200 items with two aliases each would copy 400 MiB of text, though they add only 400 scalar
  // nodes. A count of nodes alone would not notice it.
  for (int i = 0; i < 200; ++i) yaml += "- {filename: *t, text_comment: *t}\n";
  EXPECT_EQ(readError(yaml), "yaml: document contains excessive aliasing");
}

TEST(AliasLimit, StopsTypeErrorsMultipliedByAliases) {
  // Every alias of a list of texts under raw_data repeats its type errors: four million of them
  // from a document of 80 KB.
  std::string yaml = "tape_files:\n- raw_data: &bad [";
  for (int i = 0; i < 1000; ++i) yaml += (i ? ",x" : "x");
  yaml += "]\n";
  for (int i = 0; i < 4000; ++i) yaml += "- raw_data: *bad\n";
  // The message is the one for the budget, not a list of type errors, so reading has to stop
  // before all of those are gathered.
  EXPECT_EQ(readError(yaml), "yaml: document contains excessive aliasing");
}

TEST(AliasLimit, ClassicNestedListsEndWithTypeErrorsWithoutExpanding) {
  // Lists of lists never reach a field that descends into them.
  std::string yaml = "a0: &a0 [lol, lol, lol, lol, lol, lol, lol, lol, lol]\n";
  for (int i = 1; i <= 9; ++i) {
    const std::string below = "*a" + std::to_string(i - 1);
    yaml += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [";
    for (int k = 0; k < 9; ++k) yaml += (k ? ", " : "") + below;
    yaml += "]\n";
  }
  yaml += "tape_files:\n- raw_data: *a9\n";
  const std::string err = readError(yaml);
  EXPECT_TRUE(err.starts_with("yaml: unmarshal errors:\n  line 9: cannot unmarshal !!seq into uint8"))
      << err;
  // A merge-free billion laughs under a key nobody reads costs nothing.
  EXPECT_EQ(readError(yaml.substr(0, yaml.find("tape_files"))), "");
}

TEST(Nesting, DeepFlowNestingFailsCleanly) {
  // The brackets are never closed, yet the depth is what gets reported: the limit strikes before
  // the end of the text is reached. The balanced text below must fail in the same way.
  EXPECT_EQ(readError(std::string(100000, '[')),
            "yaml: line 1: document nested deeper than 1000 levels");
  EXPECT_EQ(readError("tape_files: " + std::string(100000, '[') + std::string(100000, ']')),
            "yaml: line 1: document nested deeper than 1000 levels");
  EXPECT_EQ(readError(std::string(100000, '{')),
            "yaml: line 1: document nested deeper than 1000 levels");
}

TEST(Nesting, DeepBlockNestingFailsCleanly) {
  std::string yaml = "tape_files:\n";
  // Each dash stands one column further right than the last, which opens a list inside the list
  // above. The indentation alone comes to about 12.5 million spaces.
  for (int i = 0; i < 5000; ++i) yaml += std::string(static_cast<size_t>(i), ' ') + "- \n";
  const std::string err = readError(yaml);
  // Only the two ends of the message are checked, so the line at which the limit is hit is left
  // open.
  EXPECT_TRUE(err.starts_with("yaml: line ")) << err;
  EXPECT_TRUE(err.ends_with(": document nested deeper than 1000 levels")) << err;
}

TEST(Nesting, ModerateNestingUnderAnUnknownKeyIsFine) {
  // 500 levels are within the limit, and the key after the nested value must still be read.
  EXPECT_EQ(read("x: " + std::string(500, '[') + std::string(500, ']') + "\noutput_wav: a\n").OutputWav,
            "a");
}

}  // namespace
}  // namespace job
