// The header codec: fields to the 128 bytes and back, the header formed from a tape file's
// fields, the name shown in ASCII, and a raw header recorded byte for byte.
#include "sonotrack/format/tape_header.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sonotrack/write/standard_gen.h"
#include "tests/support/image_fixture.h"
#include "tests/support/memory_stream.h"
#include "tests/support/tape_decoder.h"
#include "tests/support/wav_reader.h"

namespace sonotrack {
namespace {

// Headers written out by hand.
using testing_support::HandMadeHeader;

TEST(TapeHeader, TheHelloFileEncodesToItsHandMadeBytes) {
  StandardTapeFile f;
  f.FileAttribute = 0x01;
  f.Filename = "HELLO";
  f.LoadAddress = 0x1200;
  f.IsStringComment = true;
  f.File = {1, 2, 3};
  const TapeHeaderBytes bytes = EncodeTapeHeader(TapeHeaderFromFile(f));
  const std::vector<uint8_t> want =
      HandMadeHeader(0x01, {'H', 'E', 'L', 'L', 'O'}, 3, 0x1200, 0x00AD, {0x0D});
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), want);
}

TEST(TapeHeader, FieldsFormedFromATapeFile) {
  struct Case {
    const char* what;
    StandardTapeFile file;
    std::vector<uint8_t> want;
  };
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
    const TapeHeaderBytes bytes = EncodeTapeHeader(TapeHeaderFromFile(c.file));
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), c.want) << c.what;
  }
}

TEST(TapeHeader, DecodingGivesBackEveryByte) {
  TapeHeaderBytes bytes;
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
  const TapeHeader h = DecodeTapeHeader(bytes);
  EXPECT_EQ(h.FileAttribute, 11);
  EXPECT_EQ(h.NameField[0], static_cast<uint8_t>(37 + 11));
  EXPECT_EQ(h.Size, (static_cast<uint8_t>(19 * 37 + 11) << 8) | static_cast<uint8_t>(18 * 37 + 11));
  EXPECT_EQ(h.LoadAddress, (static_cast<uint8_t>(21 * 37 + 11) << 8) | static_cast<uint8_t>(20 * 37 + 11));
  EXPECT_EQ(h.ExecuteAddress, (static_cast<uint8_t>(23 * 37 + 11) << 8) | static_cast<uint8_t>(22 * 37 + 11));
  EXPECT_EQ(h.CommentField[103], static_cast<uint8_t>(127 * 37 + 11));
  EXPECT_EQ(EncodeTapeHeader(h), bytes);
}

TEST(TapeHeader, TheNameInASCII) {
  struct Case {
    std::vector<uint8_t> field;
    std::string want;
  };
  const Case cases[] = {
      {{'H', 'E', 'L', 'L', 'O'}, "HELLO"},                          // 0x0D fill
      {{}, ""},                                                      // all 0x0D
      {{0xA1, 0x9A, 0x9F, ' ', '1', 0x80}, "abc 1}"},                // MZ-700 codes mapped back
      {std::vector<uint8_t>(17, 'X'), std::string(17, 'X')},         // no 0x0D at all
      {{'A', 'B', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "AB"},  // zero padding
      {{'A', 0x01, 0xFF, 'B', 0x0D, 'C'}, "A??B"},                   // no ASCII form; stops at 0x0D
  };
  for (const Case& c : cases) {
    TapeHeader h;
    std::vector<uint8_t> field = c.field;
    field.resize(17, 0x0D);
    std::copy(field.begin(), field.end(), h.NameField.begin());
    EXPECT_EQ(TapeHeaderNameToASCII(h), c.want);
  }
}

// A raw header reaches the tape unchanged, name bytes the conversion would drop included.
TEST(TapeHeader, ARawHeaderIsRecordedByteForByte) {
  std::vector<uint8_t> raw =
      HandMadeHeader(0x07, {0x01, 'A', 0xFF, 0x00, 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J',
                            'K', 'L', 'M', 'N'},
                     2, 0x8000, 0x8001, {0xC0, 0xFF, 0x01});
  StandardTapeFile f;
  f.FileAttribute = 0x01;  // ignored: the raw header decides
  f.Filename = "IGNORED";
  f.RawHeader.emplace();
  std::copy(raw.begin(), raw.end(), f.RawHeader->begin());
  f.File = {0xAA, 0x55};

  auto ms = testing_support::NewMemoryStream();
  auto w = NewStandardTapeWaveGenerator(std::move(ms.stream), MACHINE_MZ_700, false);
  ASSERT_FALSE(w.err);
  ASSERT_FALSE(w.value->WriteStandardFile(f));
  ASSERT_FALSE(w.value->Close());
  auto tape = testing_support::DecodeTapeWav(ms.sink->bytes, MACHINE_MZ_700, false);
  ASSERT_FALSE(tape.err) << tape.err.Message();
  ASSERT_EQ(tape.value.files.size(), 1u);
  EXPECT_EQ(tape.value.files[0].HeaderBytes(), raw);
  EXPECT_EQ(tape.value.files[0].BodyBytes(), f.File);
  for (const auto& copy : tape.value.files[0].header.copies) EXPECT_TRUE(copy.ChecksumOk());
}

TEST(TapeHeader, ARawHeaderWhoseSizeIsNotTheBodysIsRefused) {
  StandardTapeFile f;
  f.RawHeader.emplace();
  f.RawHeader->fill(0);
  (*f.RawHeader)[18] = 3;  // says 3 bytes
  f.File = {1, 2};
  auto ms = testing_support::NewMemoryStream();
  auto w = NewStandardTapeWaveGenerator(std::move(ms.stream), MACHINE_MZ_700, false);
  ASSERT_FALSE(w.err);
  EXPECT_EQ(w.value->WriteStandardFile(f).Message(),
            "header size field (3 bytes) does not match the body (2 bytes)");
  ASSERT_FALSE(w.value->Close());
  EXPECT_EQ(ms.sink->bytes.size(), 44u);  // nothing of the refused file was recorded
}

}  // namespace
}  // namespace sonotrack
