// After a dropout the tape reader finds the stop pulses again and reads on: only the bytes
// under a dropout are lost, in a single copy of the fast layout and between two dropouts in one
// copy of the standard one, each byte in its place.
#include "sonotrack/read/tape_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/support/degradations.h"
#include "tests/support/tape_check.h"
#include "tests/support/tape_decoder.h"
#include "tests/support/tape_recordings.h"

namespace sonotrack {
namespace {

using testing_support::RandomBytes;
using testing_support::ReadRecording;
using testing_support::RecordTapeFiles;
using testing_support::Samples;
using testing_support::TapeFileWithBody;

constexpr int kRate = 44100;

// The first sample of body byte `byte` of copy `copy` of the recording's first tape file, as the
// exact decoder finds it.
size_t SampleOfBodyByte(const Samples& x, int copies, size_t copy, size_t byte) {
  std::vector<int16_t> s(x.size());
  for (size_t i = 0; i < x.size(); ++i) s[i] = int16_t(std::lround(x[i] * 32768.0f));
  testing_support::DecodeOptions options;
  options.copies = copies;
  const auto pulses = testing_support::DecodePulses(s, MACHINE_MZ_700, false, options);
  const auto tape = testing_support::DecodeTapeFiles(s, MACHINE_MZ_700, false, options);
  EXPECT_FALSE(tape.err);
  return pulses.at(tape.value.files.at(0).body.copies[copy].firstPulse + byte * 9).offset;
}

struct DropoutCase {
  const char* name;
  bool fast;                       // one copy, else two
  std::vector<size_t> atBytes;     // dropouts in the (first) body copy, at these bytes
  double ms;
};

TEST(TapeReaderDropouts, OnlyTheBytesUnderADropoutAreLost) {
  const auto file = TapeFileWithBody("DROPS", RandomBytes(1000, 51));
  for (const DropoutCase& c : {DropoutCase{"fast, 4.7 ms at byte 100", true, {100}, 4.7},
                               DropoutCase{"standard, 4.7 ms at bytes 300 and 700", false, {300, 700}, 4.7},
                               DropoutCase{"fast, 20 ms at bytes 200 and 600", true, {200, 600}, 20}}) {
    SCOPED_TRACE(c.name);
    const TapeLayout& layout = c.fast ? *FindTapeLayout("fast") : STANDARD_LAYOUT;
    Samples s = RecordTapeFiles({file}, MACHINE_MZ_700, false, 1, layout);
    const int copies = c.fast ? 1 : 2;
    std::vector<size_t> starts;
    for (size_t b : c.atBytes) starts.push_back(SampleOfBodyByte(s, copies, 0, b));
    for (size_t from : starts) s = testing_support::Dropout(s, from, size_t(c.ms * kRate / 1000));
    const TapeReport r = ReadRecording(s, kRate);
    ASSERT_EQ(r.Files.size(), 1u);
    const BlockCopyReport& copy = r.Files[0].Body.Copies[0];
    // Under each dropout: the bytes it reaches into, and one on either side at most.
    const size_t mostLost = c.atBytes.size() * size_t(std::ceil(c.ms / 5.0) + 2);
    EXPECT_GE(copy.BytesRead + mostLost, file.File.size()) << copy.BytesRead;
    // Every byte read is in its place.
    const std::vector<uint8_t>& got = r.Files[0].Body.Data;
    ASSERT_EQ(got.size(), file.File.size());
    size_t same = 0;
    for (size_t i = 0; i < got.size(); ++i) same += got[i] == file.File[i];
    EXPECT_GE(same + mostLost, file.File.size()) << same;
  }
}

}  // namespace
}  // namespace sonotrack
