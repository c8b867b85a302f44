// The tape reader's report while samples still come (a live capture): each tape file appears
// once its body's last copy has been read, a few seconds of samples later at most, and as it
// appears it is the tape file the finished report holds.
#include "sonotrack/read/tape_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/support/tape_check.h"
#include "tests/support/tape_recordings.h"

namespace sonotrack {
namespace {

using testing_support::RandomBytes;
using testing_support::RecordTapeFiles;
using testing_support::TapeFileWithBody;

bool SameBlock(const BlockReport& a, const BlockReport& b) {
  if (a.Source != b.Source || a.Data != b.Data || a.Uncertain != b.Uncertain) return false;
  for (size_t c = 0; c < 2; ++c) {
    if (a.Copies[c].State != b.Copies[c].State || a.Copies[c].BytesRead != b.Copies[c].BytesRead ||
        a.Copies[c].EndSeconds != b.Copies[c].EndSeconds) {
      return false;
    }
  }
  return true;
}

TEST(TapeReaderInterim, EachTapeFileAppearsOnceItsLastCopyIsRead) {
  const std::vector<StandardTapeFile> files = {TapeFileWithBody("ONE", RandomBytes(600, 1)),
                                               TapeFileWithBody("TWO", RandomBytes(20, 2)),
                                               TapeFileWithBody("THREE", RandomBytes(900, 3))};
  constexpr int kRate = 44100;
  for (int silence : {1, 3}) {  // between the tape files: under the 1.5 s of a wall, and over it
    SCOPED_TRACE(silence);
    const std::vector<float> tape = RecordTapeFiles(files, MACHINE_MZ_700, false, silence);
    TapeReaderOptions options;
    options.Threads = false;
    TapeReader reader(kRate, 1, options);
    std::vector<TapeFileReport> seen;
    std::vector<size_t> seenAt;  // samples pushed when each tape file appeared
    size_t blocks = 0;
    constexpr size_t kChunk = 4410;  // a tenth of a second
    for (size_t at = 0; at < tape.size(); at += kChunk) {
      reader.Push(std::span<const float>(tape.data() + at, std::min(kChunk, tape.size() - at)));
      if (reader.BlocksRead() == blocks) continue;
      blocks = reader.BlocksRead();
      const TapeReport interim = reader.Interim();
      ASSERT_GE(interim.Files.size(), seen.size());
      for (size_t f = seen.size(); f < interim.Files.size(); ++f) {
        seen.push_back(interim.Files[f]);
        seenAt.push_back(std::min(at + kChunk, tape.size()));
      }
    }
    // The last one is followed by silence alone: its second copy ends with the recording.
    ASSERT_EQ(seen.size(), files.size() - 1);
    const TapeReport report = reader.Finish();
    ASSERT_EQ(testing_support::DifferenceFrom(report, files), "");
    for (size_t f = 0; f + 1 < files.size(); ++f) {
      SCOPED_TRACE(f);
      EXPECT_TRUE(SameBlock(seen[f].Header, report.Files[f].Header));
      EXPECT_TRUE(SameBlock(seen[f].Body, report.Files[f].Body));
      EXPECT_EQ(seen[f].StartSeconds, report.Files[f].StartSeconds);
      // Seconds after the end of its body's second copy, not at the end of the recording (the
      // copy ends where the next gap or a silence is seen to begin, and the reader works spans of
      // 65536 samples, one behind another).
      const double end = report.Files[f].Body.Copies[1].EndSeconds * kRate;
      EXPECT_LT(double(seenAt[f]), end + 8 * kRate) << (double(seenAt[f]) - end) / kRate;
    }
  }
}

TEST(TapeReaderInterim, IsEmptyWhenTheReaderWorksOnThreads) {
  const std::vector<float> tape = RecordTapeFiles({TapeFileWithBody("ONE", RandomBytes(50, 1))});
  TapeReader reader(44100, 1, {});
  reader.Push(std::span<const float>(tape));
  EXPECT_EQ(reader.BlocksRead(), 0u);
  EXPECT_TRUE(reader.Interim().Files.empty());
  EXPECT_EQ(reader.Finish().Files.size(), 1u);
}

}  // namespace
}  // namespace sonotrack
