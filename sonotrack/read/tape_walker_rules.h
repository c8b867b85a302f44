// The tape walker's limits and its tests of a pulse, shared by the walk through a tape's
// structure (tape_walker.cpp) and the framing and checking of the blocks it collects
// (tape_walker_blocks.cpp). For those two alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sonotrack/format/tape_header.h"
#include "sonotrack/format/tape_layout.h"
#include "sonotrack/read/pulse_classifier.h"

namespace sonotrack::walker {

// Pulses without a long one that make a gap; the run between two copies has 256 of them.
inline constexpr size_t kGapPulses = 400;
// Pulses without a long one that end a copy: data never has more than eight in a row.
inline constexpr size_t kCopyEndPulses = 64;
// Tape marks: a run of at least this many long pulses; from this many on, the long one.
inline constexpr size_t kMarkMinLongs = 8;
inline constexpr size_t kLongMarkLongs = 30;
// The first copy's start is found in the run between the copies only this far in; beyond it the
// run is taken for a gap and the second copy for missing.
inline constexpr size_t kMaxBetween = kGapPulses;
// Silence that ends a block being read, and, for the second copy, once nearly all is read.
inline constexpr double kEndingSilenceSeconds = 1.5;
inline constexpr double kTrailingSilenceSeconds = 0.25;
// Silence long enough to show as a region of its own.
inline constexpr double kSilenceEventSeconds = 0.05;
// Silences remembered in a second copy, and the frames looked at to tell where it ends.
inline constexpr size_t kMaxCopySilences = 8;
// Dropouts remembered in a copy, behind which its framing takes up again.
inline constexpr size_t kMaxCopyBreaks = 64;
inline constexpr size_t kEndFit = 16;
// The start pulse in front of a first copy, kept among its pulses; frames that must fit one
// after another where byte 0 is taken to begin elsewhere (all of a shorter copy's).
inline constexpr size_t kStartPulses = 1;
inline constexpr size_t kStartFit = 12;
// Pulses of no structure worth showing as noise.
inline constexpr size_t kNoisePulses = 32;
// Bounds on what is kept, so memory stays the same however long the recording runs.
inline constexpr size_t kMaxEvents = 1 << 16;
inline constexpr size_t kMaxCopyPulses = (MAX_BODY_SIZE + CHECKSUM_SIZE) * PULSES_PER_BYTE + 2 * kCopyEndPulses;
inline constexpr size_t kMaxBlockPulses = 2 * kMaxCopyPulses + kMaxBetween;

inline bool isLong(PulseSymbol s) { return (s & (PULSE_LONG | PULSE_BAD | PULSE_BREAK)) == PULSE_LONG; }

inline bool isBreak(PulseSymbol s) { return (s & PULSE_BREAK) != 0; }

// The body size recorded in a header block.
inline size_t bodySizeOf(const std::vector<uint8_t>& header) {
  if (header.size() != TAPE_HEADER_SIZE) return 0;
  return DecodeTapeHeader(std::span<const uint8_t, TAPE_HEADER_SIZE>(header.data(), TAPE_HEADER_SIZE)).Size;
}

// Index of the last long pulse before `end` (exclusive) from `begin` on, if any lies within
// the last byte's pulses.
inline std::optional<size_t> lastLongBefore(const std::vector<PulseSymbol>& p, size_t begin, size_t end) {
  for (size_t i = end; i > begin && end - i < PULSES_PER_BYTE;) {
    --i;
    if (isLong(p[i])) return i;
  }
  return std::nullopt;
}


}  // namespace sonotrack::walker
