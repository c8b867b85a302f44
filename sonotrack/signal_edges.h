// Finding the edges of a tape signal: a short moving average takes the edge off noise, the
// signal's centre (its DC offset and slow drift) and its amplitude are followed block by block,
// and a comparator with hysteresis around the centre turns level changes into rising and
// falling edges, timed to a fraction of a sample.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace sonotrack {

struct SignalEdge {
  double Time;  // in samples from the start of the recording
  bool Rising;
};

class EdgeFinder {
 public:
  explicit EdgeFinder(int sampleRate);

  // Mono samples, any number; the edges found are appended to `edges`. Samples are worked in
  // blocks, so the edges of the last part of a block come with a later call or with Flush.
  void Process(std::span<const float> mono, std::vector<SignalEdge>& edges);
  // Works the samples still held.
  void Flush(std::vector<SignalEdge>& edges);

  uint64_t Samples() const { return blockStart_ + fill_; }

 private:
  void processBlock(size_t n, std::vector<SignalEdge>& edges);

  size_t width_;      // samples averaged
  size_t blockSize_;  // samples per block, a multiple of 16
  // Input: the last width_ - 1 samples of the previous block, then the block being filled.
  std::vector<float> in_;
  size_t fill_ = 0;
  // Averaged block, with the previous block's last value in front and room to pad to 16.
  std::vector<float> avg_;
  uint64_t blockStart_ = 0;
  double centre_ = 0;
  double amplitude_ = 0;  // decaying half distance between the signal's two levels
  bool started_ = false;
  bool high_ = false;
};

}  // namespace sonotrack
