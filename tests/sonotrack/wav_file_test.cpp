// The WAV container: the canonical header, the data, and how the stream is written at close.
#include "sonotrack/wav_file.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/memory_stream.h"

namespace sonotrack {
namespace {

using testing_support::MemoryStream;
using testing_support::NewMemoryStream;

// The stream moves into the writer, while ms.sink stays here so that a test can look at the bytes
// and call counts even after Close. The constructor uses EXPECT because a fatal ASSERT returns
// from its function, which a constructor does not allow.
struct MonoWriter {
  MemoryStream ms = NewMemoryStream();
  std::unique_ptr<WavWriter> w;
  MonoWriter() {
    auto r = WavWriter::New(std::move(ms.stream), 1, 44100, 16);
    EXPECT_FALSE(r.err) << r.err.Message();
    w = std::move(r.value);
  }
};

std::vector<uint8_t> headerFor(uint32_t n) {
  // The RIFF size leaves out its own 8 bytes of tag and size: 44 + n - 8. For 16 data bytes it is
  // 52.
  const uint32_t riff = 36 + n;
  return {'R', 'I', 'F', 'F',
          uint8_t(riff), uint8_t(riff >> 8), uint8_t(riff >> 16), uint8_t(riff >> 24),
          'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
          16, 0, 0, 0,           // format chunk size
          1, 0,                  // PCM
          1, 0,                  // mono
          0x44, 0xAC, 0, 0,      // 44100 samples per second
          0x88, 0x58, 0x01, 0,   // 88200 bytes per second
          2, 0,                  // block size
          16, 0,                 // bits per sample
          'd', 'a', 't', 'a',
          uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
}

// Close writes the header even when nothing was appended.
TEST(WavWriter, AnEmptyRecordingIsTheBareCanonicalHeader) {
  MonoWriter m;
  ASSERT_FALSE(m.w->Close());
  EXPECT_EQ(m.ms.sink->bytes, headerFor(0));
  EXPECT_EQ(m.ms.sink->closeCalls, 1);
}

TEST(WavWriter, SamplesFollowTheHeaderLittleEndianInAppendOrder) {
  MonoWriter m;
  const int16_t a[] = {1, -2, 0x1234};
  const int16_t b[] = {16383, -16384};
  const auto ta = m.w->AddSamples(a);
  const auto tb = m.w->AddSamples(b);
  // The templates are appended in the opposite order to their adding, so the output shows that
  // Append, not AddSamples, decides the order. The size is 2 samples + 2 * 3 samples = 8 samples,
  // or 16 bytes.
  ASSERT_FALSE(m.w->Append(tb));
  ASSERT_FALSE(m.w->Append(ta, 2));
  EXPECT_EQ(m.w->DataBytes(), 16u);
  EXPECT_TRUE(m.ms.sink->bytes.empty()) << "nothing reaches the stream before close";
  ASSERT_FALSE(m.w->Close());

  std::vector<uint8_t> expected = headerFor(16);
  // 16383 is 0x3FFF and gives FF 3F; -16384 is 0xC000 and gives 00 C0; -2 gives FE FF.
  for (uint8_t x : {0xFF, 0x3F, 0x00, 0xC0, 0x01, 0x00, 0xFE, 0xFF, 0x34, 0x12, 0x01, 0x00,
                    0xFE, 0xFF, 0x34, 0x12}) {
    expected.push_back(x);
  }
  EXPECT_EQ(m.ms.sink->bytes, expected);
}

TEST(WavWriter, WritesEachHeaderFieldThenTheDataInOneMebibytePiecesThenCloses) {
  MonoWriter m;
  const std::vector<int16_t> ramp = [] {
    std::vector<int16_t> v(1000);
    // The products reach 36963 and wrap to negative values in 16 bits, but all 1000 stay
    // different, so a shifted sample cannot pass for its neighbour.
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<int16_t>(i * 37);
    return v;
  }();
  ASSERT_FALSE(m.w->Append(m.w->AddSamples(ramp), 1100));
  ASSERT_FALSE(m.w->Close());

  const size_t n = 2 * 1000 * 1100;
  // The eight header writes add up to 44 bytes. The 2200000 data bytes then split into 1048576,
  // 1048576 and 102848; a template is 2000 bytes, so the piece borders fall inside a repeat.
  const std::vector<size_t> sizes = {4, 4, 4, 4, 4, 16, 4, 4, 1u << 20, 1u << 20,
                                     n - 2 * (1u << 20)};
  EXPECT_EQ(m.ms.sink->writeSizes, sizes);
  const std::vector<uint8_t>& bytes = m.ms.sink->bytes;
  ASSERT_EQ(bytes.size(), 44 + n);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 44, headerFor(n).begin()));
  // A step of 997 moves the position within the template back by 3 each time, so the checks do not
  // keep hitting the same template samples.
  for (size_t s = 0; s < n / 2; s += 997) {
    const auto v = static_cast<int16_t>(bytes[44 + 2 * s] | (bytes[45 + 2 * s] << 8));
    ASSERT_EQ(v, ramp[s % 1000]) << "sample " << s;
  }
  EXPECT_EQ(m.ms.sink->closeCalls, 1);
  EXPECT_EQ(m.ms.sink->writesAfterClose, 0);
}

TEST(WavWriter, TheFirstFailingWriteEndsTheCloseAndLeavesTheStreamOpen) {
  // Writes 1 to 8 are the header fields, 9 and 10 the two data pieces.
  for (int failing : {1, 2, 6, 8, 9, 10}) {
    MonoWriter m;
    m.ms.sink->failWriteNumber = failing;
    m.ms.sink->failMessage = "No space left on device";
    // Two repeats of 600000 bytes make 1200000, just enough for a second data piece, which is
    // write 10.
    const std::vector<int16_t> samples(300000, 7);
    ASSERT_FALSE(m.w->Append(m.w->AddSamples(samples), 2));
    EXPECT_EQ(m.w->Close().Message(), "No space left on device") << failing;
    // The failing write is itself counted, so equality means that no write was tried after it.
    EXPECT_EQ(m.ms.sink->writeCalls, failing);
    EXPECT_EQ(m.ms.sink->closeCalls, 0);
  }
}

TEST(WavWriter, AFailingCloseOfTheStreamIsReportedAfterTheWholeFile) {
  MonoWriter m;
  m.ms.sink->failClose = true;
  m.ms.sink->failMessage = "Input/output error";
  const int16_t s[] = {5};
  ASSERT_FALSE(m.w->Append(m.w->AddSamples(s)));
  EXPECT_EQ(m.w->Close().Message(), "Input/output error");
  // The 44 header bytes and one sample were written before the close failed.
  EXPECT_EQ(m.ms.sink->bytes.size(), 46u);
}

TEST(WavWriter, ARecordingTooLongForTheHeaderSizesWritesNothingAndClosesTheStream) {
  MonoWriter m;
  const std::vector<int16_t> second(44100, 0);
  // 88200 bytes * 48700 = 4295340000, which is 372741 over the limit. The size is checked before
  // the first write, and unlike after a failed write the stream is closed.
  ASSERT_FALSE(m.w->Append(m.w->AddSamples(second), 48700));
  EXPECT_EQ(m.w->Close().Message(),
            "recording too long for a WAV file (4295340000 data bytes, at most 4294967259)");
  EXPECT_EQ(m.ms.sink->writeCalls, 0);
  EXPECT_EQ(m.ms.sink->closeCalls, 1);
}

TEST(WavDataSize, FitsWhileTheRiffSizeFitsThirtyTwoBits) {
  EXPECT_FALSE(CheckWavDataSize(0));
  EXPECT_FALSE(CheckWavDataSize(4294967258ull));
  // The largest size that fits: 4294967259 + 36 = 4294967295, the highest 32-bit value. One byte
  // more would wrap the RIFF size to 0.
  EXPECT_FALSE(CheckWavDataSize(4294967259ull));
  EXPECT_EQ(CheckWavDataSize(4294967260ull).Message(),
            "recording too long for a WAV file (4294967260 data bytes, at most 4294967259)");
}

TEST(WavWriter, RefusesAppendsThatAreNotWholeBlocks) {
  MemoryStream ms = NewMemoryStream();
  auto stereo = WavWriter::New(std::move(ms.stream), 2, 44100, 16);
  ASSERT_FALSE(stereo.err);
  WavWriter& w = *stereo.value;
  const int16_t one[] = {1};
  const int16_t three[] = {1, 2, 3};
  // A stereo 16-bit block is 4 bytes. Zero and one sample (0 and 2 bytes) fall short of one block,
  // while three samples (6 bytes) are enough for one but not a whole number. AddSamples takes any
  // length; the refusal comes from Append.
  EXPECT_EQ(w.Append(w.AddSamples({})).Message(), "writing data need at least 4 bytes");
  EXPECT_EQ(w.Append(w.AddSamples(one)).Message(), "writing data need at least 4 bytes");
  EXPECT_EQ(w.Append(w.AddSamples(three)).Message(), "writing data must be a multiple of 4 bytes");
  EXPECT_EQ(w.DataBytes(), 0u);
}

TEST(WavWriter, RefusesAppendsAfterClose) {
  MonoWriter m;
  const int16_t s[] = {1};
  // Added before Close, so the template is valid and the later refusal is due to the closed writer
  // alone.
  const auto t = m.w->AddSamples(s);
  ASSERT_FALSE(m.w->Close());
  EXPECT_TRUE(m.w->Append(t));
  EXPECT_EQ(m.ms.sink->bytes.size(), 44u);
}

TEST(WavWriter, AnUnsupportedFormatLeavesTheStreamWithTheCaller) {
  MemoryStream ms = NewMemoryStream();
  auto r = WavWriter::New(std::move(ms.stream), 1, 44100, 8);
  EXPECT_EQ(r.err.Message(), "unsupported sample width (8 bits)");
  // std::move by itself empties nothing. The pointer is still set only because New checks the
  // format before it takes the stream over.
  EXPECT_NE(ms.stream, nullptr);
}

}  // namespace
}  // namespace sonotrack
