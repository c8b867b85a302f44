// The standard tape file writer: the layout of a tape file, its header block and checksums,
// read back with the test decoder, a tape file's header bytes recorded as they stand, and the
// refusals checked before anything is recorded.
#include "sonotrack/write/standard_gen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/support/image_fixture.h"
#include "tests/support/memory_stream.h"
#include "tests/support/tape_decoder.h"
#include "tests/support/wav_reader.h"

namespace sonotrack {
namespace {

using testing_support::DecodedTape;
using testing_support::DecodePulses;
using testing_support::DecodeTapeFiles;
using testing_support::MemorySink;
using testing_support::NewMemoryStream;
using testing_support::PulseKind;
using testing_support::PulseRunBuilder;
using testing_support::RunLengths;

constexpr PulseKind S = PulseKind::Short;
constexpr PulseKind L = PulseKind::Long;

// A writer on an in-memory stream.
struct Writer {
  // Shared with the stream the generator takes over, so the recorded bytes can still be read after
  // that stream has been moved away.
  std::shared_ptr<MemorySink> sink;
  std::unique_ptr<StandardTapeWaveGenerator> w;
  // Kept from construction so that CloseAndDecode reads with the same machine and polarity the
  // samples were written with.
  MachineType machine;
  bool inverted;

  // A failed creation is reported with EXPECT, because the ASSERT macros return from the enclosing
  // function and cannot be used in a constructor.
  explicit Writer(MachineType m = MACHINE_MZ_700, bool inv = false) : machine(m), inverted(inv) {
    auto ms = NewMemoryStream();
    sink = ms.sink;
    auto r = NewStandardTapeWaveGenerator(std::move(ms.stream), m, inv);
    EXPECT_FALSE(r.err) << r.err.Message();
    w = std::move(r.value);
  }

  // Closes the writer and reads the samples back.
  std::vector<int16_t> CloseAndRead() {
    // Close comes before the bytes are looked at: a write failure in the stream surfaces here and
    // not in WriteStandardFile, so earlier success does not yet mean a complete recording.
    const common::Error err = w->Close();
    EXPECT_FALSE(err) << err.Message();
    auto wav = testing_support::ParseWav(sink->bytes);
    EXPECT_FALSE(wav.err) << wav.err.Message();
    return std::move(wav.value.samples);
  }

  // Ends the writer's use, since it closes it. Record all tape files and silences first, then call
  // this once.
  DecodedTape CloseAndDecode() {
    const std::vector<int16_t> samples = CloseAndRead();
    auto tape = DecodeTapeFiles(samples, machine, inverted);
    EXPECT_FALSE(tape.err) << tape.err.Message();
    return std::move(tape.value);
  }
};

// The baseline most tests start from, changing the one or two fields they are about. helloHeader()
// must be kept in step with it, because its bytes are the expected header of exactly this file.
StandardTapeFile hello() {
  StandardTapeFile f;
  f.FileAttribute = 0x01;
  f.Filename = "HELLO";
  f.LoadAddress = 0x1200;
  f.ExecuteAfterLoad = false;
  f.IsStringComment = true;
  f.StringComment = "";
  f.File = {0x01, 0x02, 0x03};
  return f;
}

// The HELLO header block, byte by byte.
std::vector<uint8_t> helloHeader() {
  // Byte 0 is the attribute and the name field starts at byte 1.
  std::vector<uint8_t> h = {0x01, 0x48, 0x45, 0x4C, 0x4C, 0x4F};
  // The name field is 17 bytes long, so the 5 letters of HELLO are followed by 12 bytes of 0x0D.
  h.insert(h.end(), 12, 0x0D);
  // From byte 18, low byte first: size 3, load address 0x1200, and 0x00AD as execution address
  // because the file is not started after loading. The 0x0D at byte 24 ends the comment.
  for (uint8_t b : {0x03, 0x00, 0x00, 0x12, 0xAD, 0x00, 0x0D}) h.push_back(b);
  // Fills the block to its fixed size: 1 + 17 + 7 + 103 = 128 bytes.
  h.insert(h.end(), 103, 0x00);
  return h;
}

// Repeatable pseudo-random bytes: the same size and seed give the same data on each run, so a
// failing test can be reproduced.
std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& b : v) {
    // A linear congruential step that relies on unsigned arithmetic wrapping at 32 bits.
    x = x * 1103515245u + 12345u;
    // Takes bits 16 to 23, because the lowest bits of such a generator repeat after very short
    // cycles.
    b = static_cast<uint8_t>(x >> 16);
  }
  return v;
}

TEST(StandardTapeFile, TheHelloExampleHoldsItsHeaderBytesAndChecksums) {
  Writer wr;
  ASSERT_FALSE(wr.w->WriteStandardFile(hello()));
  const DecodedTape tape = wr.CloseAndDecode();
  ASSERT_EQ(tape.files.size(), 1u);
  const auto& file = tape.files[0];
  // Both copies are compared directly. Reading through HeaderBytes() or BodyBytes() would not do,
  // since a damaged first copy is replaced there by a good second one.
  for (int c = 0; c < 2; ++c) {
    SCOPED_TRACE("copy " + std::to_string(c + 1));
    EXPECT_EQ(file.header.copies[c].bytes, helloHeader());
    // A checksum is the number of 1 bits in the block. Here the attribute and HELLO have 17,
    // twelve bytes of 0x0D have 36, and the remaining fields have 12, which makes 65.
    EXPECT_EQ(file.header.copies[c].recordedChecksum, 65);
    EXPECT_EQ(file.body.copies[c].bytes, (std::vector<uint8_t>{0x01, 0x02, 0x03}));
    // 0x01, 0x02 and 0x03 have 1 + 1 + 2 one bits.
    EXPECT_EQ(file.body.copies[c].recordedChecksum, 4);
  }
}

// The profile's gap lengths, written out here.
struct Profile {
  MachineType code;
  // Counted in short pulses: longGap stands before the header block, shortGap before the body.
  uint64_t longGap, shortGap;
};
// Literal numbers instead of values taken from the writer, so that a changed gap in the writer
// fails the tests. The MZ-80B has less than half the gap of the others.
const Profile kProfiles[] = {{MACHINE_MZ_700, 22000, 11000}, {MACHINE_MZ_80K, 22000, 11000},
                             {MACHINE_MZ_80A, 22000, 11000}, {MACHINE_MZ_80B, 10000, 5000},
                             {MACHINE_MZ_800, 22000, 11000}};

// Compares the raw sequence of pulses instead of decoded blocks, so gaps, tape marks and the
// pulses between copies are checked along with the data.
TEST(StandardTapeFile, IsRecordedInTheOrderOfTheMachinesSaveRoutine) {
  for (const Profile& p : kProfiles) {
    Writer wr(p.code);
    ASSERT_FALSE(wr.w->WriteStandardFile(hello()));
    const std::vector<uint8_t> header = helloHeader();
    const std::vector<uint8_t> body = {0x01, 0x02, 0x03};

    PulseRunBuilder expected;
    // The mark ends in one long pulse and the copy starts with another, so on the tape the two
    // form a single run of two long pulses.
    expected.Add(S, p.longGap).Add(L, 40).Add(S, 40).Add(L, 1);  // long gap, long tape mark
    expected.Add(L);                                             // start of the first copy
    // The checksum goes out high byte first, unlike the 16-bit fields inside the header, which
    // have their low byte first.
    expected.AddBytes(header).AddUint16BigEndian(65);
    expected.Add(S, 256).Add(L);                                 // start of the second copy
    expected.AddBytes(header).AddUint16BigEndian(65);
    expected.Add(S, p.shortGap).Add(L, 20).Add(S, 20).Add(L, 1);  // short gap, short tape mark
    expected.Add(L);
    expected.AddBytes(body).AddUint16BigEndian(4);
    expected.Add(S, 256).Add(L);
    expected.AddBytes(body).AddUint16BigEndian(4);

    // Decoded as not inverted, which is the polarity Writer uses when none is given.
    const auto runs = RunLengths(DecodePulses(wr.CloseAndRead(), p.code, false));
    EXPECT_EQ(runs, expected.Runs()) << "machine " << int(p.code) << "\n got "
                                     << testing_support::ToString(runs) << "\nwant "
                                     << testing_support::ToString(expected.Runs());
  }
}

TEST(StandardTapeFile, DecodesBackForEveryProfileAndPolarity) {
  StandardTapeFile f;
  f.FileAttribute = 0x05;
  f.Filename = "ROUND TRIP";
  f.LoadAddress = 0x6B00;
  f.ExecuteAfterLoad = true;
  f.ExecuteAddress = 0x7C31;
  f.IsStringComment = false;
  f.BinaryComment = {0xDE, 0xAD, 0xBE, 0xEF};
  f.File = pattern(777, 3);

  std::vector<uint8_t> header = {0x05, 'R', 'O', 'U', 'N', 'D', ' ', 'T', 'R', 'I', 'P'};
  // ROUND TRIP has 10 characters, so 7 bytes of 0x0D complete the 17-byte name field.
  header.insert(header.end(), 7, 0x0D);
  // Size 777 is 0x0309 and is stored as 09 03. Load address 0x6B00 and execution address 0x7C31
  // follow in the same byte order, then the four raw comment bytes.
  for (uint8_t b : {0x09, 0x03, 0x00, 0x6B, 0x31, 0x7C, 0xDE, 0xAD, 0xBE, 0xEF}) {
    header.push_back(b);
  }
  // A raw comment gets no 0x0D after it. The 28 bytes so far are followed by 100 zeros.
  header.resize(128, 0x00);
  // Counted here independently of the writer. 777 bytes hold at most 6216 one bits, so neither sum
  // can wrap in 16 bits.
  uint16_t headerSum = 0, bodySum = 0;
  for (uint8_t b : header) headerSum += __builtin_popcount(b);
  for (uint8_t b : f.File) bodySum += __builtin_popcount(b);

  for (const Profile& p : kProfiles) {
    for (bool inverted : {false, true}) {
      SCOPED_TRACE("machine " + std::to_string(p.code) + (inverted ? " inverted" : " normal"));
      Writer wr(p.code, inverted);
      ASSERT_FALSE(wr.w->WriteStandardFile(f));
      // The samples are kept, not decoded at once, because they are read twice below: with the
      // right polarity and with the wrong one.
      const std::vector<int16_t> samples = wr.CloseAndRead();
      auto tape = DecodeTapeFiles(samples, p.code, inverted);
      ASSERT_FALSE(tape.err) << tape.err.Message();
      ASSERT_EQ(tape.value.files.size(), 1u);
      const auto& file = tape.value.files[0];
      for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(file.header.copies[c].bytes, header);
        EXPECT_EQ(file.header.copies[c].recordedChecksum, headerSum);
        EXPECT_EQ(file.body.copies[c].bytes, f.File);
        EXPECT_EQ(file.body.copies[c].recordedChecksum, bodySum);
      }
      EXPECT_EQ(file.header.gapShortPulses, p.longGap);
      EXPECT_EQ(file.header.markLongPulses, 40u);
      EXPECT_EQ(file.header.markShortPulses, 40u);
      EXPECT_EQ(file.body.gapShortPulses, p.shortGap);
      EXPECT_EQ(file.body.markLongPulses, 20u);
      EXPECT_EQ(file.body.markShortPulses, 20u);
      // Index 1 is the second copy: 256 short pulses separate it from the first.
      EXPECT_EQ(file.body.shortPulsesBeforeCopy[1], 256u);
      // Read with the other polarity, not a single pulse is recognised.
      EXPECT_TRUE(DecodeTapeFiles(samples, p.code, !inverted).err);
    }
  }
}

TEST(StandardTapeFile, TapeFilesWithSilenceBetweenDecodeOneAfterAnother) {
  Writer wr(MACHINE_MZ_800);
  StandardTapeFile first = hello();
  StandardTapeFile second = hello();
  // The second file differs in name and body, so files decoded in the wrong order, or one decoded
  // twice, would be noticed.
  second.Filename = "WORLD";
  second.File = pattern(300, 9);
  ASSERT_FALSE(wr.w->WriteStandardFile(first));
  for (int s = 0; s < 3; ++s) wr.w->WriteSilent1Second();
  ASSERT_FALSE(wr.w->WriteStandardFile(second));
  wr.w->WriteSilent1Second();
  const DecodedTape tape = wr.CloseAndDecode();
  ASSERT_EQ(tape.files.size(), 2u);
  EXPECT_EQ(tape.files[0].silenceBefore, 0u);
  // Silence counts towards the file that follows it: 3 seconds at the default 44100 samples per
  // second are 132300 samples.
  EXPECT_EQ(tape.files[1].silenceBefore, 3u * 44100);
  // The last second has no file after it and is reported for the whole tape.
  EXPECT_EQ(tape.silenceAfter, 44100u);
  EXPECT_EQ(tape.files[0].BodyBytes(), first.File);
  EXPECT_EQ(tape.files[1].BodyBytes(), second.File);
  const std::vector<uint8_t> h = tape.files[1].HeaderBytes();
  ASSERT_EQ(h.size(), 128u);
  EXPECT_EQ(std::vector<uint8_t>(h.begin() + 1, h.begin() + 6),
            (std::vector<uint8_t>{'W', 'O', 'R', 'L', 'D'}));
}

TEST(StandardTapeFile, AFlippedBitInTheFirstBodyCopyIsReadFromTheSecond) {
  Writer wr;
  StandardTapeFile f = hello();
  f.File = {0x01, 0x02, 0x03, 0x80};
  ASSERT_FALSE(wr.w->WriteStandardFile(f));
  std::vector<int16_t> samples = wr.CloseAndRead();

  // Find the first bit of the first body byte and turn its short pulse into a long one.
  auto clean = DecodeTapeFiles(samples, MACHINE_MZ_700, false);
  // The undamaged tape is decoded first because its firstPulse gives the index, in the list of
  // pulses, of the bit to change.
  ASSERT_FALSE(clean.err) << clean.err.Message();
  const auto pulses = DecodePulses(samples, MACHINE_MZ_700, false);
  const auto& bit = pulses[clean.value.files[0].body.copies[0].firstPulse];
  // Bytes are recorded with their highest bit first, and that bit of 0x01 is 0, a short pulse.
  ASSERT_EQ(bit.kind, S);
  // This must be the exact MZ-700 long pulse, 20 samples high and 22 low. Any other shape would be
  // rejected as misshapen instead of being read as a 1.
  std::vector<int16_t> longPulse(20, 16383);
  longPulse.insert(longPulse.end(), 22, -16384);
  // The long pulse is 42 samples against 21, so everything behind it moves 21 samples later. The
  // decoder follows the pulses, not fixed positions, and still finds the rest.
  samples.erase(samples.begin() + static_cast<long>(bit.offset),
                samples.begin() + static_cast<long>(bit.offset + bit.Length()));
  samples.insert(samples.begin() + static_cast<long>(bit.offset), longPulse.begin(),
                 longPulse.end());

  auto tape = DecodeTapeFiles(samples, MACHINE_MZ_700, false);
  ASSERT_FALSE(tape.err) << tape.err.Message();
  const auto& body = tape.value.files[0].body;
  // Setting the highest bit turns 0x01 into 0x81. The copy now has 6 one bits while its recorded
  // checksum still says 5.
  EXPECT_EQ(body.copies[0].bytes[0], 0x81);
  EXPECT_FALSE(body.copies[0].ChecksumOk());
  EXPECT_TRUE(body.copies[1].ChecksumOk());
  EXPECT_EQ(body.Good(), &body.copies[1]);
  EXPECT_EQ(tape.value.files[0].BodyBytes(), f.File);
}

TEST(StandardTapeFile, TooLongBodiesAndCommentsAreRefusedBeforeAnythingIsRecorded) {
  // The limits come from the header: the size field has 16 bits, hence 65535, and the comment
  // field has 128 - 24 = 104 bytes. When both are exceeded, the body is the one reported.
  const struct {
    const char* name;
    size_t bodySize;
    bool isStringComment;
    size_t commentSize;
    const char* message;
  } cases[] = {
      {"body one over", 65536, true, 0, "file too long (65536/65535 bytes)"},
      {"body far over", 70000, true, 0, "file too long (70000/65535 bytes)"},
      {"raw comment one over", 3, false, 105, "comment too long"},
      {"both", 65536, false, 200, "file too long (65536/65535 bytes)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Writer wr;
    StandardTapeFile bad = hello();
    bad.File.assign(c.bodySize, 0x11);
    bad.IsStringComment = c.isStringComment;
    bad.BinaryComment.assign(c.commentSize, 0x41);
    EXPECT_EQ(wr.w->WriteStandardFile(bad).Message(), c.message);
    // A count of zero shows that the checks run before the leading gap, so a refused file leaves
    // no partial recording behind.
    EXPECT_EQ(wr.w->InnerWaveGen->SampleCount(), 0u);

    // The refusal is not kept: a correct tape file afterwards records normally.
    EXPECT_FALSE(wr.w->WriteStandardFile(hello()));
    const DecodedTape tape = wr.CloseAndDecode();
    ASSERT_EQ(tape.files.size(), 1u);
    EXPECT_EQ(tape.files[0].HeaderBytes(), helloHeader());
  }
}

TEST(StandardTapeFile, TheLongestBodyAndFullCommentsAreAccepted) {
  Writer wr;
  StandardTapeFile f = hello();
  f.File.assign(65535, 0xFF);
  f.IsStringComment = false;
  // 104 bytes fill the comment field exactly, leaving no space for an end mark.
  f.BinaryComment = pattern(104, 5);
  ASSERT_FALSE(wr.w->WriteStandardFile(f));
  StandardTapeFile text = hello();
  text.StringComment = std::string(150, 'A');  // a text comment is cut to fit, never refused
  ASSERT_FALSE(wr.w->WriteStandardFile(text));

  const DecodedTape tape = wr.CloseAndDecode();
  ASSERT_EQ(tape.files.size(), 2u);
  const std::vector<uint8_t> h = tape.files[0].HeaderBytes();
  ASSERT_EQ(h.size(), 128u);
  EXPECT_EQ(h[18], 0xFF);
  EXPECT_EQ(h[19], 0xFF);
  EXPECT_EQ(std::vector<uint8_t>(h.begin() + 24, h.end()), f.BinaryComment);
  // The checksum wraps at 16 bits: 65535 bytes of 8 one bits are 524280, and 524280 - 7 * 65536 =
  // 65528, which is 0xFFF8.
  EXPECT_EQ(tape.files[0].body.copies[0].recordedChecksum, 0xFFF8);
  EXPECT_EQ(tape.files[0].body.copies[1].recordedChecksum, 0xFFF8);
  EXPECT_EQ(tape.files[0].BodyBytes(), f.File);

  // A text comment keeps its end mark even when cut: 103 of the 150 letters remain, and 0x0D takes
  // the last byte of the field.
  std::vector<uint8_t> comment(103, 'A');
  comment.push_back(0x0D);
  const std::vector<uint8_t> h2 = tape.files[1].HeaderBytes();
  EXPECT_EQ(std::vector<uint8_t>(h2.begin() + 24, h2.end()), comment);
}

TEST(StandardTapeFile, TheExecutionAddressFieldHolds00ADUnlessTheFileIsStarted) {
  // The flag decides, not the address. With it set, 0x0000 is recorded as a real start address;
  // without it, even 0x1234 gives way to 0x00AD. Starting at 0x00AD therefore looks the same in
  // the header as not starting.
  const struct {
    bool executeAfterLoad;
    uint16_t executeAddress;
    uint8_t lo, hi;
  } cases[] = {
      {false, 0x1234, 0xAD, 0x00},
      {false, 0x0000, 0xAD, 0x00},
      {true, 0x1234, 0x34, 0x12},
      {true, 0x00AD, 0xAD, 0x00},
      {true, 0x0000, 0x00, 0x00},
  };
  for (const auto& c : cases) {
    Writer wr;
    StandardTapeFile f = hello();
    f.ExecuteAfterLoad = c.executeAfterLoad;
    f.ExecuteAddress = c.executeAddress;
    ASSERT_FALSE(wr.w->WriteStandardFile(f));
    const DecodedTape tape = wr.CloseAndDecode();
    ASSERT_EQ(tape.files.size(), 1u);
    const auto h = tape.files[0].HeaderBytes();
    ASSERT_EQ(h.size(), 128u);
    EXPECT_EQ(h[22], c.lo);
    EXPECT_EQ(h[23], c.hi);
  }
}

TEST(StandardTapeFile, AnEmptyBodyIsOnlyItsChecksum) {
  Writer wr(MACHINE_MZ_80B);
  StandardTapeFile f = hello();
  f.File.clear();
  f.Filename = "";
  ASSERT_FALSE(wr.w->WriteStandardFile(f));
  const DecodedTape tape = wr.CloseAndDecode();
  ASSERT_EQ(tape.files.size(), 1u);
  const auto& file = tape.files[0];
  const auto h = file.HeaderBytes();
  ASSERT_EQ(h.size(), 128u);
  EXPECT_EQ(std::vector<uint8_t>(h.begin() + 1, h.begin() + 18), std::vector<uint8_t>(17, 0x0D));
  EXPECT_EQ(h[18], 0x00);
  EXPECT_EQ(h[19], 0x00);
  // Both copies are still recorded for a body without data, each with a checksum of 0.
  for (const auto& copy : file.body.copies) {
    EXPECT_TRUE(copy.bytes.empty());
    EXPECT_EQ(copy.recordedChecksum, 0);
  }
}

TEST(StandardTapeWaveGenerator, CloseReportsTheStreamsFailure) {
  Writer wr;
  wr.sink->failWriteNumber = 2;  // the second 1 MiB piece
  wr.sink->failMessage = "No space left on device";
  // Long enough to reach the second piece: the two gaps alone are 33000 pulses of 21 samples, or
  // 1386000 bytes at 16 bits. The failure is held back here and returned by Close.
  ASSERT_FALSE(wr.w->WriteStandardFile(hello()));
  EXPECT_EQ(wr.w->Close().Message(), "No space left on device");
}

TEST(StandardTapeWaveGenerator, AnUnsupportedMachineLeavesTheStreamWithTheCaller) {
  auto ms = NewMemoryStream();
  // std::move by itself only permits the stream to be taken. A refused call leaves it in place, so
  // the caller can go on using it.
  auto r = NewStandardTapeWaveGenerator(std::move(ms.stream), 5, false);
  EXPECT_EQ(r.err.Message(), "unsupported machine type");
  EXPECT_EQ(r.value, nullptr);
  EXPECT_NE(ms.stream, nullptr);
  EXPECT_EQ(ms.sink->writeCalls, 0);
  EXPECT_EQ(ms.sink->closeCalls, 0);
}

// A tape file's header reaches the tape unchanged, name bytes the conversion would drop included.
TEST(TapeFile, ItsHeaderIsRecordedByteForByte) {
  // The size argument, 2, has to match the body set below, or WriteTapeFile would refuse the file.
  std::vector<uint8_t> raw =
      testing_support::HandMadeHeader(0x07, {0x01, 'A', 0xFF, 0x00, 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I',
                                             'J', 'K', 'L', 'M', 'N'},
                                      2, 0x8000, 0x8001, {0xC0, 0xFF, 0x01});
  TapeFile f;
  std::copy(raw.begin(), raw.end(), f.Header.begin());
  f.Body = {0xAA, 0x55};

  auto ms = testing_support::NewMemoryStream();
  auto w = NewStandardTapeWaveGenerator(std::move(ms.stream), MACHINE_MZ_700, false);
  ASSERT_FALSE(w.err);
  ASSERT_FALSE(w.value->WriteTapeFile(f));
  ASSERT_FALSE(w.value->Close());
  auto tape = testing_support::DecodeTapeWav(ms.sink->bytes, MACHINE_MZ_700, false);
  ASSERT_FALSE(tape.err) << tape.err.Message();
  ASSERT_EQ(tape.value.files.size(), 1u);
  EXPECT_EQ(tape.value.files[0].HeaderBytes(), raw);
  EXPECT_EQ(tape.value.files[0].BodyBytes(), f.Body);
  for (const auto& copy : tape.value.files[0].header.copies) EXPECT_TRUE(copy.ChecksumOk());
}

TEST(TapeFile, AHeaderWhoseSizeIsNotTheBodysIsRefused) {
  TapeFile f;
  // Byte 18 is the low half of the size field; the high half at byte 19 stays 0.
  f.Header[18] = 3;  // says 3 bytes
  f.Body = {1, 2};
  auto ms = testing_support::NewMemoryStream();
  auto w = NewStandardTapeWaveGenerator(std::move(ms.stream), MACHINE_MZ_700, false);
  ASSERT_FALSE(w.err);
  EXPECT_EQ(w.value->WriteTapeFile(f).Message(),
            "header size field (3 bytes) does not match the body (2 bytes)");
  ASSERT_FALSE(w.value->Close());
  EXPECT_EQ(ms.sink->bytes.size(), 44u);  // nothing of the refused file was recorded
}

}  // namespace
}  // namespace sonotrack

namespace sonotrack {
namespace {

// A generator without a stream measures: its length is the written file's, at every rate,
// width and layout, and it keeps none of the data (a recording far too long for a WAV file
// is measured in no memory to speak of, and its close reports the length).
TEST(MeasuringGenerator, MeasuresTheLengthTheWrittenFileHas) {
  struct Case {
    int rate, bits;
    const TapeLayout* layout;
  } cases[] = {{44100, 16, &TAPE_LAYOUTS[0]}, {11025, 8, &TAPE_LAYOUTS[1]}, {48000, 16, &TAPE_LAYOUTS[1]}, {22050, 8, &TAPE_LAYOUTS[0]}};
  StandardTapeFile f;
  f.FileAttribute = 1;
  f.Filename = "MEASURED";
  f.LoadAddress = 0x1200;
  for (int i = 0; i < 3000; ++i) f.File.push_back(static_cast<uint8_t>(i * 7));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    const SignalFormat format{c.rate, c.bits, std::nullopt};
    auto ms = NewMemoryStream();
    auto real = NewStandardTapeWaveGenerator(std::move(ms.stream), MACHINE_MZ_700, false, format, *c.layout);
    // A null stream selects measuring. The other arguments must equal those of the real generator,
    // or the two lengths could not be compared.
    auto measuring = NewStandardTapeWaveGenerator(nullptr, MACHINE_MZ_700, false, format, *c.layout);
    ASSERT_FALSE(real.err);
    ASSERT_FALSE(measuring.err);
    for (auto* g : {real.value.get(), measuring.value.get()}) {
      ASSERT_FALSE(g->WriteStandardFile(f));
      g->WriteSilent1Second();
    }
    EXPECT_EQ(measuring.value->InnerWaveGen->SampleCount(), real.value->InnerWaveGen->SampleCount());
    EXPECT_FALSE(measuring.value->Close());
    ASSERT_FALSE(real.value->Close());
    // 44 bytes of WAV header, then the data rounded up to an even size, as RIFF chunks require. An
    // odd count of 8-bit samples gets one padding byte, so 5 would take 6; 16-bit data is already
    // even.
    EXPECT_EQ(ms.sink->bytes.size(), 44 + (real.value->InnerWaveGen->SampleCount() * c.bits / 8 + 1) / 2 * 2);
  }
  auto measuring = NewStandardTapeWaveGenerator(nullptr, MACHINE_MZ_700, false);
  ASSERT_FALSE(measuring.err);
  // 48700 seconds of 88200 bytes are 4295340000 bytes, just beyond what the 32-bit WAV size can
  // describe; 48695 seconds would still fit.
  for (int s = 0; s < 48700; ++s) measuring.value->WriteSilent1Second();
  EXPECT_EQ(measuring.value->Close().Message(),
            "recording too long for a WAV file (4295340000 data bytes, at most 4294967259)");
}

}  // namespace
}  // namespace sonotrack
