/*
 * Checks how the failures of a run are gathered into one verdict and what is kept of each
 * recording. Recordings go to Add and other failures to Fail, and Verdict joins their messages
 * with "; " in the order they came. The constructor's flag decides whether Recordings() holds what
 * was added; the bodies' bytes are dropped either way.
 */
#include "verify/verify_run.h"

#include <gtest/gtest.h>

#include "tests/verify/report_fixtures.h"

namespace {

verify::VerifiedRecording Unreadable(const std::string& path) {
  verify::VerifiedRecording rec;
  rec.Path = path;
  rec.ReadError = verify::ReadFailure(path, common::Error("empty file"));
  return rec;
}

TEST(VerifyRun, AReadFailureNamesTheRecording) {
  EXPECT_EQ(verify::ReadFailure("a.wav", common::Error("empty file")).Message(),
            "failed read recording 'a.wav': empty file");
}

TEST(VerifyRun, JoinsEveryFailureInOrder) {
  verify::VerifyRun run(false);
  // An Error without a failure converts to false.
  EXPECT_FALSE(run.Verdict());
  run.Add(Unreadable("a.wav"));
  run.Add(verify_test::TwoGoodOneLost());
  run.Fail(common::Error("failed write plot: No space left on device"));
  EXPECT_EQ(run.Verdict().Message(),
            "failed read recording 'a.wav': empty file; 1 of 3 tape files on 'tapes/side-a.wav' not "
            "recovered; failed write plot: No space left on device");
}

TEST(VerifyRun, KeepsTheRecordingsWithoutTheirBodiesOnlyWhenAsked) {
  verify::VerifyRun dropping(false);
  // Add returns the recording even when the run keeps none, and header bytes survive where body
  // bytes do not.
  const verify::VerifiedRecording& last = dropping.Add(verify_test::TwoGoodOneLost());
  EXPECT_TRUE(last.Report.Files.at(0).Body.Data.empty());
  EXPECT_EQ(last.Report.Files.at(0).Header.Data.size(), 128u);
  EXPECT_TRUE(dropping.Recordings().empty());

  verify::VerifyRun keeping(true);
  keeping.Add(Unreadable("a.wav"));
  keeping.Add(verify_test::TwoGoodOneLost());
  ASSERT_EQ(keeping.Recordings().size(), 2u);
  EXPECT_EQ(keeping.Recordings()[1].Path, "tapes/side-a.wav");
  EXPECT_TRUE(keeping.Recordings()[1].Report.Files.at(0).Body.Data.empty());
}

}  // namespace
