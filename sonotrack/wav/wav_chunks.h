// Reading the WAV container's chunks: the RIFF/WAVE tag in front, each chunk's 8-byte header (an
// id and a little-endian size, the body padded to an even length), and the fields of the "fmt "
// chunk, with an extensible format's sub-format taken as its code. Readers of recordings walk a
// file with these whatever way its bytes reach them.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

namespace sonotrack {

inline uint16_t ReadLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t ReadLe32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Bytes of the RIFF header ("RIFF", size, "WAVE") and of a chunk header.
inline constexpr size_t RIFF_HEADER_SIZE = 12;
inline constexpr size_t CHUNK_HEADER_SIZE = 8;

// Whether the first 12 bytes of a file are those of a WAV file.
inline bool IsRiffWave(const uint8_t* head) {
  return std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0;
}

// A chunk header read at byte `At` of the file.
struct WavChunk {
  uint64_t At = 0;
  uint32_t Size = 0;
  char Id[4] = {};
  WavChunk(uint64_t at, const uint8_t* header) : At(at), Size(ReadLe32(header + 4)) { std::memcpy(Id, header, 4); }
  bool Is(const char (&id)[5]) const { return std::memcmp(Id, id, 4) == 0; }
  uint64_t BodyAt() const { return At + CHUNK_HEADER_SIZE; }
  // Where the next chunk's header begins: behind the body and its pad byte.
  uint64_t NextAt() const { return BodyAt() + Size + (Size & 1); }
};

// The format codes of the "fmt " chunk.
inline constexpr uint16_t WAV_FORMAT_PCM = 1, WAV_FORMAT_FLOAT = 3, WAV_FORMAT_EXTENSIBLE = 0xFFFE;

struct WavFmt {
  uint16_t Code = 0;  // PCM or float; an extensible format's sub-format
  bool Extensible = false;
  uint16_t Channels = 0;
  uint32_t SampleRate = 0;
  uint16_t BlockAlign = 0;
  uint16_t BitsPerSample = 0;
};

// The fields of a "fmt " chunk's body; none when it is shorter than the 16 bytes every one holds.
std::optional<WavFmt> DecodeWavFmt(std::span<const uint8_t> body);

}  // namespace sonotrack
