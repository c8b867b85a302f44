#include "tests/support/machine_read.h"

#include <cmath>

namespace testing_support {

std::vector<MachineBit> ReadBitsLikeTheMachine(std::span<const int16_t> samples, const MachineRead& how) {
  auto high = [&](size_t i) { return how.invertPolarity ? samples[i] < 0 : samples[i] > 0; };
  // The read point in samples of the file: the machine waits readPointUs of its own time, which
  // is `speed` times as much of the recording.
  const double wait = how.readPointUs * 1e-6 * how.speed * how.sampleRate;
  std::vector<MachineBit> bits;
  // Before the recording the line is silent, so a recording that starts high starts with an edge.
  for (size_t i = 0; i < samples.size(); ++i) {
    if (!high(i) || (i > 0 && high(i - 1))) continue;
    // Sample i holds from i / rate to (i + 1) / rate; the edge is at its start.
    const auto at = static_cast<size_t>(std::floor(static_cast<double>(i) + wait));
    bits.push_back({i, at < samples.size() && high(at)});
  }
  return bits;
}

std::vector<bool> ExpectedBits(std::span<const ExpectedBlock> blocks, int copies) {
  std::vector<bool> out;
  auto add = [&](uint64_t n, bool bit) { out.insert(out.end(), n, bit); };
  auto addByte = [&](uint8_t b) {
    for (int mask = 0x80; mask != 0; mask >>= 1) out.push_back((b & mask) != 0);
    out.push_back(true);
  };
  for (const ExpectedBlock& block : blocks) {
    add(block.gapPulses, false);
    add(block.markPulses, true);
    add(block.markPulses, false);
    add(1, true);  // closing the tape mark
    add(1, true);  // the start pulse of the first copy
    uint16_t sum = 0;
    for (uint8_t b : block.bytes) sum = static_cast<uint16_t>(sum + __builtin_popcount(b));
    for (int c = 0; c < copies; ++c) {
      if (c > 0) {
        add(256, false);
        add(1, true);
      }
      for (uint8_t b : block.bytes) addByte(b);
      addByte(static_cast<uint8_t>(sum >> 8));
      addByte(static_cast<uint8_t>(sum));
    }
  }
  return out;
}

common::Error CompareBits(std::span<const MachineBit> bits, const std::vector<bool>& expected,
                          uint32_t sampleRate) {
  for (size_t k = 0; k < bits.size() && k < expected.size(); ++k) {
    if (bits[k].one != expected[k]) {
      return common::Errorf("bit %zu read as %d, want %d (edge at sample %llu, %.6f s)", k,
                            bits[k].one ? 1 : 0, expected[k] ? 1 : 0,
                            static_cast<unsigned long long>(bits[k].edge),
                            static_cast<double>(bits[k].edge) / sampleRate);
    }
  }
  if (bits.size() != expected.size()) {
    return common::Errorf("%zu bits read, want %zu", bits.size(), expected.size());
  }
  return {};
}

}  // namespace testing_support
