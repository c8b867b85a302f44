// Tape images: reading clean images of one and several tape files, each kind of image found in
// the wild that is not clean (with its exact warning or error), writing images, and the round
// trip image -> WAV -> test decoder -> the same header bytes and body.
#include "sonotrack/format/tape_image.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sonotrack/write/standard_gen.h"
#include "tests/support/image_fixture.h"
#include "tests/support/memory_stream.h"
#include "tests/support/tape_decoder.h"

namespace sonotrack {

// Shown by googletest when a comparison fails.
void PrintTo(const TapeFile& f, std::ostream* os) {
  *os << "{attribute " << int(f.Header[0]) << ", size field "
      << (f.Header[18] | f.Header[19] << 8) << ", body of " << f.Body.size() << " bytes}";
}

namespace {

using testing_support::Bytes;

// The size is passed in and not taken from a body, so that a test can make a header that disagrees
// with the bytes behind it. Load and execute address are the same in every header made here.
Bytes Header(uint8_t attr, Bytes name, uint16_t size, Bytes comment = {}) {
  return testing_support::HandMadeHeader(attr, std::move(name), size, 0x1200, 0x1234, std::move(comment));
}

Bytes Name(const std::string& s) { return testing_support::NameBytes(s); }

Bytes Cat(std::initializer_list<Bytes> parts) { return testing_support::Concat(parts); }

// Parentheses are needed here: with braces, Bytes{n, b} would be a list of two elements instead of
// n copies of b.
Bytes Fill(size_t n, uint8_t b) { return Bytes(n, b); }

const Bytes kHelloBody = {0x3E, 0x00, 0xC9};
// Must stay below kHelloBody, since its initializer reads that vector and globals of one source
// file are initialized in the order they are defined. It is 128 + 3 = 131 bytes long, the source
// of the offsets 131 and 262 in the cases below.
const Bytes kHello = Cat({Header(0x01, Name("HELLO"), 3), kHelloBody});

// The offset is that of the header within the image; the body starts 128 bytes after it.
struct Expected {
  size_t offset;
  Bytes header;
  Bytes body;
};

// The warnings are compared as a whole list, so an empty one demands that reading gives none.
struct AcceptedCase {
  const char* what;
  Bytes image;
  std::vector<Expected> files;
  std::vector<std::string> warnings;
};

TEST(TapeImage, ReadsEveryTapeFileWithItsHeaderAsItStands) {
  // In the image of three, this body puts the third header at 131 + 128 + 300 = 559.
  const Bytes data(300, 0x5A);
  const Bytes basic = {'1', '0', ' ', 0x9E, 0x0D};
  // Names the machine's SAVE never writes: 17 characters, zero padding, control codes.
  const Bytes seventeen = Name("SEVENTEEN CHARS!!");
  const Bytes zeroPadded = {'A', 'B', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // As the first header of an image this is taken although its name field holds no 0x0D. The tests
  // on attribute and name apply to headers further back, where the bytes might be junk.
  const Bytes odd = Header(0xAA, seventeen, 2, {0xFF, 0x0D, 0x01});
  // Fewer than 128 bytes behind a tape file cannot hold a header, so they are dropped with a
  // warning that gives their count and first byte: 70 bytes behind two files of 131 start at byte
  // 262.
  const AcceptedCase cases[] = {
      {"one tape file", kHello, {{0, Header(0x01, Name("HELLO"), 3), kHelloBody}}, {}},
      {"three tape files",
       Cat({kHello, Header(0x04, Name("DATA"), 300), data, Header(0x05, Name("BASIC"), 5), basic}),
       {{0, Header(0x01, Name("HELLO"), 3), kHelloBody},
        {131, Header(0x04, Name("DATA"), 300), data},
        {559, Header(0x05, Name("BASIC"), 5), basic}},
       {}},
      {"any attribute and a name without 0x0D", Cat({odd, {7, 8}}), {{0, odd, {7, 8}}}, {}},
      {"zero-padded name", Cat({Header(0x00, zeroPadded, 1), {9}}), {{0, Header(0x00, zeroPadded, 1), {9}}}, {}},
      {"an empty body at the end", Header(0x03, Name("EMPTY"), 0), {{0, Header(0x03, Name("EMPTY"), 0), {}}}, {}},
      {"an empty body followed by whole tape files", Cat({Header(0x03, Name("EMPTY"), 0), kHello}),
       {{0, Header(0x03, Name("EMPTY"), 0), {}}, {128, Header(0x01, Name("HELLO"), 3), kHelloBody}},
       {}},
      // A header behind the first one is taken when its attribute has a name or its name field
      // ends with 0x0D, as headers the machine writes do.
      {"a later header with an unnamed attribute and a 0x0D", Cat({kHello, Header(0x20, Name("X"), 1), {1}}),
       {{0, Header(0x01, Name("HELLO"), 3), kHelloBody}, {131, Header(0x20, Name("X"), 1), {1}}},
       {}},
      {"a later header with a named attribute and no 0x0D", Cat({kHello, Header(0x02, seventeen, 1), {1}}),
       {{0, Header(0x01, Name("HELLO"), 3), kHelloBody}, {131, Header(0x02, seventeen, 1), {1}}},
       {}},
      {"one byte of CP/M padding", Cat({kHello, {0x1A}}), {{0, Header(0x01, Name("HELLO"), 3), kHelloBody}},
       {"1 byte(s) after the last tape file ignored (from byte 131)"}},
      {"127 bytes of junk", Cat({kHello, Fill(127, 0x00)}), {{0, Header(0x01, Name("HELLO"), 3), kHelloBody}},
       {"127 byte(s) after the last tape file ignored (from byte 131)"}},
      {"junk after the second of two", Cat({kHello, kHello, Fill(70, 0x1A)}),
       {{0, Header(0x01, Name("HELLO"), 3), kHelloBody}, {131, Header(0x01, Name("HELLO"), 3), kHelloBody}},
       {"70 byte(s) after the last tape file ignored (from byte 262)"}},
  };
  for (const AcceptedCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = ReadTapeImage(c.image);
    ASSERT_FALSE(r.err) << r.err.Message();
    // Both counts are asserted, not just expected, because the loop below indexes Files and
    // Offsets by the expected number of files.
    ASSERT_EQ(r.value.Files.size(), c.files.size());
    ASSERT_EQ(r.value.Offsets.size(), c.files.size());
    for (size_t i = 0; i < c.files.size(); ++i) {
      const TapeFile& f = r.value.Files[i];
      EXPECT_EQ(r.value.Offsets[i], c.files[i].offset) << i;
      EXPECT_EQ(Bytes(f.Header.begin(), f.Header.end()), c.files[i].header) << i;
      EXPECT_EQ(f.Body, c.files[i].body) << i;
    }
    EXPECT_EQ(r.value.Warnings, c.warnings);
  }
}

struct RefusedCase {
  const char* what;
  Bytes image;
  std::string message;
};

TEST(TapeImage, RefusesBrokenImagesNamingTheByteOffset) {
  // Faults in the first header are reported as "tape file 1", while a bad run behind a good file
  // is counted whole: 1900 bytes are a header of 128 and the 1772 behind it. A size field of 0 is
  // accepted only at the end of the image or before further tape files. Even 3 stray bytes behind
  // it are refused, where the same bytes behind a file with a body would only draw a warning.
  const RefusedCase cases[] = {
      {"empty", {}, "empty image: no tape header at byte 0"},
      {"shorter than a header", Fill(57, 0x01), "tape file 1: header at byte 0 cut short: 57 of 128 bytes"},
      {"one byte short of a header", Fill(127, 0x01), "tape file 1: header at byte 0 cut short: 127 of 128 bytes"},
      {"body shorter than the size field", Cat({Header(0x01, Name("SHORT"), 300), Fill(100, 0)}),
       "tape file 1: body at byte 128 cut short: 100 of 300 bytes"},
      {"header without a body", Header(0x01, Name("SHORT"), 1), "tape file 1: body at byte 128 cut short: 0 of 1 bytes"},
      // 128 bytes or more behind a tape file could be a header: taken only when they are one.
      {"128 bytes of CP/M padding", Cat({kHello, Fill(128, 0x1A)}),
       "128 bytes after tape file 1 (from byte 131) do not form a tape file: attribute 0x1A and no 0x0D in the name field"},
      {"junk of 222 bytes", Cat({kHello, Fill(222, 0xFF)}),
       "222 bytes after tape file 1 (from byte 131) do not form a tape file: attribute 0xFF and no 0x0D in the name field"},
      {"a disk image behind a short first pair", Cat({kHello, Fill(245760, 0xE5)}),
       "245760 bytes after tape file 1 (from byte 131) do not form a tape file: attribute 0xE5 and no 0x0D in the name field"},
      {"a later header whose body runs past the end", Cat({kHello, Header(0x01, Name("NEXT"), 4660), Fill(1772, 0)}),
       "1900 bytes after tape file 1 (from byte 131) do not form a tape file: their header gives a body of 4660 bytes, "
       "but only 1772 bytes follow it"},
      {"a third header that runs past the end", Cat({kHello, kHello, Header(0x05, {}, 2), {1}}),
       "129 bytes after tape file 2 (from byte 262) do not form a tape file: their header gives a body of 2 bytes, "
       "but only 1 bytes follow it"},
      // A size field left at 0 by the image's maker, with the body behind the header.
      {"size field 0 with a body behind", Cat({Header(0x01, Name("ZERO"), 0), Fill(150, 0xC9)}),
       "tape file 1: header at byte 0 gives a body of 0 bytes, but 150 bytes follow it"},
      {"size field 0 with a few bytes behind", Cat({Header(0x01, Name("ZERO"), 0), kHelloBody}),
       "tape file 1: header at byte 0 gives a body of 0 bytes, but 3 bytes follow it"},
      {"size field 0 behind a good tape file", Cat({kHello, Header(0x01, Name("ZERO"), 0), Fill(200, 0xC9)}),
       "tape file 2: header at byte 131 gives a body of 0 bytes, but 200 bytes follow it"},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = ReadTapeImage(c.image);
    EXPECT_EQ(r.err.Message(), c.message);
    // A refusal gives back no files at all, not even the good ones read before the broken place.
    EXPECT_TRUE(r.value.Files.empty());
  }
}

// The header must not be longer than the 128 bytes of f.Header, as the copy has no bound of its
// own. Size field and body are not compared, which the test of refused writes relies on.
TapeFile File(const Bytes& header, Bytes body) {
  TapeFile f;
  std::copy(header.begin(), header.end(), f.Header.begin());
  f.Body = std::move(body);
  return f;
}

TEST(TapeImage, WritesHeaderBytesAndBodiesOneBehindTheOther) {
  const Bytes ha = Header(0x01, Name("A"), 3);
  // With no 0x0D in its name, this second header is recognised on reading back by its attribute
  // 0x02. Its size of 0 is accepted because the image ends there.
  const Bytes hb = Header(0x02, Fill(17, 'B'), 0);
  const TapeFile a = File(ha, kHelloBody);
  const TapeFile b = File(hb, {});
  const std::vector<TapeFile> files = {a, b};
  auto written = WriteTapeImage(files);
  ASSERT_FALSE(written.err);
  EXPECT_EQ(written.value, Cat({ha, kHelloBody, hb}));

  auto back = ReadTapeImage(written.value);
  ASSERT_FALSE(back.err) << back.err.Message();
  EXPECT_EQ(back.value.Files, (std::vector<TapeFile>{a, b}));
  EXPECT_EQ(back.value.Offsets, (std::vector<size_t>{0, 131}));
}

TEST(TapeImage, WritingRefusesABodyItsHeaderDoesNotDescribe) {
  TapeFile f = File(Header(0x01, Name("A"), 5), kHelloBody);
  // A matching file goes first to show that the message counts from 1 and names the file at fault,
  // not the first in the list.
  const TapeFile good;  // all zero: a size field of 0 and no body
  EXPECT_EQ(WriteTapeImage(std::vector<TapeFile>{good, f}).err.Message(),
            "tape file 2: header size field (5 bytes) does not match the body (3 bytes)");
  // The header still says 5 bytes, so the body now breaks both rules; the length limit is the one
  // reported.
  f.Body.assign(65536, 0);
  EXPECT_EQ(WriteTapeImage(std::vector<TapeFile>{f}).err.Message(),
            "tape file 1: file too long (65536/65535 bytes)");
}

// Every tape file of an image reaches the tape with its 128 header bytes as they stand (name
// bytes the name conversion would drop included) and its body.
TEST(TapeImage, RecordedImagesDecodeToTheSameHeaderBytesAndBodies) {
  const Bytes data(1000, 0xA5);
  // The headers lie at 0, 128 + 1000 = 1128 and 1128 + 131 = 1259. The file with the empty body
  // has to come last, since a size of 0 followed by stray bytes is refused.
  const Bytes image = Cat({Header(0x99, Name("SEVENTEEN CHARS!!"), 1000, {0xC0, 0x0D, 0x7F}), data,
                           Header(0x01, {0x01, 'a', 0xFF, 0x00, 'Z'}, 3), kHelloBody, Header(0x05, {}, 0)});
  auto read = ReadTapeImage(image);
  ASSERT_FALSE(read.err) << read.err.Message();
  ASSERT_EQ(read.value.Files.size(), 3u);

  // The MZ-80K and MZ-80A are left out because they record like the MZ-700.
  for (MachineType machine : {MACHINE_MZ_700, MACHINE_MZ_80B, MACHINE_MZ_800}) {
    for (bool invert : {false, true}) {
      SCOPED_TRACE(testing::Message() << "machine " << int(machine) << " inverted " << invert);
      auto ms = testing_support::NewMemoryStream();
      // The generator takes over the stream, while ms.sink stays here to give access to the
      // recorded bytes.
      auto w = NewStandardTapeWaveGenerator(std::move(ms.stream), machine, invert);
      ASSERT_FALSE(w.err);
      for (const TapeFile& f : read.value.Files) {
        ASSERT_FALSE(w.value->WriteTapeFile(f));
        w.value->WriteSilent1Second();
      }
      // The recording is closed before its bytes are decoded, so that nothing is still to be
      // written to the sink.
      ASSERT_FALSE(w.value->Close());
      // The decoder needs the same machine and polarity as the generator, as pulse lengths and
      // signal direction depend on them.
      auto tape = testing_support::DecodeTapeWav(ms.sink->bytes, machine, invert);
      ASSERT_FALSE(tape.err) << tape.err.Message();
      ASSERT_EQ(tape.value.files.size(), 3u);
      // Expected bytes are cut from the raw image and not from read.value, so an error made in
      // reading cannot hide by appearing on both sides. The offset moves by 128 plus the size
      // field each time.
      size_t at = 0;
      for (const auto& decoded : tape.value.files) {
        const Bytes header(image.begin() + at, image.begin() + at + 128);
        // The size is stored low byte first, and the shift binds tighter than the OR: 0xE8 | 0x03
        // << 8 is 232 + 768 = 1000.
        const size_t size = header[18] | header[19] << 8;
        const Bytes body(image.begin() + at + 128, image.begin() + at + 128 + size);
        EXPECT_EQ(decoded.HeaderBytes(), header);
        EXPECT_EQ(decoded.BodyBytes(), body);
        // Header and body are each recorded twice, with a checksum per copy. Both are checked,
        // since one good copy could cover for a damaged one; this holds for the empty body too.
        for (int copy = 0; copy < 2; ++copy) {
          EXPECT_TRUE(decoded.header.copies[copy].ChecksumOk());
          EXPECT_TRUE(decoded.body.copies[copy].ChecksumOk());
        }
        at += 128 + size;
      }
    }
  }
}

}  // namespace
}  // namespace sonotrack
