#include "sonotrack/pulse_classifier.h"

#include <algorithm>
#include <cmath>

namespace sonotrack {

namespace {

// Pulses of about one length that make the classifier lock: a gap has thousands.
constexpr int kAcquireRun = 32;
constexpr double kAcquireTolerance = 0.15;
// Limits as fractions of the short length, of the distance from short to long, or of the long.
constexpr double kShortestShort = 0.6;   // of the short length
constexpr double kLongestLong = 0.45;    // beyond the long length, of the distance
constexpr double kDoubtAround = 0.12;    // around the middle, of the distance
constexpr double kDoubtShort = 0.75;     // of the short length
constexpr double kDoubtLong = 0.3;       // beyond the long length, of the distance
constexpr double kBreakLongs = 4.0;      // a pulse longer than this many long ones is a break
constexpr double kUnlockedBreakSeconds = 0.02;
// Following the speed: both lengths move with each pulse, the pulse's own length a bit more.
constexpr double kFollowBoth = 1.0 / 8;
constexpr double kFollowOwn = 1.0 / 32;
constexpr double kMaxStep = 0.3;
constexpr double kMinRatio = 1.5, kMaxRatio = 2.8;
// Share of malformed pulses at which the lock is given up.
constexpr double kBadShareKeep = 63.0 / 64;
constexpr double kLoseLock = 0.5;

}  // namespace

PulseClassifier::PulseClassifier(double sampleRate, double nominalRatio)
    : ratio_(std::clamp(nominalRatio, kMinRatio, kMaxRatio)),
      unlockedBreak_(kUnlockedBreakSeconds * sampleRate) {}

PulseSymbol PulseClassifier::acquire(double length) {
  if (length >= unlockedBreak_) {
    run_ = 0;
    return PULSE_BREAK;
  }
  if (run_ > 0 && std::fabs(length - runMean_) < kAcquireTolerance * runMean_) {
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
  if (!locked_) return acquire(length);
  if (length >= kBreakLongs * long_) return PULSE_BREAK;

  const double span = long_ - short_;
  const double middle = 0.5 * (short_ + long_);
  PulseSymbol s;
  if (length < kShortestShort * short_ || length >= long_ + kLongestLong * span) {
    s = PULSE_BAD;
  } else if (length < middle) {
    s = 0;
    if (length > middle - kDoubtAround * span || length < kDoubtShort * short_) s |= PULSE_DOUBTFUL;
  } else {
    s = PULSE_LONG;
    if (length < middle + kDoubtAround * span || length > long_ + kDoubtLong * span) s |= PULSE_DOUBTFUL;
  }

  badShare_ = badShare_ * kBadShareKeep + ((s & PULSE_BAD) ? 1 - kBadShareKeep : 0);
  if (badShare_ > kLoseLock) {
    locked_ = false;
    run_ = 0;
    return s;
  }
  if (s & (PULSE_BAD | PULSE_DOUBTFUL)) return s;

  // Follow the speed.
  const bool isLong = s & PULSE_LONG;
  const double step = std::clamp(length / (isLong ? long_ : short_) - 1, -kMaxStep, kMaxStep);
  short_ *= 1 + (kFollowBoth + (isLong ? 0 : kFollowOwn)) * step;
  long_ *= 1 + (kFollowBoth + (isLong ? kFollowOwn : 0)) * step;
  const double r = long_ / short_;
  if (r < kMinRatio) long_ = short_ * kMinRatio;
  if (r > kMaxRatio) long_ = short_ * kMaxRatio;
  return s;
}

}  // namespace sonotrack
