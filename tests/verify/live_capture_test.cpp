// A capture reported as it is read: tape files taken from the reader's reports so far stay as
// they were taken (the machine and polarity with them), the same tape file read again is not
// taken twice, and the finished report adds only what follows them.
#include "verify/live_capture.h"

#include <gtest/gtest.h>

namespace {

using sonotrack::CopyState;
using sonotrack::TapeFileReport;
using sonotrack::TapeReport;

// A tape file starting at `start` whose body's second copy ends at `end`, named by its first
// header byte.
TapeFileReport File(double start, double end, uint8_t mark) {
  TapeFileReport f;
  f.StartSeconds = start;
  f.Header.Data = {mark};
  f.Body.Copies[0].State = CopyState::Ok;
  f.Body.Copies[0].EndSeconds = end - 1;
  f.Body.Copies[1].State = CopyState::Ok;
  f.Body.Copies[1].EndSeconds = end;
  return f;
}

TEST(LiveCapture, TapeFilesStayAsTakenAndOnlyWhatFollowsIsAdded) {
  verify::LiveCapture live;
  TapeReport first;
  first.Machine = sonotrack::MACHINE_MZ_700;
  first.InvertedPolarity = true;
  first.LengthSeconds = 30;
  first.Files = {File(0, 20, 1)};
  EXPECT_EQ(live.Take(TapeReport{}), std::vector<size_t>{});
  EXPECT_EQ(live.Take(first), std::vector<size_t>{0});
  EXPECT_EQ(live.Take(first), std::vector<size_t>{});

  // Read again in the other polarity, a little apart, with a second tape file behind it.
  TapeReport later;
  later.Machine = sonotrack::MACHINE_MZ_80B;
  later.InvertedPolarity = false;
  later.Files = {File(0.001, 20.001, 2), File(22, 40, 3)};
  EXPECT_EQ(live.Take(later), std::vector<size_t>{1});

  TapeReport finished = later;
  finished.LengthSeconds = 61;
  finished.Files.push_back(File(42, 60, 4));
  finished.Events = {{sonotrack::TapeEventKind::Silence, 60, 61, CopyState::Ok}};
  EXPECT_EQ(live.Finish(finished), std::vector<size_t>{2});
  const TapeReport& r = live.Report();
  ASSERT_EQ(r.Files.size(), 3u);
  EXPECT_EQ(r.Files[0].Header.Data, std::vector<uint8_t>{1});
  EXPECT_EQ(r.Files[1].Header.Data, std::vector<uint8_t>{3});
  EXPECT_EQ(r.Files[2].Header.Data, std::vector<uint8_t>{4});
  EXPECT_EQ(r.Machine, sonotrack::MACHINE_MZ_700);
  EXPECT_TRUE(r.InvertedPolarity);
  EXPECT_EQ(r.LengthSeconds, 61);
  EXPECT_EQ(r.Events.size(), 1u);
}

TEST(LiveCapture, WithNothingTakenBeforeTheEndTheReportIsTheFinishedOne) {
  verify::LiveCapture live;
  TapeReport finished;
  finished.Machine = sonotrack::MACHINE_MZ_80B;
  finished.MachineDetected = true;
  finished.Files = {File(0, 20, 1)};
  EXPECT_EQ(live.Finish(finished), std::vector<size_t>{0});
  EXPECT_EQ(live.Report().Machine, sonotrack::MACHINE_MZ_80B);
  EXPECT_TRUE(live.Report().MachineDetected);
}

}  // namespace
