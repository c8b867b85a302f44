#include "sonotrack/read/pulse_classifier.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sonotrack {

namespace {

// Pulses of about one length that make the classifier lock: a gap has thousands.
constexpr int kAcquireRun = 32;
// Pulses of a run differ by this share of their mean length, and by a sample more: at a low
// sample rate a pulse lasts a whole number of samples, 5 or 6 for 5.25.
constexpr double kAcquireTolerance = 0.15;
constexpr double kAcquireSamples = 1.0;
// Limits as fractions of the short length, of the distance from short to long, or of the long.
constexpr double kShortestShort = 0.6;   // of the short length
constexpr double kLongestLong = 0.45;    // beyond the long length, of the distance
constexpr double kDoubtAround = 0.12;    // around the middle, of the distance
constexpr double kDoubtShort = 0.75;     // of the short length
constexpr double kDoubtLong = 0.3;       // beyond the long length, of the distance
constexpr double kBreakLongs = 4.0;      // a pulse longer than this many long ones is a break
constexpr double kUnlockedBreakSeconds = 0.02;
// Following the speed: both lengths move with each pulse (by this share of its deviation), the
// pulse's own length a bit more.
constexpr double kFollowBoth = 1.0 / 8;
constexpr double kFollowOwn = 1.0 / 32;
constexpr double kMaxStep = 0.3;
constexpr double kMinRatio = 1.5, kMaxRatio = 2.8;
// Pulses judged against the same limits.
constexpr size_t kGroup = 8;
// Share of malformed pulses at which the lock is given up.
constexpr double kBadShareKeep = 63.0 / 64;
constexpr double kLoseLock = 0.5;

#if defined(__SSE2__)
// Set bits of 0 .. 15, for the four-pulse masks of the vector path.
constexpr int kBits[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
#endif

// x^0 .. x^kGroup.
struct Powers {
  explicit Powers(double x) {
    p[0] = 1;
    for (size_t k = 1; k <= kGroup; ++k) p[k] = p[k - 1] * x;
  }
  double operator[](size_t k) const { return p[k]; }
  double p[kGroup + 1];
};

}  // namespace

PulseClassifier::PulseClassifier(double sampleRate, double nominalRatio)
    : ratio_(std::clamp(nominalRatio, kMinRatio, kMaxRatio)),
      unlockedBreak_(kUnlockedBreakSeconds * sampleRate) {}

PulseSymbol PulseClassifier::acquire(double length) {
  if (length >= unlockedBreak_) {
    run_ = 0;
    return PULSE_BREAK;
  }
  if (run_ > 0 && std::fabs(length - runMean_) < kAcquireTolerance * runMean_ + kAcquireSamples) {
    ++run_;
    runMean_ += (length - runMean_) / std::min(run_, 16);
  } else {
    run_ = 1;
    runMean_ = length;
  }
  if (run_ >= kAcquireRun) {
    locked_ = true;
    short_ = runMean_;
    long_ = runMean_ * ratio_;
    badShare_ = 0;
    run_ = 0;
  }
  return PULSE_BAD;
}

PulseSymbol PulseClassifier::ClassifyFirstPart(double firstPart) const {
  if (!locked_ || firstPart < 0.25 * short_ || firstPart > 0.8 * long_) return PULSE_BAD;
  return PULSE_DOUBTFUL | (firstPart >= 0.25 * (short_ + long_) ? PULSE_LONG : 0);
}

PulseSymbol PulseClassifier::Classify(double length) {
  const float l = static_cast<float>(length);
  PulseSymbol s;
  Classify(std::span<const float>(&l, 1), &s);
  return s;
}

void PulseClassifier::Classify(std::span<const float> lengths, PulseSymbol* out) {
  size_t i = 0;
  while (i < lengths.size()) {
    if (!locked_) {
      out[i] = acquire(lengths[i]);
      ++i;
      continue;
    }
    const size_t n = std::min<size_t>(kGroup, lengths.size() - i);
    classifyGroup(lengths.data() + i, n, out + i);
    i += n;
  }
}

namespace {

// The limits a group of pulses is judged against, from the present lengths.
struct GroupLimits {
  float middle, breakAt, shortest, longest, doubtBelow, doubtAbove, doubtShort, doubtLong, invShort, invLong;
  GroupLimits(double shortLength, double longLength) {
    const float sh = static_cast<float>(shortLength), lo = static_cast<float>(longLength);
    const float span = lo - sh;
    middle = 0.5f * (sh + lo);
    shortest = float(kShortestShort) * sh;
    longest = lo + float(kLongestLong) * span;
    doubtBelow = middle - float(kDoubtAround) * span;
    doubtAbove = middle + float(kDoubtAround) * span;
    doubtShort = float(kDoubtShort) * sh;
    doubtLong = lo + float(kDoubtLong) * span;
    breakAt = float(kBreakLongs) * lo;
    invShort = 1 / sh;
    invLong = 1 / lo;
  }
};

// What a group's clear pulses say about the lengths: the sums of their deviations from their
// own length (each at most kMaxStep), and the pulses counted.
struct GroupTally {
  float shortDev = 0, longDev = 0;
  int shorts = 0, longs = 0, bads = 0;
};

// One pulse judged. Written without branches on a pulse's kind: on data, short and long pulses
// come at random.
inline void ClassifyOne(float l, const GroupLimits& g, PulseSymbol& out, GroupTally& t) {
  const bool isLong = l >= g.middle;
  const bool isBreak = l >= g.breakAt;
  const bool bad = (l < g.shortest) | (l >= g.longest);
  const bool doubt = isLong ? ((l < g.doubtAbove) | (l > g.doubtLong)) : ((l > g.doubtBelow) | (l < g.doubtShort));
  out = isBreak ? PULSE_BREAK
                : bad ? static_cast<PulseSymbol>(PULSE_BAD | PulseSymbol(isLong))
                      : static_cast<PulseSymbol>(PulseSymbol(isLong) | (doubt ? PULSE_DOUBTFUL : 0));
  const bool clear = !(bad | doubt);
  const float dev = std::clamp(l * (isLong ? g.invLong : g.invShort) - 1.0f, -float(kMaxStep), float(kMaxStep));
  t.shortDev += (clear & !isLong) ? dev : 0.0f;
  t.longDev += (clear & isLong) ? dev : 0.0f;
  t.shorts += clear & !isLong;
  t.longs += clear & isLong;
  t.bads += bad & !isBreak;
}

#if defined(__SSE2__)
// Eight pulses judged four at a time, as ClassifyOne judges each.
inline void ClassifyEight(const float* lengths, const GroupLimits& g, PulseSymbol* out, GroupTally& t) {
  const __m128 vMiddle = _mm_set1_ps(g.middle), vBreak = _mm_set1_ps(g.breakAt);
  const __m128 vShortest = _mm_set1_ps(g.shortest), vLongest = _mm_set1_ps(g.longest);
  const __m128 vDoubtBelow = _mm_set1_ps(g.doubtBelow), vDoubtAbove = _mm_set1_ps(g.doubtAbove);
  const __m128 vDoubtShort = _mm_set1_ps(g.doubtShort), vDoubtLong = _mm_set1_ps(g.doubtLong);
  const __m128 vInvShort = _mm_set1_ps(g.invShort), vInvLong = _mm_set1_ps(g.invLong);
  const __m128 one = _mm_set1_ps(1.0f), maxStep = _mm_set1_ps(float(kMaxStep)), minStep = _mm_set1_ps(-float(kMaxStep));
  __m128 devShort = _mm_setzero_ps(), devLong = _mm_setzero_ps();
  __m128i codes[2];
  for (int half = 0; half < 2; ++half) {
    const __m128 v = _mm_loadu_ps(lengths + 4 * half);
    const __m128 isLong = _mm_cmpge_ps(v, vMiddle);
    const __m128 isBreak = _mm_cmpge_ps(v, vBreak);
    const __m128 bad = _mm_or_ps(_mm_cmplt_ps(v, vShortest), _mm_cmpge_ps(v, vLongest));
    const __m128 doubtL = _mm_or_ps(_mm_cmplt_ps(v, vDoubtAbove), _mm_cmpgt_ps(v, vDoubtLong));
    const __m128 doubtS = _mm_or_ps(_mm_cmpgt_ps(v, vDoubtBelow), _mm_cmplt_ps(v, vDoubtShort));
    const __m128 doubt = _mm_or_ps(_mm_and_ps(isLong, doubtL), _mm_andnot_ps(isLong, doubtS));
    const __m128 clear = _mm_andnot_ps(_mm_or_ps(bad, doubt), _mm_castsi128_ps(_mm_set1_epi32(-1)));
    const __m128 inv = _mm_or_ps(_mm_and_ps(isLong, vInvLong), _mm_andnot_ps(isLong, vInvShort));
    const __m128 dev = _mm_max_ps(minStep, _mm_min_ps(maxStep, _mm_sub_ps(_mm_mul_ps(v, inv), one)));
    devLong = _mm_add_ps(devLong, _mm_and_ps(_mm_and_ps(clear, isLong), dev));
    devShort = _mm_add_ps(devShort, _mm_and_ps(_mm_andnot_ps(isLong, clear), dev));
    const int mLong = _mm_movemask_ps(isLong), mBreak = _mm_movemask_ps(isBreak);
    const int mBad = _mm_movemask_ps(bad), mClear = _mm_movemask_ps(clear);
    t.shorts += kBits[mClear & ~mLong & 15];
    t.longs += kBits[mClear & mLong];
    t.bads += kBits[mBad & ~mBreak & 15];
    // Symbols per lane: a break, else malformed, else long and doubtful as they are.
    const __m128i iLong = _mm_and_si128(_mm_castps_si128(isLong), _mm_set1_epi32(PULSE_LONG));
    const __m128i iDoubt = _mm_and_si128(_mm_castps_si128(doubt), _mm_set1_epi32(PULSE_DOUBTFUL));
    const __m128i plain = _mm_or_si128(iLong, iDoubt);
    // A malformed pulse keeps its long bit: set for one too long, clear for one too short.
    const __m128i withBad = _mm_or_si128(_mm_andnot_si128(_mm_castps_si128(bad), plain),
                                         _mm_and_si128(_mm_castps_si128(bad), _mm_or_si128(iLong, _mm_set1_epi32(PULSE_BAD))));
    codes[half] = _mm_or_si128(_mm_andnot_si128(_mm_castps_si128(isBreak), withBad),
                               _mm_and_si128(_mm_castps_si128(isBreak), _mm_set1_epi32(PULSE_BREAK)));
  }
  const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(codes[0], codes[1]), _mm_setzero_si128());
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), packed);
  float d[4];
  _mm_storeu_ps(d, devShort);
  t.shortDev = d[0] + d[1] + d[2] + d[3];
  _mm_storeu_ps(d, devLong);
  t.longDev = d[0] + d[1] + d[2] + d[3];
}
#endif

}  // namespace

bool PulseClassifier::classifyGroup(const float* lengths, size_t n, PulseSymbol* out) {
  const GroupLimits limits(short_, long_);
  GroupTally t;
  size_t j = 0;
#if defined(__SSE2__)
  if (n == kGroup) {
    ClassifyEight(lengths, limits, out, t);
    j = n;
  }
#endif
  for (; j < n; ++j) ClassifyOne(lengths[j], limits, out[j], t);

  // The share of malformed pulses; a classifier that reads mostly those has lost the tape.
  static const Powers keep(kBadShareKeep), followBoth(1 - kFollowBoth), followOwn(1 - kFollowOwn);
  badShare_ = badShare_ * keep[n] + t.bads * (1 - kBadShareKeep);
  if (badShare_ > kLoseLock) {
    locked_ = false;
    run_ = 0;
    return false;
  }

  // Follow the speed: both lengths move by the pulses' mean deviation, each also by its own.
  const int clear = t.shorts + t.longs;
  if (clear > 0) {
    const double both = double(t.shortDev + t.longDev) / clear;
    const double gainBoth = 1 - followBoth[size_t(clear)];
    short_ *= 1 + gainBoth * both + (t.shorts ? (1 - followOwn[size_t(t.shorts)]) * (t.shortDev / t.shorts - both) : 0);
    long_ *= 1 + gainBoth * both + (t.longs ? (1 - followOwn[size_t(t.longs)]) * (t.longDev / t.longs - both) : 0);
    long_ = std::clamp(long_, short_ * kMinRatio, short_ * kMaxRatio);
  }
  return true;
}

}  // namespace sonotrack
