// The job checker on job texts: the nearest known key of a slip, the lines findings are given
// at, keys a merge brings in, and a job that would run measured as the runner records it.
#include "job/yaml/job_lint.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using job::yaml::LintJob;
using job::yaml::NearestKey;

TEST(NearestKey, OffersAKnownKeyOnlyForALikelySlip) {
  const std::vector<std::string_view> known = {"binary_filename", "filename", "file_attrib", "load_addr",
                                               "exec_addr", "machine_type"};
  struct Case {
    const char* key;
    const char* nearest;  // "" for none
  };
  const Case cases[] = {
      {"binary_file", "binary_filename"},  // a part left out
      {"file_atrib", "file_attrib"},       // a letter dropped
      {"lode_addr", "load_addr"},          // a letter changed
      {"exec_adr", "exec_addr"},
      {"Machine_Type", "machine_type"},    // keys are matched exactly, case and all
      {"colour", ""},                      // nothing like it
      {"x", ""},
  };
  for (const Case& c : cases) {
    auto got = NearestKey(c.key, known);
    EXPECT_EQ(got ? std::string(*got) : std::string(), c.nearest) << c.key;
  }
}

TEST(LintJob, KeysAMergeBringsInAreKnownAndFindingsKeepTheirLines) {
  const std::string text =
      "defaults: &d\n"                 // 1: an unknown key of its own
      "  file_attrib: \"01\"\n"        // 2
      "output_wav: a.wav\n"            // 3
      "machine_type: mz-700\n"         // 4
      "tape_files:\n"                  // 5
      "  - <<: *d\n"                   // 6
      "    filename: X\n"              // 7
      "    data_source: raw\n"         // 8
      "    exec_addr: 0x1200\n"        // 9
      "    raw_data: [1]\n";           // 10
  const auto lint = LintJob(text, "/work");
  ASSERT_FALSE(lint.ParseError) << lint.ParseError.Message();
  ASSERT_EQ(lint.Findings.size(), 2u);
  EXPECT_EQ(lint.Findings[0].Line, 1);
  EXPECT_EQ(lint.Findings[0].Text, "unknown key 'defaults'");
  EXPECT_EQ(lint.Findings[1].Line, 9);
  EXPECT_EQ(lint.Findings[1].Text,
            "tape_files item 1: exec_addr is set without exec_after_load: the machine returns to its monitor after "
            "loading");
  EXPECT_TRUE(lint.WouldRun()) << lint.RunError.Message();
  ASSERT_TRUE(lint.Size);
  EXPECT_EQ(lint.Size->TapeFiles, 1);
  // 44 header bytes, then 16-bit samples: an even count of bytes behind the header.
  EXPECT_EQ((lint.Size->WavBytes - 44) % 2, 0u);
  EXPECT_EQ(lint.Size->WavBytes - 44, 2 * lint.Size->Samples);
}

TEST(LintJob, AJobThatDoesNotReadIsAParseError) {
  EXPECT_TRUE(LintJob("output_wav: [\n", "/").ParseError);
  EXPECT_TRUE(LintJob("sample_rate: fast\n", "/").ParseError);
}

}  // namespace
