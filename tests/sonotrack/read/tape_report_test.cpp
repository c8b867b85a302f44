// The tape file a report gives back: the header's 128 bytes and the body, only when both blocks
// were recovered.
#include "sonotrack/read/tape_report.h"

#include <gtest/gtest.h>

#include <vector>

namespace sonotrack {
namespace {

TapeFileReport recoveredReport() {
  TapeFileReport r;
  r.Header.Source = BlockSource::FirstCopy;
  r.Header.Data.assign(128, 0x0D);
  r.Header.Data[0] = 0x01;
  r.Header.Data[18] = 2;  // a body of 2 bytes
  r.Body.Source = BlockSource::Repaired;
  r.Body.Data = {0xC9, 0x00};
  return r;
}

TEST(TapeFileReport, GivesBackTheRecoveredTapeFile) {
  const TapeFileReport r = recoveredReport();
  const auto f = r.RecoveredFile();
  ASSERT_TRUE(f);
  EXPECT_EQ(std::vector<uint8_t>(f->Header.begin(), f->Header.end()), r.Header.Data);
  EXPECT_EQ(f->Body, (std::vector<uint8_t>{0xC9, 0x00}));
}

TEST(TapeFileReport, GivesNoTapeFileWithoutBothBlocks) {
  const struct {
    const char* what;
    void (*spoil)(TapeFileReport&);
  } cases[] = {
      {"header not recovered", [](TapeFileReport& r) { r.Header.Source = BlockSource::None; }},
      {"body not recovered", [](TapeFileReport& r) { r.Body.Source = BlockSource::None; }},
      {"header bytes short", [](TapeFileReport& r) { r.Header.Data.resize(127); }},
  };
  for (const auto& c : cases) {
    TapeFileReport r = recoveredReport();
    c.spoil(r);
    EXPECT_FALSE(r.RecoveredFile()) << c.what;
  }
}

}  // namespace
}  // namespace sonotrack
