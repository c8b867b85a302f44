#include "sonotrack/read/signal_edges.h"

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
// Fine steps: the shortest part of a turbo pulse lasts about 45 us, two samples at 44100 Hz; the
// edges are looked for at every sample up to about that rate, at every few samples above it.
constexpr int kFineWorkRate = 44100;
constexpr double kFineAverageSeconds = 20e-6;
// The edges are looked for at about this rate or a little above: finer steps add nothing that
// the interpolation of a crossing does not.
constexpr int kWorkRate = 14000;
// How far back from a threshold crossing the crossing of the centre is looked for: an edge
// passes from the centre to the threshold within a step or two, also a filtered one; values
// lingering longer between them (a dropout's silence sits there) leave the edge where the
// threshold was crossed.
constexpr unsigned kCentreSearch = 3;
// Block length over which centre and amplitude are measured.
constexpr double kBlockSeconds = 0.015;
// How fast the centre follows the blocks, and the amplitude its decay.
constexpr double kCentreFollow = 0.3;
constexpr double kAmplitudeDecay = 0.2;
// Hysteresis: a fraction of the signal's amplitude, and never below a floor in full scale units,
// so that the hiss of a silent stretch does not make edges. Behind a block that holds a signal
// of two levels the floor is a share of its half span, between a quarter of a 16-bit step and
// kHysteresisFloor: a quiet recording (a tape at a level of one step of 16 bits) still makes
// edges, while hiss, whose values stay close to the centre, does not.
constexpr double kHysteresis = 0.2;
// A rising edge needs less: the high part of a pulse is the shorter one, and where the signal
// is filtered, the high part of a short pulse behind a long one barely rises above the centre.
constexpr double kRisingHysteresis = 0.15;
constexpr double kHysteresisFloor = 0.0002;
constexpr double kFloorShare = 0.1;
constexpr double kLeastFloor = 0.25 / 32768;  // a quarter of a 16-bit step
// A block's values at least this share of its half span from the centre, on the mean.
constexpr double kTwoLevels = 0.6;
// The least half span such a block may have: half a 16-bit step (digital silence has none).
constexpr double kLeastSpan = 0.5 / 32768;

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

SmoothingSteps::SmoothingSteps(int sampleRate, bool fine) {
  const double rate = sampleRate > 0 ? sampleRate : 44100;
  Step = std::max<size_t>(1, static_cast<size_t>(rate) / (fine ? kFineWorkRate : kWorkRate));
  const double seconds = fine ? kFineAverageSeconds : kAverageSeconds;
  const size_t steps = std::max<size_t>(1, static_cast<size_t>(std::lround(rate * seconds / double(Step))));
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

void SignalSmoother::Restart(std::span<const float> history) {
  held_.assign(history.begin(), history.end());
  started_ = true;
}

namespace {

// Sums and counts of the values above the band and below it, and the sum of all.
struct LevelSums {
#if defined(__SSE2__)
  __m128 high = _mm_setzero_ps(), low = _mm_setzero_ps(), all = _mm_setzero_ps();
  __m128 highs = _mm_setzero_ps(), lows = _mm_setzero_ps();
  __m128 top = _mm_set1_ps(-HUGE_VALF), bottom = _mm_set1_ps(HUGE_VALF), dev = _mm_setzero_ps();
#endif
  double sumHigh = 0, sumLow = 0, sumAll = 0;
  uint64_t highCount = 0, lowCount = 0, counted = 0;
  float most = -HUGE_VALF, least = HUGE_VALF;  // of the values summed
  double sumDev = 0;                           // of their distances from the centre

  void Add(float v, float up, float down, float centre) {
    most = std::max(most, v);
    least = std::min(least, v);
    sumDev += std::fabs(v - centre);
    sumHigh += v > up ? v : 0.0f;
    sumLow += v < down ? v : 0.0f;
    sumAll += v;
    highCount += v > up;
    lowCount += v < down;
    ++counted;
  }
  // Folds the vector sums into the plain ones.
  void Fold() {
#if defined(__SSE2__)
    float h[4], l[4], t[4], nh[4], nl[4];
    _mm_storeu_ps(h, high);
    _mm_storeu_ps(l, low);
    _mm_storeu_ps(t, all);
    _mm_storeu_ps(nh, highs);
    _mm_storeu_ps(nl, lows);
    float hi[4], lo[4], dv[4];
    _mm_storeu_ps(hi, top);
    _mm_storeu_ps(lo, bottom);
    _mm_storeu_ps(dv, dev);
    sumDev += double(dv[0]) + dv[1] + dv[2] + dv[3];
    dev = _mm_setzero_ps();
    most = std::max({most, hi[0], hi[1], hi[2], hi[3]});
    least = std::min({least, lo[0], lo[1], lo[2], lo[3]});
    top = _mm_set1_ps(-HUGE_VALF);
    bottom = _mm_set1_ps(HUGE_VALF);
    sumHigh += double(h[0]) + h[1] + h[2] + h[3];
    sumLow += double(l[0]) + l[1] + l[2] + l[3];
    sumAll += double(t[0]) + t[1] + t[2] + t[3];
    highCount += uint64_t(nh[0] + nh[1] + nh[2] + nh[3]);
    lowCount += uint64_t(nl[0] + nl[1] + nl[2] + nl[3]);
    high = low = all = highs = lows = _mm_setzero_ps();
#endif
  }
};

// Bit i set where y[i] > up, and where y[i] < down, for 64 values. The levels are summed for
// every other four of them: the centre and amplitude of a block need no more, unless `all`
// (pulses of eight values would put every four summed on the same level).
inline void levels64(const float* y, float up, float down, float centre, uint64_t& above, uint64_t& below,
                     LevelSums& sums, bool all) {
#if defined(__SSE2__)
  const __m128 u = _mm_set1_ps(up), d = _mm_set1_ps(down), one = _mm_set1_ps(1.0f);
  const __m128 c = _mm_set1_ps(centre), sign = _mm_set1_ps(-0.0f);
  uint64_t a = 0, b = 0;
  for (unsigned k = 0; k < 64; k += 8) {
    const __m128 v = _mm_loadu_ps(y + k), w = _mm_loadu_ps(y + k + 4);
    const __m128 va = _mm_cmpgt_ps(v, u), vb = _mm_cmplt_ps(v, d);
    const __m128 wa = _mm_cmpgt_ps(w, u), wb = _mm_cmplt_ps(w, d);
    a |= uint64_t(unsigned(_mm_movemask_ps(va)) | unsigned(_mm_movemask_ps(wa)) << 4) << k;
    b |= uint64_t(unsigned(_mm_movemask_ps(vb)) | unsigned(_mm_movemask_ps(wb)) << 4) << k;
    sums.high = _mm_add_ps(sums.high, _mm_and_ps(va, v));
    sums.low = _mm_add_ps(sums.low, _mm_and_ps(vb, v));
    sums.all = _mm_add_ps(sums.all, v);
    sums.top = _mm_max_ps(sums.top, v);
    sums.bottom = _mm_min_ps(sums.bottom, v);
    sums.dev = _mm_add_ps(sums.dev, _mm_andnot_ps(sign, _mm_sub_ps(v, c)));
    sums.highs = _mm_add_ps(sums.highs, _mm_and_ps(va, one));
    sums.lows = _mm_add_ps(sums.lows, _mm_and_ps(vb, one));
    if (all) {
      sums.high = _mm_add_ps(sums.high, _mm_and_ps(wa, w));
      sums.low = _mm_add_ps(sums.low, _mm_and_ps(wb, w));
      sums.all = _mm_add_ps(sums.all, w);
      sums.top = _mm_max_ps(sums.top, w);
      sums.bottom = _mm_min_ps(sums.bottom, w);
      sums.dev = _mm_add_ps(sums.dev, _mm_andnot_ps(sign, _mm_sub_ps(w, c)));
      sums.highs = _mm_add_ps(sums.highs, _mm_and_ps(wa, one));
      sums.lows = _mm_add_ps(sums.lows, _mm_and_ps(wb, one));
    }
  }
  above = a;
  below = b;
  sums.counted += all ? 64 : 32;
#else
  above = below = 0;
  for (unsigned i = 0; i < 64; ++i) {
    above |= uint64_t(y[i] > up) << i;
    below |= uint64_t(y[i] < down) << i;
    if (all || (i & 4) == 0) sums.Add(y[i], up, down, centre);
  }
#endif
}

// The comparator over 64 values: bit i of the result is its state after value i (high from a
// value above the band until the next below it, and the reverse), starting from `high`. A
// value above the band generates a carry, one inside the band passes it on, one below stops
// it: the states are the carries of one addition.
inline uint64_t comparatorStates(uint64_t above, uint64_t below, bool high) {
  const uint64_t pass = ~(above | below);
  const uint64_t x = above, y = above | pass;
  const uint64_t sum = x + y + uint64_t(high);
  const uint64_t carriesIn = sum ^ x ^ y;  // bit i: the state before value i
  const uint64_t last = (above >> 63) | ((pass >> 63) & (carriesIn >> 63));
  return (carriesIn >> 1) | (last << 63);
}

// Where the comparator switches: bit i set where its state after value i differs from the
// state before.
inline uint64_t switches(uint64_t states, bool before) { return states ^ ((states << 1) | uint64_t(before)); }

#if defined(__SSE2__)
// The times of four edges, at values at[0..3] of y (with four values before each at hand),
// relative to those values: where the signal crossed the centre, between the last value on the
// near side of it and the next one, up to three values back from the one beyond the threshold;
// else where it crossed the threshold. The first edge falls when `firstFalls`; they alternate.
inline void timeFour(const float* y, const uint8_t* at, bool firstFalls, float centre, float up, float down,
                     float* rel) {
  __m128 v0 = _mm_loadu_ps(y + at[0] - 4), v1 = _mm_loadu_ps(y + at[1] - 4), v2 = _mm_loadu_ps(y + at[2] - 4),
         v3 = _mm_loadu_ps(y + at[3] - 4);
  _MM_TRANSPOSE4_PS(v0, v1, v2, v3);  // v0: four back, v1: three, v2: two, v3: one back
  const __m128 p0 = _mm_set_ps(y[at[3]], y[at[2]], y[at[1]], y[at[0]]);
  const float s0 = firstFalls ? -1.0f : 1.0f;
  const __m128 sign = _mm_set_ps(-s0, s0, -s0, s0);
  const __m128 c = _mm_set1_ps(centre), zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
  const __m128 threshold = _mm_set_ps(s0 > 0 ? down : up, s0 > 0 ? up : down, s0 > 0 ? down : up, s0 > 0 ? up : down);
  auto far = [&](__m128 v) { return _mm_cmpgt_ps(_mm_mul_ps(sign, _mm_sub_ps(v, c)), zero); };
  auto pick = [](__m128 m, __m128 yes, __m128 no) { return _mm_or_ps(_mm_and_ps(m, yes), _mm_andnot_ps(m, no)); };
  const __m128 m1 = far(v3), m2 = _mm_and_ps(m1, far(v2)), m3 = _mm_and_ps(m2, far(v1));
  __m128 a = pick(m1, v3, p0), b = pick(m1, v2, v3);
  a = pick(m2, v2, a);
  b = pick(m2, v1, b);
  a = pick(m3, v1, a);
  b = pick(m3, v0, b);
  const __m128 back = _mm_add_ps(_mm_add_ps(_mm_and_ps(m1, one), _mm_and_ps(m2, one)), _mm_and_ps(m3, one));
  // Not found on the near side within reach: the threshold crossing, between one back and j.
  const __m128 nearSide = _mm_cmple_ps(_mm_mul_ps(sign, _mm_sub_ps(b, c)), zero);
  a = pick(nearSide, a, p0);
  b = pick(nearSide, b, v3);
  const __m128 level = pick(nearSide, c, threshold);
  const __m128 steps = pick(nearSide, back, zero);
  const __m128 frac = _mm_min_ps(one, _mm_max_ps(zero, _mm_div_ps(_mm_sub_ps(level, b), _mm_sub_ps(a, b))));
  _mm_storeu_ps(rel, _mm_sub_ps(_mm_sub_ps(frac, steps), one));
}

// The four edges' times in samples: (origin + at[l] + rel[l]) * scale + offset, two at a time.
inline void placeFour(const uint8_t* at, const float* rel, double origin, double scale, double offset, double* out) {
  const __m128d o = _mm_set1_pd(origin), sc = _mm_set1_pd(scale), off = _mm_set1_pd(offset);
  const __m128 r = _mm_loadu_ps(rel);
  const __m128i a = _mm_setr_epi32(at[0], at[1], at[2], at[3]);
  const __m128d lo = _mm_add_pd(_mm_add_pd(o, _mm_cvtepi32_pd(a)), _mm_cvtps_pd(r));
  const __m128d hi = _mm_add_pd(_mm_add_pd(o, _mm_cvtepi32_pd(_mm_unpackhi_epi64(a, a))), _mm_cvtps_pd(_mm_movehl_ps(r, r)));
  _mm_storeu_pd(out, _mm_add_pd(_mm_mul_pd(lo, sc), off));
  _mm_storeu_pd(out + 2, _mm_add_pd(_mm_mul_pd(hi, sc), off));
}
#endif

// Where an edge at value j of a run of values p crossed: between value k - 1 and k, `frac` of
// the way. It is timed where the signal crossed the centre, between the last value on the near
// side of it and the next one, found back from the value beyond the threshold (at most
// kCentreSearch values back); where the signal did not reach the centre there, where it crossed
// the threshold. `before`: the value before p[0], which k - 1 may reach when the run is the
// first of the call (not `inRun`, where p[-1] is the run before's last value).
struct EdgeTime {
  int k;
  float frac;
};
inline EdgeTime TimeEdge(const float* p, unsigned j, bool inRun, bool falling, float before, float centre, float up,
                         float down) {
  const float sign = falling ? -1.0f : 1.0f;  // the far side of a falling edge lies below
  int k = int(j);
  while ((k > 0 || inRun) && int(j) - k < int(kCentreSearch) && sign * (p[k - 1] - centre) > 0) --k;
  const bool inCall = k > 0 || inRun;  // the value before k is in this call's values
  const float bk = inCall ? p[k - 1] : before;
  const bool atCentre = sign * (bk - centre) <= 0;
  const float level = atCentre ? centre : (falling ? down : up);
  k = atCentre ? k : int(j);
  const float b = k > 0 || inRun ? p[k - 1] : before, a = p[k];
  return {k, std::min(1.0f, std::max(0.0f, (level - b) / (a - b)))};
}

}  // namespace

EdgeFinder::EdgeFinder(int sampleRate, bool fine) : steps_(sampleRate, fine), fine_(fine), smoother_(steps_) {
  const double rate = sampleRate > 0 ? sampleRate : 44100;
  offset_ = double(steps_.Step) - double(steps_.Length + 1) / 2;
  // Whole runs of 64 values: the comparator works 64 at a time.
  blockSize_ = std::max<size_t>(64, static_cast<size_t>(std::lround(rate / double(steps_.Step) * kBlockSeconds / 64)) * 64);
  Restart(0);
}

void EdgeFinder::Restart(uint64_t position) {
  fill_ = 0;
  position_ = position;
  last_ = 0;
  sumHigh_ = sumLow_ = sumAll_ = 0;
  high_ = low_ = counted_ = 0;
  centre_ = amplitude_ = sumDev_ = 0;
  most_ = -HUGE_VALF;
  least_ = HUGE_VALF;
  up_ = float(kHysteresisFloor);
  down_ = -float(kHysteresisFloor);
  started_ = false;
  isHigh_ = false;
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

void EdgeFinder::ProcessSmoothed(std::span<const float> y, SignalEdges& edges) { process<true>(y, &edges); }

void EdgeFinder::WarmUp(std::span<const float> y) { process<false>(y, nullptr); }

template <bool Timed>
void EdgeFinder::process(std::span<const float> y, SignalEdges* edges) {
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
    scan<Timed>(y.data(), n, edges);
    fill_ += n;
    y = y.subspan(n);
    if (fill_ == blockSize_) endBlock();
  }
}

template <bool Timed>
void EdgeFinder::scan(const float* y, size_t n, SignalEdges* edges) {
  const float up = up_, down = down_, centre = static_cast<float>(centre_);
  const double scale = double(steps_.Step);
  bool isHigh = isHigh_;
  float before = last_;
  // Room for an edge per value, written through a pointer of its own and cut back at the end.
  size_t base = 0;
  double* __restrict out = nullptr;
  if constexpr (Timed) {
    if (edges->Times.empty()) edges->FirstRising = !isHigh;
    base = edges->Times.size();
    edges->Times.resize(base + n);
    out = edges->Times.data() + base;
  }
  size_t found = 0;
  const double offset = offset_;
  const uint64_t position = position_;
  LevelSums sums;
  for (size_t r = 0; r < n; r += 64) {
    const size_t len = std::min<size_t>(64, n - r);
    const float* p = y + r;
    uint64_t above, below;
    if (len == 64) {
      levels64(p, up, down, centre, above, below, sums, fine_);
    } else {
      above = below = 0;
      for (size_t i = 0; i < len; ++i) {
        above |= uint64_t(p[i] > up) << i;
        below |= uint64_t(p[i] < down) << i;
        sums.Add(p[i], up, down, centre);
      }
    }
    // First where the comparator switches (a few bit operations for all 64), then the times of
    // those edges (each on its own).
    const uint64_t high = comparatorStates(above, below, isHigh);
    if constexpr (!Timed) {
      isHigh = ((high >> (len - 1)) & 1) != 0;
      before = p[len - 1];
      continue;
    }
    uint8_t at[64];
    unsigned count = 0;
    const bool wasHigh = isHigh;
    for (uint64_t m = switches(high, isHigh); m != 0; m &= m - 1) {
      at[count++] = static_cast<uint8_t>(__builtin_ctzll(m));
    }
    isHigh = ((high >> (len - 1)) & 1) != 0;
    const double origin = double(position + r);
    unsigned e = 0;
#if defined(__SSE2__)
    // Four edges at a time, where four values before each are at hand.
    for (; e + 4 <= count && (r > 0 || at[e] >= 4); e += 4) {
      float rel[4];
      timeFour(p, at + e, wasHigh != ((e & 1) != 0), centre, up, down, rel);
      placeFour(at + e, rel, origin, scale, offset, out + found);
      found += 4;
    }
#endif
    for (; e < count; ++e) {
      const EdgeTime t = TimeEdge(p, at[e], r > 0, wasHigh != ((e & 1) != 0), before, centre, up, down);
      out[found++] = (origin + double(t.k) - 1.0 + double(t.frac)) * scale + offset;
    }
    before = p[len - 1];
  }
  if constexpr (Timed) edges->Times.resize(base + found);
  sums.Fold();
  sumHigh_ += sums.sumHigh;
  sumLow_ += sums.sumLow;
  sumAll_ += sums.sumAll;
  high_ += sums.highCount;
  low_ += sums.lowCount;
  counted_ += sums.counted;
  most_ = std::max(most_, sums.most);
  least_ = std::min(least_, sums.least);
  sumDev_ += sums.sumDev;
  isHigh_ = isHigh;
  last_ = before;
  position_ += n;
}

void EdgeFinder::endBlock() {
  // Centre and amplitude, for the next block. The centre follows the mean: on a tape signal the
  // high part of a pulse is a little shorter than its low part, so the mean lies a little below
  // the middle of the two levels, where a worn or filtered short pulse behind a long one still
  // crosses it. The amplitude is half the distance between the mean of the values above the
  // hysteresis band and the mean of those below it (the band keeps out the values on the
  // edges); it rises at once with a louder block and decays slowly, so a dropout keeps the
  // hysteresis of the signal around it.
  const double mean = counted_ ? sumAll_ / double(counted_) : centre_;
  const double amplitude = high_ > 0 && low_ > 0 ? 0.5 * (sumHigh_ / double(high_) - sumLow_ / double(low_)) : 0;
  centre_ += kCentreFollow * (mean - centre_);
  amplitude_ = amplitude > amplitude_ ? amplitude : amplitude_ + kAmplitudeDecay * (amplitude - amplitude_);
  // A block that holds a tape's signal, however quiet, has its values at two levels, most of them
  // far from the centre (a square wave's mean distance from it is its half span); hiss and noise
  // have theirs close to it, a few peaks apart. Only such a block lowers the floor.
  const double span = most_ > least_ ? 0.5 * (double(most_) - double(least_)) : 0.0;
  const bool twoLevels = span >= kLeastSpan && sumDev_ / double(counted_) >= kTwoLevels * span;
  const double floor = twoLevels ? std::clamp(kFloorShare * span, kLeastFloor, kHysteresisFloor) : kHysteresisFloor;
  up_ = static_cast<float>(centre_ + std::max(kRisingHysteresis * amplitude_, floor));
  down_ = static_cast<float>(centre_ - std::max(kHysteresis * amplitude_, floor));
  most_ = -HUGE_VALF;
  least_ = HUGE_VALF;
  sumDev_ = 0;
  sumHigh_ = sumLow_ = sumAll_ = 0;
  high_ = low_ = counted_ = 0;
  fill_ = 0;
}

}  // namespace sonotrack
