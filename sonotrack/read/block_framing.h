// Framing the pulses of one block copy into bytes: eight data pulses, most significant bit first
// (a long pulse a 1, a short one a 0), then a long stop pulse. Where a pulse was split or lost
// the framing finds its step again; after a dropout the bytes are counted back from the copy's
// end, so every byte read keeps its place in the block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sonotrack/format/tape_layout.h"
#include "sonotrack/read/pulse_classifier.h"

namespace sonotrack {

// How well a byte was read.
enum class ByteQuality : uint8_t {
  Unread,    // its pulses were missing or malformed, or could not be placed
  Doubtful,  // read, but a pulse was close to the limit between short and long
  Good,
};

struct FramedCopy {
  std::vector<uint8_t> Bytes;          // 0 where unread
  std::vector<ByteQuality> Quality;
  size_t Read = 0;                     // bytes not Unread
  // Bytes read one after another from the copy's start before anything stopped the framing
  // (for a copy cut short: how far it got).
  size_t ReadFromStart = 0;
  bool LostAtBreak = false;            // the framing from the start stopped at a dropout
  bool RanOut = false;                 // the pulses ended before the framing from the start did
  // The pulse behind the last byte, when every byte was framed one after another from the start.
  std::optional<size_t> End;
};

// How many valid frames (up to `most`) end one after another at `lastPulse`, the stop pulse of
// the last of them: how well a copy's end fits there.
size_t FramesEndingAt(std::span<const PulseSymbol> pulses, size_t lastPulse, size_t most);
// How many valid frames (up to `most`) follow one another from `firstPulse`, the first data
// pulse of the first of them: how well a copy's start fits there.
size_t FramesStartingAt(std::span<const PulseSymbol> pulses, size_t firstPulse, size_t most);

// A dropout among a copy's pulses: the break at pulse `At` stands for about `Pulses` pulses
// lost (its length over the copy's mean pulse length).
struct PulseGap {
  size_t At;
  double Pulses;
};

// Frames `count` bytes from the pulses `pulses[begin...]`. `lastPulse`, when known, is the
// index of the last byte's stop pulse: bytes the framing from the start cannot reach are then
// counted back from it. Behind each dropout in `gaps` the framing from the start takes up again
// where the stop pulses are found, the bytes lost under it counted from its length; the bytes
// behind the last one are counted back from the end where that can be.
FramedCopy FrameCopy(std::span<const PulseSymbol> pulses, size_t begin, size_t count,
                     std::optional<size_t> lastPulse, std::span<const PulseGap> gaps = {});

}  // namespace sonotrack
