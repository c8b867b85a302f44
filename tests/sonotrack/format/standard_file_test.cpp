// The builder of a tape file from the fields of the standard header: the header bytes the
// fields form, written out by hand, and the tape file built with its body or refused.
#include "sonotrack/format/standard_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/image_fixture.h"

namespace sonotrack {
namespace {

// Headers written out by hand.
using testing_support::HandMadeHeader;

TEST(StandardTapeFile, TheHelloFileBuildsItsHandMadeHeaderBytes) {
  StandardTapeFile f;
  f.FileAttribute = 0x01;
  f.Filename = "HELLO";
  f.LoadAddress = 0x1200;
  f.IsStringComment = true;
  f.File = {1, 2, 3};
  const TapeHeaderBytes bytes = f.HeaderBytes();
  // The size of 3 comes from File, which has no size field of its own. ExecuteAfterLoad is not
  // set, so the execute address is 0x00AD, and an empty text comment still leaves its closing
  // 0x0D.
  const std::vector<uint8_t> want =
      HandMadeHeader(0x01, {'H', 'E', 'L', 'L', 'O'}, 3, 0x1200, 0x00AD, {0x0D});
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), want);
}

TEST(StandardTapeFile, HeaderBytesFormedFromTheFields) {
  struct Case {
    const char* what;
    StandardTapeFile file;
    std::vector<uint8_t> want;
  };
  // The name has 21 characters; the 16 kept end at the "t" of "twenty". ExecuteAfterLoad puts
  // 0x1234 in place of 0x00AD, and the body of 0x0102 bytes gives a size field whose two bytes
  // differ, so a swapped byte order would show.
  StandardTapeFile started;
  started.FileAttribute = 0x05;
  started.Filename = "a long name of twenty";
  started.LoadAddress = 0xFFFF;
  started.ExecuteAfterLoad = true;
  started.ExecuteAddress = 0x1234;
  started.IsStringComment = true;
  started.StringComment = "hi~";
  started.File.assign(0x0102, 0);
  StandardTapeFile raw;
  raw.FileAttribute = 0xFF;
  // Raw comment bytes go in unconverted, and no 0x0D is added behind them. The 0x00 in the middle
  // does not end the comment.
  raw.BinaryComment = {0xDE, 0xAD, 0x00, 0x0D};
  const Case cases[] = {
      {"name cut to 16 and converted, started, text comment", started,
       HandMadeHeader(0x05,
                      {0xA1, ' ', 0xB8, 0xB7, 0xB0, 0x97, ' ', 0xB0, 0xA1, 0xB3, 0x92, ' ', 0xB7,
                       0xAA, ' ', 0x96},
                      0x0102, 0xFFFF, 0x1234, {0x98, 0xA6, 0x94, 0x0D}),
       },
      {"empty name, raw comment padded with zeros", raw,
       HandMadeHeader(0xFF, {}, 0, 0, 0x00AD, {0xDE, 0xAD, 0x00, 0x0D})},
  };
  for (const Case& c : cases) {
    const TapeHeaderBytes bytes = c.file.HeaderBytes();
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), c.want) << c.what;
  }
}

TEST(StandardTapeFile, BuildsItsHeaderBytesAndBodyOrRefusesWhatTheFieldsCannotHold) {
  StandardTapeFile f;
  f.FileAttribute = 0x02;
  f.Filename = "AB";
  f.LoadAddress = 0x3000;
  f.BinaryComment = {0x41};
  f.File = {9, 8, 7, 6};
  const std::vector<uint8_t> want = HandMadeHeader(0x02, {'A', 'B'}, 4, 0x3000, 0x00AD, {0x41});

  // Build on a named object must leave it intact: f.File is compared with the built body right
  // after, and f is copied again for the refused cases.
  auto copied = f.Build();
  ASSERT_FALSE(copied.err) << copied.err.Message();
  EXPECT_EQ(std::vector<uint8_t>(copied.value.Header.begin(), copied.value.Header.end()), want);
  EXPECT_EQ(copied.value.Body, f.File);
  // Here Build runs on a temporary copy of f, which may give up its body; the result has to equal
  // the one built from the named object.
  auto moved = StandardTapeFile(f).Build();
  ASSERT_FALSE(moved.err);
  EXPECT_EQ(moved.value, copied.value);

  // The limits come from the header: a 16-bit size field counts to 65535, and 104 bytes are left
  // for the comment. With both exceeded, the body is the one reported. A null message marks a case
  // that must build.
  const struct {
    const char* what;
    size_t bodySize;
    bool isStringComment;
    size_t commentSize;
    const char* message;
  } refused[] = {
      {"body one over", 65536, true, 0, "file too long (65536/65535 bytes)"},
      {"raw comment one over", 4, false, 105, "comment too long"},
      {"both: the body first", 65536, false, 105, "file too long (65536/65535 bytes)"},
      {"a text comment is cut, never refused", 4, true, 105, nullptr},
      {"the longest body and a full raw comment", 65535, false, 104, nullptr},
  };
  for (const auto& c : refused) {
    StandardTapeFile bad = f;
    bad.File.assign(c.bodySize, 0x11);
    bad.IsStringComment = c.isStringComment;
    // Both comments get the same length, so the text case also carries a raw comment of 105 bytes.
    // It must build all the same, since only the comment chosen by IsStringComment counts.
    bad.BinaryComment.assign(c.commentSize, 0x41);
    bad.StringComment.assign(c.commentSize, 'x');
    auto built = bad.Build();
    EXPECT_EQ(built.err.Message(), c.message ? c.message : "") << c.what;
    if (!c.message) {
      EXPECT_EQ(built.value.Body.size(), c.bodySize) << c.what;
    }
  }
}

}  // namespace
}  // namespace sonotrack
