#include "sonotrack/wav/wav_chunks.h"

namespace sonotrack {

std::optional<WavFmt> DecodeWavFmt(std::span<const uint8_t> body) {
  if (body.size() < 16) return std::nullopt;
  const uint8_t* f = body.data();
  WavFmt fmt;
  fmt.Code = ReadLe16(f);
  fmt.Channels = ReadLe16(f + 2);
  fmt.SampleRate = ReadLe32(f + 4);
  fmt.BlockAlign = ReadLe16(f + 12);
  fmt.BitsPerSample = ReadLe16(f + 14);
  // WAVE_FORMAT_EXTENSIBLE: the GUID's first two bytes, at 24, are the format's code.
  if (fmt.Code == WAV_FORMAT_EXTENSIBLE && body.size() >= 26) {
    fmt.Extensible = true;
    fmt.Code = ReadLe16(f + 24);
  }
  return fmt;
}

}  // namespace sonotrack
