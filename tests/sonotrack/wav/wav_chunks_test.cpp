/*
 * Feeds small hand-built byte arrays to the helpers that read the structure of a WAV file. They
 * cover the three steps a reader takes: recognising the RIFF/WAVE tag, stepping from chunk to
 * chunk by offset, and decoding the body of the fmt chunk. The tests share no state and need no
 * stream, so each expected number can be worked out from the bytes beside it.
 */
#include "sonotrack/wav/wav_chunks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace sonotrack {
namespace {

TEST(WavChunks, AChunkWithAnOddSizeIsFollowedByItsPadByte) {
  const uint8_t header[] = {'L', 'I', 'S', 'T', 0x05, 0x00, 0x00, 0x00};
  // The first argument is the file offset of the chunk's 8-byte header, so the body starts at 36 +
  // 8 = 44.
  const WavChunk chunk(36, header);
  EXPECT_TRUE(chunk.Is("LIST"));
  EXPECT_FALSE(chunk.Is("data"));
  EXPECT_EQ(chunk.Size, 5u);
  EXPECT_EQ(chunk.BodyAt(), 44u);
  EXPECT_EQ(chunk.NextAt(), 50u);  // 5 bytes of body and one pad byte
  // Four different size bytes show a wrong byte order at once. The size is even, so no pad byte is
  // added to the next offset.
  const uint8_t even[] = {'d', 'a', 't', 'a', 0x10, 0x32, 0x54, 0x76};
  EXPECT_EQ(WavChunk(12, even).Size, 0x76543210u);
  EXPECT_EQ(WavChunk(12, even).NextAt(), 12u + 8u + 0x76543210u);
}

TEST(WavChunks, RiffWaveTagIsRecognised) {
  const uint8_t wav[] = {'R', 'I', 'F', 'F', 1, 2, 3, 4, 'W', 'A', 'V', 'E'};
  const uint8_t aiff[] = {'F', 'O', 'R', 'M', 1, 2, 3, 4, 'A', 'I', 'F', 'F'};
  EXPECT_TRUE(IsRiffWave(wav));
  EXPECT_FALSE(IsRiffWave(aiff));
}

TEST(WavChunks, FmtFieldsAndTheSubFormatOfAnExtensibleOne) {
  // 16-bit mono PCM at 44100 Hz, as the writer's header holds it.
  const std::vector<uint8_t> pcm = {0x01, 0x00, 0x01, 0x00, 0x44, 0xAC, 0x00, 0x00,
                                    0x88, 0x58, 0x01, 0x00, 0x02, 0x00, 0x10, 0x00};
  auto f = DecodeWavFmt(pcm);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->Code, WAV_FORMAT_PCM);
  EXPECT_FALSE(f->Extensible);
  EXPECT_EQ(f->Channels, 1);
  EXPECT_EQ(f->SampleRate, 44100u);
  EXPECT_EQ(f->BlockAlign, 2);
  EXPECT_EQ(f->BitsPerSample, 16);

  // 32-bit float stereo at 48000 Hz, extensible: cbSize 22, valid bits, channel mask, then the
  // sub-format GUID beginning with the code 3.
  const std::vector<uint8_t> ext = {0xFE, 0xFF, 0x02, 0x00, 0x80, 0xBB, 0x00, 0x00, 0x00, 0xDC, 0x05, 0x00,
                                    0x08, 0x00, 0x20, 0x00, 0x16, 0x00, 0x20, 0x00, 0x03, 0x00, 0x00, 0x00,
                                    0x03, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38,
                                    0x9B, 0x71};
  f = DecodeWavFmt(ext);
  ASSERT_TRUE(f);
  // The code comes from the start of the sub-format GUID, not from the first two bytes, which hold
  // only the extensible marker 0xFFFE.
  EXPECT_EQ(f->Code, WAV_FORMAT_FLOAT);
  EXPECT_TRUE(f->Extensible);
  EXPECT_EQ(f->Channels, 2);
  EXPECT_EQ(f->SampleRate, 48000u);
  EXPECT_EQ(f->BitsPerSample, 32);

  // The basic fields take 16 bytes; a body one byte short gives no format at all rather than a
  // partly filled one.
  EXPECT_FALSE(DecodeWavFmt(std::vector<uint8_t>(pcm.begin(), pcm.begin() + 15)));
}

}  // namespace
}  // namespace sonotrack
