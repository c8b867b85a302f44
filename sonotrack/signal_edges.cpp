#include "sonotrack/signal_edges.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

namespace sonotrack {

namespace {

// Length of the moving average: long enough to smooth white noise, short against the high part
// of the shortest pulse (about 160 us on the MZ-80B, less on a fast tape).
constexpr double kAverageSeconds = 90e-6;
// The edges are looked for at about this rate or a little above: finer steps add nothing that
// the interpolation of a crossing does not.
constexpr int kWorkRate = 14000;
// How far back from a threshold crossing the crossing of the centre is looked for: an edge
// passes from the centre to the threshold within a step or two, also a filtered one; values
// lingering longer between them (a dropout's silence sits there) leave the edge where the
// threshold was crossed.
constexpr unsigned kCentreSearch = 3;
// Block length over which centre and amplitude are measured.
constexpr double kBlockSeconds = 0.01;
// How fast the centre follows the blocks, and the amplitude its decay.
constexpr double kCentreFollow = 0.3;
constexpr double kAmplitudeDecay = 0.2;
// Hysteresis: a fraction of the signal's amplitude, and never below a floor in full scale units,
// so that the hiss of a silent stretch does not make edges.
constexpr double kHysteresis = 0.2;
// A rising edge needs less: the high part of a pulse is the shorter one, and where the signal
// is filtered, the high part of a short pulse behind a long one barely rises above the centre.
constexpr double kRisingHysteresis = 0.15;
constexpr double kHysteresisFloor = 0.0002;

// out[k] = scale * (x[D k] + ... + x[D k + W - 1]).
template <size_t D, size_t W>
void averages(const float* x, float* out, size_t n, float scale) {
  for (size_t k = 0; k < n; ++k) {
    float s = x[D * k];
    for (size_t j = 1; j < W; ++j) s += x[D * k + j];
    out[k] = s * scale;
  }
}

#if defined(__SSE2__)
// Averages of three: sums of three at every sample, of which every third is kept.
template <>
void averages<3, 3>(const float* x, float* out, size_t n, float scale) {
  const __m128 sc = _mm_set1_ps(scale);
  size_t k = 0;
  // The last loads reach two samples past the twelve of four averages.
  for (; k + 5 <= n; k += 4) {
    const float* p = x + 3 * k;
    const __m128 s0 = _mm_add_ps(_mm_add_ps(_mm_loadu_ps(p), _mm_loadu_ps(p + 1)), _mm_loadu_ps(p + 2));
    const __m128 s1 = _mm_add_ps(_mm_add_ps(_mm_loadu_ps(p + 4), _mm_loadu_ps(p + 5)), _mm_loadu_ps(p + 6));
    const __m128 s2 = _mm_add_ps(_mm_add_ps(_mm_loadu_ps(p + 8), _mm_loadu_ps(p + 9)), _mm_loadu_ps(p + 10));
    const __m128 q = _mm_shuffle_ps(s1, s2, _MM_SHUFFLE(0, 1, 0, 2));  // s6, s4, s9, s8
    _mm_storeu_ps(out + k, _mm_mul_ps(_mm_shuffle_ps(s0, q, _MM_SHUFFLE(2, 0, 3, 0)), sc));
  }
  for (; k < n; ++k) out[k] = (x[3 * k] + x[3 * k + 1] + x[3 * k + 2]) * scale;
}

// Averages of four: sixteen samples at a time, transposed so that each lane adds one group.
template <>
void averages<4, 4>(const float* x, float* out, size_t n, float scale) {
  const __m128 sc = _mm_set1_ps(scale);
  size_t k = 0;
  for (; k + 4 <= n; k += 4) {
    __m128 a = _mm_loadu_ps(x + 4 * k), b = _mm_loadu_ps(x + 4 * k + 4), c = _mm_loadu_ps(x + 4 * k + 8),
           d = _mm_loadu_ps(x + 4 * k + 12);
    _MM_TRANSPOSE4_PS(a, b, c, d);
    _mm_storeu_ps(out + k, _mm_mul_ps(_mm_add_ps(_mm_add_ps(a, b), _mm_add_ps(c, d)), sc));
  }
  for (; k < n; ++k) out[k] = (x[4 * k] + x[4 * k + 1] + x[4 * k + 2] + x[4 * k + 3]) * scale;
}
#endif

void averagesAny(const float* x, float* out, size_t n, size_t d, size_t w, float scale) {
  for (size_t k = 0; k < n; ++k) {
    float s = 0;
    for (size_t j = 0; j < w; ++j) s += x[d * k + j];
    out[k] = s * scale;
  }
}

void averagesOf(const float* x, float* out, size_t n, size_t d, size_t w) {
  const float scale = 1.0f / float(w);
  if (d == 1 && w == 1) return std::memcpy(out, x, n * sizeof(float)), void();
  if (d == 1 && w == 2) return averages<1, 2>(x, out, n, scale);
  if (d == 1 && w == 3) return averages<1, 3>(x, out, n, scale);
  if (d == 2 && w == 4) return averages<2, 4>(x, out, n, scale);
  if (d == 2 && w == 6) return averages<2, 6>(x, out, n, scale);
  if (d == 3 && w == 3) return averages<3, 3>(x, out, n, scale);
  if (d == 3 && w == 6) return averages<3, 6>(x, out, n, scale);
  if (d == 4 && w == 4) return averages<4, 4>(x, out, n, scale);
  if (d == 4 && w == 8) return averages<4, 8>(x, out, n, scale);
  averagesAny(x, out, n, d, w, scale);
}

}  // namespace

SmoothingSteps::SmoothingSteps(int sampleRate) {
  const double rate = sampleRate > 0 ? sampleRate : 44100;
  Step = std::max<size_t>(1, static_cast<size_t>(rate) / kWorkRate);
  const size_t steps = std::max<size_t>(1, static_cast<size_t>(std::lround(rate * kAverageSeconds / double(Step))));
  Length = Step * steps;
}

SignalSmoother::SignalSmoother(SmoothingSteps steps) : steps_(steps) { held_.reserve(2 * steps.Length); }

void SignalSmoother::Add(std::span<const float> samples, SampleBuffer<float>& out) {
  if (samples.empty()) return;
  const size_t d = steps_.Step, w = steps_.Length;
  if (!started_) {
    // Nothing came before the first sample: the first averages hold it.
    held_.assign(w - d, samples.front());
    started_ = true;
  }
  // The samples held, then `samples`: an average begins every d of them and takes w.
  const size_t h = held_.size(), total = h + samples.size();
  const size_t count = total >= w ? (total - w) / d + 1 : 0;
  const size_t at = out.size();
  out.resize(at + count);
  // Averages beginning among the held samples, from those and the first new ones.
  const size_t early = std::min(count, (h + d - 1) / d);
  if (early > 0) {
    const size_t need = std::min(samples.size(), (early - 1) * d + w - h);
    held_.insert(held_.end(), samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(need));
    averagesOf(held_.data(), out.data() + at, early, d, w);
  }
  // The others straight from `samples`.
  if (count > early) averagesOf(samples.data() + (early * d - h), out.data() + at + early, count - early, d, w);
  // What the next averages need.
  const size_t next = count * d;
  keep_.clear();
  if (next < h) keep_.assign(held_.begin() + static_cast<std::ptrdiff_t>(next), held_.begin() + static_cast<std::ptrdiff_t>(h));
  keep_.insert(keep_.end(), samples.begin() + static_cast<std::ptrdiff_t>(next > h ? next - h : 0), samples.end());
  held_.swap(keep_);
}

void SignalSmoother::Flush(SampleBuffer<float>& out) {
  const size_t d = steps_.Step, w = steps_.Length;
  if (!started_ || held_.size() <= w - d) return;
  held_.resize(w, held_.back());
  out.push_back(0);
  averagesOf(held_.data(), &out.back(), 1, d, w);
  held_.clear();
}

namespace {

// Bit i set where y[i] > up, and where y[i] < down, for 64 values; the sums and counts of those
// values, and the sum of all.
inline void levels(const float* y, float up, float down, uint64_t& above, uint64_t& below, double& sumHigh,
                   double& sumLow, double& sumAll, uint64_t& high, uint64_t& low) {
  above = below = 0;
#if defined(__SSE2__)
  const __m128 u = _mm_set1_ps(up), d = _mm_set1_ps(down), one = _mm_set1_ps(1.0f);
  __m128 sh = _mm_setzero_ps(), sl = _mm_setzero_ps(), sa = _mm_setzero_ps(), ch = _mm_setzero_ps(),
         cl = _mm_setzero_ps();
  for (unsigned k = 0; k < 64; k += 4) {
    const __m128 v = _mm_loadu_ps(y + k);
    const __m128 a = _mm_cmpgt_ps(v, u), b = _mm_cmplt_ps(v, d);
    above |= uint64_t(unsigned(_mm_movemask_ps(a))) << k;
    below |= uint64_t(unsigned(_mm_movemask_ps(b))) << k;
    sh = _mm_add_ps(sh, _mm_and_ps(a, v));
    sl = _mm_add_ps(sl, _mm_and_ps(b, v));
    sa = _mm_add_ps(sa, v);
    ch = _mm_add_ps(ch, _mm_and_ps(a, one));
    cl = _mm_add_ps(cl, _mm_and_ps(b, one));
  }
  float h[4], l[4], t[4], nh[4], nl[4];
  _mm_storeu_ps(h, sh);
  _mm_storeu_ps(l, sl);
  _mm_storeu_ps(t, sa);
  _mm_storeu_ps(nh, ch);
  _mm_storeu_ps(nl, cl);
  high += uint64_t(nh[0] + nh[1] + nh[2] + nh[3]);
  low += uint64_t(nl[0] + nl[1] + nl[2] + nl[3]);
  sumHigh += double(h[0] + h[1] + h[2] + h[3]);
  sumLow += double(l[0] + l[1] + l[2] + l[3]);
  sumAll += double(t[0] + t[1] + t[2] + t[3]);
#else
  float sh = 0, sl = 0, sa = 0;
  for (unsigned i = 0; i < 64; ++i) {
    above |= uint64_t(y[i] > up) << i;
    below |= uint64_t(y[i] < down) << i;
    sh += y[i] > up ? y[i] : 0.0f;
    sl += y[i] < down ? y[i] : 0.0f;
    sa += y[i];
    high += y[i] > up;
    low += y[i] < down;
  }
  sumHigh += sh;
  sumLow += sl;
  sumAll += sa;
#endif
}

}  // namespace

EdgeFinder::EdgeFinder(int sampleRate) : steps_(sampleRate), smoother_(steps_) {
  const double rate = sampleRate > 0 ? sampleRate : 44100;
  offset_ = double(steps_.Step) - double(steps_.Length + 1) / 2;
  blockSize_ = std::max<size_t>(64, static_cast<size_t>(std::lround(rate / double(steps_.Step) * kBlockSeconds)));
  up_ = float(kHysteresisFloor);
  down_ = -float(kHysteresisFloor);
}

void EdgeFinder::Process(std::span<const float> mono, SignalEdges& edges) {
  smoothed_.clear();
  smoother_.Add(mono, smoothed_);
  ProcessSmoothed(smoothed_, edges);
}

void EdgeFinder::Flush(SignalEdges& edges) {
  smoothed_.clear();
  smoother_.Flush(smoothed_);
  ProcessSmoothed(smoothed_, edges);
}

void EdgeFinder::ProcessSmoothed(std::span<const float> y, SignalEdges& edges) {
  while (!y.empty()) {
    if (!started_) {
      // The first block is judged against its own mean.
      last_ = y.front();
      const size_t n = std::min(blockSize_, y.size());
      double sum = 0;
      for (size_t i = 0; i < n; ++i) sum += y[i];
      centre_ = sum / double(n);
      up_ = float(centre_ + kHysteresisFloor);
      down_ = float(centre_ - kHysteresisFloor);
      started_ = true;
    }
    const size_t n = std::min(blockSize_ - fill_, y.size());
    scan(y.data(), n, edges);
    fill_ += n;
    y = y.subspan(n);
    if (fill_ == blockSize_) endBlock();
  }
}

void EdgeFinder::scan(const float* y, size_t n, SignalEdges& edges) {
  const float up = up_, down = down_, centre = static_cast<float>(centre_);
  const double scale = double(steps_.Step);
  bool isHigh = isHigh_;
  float before = last_;
  double sumHigh = 0, sumLow = 0, sumAll = 0;
  uint64_t high = 0, low = 0;
  for (size_t r = 0; r < n; r += 64) {
    const size_t len = std::min<size_t>(64, n - r);
    const float* p = y + r;
    uint64_t above, below;
    if (len == 64) {
      levels(p, up, down, above, below, sumHigh, sumLow, sumAll, high, low);
    } else {
      above = below = 0;
      for (size_t i = 0; i < len; ++i) {
        above |= uint64_t(p[i] > up) << i;
        below |= uint64_t(p[i] < down) << i;
        sumHigh += p[i] > up ? p[i] : 0.0f;
        sumLow += p[i] < down ? p[i] : 0.0f;
        sumAll += p[i];
        high += p[i] > up;
        low += p[i] < down;
      }
    }
    uint64_t m = isHigh ? below : above;
    const double origin = double(position_ + r);
    while (m != 0) {
      const unsigned j = static_cast<unsigned>(__builtin_ctzll(m));
      // The edge is timed where the signal crossed the centre, between the last value on the
      // near side of it and the next one (found back from the value beyond the threshold).
      unsigned k = j;
      if (isHigh) {
        while (k > 0 && j - k < kCentreSearch && p[k - 1] < centre) --k;
      } else {
        while (k > 0 && j - k < kCentreSearch && p[k - 1] > centre) --k;
      }
      const float bk = k > 0 ? p[k - 1] : before;
      const bool found = isHigh ? bk >= centre : bk <= centre;
      const float level = found ? centre : (isHigh ? down : up);
      if (!found) k = j;
      const float b = k > 0 ? p[k - 1] : before, a = p[k];
      const float frac = std::min(1.0f, std::max(0.0f, (level - b) / (a - b)));
      if (edges.Times.empty()) edges.FirstRising = !isHigh;
      isHigh = !isHigh;
      edges.Times.push_back((origin + double(k) - 1.0 + double(frac)) * scale + offset_);
      m = (isHigh ? below : above) & ~((uint64_t(2) << j) - 1);
    }
    before = p[len - 1];
  }
  isHigh_ = isHigh;
  last_ = before;
  position_ += n;
  sumHigh_ += sumHigh;
  sumLow_ += sumLow;
  sumAll_ += sumAll;
  high_ += high;
  low_ += low;
}

void EdgeFinder::endBlock() {
  // Centre and amplitude, for the next block. The centre follows the mean: on a tape signal the
  // high part of a pulse is a little shorter than its low part, so the mean lies a little below
  // the middle of the two levels, where a worn or filtered short pulse behind a long one still
  // crosses it. The amplitude is half the distance between the mean of the values above the
  // hysteresis band and the mean of those below it (the band keeps out the values on the
  // edges); it rises at once with a louder block and decays slowly, so a dropout keeps the
  // hysteresis of the signal around it.
  const double mean = sumAll_ / double(fill_);
  const double amplitude = high_ > 0 && low_ > 0 ? 0.5 * (sumHigh_ / double(high_) - sumLow_ / double(low_)) : 0;
  centre_ += kCentreFollow * (mean - centre_);
  amplitude_ = amplitude > amplitude_ ? amplitude : amplitude_ + kAmplitudeDecay * (amplitude - amplitude_);
  up_ = static_cast<float>(centre_ + std::max(kRisingHysteresis * amplitude_, kHysteresisFloor));
  down_ = static_cast<float>(centre_ - std::max(kHysteresis * amplitude_, kHysteresisFloor));
  sumHigh_ = sumLow_ = sumAll_ = 0;
  high_ = low_ = 0;
  fill_ = 0;
}

}  // namespace sonotrack
