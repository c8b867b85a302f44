// Reading a recording the way the machine's own load routine does, for tests: the sign of each
// sample, a bit at each rising edge, taken as the level a fixed time after the edge (the MZ-700
// monitor samples 349 to 366 us after it). Unlike the tolerant decoder this accepts nothing the
// machine would misread, and it can play the recording a little fast or slow.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/error.h"

namespace testing_support {

struct MachineRead {
  uint32_t sampleRate = 44100;
  bool invertPolarity = false;  // the playback chain inverts the signal back
  double speed = 1.0;           // 1.05: the tape plays 5 % fast
  double readPointUs = 358;     // after each rising edge, in the machine's time
};

struct MachineBit {
  uint64_t edge;  // sample index of the rising edge
  bool one;       // the level at the read point: high (a long pulse) is 1
};

// One bit per rising edge, in order. A sample is high when it is above 0 (samples of 8-bit
// files given as (b - 128) * 256); silence and the low level are low.
std::vector<MachineBit> ReadBitsLikeTheMachine(std::span<const int16_t> samples, const MachineRead& how);

// The bits a tape file's blocks must read as: for each block `gapPulses` zeros, the tape mark
// (`markPulses` ones, as many zeros, one 1), the start bit 1, then `copies` copies of the bytes
// with their big-endian bit-count checksum (8 bits most significant first and a 1 stop bit each),
// a second copy behind 256 zeros and a 1.
struct ExpectedBlock {
  uint64_t gapPulses;
  uint64_t markPulses;
  std::vector<uint8_t> bytes;
};
std::vector<bool> ExpectedBits(std::span<const ExpectedBlock> blocks, int copies);

// None when `bits` are exactly `expected`; else the first bit read wrong, its edge and time.
common::Error CompareBits(std::span<const MachineBit> bits, const std::vector<bool>& expected,
                          uint32_t sampleRate);

}  // namespace testing_support
