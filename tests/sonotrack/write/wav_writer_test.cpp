// The WAV container: the canonical header, the data, and how the stream is written at close.
#include "sonotrack/write/wav_writer.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/memory_stream.h"

namespace sonotrack {
namespace {

using testing_support::MemoryStream;
using testing_support::NewMemoryStream;

// A template of one tick per sample: at 44100 Hz exactly these samples.
std::vector<SampleRun> samplesOf(std::initializer_list<int16_t> values) {
  std::vector<SampleRun> runs;
  for (int16_t v : values) runs.push_back({v, 1});
  return runs;
}

struct MonoWriter {
  // The stream is moved into the writer, but the sink stays reachable here through `ms`. A test
  // can therefore set a failure on the sink before `Close` and look at its bytes, write sizes and
  // close calls afterwards.
  MemoryStream ms = NewMemoryStream();
  std::unique_ptr<WavWriter> w;
  MonoWriter() {
    auto r = WavWriter::New(std::move(ms.stream), 1, 44100, 16);
    EXPECT_FALSE(r.err) << r.err.Message();
    w = std::move(r.value);
  }
};

std::vector<uint8_t> headerFor(uint32_t n) {
  // The RIFF size leaves out the first 8 bytes of the file, the id and the size field itself, so
  // it is 44 - 8 + n. With n = 16 it is 52, stored as 0x34, 0, 0, 0, because each cast keeps only
  // the low byte of the shifted value.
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

TEST(WavWriter, AnEmptyRecordingIsTheBareCanonicalHeader) {
  MonoWriter m;
  // An error converts to true, so ASSERT_FALSE demands success. Closing without a single append
  // still has to produce the header, with a RIFF size of 36 and a data size of 0.
  ASSERT_FALSE(m.w->Close());
  EXPECT_EQ(m.ms.sink->bytes, headerFor(0));
  EXPECT_EQ(m.ms.sink->closeCalls, 1);
}

TEST(WavWriter, SamplesFollowTheHeaderLittleEndianInAppendOrder) {
  MonoWriter m;
  const auto ta = m.w->AddTemplate(samplesOf({1, -2, 0x1234}));
  const auto tb = m.w->AddTemplate(samplesOf({16383, -16384}));
  // The template added second is appended first, so the expected bytes follow the appends and not
  // the order of registration. Two samples once and three samples twice make 8 samples, or 16
  // bytes.
  ASSERT_FALSE(m.w->Append(tb));
  ASSERT_FALSE(m.w->Append(ta, 2));
  EXPECT_EQ(m.w->DataBytes(), 16u);
  EXPECT_TRUE(m.ms.sink->bytes.empty()) << "nothing reaches the stream before close";
  ASSERT_FALSE(m.w->Close());

  std::vector<uint8_t> expected = headerFor(16);
  // 16383 is 0x3FFF and goes out as FF 3F, -16384 is 0xC000 and goes out as 00 C0, and -2 is
  // 0xFFFE and goes out as FE FF. The last six bytes repeat the three samples of the first
  // template.
  for (uint8_t x : {0xFF, 0x3F, 0x00, 0xC0, 0x01, 0x00, 0xFE, 0xFF, 0x34, 0x12, 0x01, 0x00,
                    0xFE, 0xFF, 0x34, 0x12}) {
    expected.push_back(x);
  }
  EXPECT_EQ(m.ms.sink->bytes, expected);
}

TEST(WavWriter, WritesTheHeaderAndDataInWholeMebibytePiecesThenCloses) {
  // The header fills the front of the first piece, so every write starts at a multiple of
  // 1 MiB in the file.
  MonoWriter m;
  std::vector<int16_t> ramp(1000);
  std::vector<SampleRun> runs;
  for (size_t i = 0; i < ramp.size(); ++i) {
    // The values differ from one another within the ramp, since 999 * 37 = 36963 stays below
    // 65536; those above 32767 wrap to negative ones. A sample taken from the wrong place in the
    // template therefore shows up as a wrong value.
    ramp[i] = static_cast<int16_t>(i * 37);
    runs.push_back({ramp[i], 1});
  }
  ASSERT_FALSE(m.w->Append(m.w->AddTemplate(runs), 1100));
  ASSERT_FALSE(m.w->Close());

  const size_t n = 2 * 1000 * 1100;
  // The file has 44 + 2200000 bytes: two pieces of 1048576 and a last one of 102892. The template
  // is 2000 bytes long and does not divide a piece, so the piece boundaries fall inside a
  // repetition and the writer has to resume in the middle of it.
  const std::vector<size_t> sizes = {1u << 20, 1u << 20, 44 + n - 2 * (1u << 20)};
  EXPECT_EQ(m.ms.sink->writeSizes, sizes);
  const std::vector<uint8_t>& bytes = m.ms.sink->bytes;
  ASSERT_EQ(bytes.size(), 44 + n);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 44, headerFor(n).begin()));
  // 997 shares no factor with 1000, so s % 1000 runs 0, 997, 994 and so on, and the 1104 checks
  // reach every position of the ramp while sampling the whole length of the data.
  for (size_t s = 0; s < n / 2; s += 997) {
    const auto v = static_cast<int16_t>(bytes[44 + 2 * s] | (bytes[45 + 2 * s] << 8));
    ASSERT_EQ(v, ramp[s % 1000]) << "sample " << s;
  }
  EXPECT_EQ(m.ms.sink->closeCalls, 1);
  EXPECT_EQ(m.ms.sink->writesAfterClose, 0);
}

TEST(WavWriter, TheFirstFailingWriteEndsTheCloseAndLeavesTheStreamOpen) {
  // Write 1 is the header and the first data bytes, 2 the rest of the data.
  for (int failing : {1, 2}) {
    MonoWriter m;
    m.ms.sink->failWriteNumber = failing;
    m.ms.sink->failMessage = "No space left on device";
    // Appended twice this is 1200000 data bytes, and with the header just over 1 MiB, so the file
    // takes exactly two writes and either of them can be made to fail.
    const SampleRun samples{7, 300000};
    ASSERT_FALSE(m.w->Append(m.w->AddTemplate({&samples, 1}), 2));
    EXPECT_EQ(m.w->Close().Message(), "No space left on device") << failing;
    // The count equals the number of the failing write: it is neither retried nor followed by
    // another one.
    EXPECT_EQ(m.ms.sink->writeCalls, failing);
    EXPECT_EQ(m.ms.sink->closeCalls, 0);
  }
}

TEST(WavWriter, AFailingCloseOfTheStreamIsReportedAfterTheWholeFile) {
  MonoWriter m;
  m.ms.sink->failClose = true;
  m.ms.sink->failMessage = "Input/output error";
  ASSERT_FALSE(m.w->Append(m.w->AddTemplate(samplesOf({5}))));
  EXPECT_EQ(m.w->Close().Message(), "Input/output error");
  // The 44 header bytes and the one sample have reached the sink, so only the result of closing
  // the stream tells the caller that the file may not be complete.
  EXPECT_EQ(m.ms.sink->bytes.size(), 46u);
}

TEST(WavWriter, ARecordingTooLongForTheHeaderSizesWritesNothingAndClosesTheStream) {
  MonoWriter m;
  const SampleRun second{0, 44100};
  // One second is 88200 bytes, and 48700 of them make 4295340000, more than the header can
  // express. The appends themselves succeed, and the length is judged only at `Close`. Unlike
  // after a failed write, the stream is closed here.
  ASSERT_FALSE(m.w->Append(m.w->AddTemplate({&second, 1}), 48700));
  EXPECT_EQ(m.w->Close().Message(),
            "recording too long for a WAV file (4295340000 data bytes, at most 4294967259)");
  EXPECT_EQ(m.ms.sink->writeCalls, 0);
  EXPECT_EQ(m.ms.sink->closeCalls, 1);
}

TEST(WavDataSize, FitsWhileTheRiffSizeFitsThirtyTwoBits) {
  EXPECT_FALSE(CheckWavDataSize(0));
  EXPECT_FALSE(CheckWavDataSize(4294967258ull));
  // The largest size is 4294967295 - 36. One byte more would need a RIFF size of 4294967296, which
  // would wrap to 0 in its 32-bit field.
  EXPECT_FALSE(CheckWavDataSize(4294967259ull));
  EXPECT_EQ(CheckWavDataSize(4294967260ull).Message(),
            "recording too long for a WAV file (4294967260 data bytes, at most 4294967259)");
}

TEST(WavWriter, RefusesAppendsThatAreNotWholeBlocks) {
  MemoryStream ms = NewMemoryStream();
  auto stereo = WavWriter::New(std::move(ms.stream), 2, 44100, 16);
  ASSERT_FALSE(stereo.err);
  WavWriter& w = *stereo.value;
  // A stereo block is 2 channels of 2 bytes. No samples (0 bytes) and one sample (2 bytes) fall
  // short of a block, while three samples (6 bytes) are enough for one but leave half a block
  // over. `AddTemplate` takes them all; the refusal comes from `Append`, which leaves the data
  // size at 0.
  EXPECT_EQ(w.Append(w.AddTemplate({})).Message(), "writing data need at least 4 bytes");
  EXPECT_EQ(w.Append(w.AddTemplate(samplesOf({1}))).Message(), "writing data need at least 4 bytes");
  EXPECT_EQ(w.Append(w.AddTemplate(samplesOf({1, 2, 3}))).Message(),
            "writing data must be a multiple of 4 bytes");
  EXPECT_EQ(w.DataBytes(), 0u);
}

TEST(WavWriter, RefusesATemplateIdItNeverGave) {
  MonoWriter m;
  const auto t = m.w->AddTemplate(samplesOf({1, 2}));
  // The first id given is 0, as the message shows, so t + 1 is the smallest id that names no
  // template.
  EXPECT_EQ(m.w->Append(t + 1).Message(), "no sample template 1");
  EXPECT_EQ(m.w->DataBytes(), 0u);
}

TEST(WavWriter, RefusesAppendsAfterClose) {
  MonoWriter m;
  const auto t = m.w->AddTemplate(samplesOf({1}));
  ASSERT_FALSE(m.w->Close());
  EXPECT_TRUE(m.w->Append(t));
  EXPECT_EQ(m.ms.sink->bytes.size(), 44u);
}

// Formats its header fields cannot hold are refused, and the stream stays the caller's.
TEST(WavWriter, RefusesFormatsItsHeaderCannotHold) {
  const struct {
    int channels, rate, bits;
    const char* error;
  } cases[] = {
      {1, 44100, 12, "unsupported sample width (12 bits)"},
      {1, 44100, 24, "unsupported sample width (24 bits)"},
      {0, 44100, 16, "unsupported channel count (0)"},
      {65536, 44100, 16, "unsupported channel count (65536)"},
      {1, 0, 16, "unsupported sample rate (0)"},
      {1, -44100, 16, "unsupported sample rate (-44100)"},
      // 2 bytes a sample: 40000 channels make blocks of 80000 bytes, more than 16 bits hold.
      {40000, 44100, 16,
       "unsupported format: 40000 channels of 16 bits make blocks of 80000 bytes, at most 65535"},
      {32768, 44100, 16,
       "unsupported format: 32768 channels of 16 bits make blocks of 65536 bytes, at most 65535"},
      // The byte rate must fit 32 bits.
      {2, 1073741824, 16,
       "unsupported format: 1073741824 samples per second in blocks of 4 bytes make 4294967296 "
       "bytes per second, at most 4294967295"},
      {20000, 1000000, 16,
       "unsupported format: 1000000 samples per second in blocks of 40000 bytes make 40000000000 "
       "bytes per second, at most 4294967295"},
  };
  for (const auto& c : cases) {
    MemoryStream ms = NewMemoryStream();
    auto r = WavWriter::New(std::move(ms.stream), c.channels, c.rate, c.bits);
    EXPECT_EQ(r.err.Message(), c.error) << c.channels << " " << c.rate << " " << c.bits;
    EXPECT_EQ(r.value, nullptr);
    // `std::move` by itself takes nothing, so a stream that is still there shows that `New` takes
    // it over only once the format is accepted. After a refusal the caller can go on using it.
    EXPECT_NE(ms.stream, nullptr);
    EXPECT_EQ(ms.sink->writeCalls, 0);
  }
}

TEST(WavWriter, TheLargestFormatsTheHeaderHoldsAreAccepted) {
  const struct {
    int channels, rate;
    std::vector<uint8_t> fields;  // bytes 22 to 35: channels, rate, byte rate, block, bits
  } cases[] = {
      {32767, 1, {0xFF, 0x7F, 1, 0, 0, 0, 0xFE, 0xFF, 0, 0, 0xFE, 0xFF, 16, 0}},
      {1, 2147483647, {1, 0, 0xFF, 0xFF, 0xFF, 0x7F, 0xFE, 0xFF, 0xFF, 0xFF, 2, 0, 16, 0}},
      {2, 1073741823, {2, 0, 0xFF, 0xFF, 0xFF, 0x3F, 0xFC, 0xFF, 0xFF, 0xFF, 4, 0, 16, 0}},
  };
  for (const auto& c : cases) {
    MemoryStream ms = NewMemoryStream();
    auto r = WavWriter::New(std::move(ms.stream), c.channels, c.rate, 16);
    ASSERT_FALSE(r.err) << r.err.Message();
    ASSERT_FALSE(r.value->Close());
    ASSERT_EQ(ms.sink->bytes.size(), 44u);
    EXPECT_EQ(std::vector<uint8_t>(ms.sink->bytes.begin() + 22, ms.sink->bytes.begin() + 36), c.fields)
        << c.channels << " " << c.rate;
  }
}

}  // namespace
}  // namespace sonotrack
