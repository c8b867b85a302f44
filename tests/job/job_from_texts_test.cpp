/*
 * Checks how a job is put together from texts, as a command line supplies them. Settings and
 * Binary supply valid texts, and each test varies the few that it is about. Numbers are read on
 * the way, absent options take defaults, and the first text that does not read ends the work with
 * an error naming its argument.
 */
#include "job/job_from_texts.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace {

// Settings whose output format options are the texts of `given`.
job::SettingTexts Settings(std::map<std::string, std::string, std::less<>> given) {
  job::SettingTexts s;
  s.Output = "out.wav";
  s.Machine = "mz-80b";
  s.InvertPolarity = true;
  // The map is moved into the callback because the settings outlive this function's parameter. An
  // option missing from the map gives nullopt, which is different from an empty text and lets the
  // default stand.
  s.OutputFormat = [given = std::move(given)](std::string_view option) -> std::optional<std::string> {
    const auto it = given.find(option);
    if (it == given.end()) return std::nullopt;
    return it->second;
  };
  return s;
}

// The values follow the member order of BinaryFileTexts: attribute, name, load address, execution
// address, comment, input file.
job::BinaryFileTexts Binary(std::string load, std::string exec) {
  return {"05", "NAME", std::move(load), std::move(exec), "a comment", "in.bin"};
}

TEST(JobFromTexts, BuildTheJobOfOneBinaryFile) {
  auto job = job::JobFromBinaryTexts(Settings({{"rate", "22050"}, {"bits", "8"}, {"format", "fast"}}),
                                     Binary("0x1200", "1234h"));
  ASSERT_FALSE(job.err) << job.err.Message();
  job::ConfigDef want;
  want.OutputWav = "out.wav";
  want.MachineType = "mz-80b";
  want.InvertPolarity = true;
  want.SampleRate = 22050;
  want.SampleBits = 8;
  want.TapeFormat = "fast";
  job::ConfigItemTapeFile item;
  item.FileAttribute = "05";
  item.FileName = "NAME";
  item.LoadAddress = 0x1200;
  // No text asks for this directly; it follows from the execution address not being empty.
  item.ExecuteAfterLoad = true;
  item.ExecuteAddress = 0x1234;
  item.StringComment = "a comment";
  item.DateSource = "bin-file";
  item.FileDataSource = "in.bin";
  want.TapeFiles.push_back(item);
  EXPECT_EQ(job.value, want);
}

// Empty means "do not start" here, although the number parser itself refuses an empty text.
TEST(JobFromTexts, AnEmptyExecutionAddressLeavesTheProgramUnstarted) {
  auto item = job::TapeFileFromBinaryTexts(Binary("0", ""));
  ASSERT_FALSE(item.err) << item.err.Message();
  EXPECT_FALSE(item.value.ExecuteAfterLoad);
  EXPECT_EQ(item.value.ExecuteAddress, 0);
}

TEST(JobFromTexts, TheFirstTextThatDoesNotReadNamesItself) {
  struct Case {
    const char* load;
    const char* exec;
    const char* rate;
    const char* error;
  };
  // The order is load address, execution address, rate. All three texts of the first row are bad
  // and the load address is reported; in the second row the execution address hides the bad rate.
  const Case cases[] = {
      {"x", "y", "1", "failed parse arg 'load-addr': parsing \"x\": invalid syntax"},
      {"0", "0x10000", "1", "failed parse arg 'exec-addr': parsing \"10000\": value out of range"},
      {"0", "", "8000", "--rate 8000 is out of range (11025 to 192000)"},
      {"0", "", "fast", "failed parse arg 'rate': parsing \"fast\": invalid syntax"},
  };
  for (const Case& c : cases) {
    auto job = job::JobFromBinaryTexts(Settings({{"rate", c.rate}}), Binary(c.load, c.exec));
    EXPECT_EQ(job.err.Message(), c.error) << c.load << " " << c.exec << " " << c.rate;
  }
}

// With no option given, the callback returns nullopt throughout and the defaults must appear.
TEST(JobFromTexts, SettingsAloneMakeAJobWithoutTapeFiles) {
  auto job = job::JobFromSettingTexts(Settings({}));
  ASSERT_FALSE(job.err) << job.err.Message();
  EXPECT_EQ(job.value.SampleRate, 44100);
  EXPECT_EQ(job.value.SampleBits, 16);
  EXPECT_EQ(job.value.TapeFormat, "standard");
  EXPECT_TRUE(job.value.TapeFiles.empty());
}

TEST(JobFromTexts, AnImageIsRecordedAsItStands) {
  const job::ConfigItemTapeFile item = job::TapeFileFromImage("game.mzf");
  EXPECT_EQ(item.DateSource, "mzf-file");
  EXPECT_EQ(item.MZFFileDataSource, "game.mzf");
}

}  // namespace
