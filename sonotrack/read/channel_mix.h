// Turning interleaved frames of several channels into the one signal a tape reader follows: the
// channel that carries the tape, or the channels together when they carry it alike (also with
// one of them inverted). Weights follow the channels' recent power, so a channel that falls
// silent or a second source that fades in does not break the signal.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace sonotrack {

class ChannelMixer {
 public:
  explicit ChannelMixer(int channels);

  // Appends mono samples to `mono` for the frames of `interleaved`. Frames are worked in blocks
  // of a fixed size (so the result does not depend on how the frames are handed over); what
  // does not fill a block waits for the next call or for Flush.
  void Mix(std::span<const float> interleaved, std::vector<float>& mono);
  // Mixes the frames still held (a part of a frame is dropped).
  void Flush(std::vector<float>& mono);

 private:
  void mixBlock(size_t frames, std::vector<float>& mono);
  void mixFrames(const float* frames, size_t count, std::vector<float>& mono);
  void updateWeights(const float* frames, size_t count);

  int channels_;
  std::vector<float> block_;  // interleaved samples of the block being filled
  size_t fill_ = 0;
  // Decaying second moments of the first two channels, and their weights.
  double aa_ = 0, bb_ = 0, ab_ = 0;
  float wa_ = 1, wb_ = 0;
  // With more than two channels: decaying power per channel; the strongest one is followed.
  std::vector<double> power_;
  int strongest_ = 0;
};

}  // namespace sonotrack
