#include "sonotrack/read/channel_mix.h"

#include <algorithm>
#include <cmath>

namespace sonotrack {

namespace {

// Frames over which the weights stay fixed, and how fast the moments forget.
constexpr size_t kWeightFrames = 1024;
constexpr double kKeep = 0.9;

}  // namespace

ChannelMixer::ChannelMixer(int channels)
    : channels_(channels < 1 ? 1 : channels),
      block_(kWeightFrames * static_cast<size_t>(channels_)),
      power_(static_cast<size_t>(channels_), 0.0) {}

void ChannelMixer::Mix(std::span<const float> interleaved, std::vector<float>& mono) {
  if (channels_ == 1) {
    mono.insert(mono.end(), interleaved.begin(), interleaved.end());
    return;
  }
  while (!interleaved.empty()) {
    const size_t n = std::min(block_.size() - fill_, interleaved.size());
    std::copy_n(interleaved.begin(), n, block_.begin() + static_cast<std::ptrdiff_t>(fill_));
    fill_ += n;
    interleaved = interleaved.subspan(n);
    if (fill_ == block_.size()) mixBlock(kWeightFrames, mono);
  }
}

void ChannelMixer::Flush(std::vector<float>& mono) {
  if (channels_ > 1) mixBlock(fill_ / static_cast<size_t>(channels_), mono);
}

void ChannelMixer::mixBlock(size_t frames, std::vector<float>& mono) {
  if (frames > 0) {
    updateWeights(block_.data(), frames);
    mixFrames(block_.data(), frames, mono);
  }
  fill_ = 0;
}

void ChannelMixer::updateWeights(const float* frames, size_t count) {
  const size_t ch = static_cast<size_t>(channels_);
  if (ch == 2) {
    double a2 = 0, b2 = 0, ab = 0;
    for (size_t i = 0; i < count; ++i) {
      const double a = frames[2 * i], b = frames[2 * i + 1];
      a2 += a * a;
      b2 += b * b;
      ab += a * b;
    }
    aa_ = kKeep * aa_ + a2;
    bb_ = kKeep * bb_ + b2;
    ab_ = kKeep * ab_ + ab;
    if (aa_ + bb_ <= 0) return;
    // The principal axis of the two channels: equal weights when they agree, one channel when
    // the other is silent, opposite signs when one is inverted. The sign is kept from the
    // previous weights so the signal's polarity never flips.
    const double angle = 0.5 * std::atan2(2 * ab_, aa_ - bb_);
    float wa = static_cast<float>(std::cos(angle)), wb = static_cast<float>(std::sin(angle));
    if (wa * wa_ + wb * wb_ < 0) {
      wa = -wa;
      wb = -wb;
    }
    wa_ = wa;
    wb_ = wb;
    return;
  }
  for (size_t c = 0; c < ch; ++c) {
    double p = 0;
    for (size_t i = 0; i < count; ++i) p += static_cast<double>(frames[i * ch + c]) * frames[i * ch + c];
    power_[c] = kKeep * power_[c] + p;
  }
  // Change channel only for one clearly stronger.
  for (size_t c = 0; c < ch; ++c) {
    if (power_[c] > 2 * power_[static_cast<size_t>(strongest_)]) strongest_ = static_cast<int>(c);
  }
}

void ChannelMixer::mixFrames(const float* frames, size_t count, std::vector<float>& mono) {
  const size_t ch = static_cast<size_t>(channels_);
  const size_t base = mono.size();
  mono.resize(base + count);
  float* out = mono.data() + base;
  if (ch == 2) {
    for (size_t i = 0; i < count; ++i) out[i] = wa_ * frames[2 * i] + wb_ * frames[2 * i + 1];
    return;
  }
  const size_t c = static_cast<size_t>(strongest_);
  for (size_t i = 0; i < count; ++i) out[i] = frames[i * ch + c];
}

}  // namespace sonotrack
