#include "sonotrack/signal_edges.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sonotrack {

namespace {

// Length of the moving average: long enough to smooth white noise, short against the high part
// of the shortest pulse (about 160 us on the MZ-80B, less on a fast tape).
constexpr double kAverageSeconds = 90e-6;
constexpr size_t kMaxWidth = 16;
// Block length over which centre and spread are measured.
constexpr double kBlockSeconds = 0.01;
// How fast the centre follows the blocks, and the amplitude its decay.
constexpr double kCentreFollow = 0.3;
constexpr double kAmplitudeDecay = 0.2;
// Hysteresis: a fraction of the signal's amplitude, and never below a floor in full scale units,
// so that the hiss of a silent stretch does not make edges.
constexpr double kHysteresis = 0.2;
constexpr double kHysteresisFloor = 0.0002;

template <size_t W>
void average(const float* in, float* out, size_t n) {
  constexpr float kScale = 1.0f / W;
  for (size_t i = 0; i < n; ++i) {
    float s = 0;
    for (size_t k = 0; k < W; ++k) s += in[i + k];
    out[i] = s * kScale;
  }
}

using AverageFn = void (*)(const float*, float*, size_t);

template <size_t... I>
constexpr std::array<AverageFn, sizeof...(I)> averageTable(std::index_sequence<I...>) {
  return {average<I + 1>...};
}
// kAverage[w - 1] averages w samples.
constexpr auto kAverage = averageTable(std::make_index_sequence<kMaxWidth>{});

// Sums and counts of the values above `up` and of those below `down`, and the mean of all.
void clusters(const float* y, size_t n, float up, float down, double& sumHigh, size_t& high,
              double& sumLow, size_t& low, double& mean) {
#if defined(__SSE2__)
  const __m128 u = _mm_set1_ps(up), d = _mm_set1_ps(down), one = _mm_set1_ps(1.0f);
  __m128 sh = _mm_setzero_ps(), sl = _mm_setzero_ps(), ch = _mm_setzero_ps(), cl = _mm_setzero_ps(),
         sa = _mm_setzero_ps();
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128 v = _mm_loadu_ps(y + i);
    const __m128 above = _mm_cmpgt_ps(v, u), below = _mm_cmplt_ps(v, d);
    sh = _mm_add_ps(sh, _mm_and_ps(above, v));
    ch = _mm_add_ps(ch, _mm_and_ps(above, one));
    sl = _mm_add_ps(sl, _mm_and_ps(below, v));
    cl = _mm_add_ps(cl, _mm_and_ps(below, one));
    sa = _mm_add_ps(sa, v);
  }
  float a[4], b[4], c[4], e[4], f[4];
  _mm_storeu_ps(f, sa);
  double all = double(f[0]) + f[1] + f[2] + f[3];
  _mm_storeu_ps(a, sh);
  _mm_storeu_ps(b, sl);
  _mm_storeu_ps(c, ch);
  _mm_storeu_ps(e, cl);
  sumHigh = double(a[0]) + a[1] + a[2] + a[3];
  sumLow = double(b[0]) + b[1] + b[2] + b[3];
  high = size_t(c[0] + c[1] + c[2] + c[3]);
  low = size_t(e[0] + e[1] + e[2] + e[3]);
#else
  sumHigh = sumLow = 0;
  high = low = 0;
  double all = 0;
  size_t i = 0;
#endif
  for (; i < n; ++i) {
    all += y[i];
    if (y[i] > up) {
      sumHigh += y[i];
      ++high;
    } else if (y[i] < down) {
      sumLow += y[i];
      ++low;
    }
  }
  mean = all / double(n);
}

// Bit i set where y[i] > up, and where y[i] < down, for 16 values.
inline void levelMasks(const float* y, float up, float down, unsigned& above, unsigned& below) {
#if defined(__SSE2__)
  const __m128 u = _mm_set1_ps(up), d = _mm_set1_ps(down);
  const __m128 v0 = _mm_loadu_ps(y), v1 = _mm_loadu_ps(y + 4), v2 = _mm_loadu_ps(y + 8),
               v3 = _mm_loadu_ps(y + 12);
  above = unsigned(_mm_movemask_ps(_mm_cmpgt_ps(v0, u))) |
          unsigned(_mm_movemask_ps(_mm_cmpgt_ps(v1, u))) << 4 |
          unsigned(_mm_movemask_ps(_mm_cmpgt_ps(v2, u))) << 8 |
          unsigned(_mm_movemask_ps(_mm_cmpgt_ps(v3, u))) << 12;
  below = unsigned(_mm_movemask_ps(_mm_cmplt_ps(v0, d))) |
          unsigned(_mm_movemask_ps(_mm_cmplt_ps(v1, d))) << 4 |
          unsigned(_mm_movemask_ps(_mm_cmplt_ps(v2, d))) << 8 |
          unsigned(_mm_movemask_ps(_mm_cmplt_ps(v3, d))) << 12;
#else
  above = below = 0;
  for (unsigned i = 0; i < 16; ++i) {
    above |= unsigned(y[i] > up) << i;
    below |= unsigned(y[i] < down) << i;
  }
#endif
}

}  // namespace

EdgeFinder::EdgeFinder(int sampleRate) {
  const double rate = sampleRate > 0 ? sampleRate : 44100;
  width_ = std::clamp<size_t>(static_cast<size_t>(std::lround(rate * kAverageSeconds)), 1, kMaxWidth);
  blockSize_ = std::max<size_t>(64, static_cast<size_t>(std::lround(rate * kBlockSeconds / 16)) * 16);
  in_.assign(width_ - 1 + blockSize_, 0.0f);
  avg_.assign(1 + blockSize_ + 16, 0.0f);
}

void EdgeFinder::Process(std::span<const float> mono, std::vector<SignalEdge>& edges) {
  const size_t history = width_ - 1;
  while (!mono.empty()) {
    const size_t n = std::min(blockSize_ - fill_, mono.size());
    std::memcpy(in_.data() + history + fill_, mono.data(), n * sizeof(float));
    fill_ += n;
    mono = mono.subspan(n);
    if (fill_ == blockSize_) processBlock(blockSize_, edges);
  }
}

void EdgeFinder::Flush(std::vector<SignalEdge>& edges) {
  if (fill_ > 0) processBlock(fill_, edges);
}

void EdgeFinder::processBlock(size_t n, std::vector<SignalEdge>& edges) {
  const size_t history = width_ - 1;
  if (!started_) {
    // Nothing came before the first sample: hold it, so the average starts there.
    std::fill(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(history), in_[history]);
  }
  float* y = avg_.data() + 1;
  kAverage[width_ - 1](in_.data(), y, n);

  // Centre and amplitude. The centre follows the mean: on a tape signal the high part of a pulse
  // is a little shorter than its low part, so the mean lies a little below the middle of the
  // two levels, where a worn or filtered short pulse behind a long one still crosses it. The
  // amplitude is half the distance between the mean of the values above the hysteresis band
  // and the mean of those below it (the band keeps out the values on the edges); it rises at
  // once with a louder block and decays slowly, so a dropout keeps the hysteresis of the
  // signal around it.
  double sumHigh, sumLow, mean;
  size_t high, low;
  const double band = std::max(kHysteresis * amplitude_, kHysteresisFloor);
  clusters(y, n, static_cast<float>(centre_ + band), static_cast<float>(centre_ - band), sumHigh, high,
           sumLow, low, mean);
  double amplitude = 0;
  if (high > 0 && low > 0) amplitude = 0.5 * (sumHigh / double(high) - sumLow / double(low));
  if (!started_) {
    avg_[0] = y[0];
    centre_ = mean;
    started_ = true;
  }
  centre_ += kCentreFollow * (mean - centre_);
  amplitude_ = amplitude > amplitude_ ? amplitude : amplitude_ + kAmplitudeDecay * (amplitude - amplitude_);
  const double h = std::max(kHysteresis * amplitude_, kHysteresisFloor);
  const float up = static_cast<float>(centre_ + h), down = static_cast<float>(centre_ - h);

  // Pad to whole groups of 16 with the last value: it makes no crossing of its own.
  const size_t groups = (n + 15) / 16;
  // The average of samples i - width + 1 .. i stands for the middle of them.
  const double delay = double(history) / 2;
  std::fill(y + n, y + groups * 16, y[n - 1]);
  for (size_t g = 0; g < groups; ++g) {
    unsigned above, below;
    levelMasks(y + g * 16, up, down, above, below);
    unsigned m = high_ ? below : above;
    while (m != 0) {
      const unsigned j = static_cast<unsigned>(__builtin_ctz(m));
      const size_t i = g * 16 + j;
      // Time where the signal crossed the level, between sample i - 1 and sample i.
      const float level = high_ ? down : up;
      const float before = y[static_cast<std::ptrdiff_t>(i) - 1], at = y[i];
      double frac = 1.0;
      if (at != before) frac = std::clamp(double(level - before) / double(at - before), 0.0, 1.0);
      high_ = !high_;
      edges.push_back({double(blockStart_ + i) - 1.0 + frac - delay, high_});
      const unsigned done = (2u << j) - 1;
      m = (high_ ? below : above) & ~done;
    }
  }

  avg_[0] = y[n - 1];
  if (history > 0) std::memmove(in_.data(), in_.data() + n, history * sizeof(float));
  blockStart_ += n;
  fill_ = 0;
}

}  // namespace sonotrack
