// The Z80 code of the turbo loaders, assembled by the build from loaders/*.asm and embedded
// here, so that every front end records the same bytes.
#pragma once

#include <cstdint>
#include <span>

namespace sonotrack {

// A loader as assembled at origin 0: its bytes, and the offsets of the 16-bit little-endian
// addresses in them, which move with the place the loader runs at.
struct LoaderCode {
  std::span<const uint8_t> Bytes;
  std::span<const uint16_t> Relocations;
};

// The loader of the MZ-700, MZ-80K and MZ-80A (one code: it times itself on the tape).
extern const LoaderCode TURBO_LOADER_MZ700;
// The loader of the MZ-80B, and the stub in front of it that the IPL starts at 0000h.
extern const LoaderCode TURBO_LOADER_MZ80B;
extern const std::span<const uint8_t> TURBO_STUB_MZ80B;

}  // namespace sonotrack
