// Judging pulses: the classifier locks on a run of equal pulses whatever their length, follows
// the tape's speed as it drifts, and tells malformed pulses and silences from short and long.
#include "sonotrack/read/pulse_classifier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace sonotrack {
namespace {

constexpr double kRate = 44100;

// Classifies `lengths` one batch at a time.
std::vector<PulseSymbol> classify(PulseClassifier& c, const std::vector<float>& lengths) {
  // Sized before the call, because Classify writes one symbol per length through a bare pointer.
  std::vector<PulseSymbol> out(lengths.size());
  c.Classify(lengths, out.data());
  return out;
}

std::vector<float> gap(float shortLength, size_t n = 200) { return std::vector<float>(n, shortLength); }

TEST(PulseClassifier, LocksOnAGapOfAnyPulseLength) {
  // Every length below is a multiple of s, so the same verdicts must hold from 7 to 84 samples.
  // The calls share one classifier and rely on the lock the gap gave it.
  for (float s : {7.0f, 10.5f, 21.0f, 42.0f, 84.0f}) {
    PulseClassifier c(kRate, 2.0);
    const auto judged = classify(c, gap(s));
    EXPECT_TRUE(c.Locked()) << s;
    EXPECT_NEAR(c.ShortLength(), s, s * 0.01);
    EXPECT_EQ(judged.back(), 0) << s;  // short, clear
    EXPECT_EQ(classify(c, {2 * s}).front(), PULSE_LONG) << s;
    // Halfway between short and long either kind would do, so only the doubt is tested.
    EXPECT_EQ(classify(c, {1.5f * s}).front() & PULSE_DOUBTFUL, PULSE_DOUBTFUL) << s;
    EXPECT_EQ(classify(c, {0.3f * s}).front(), PULSE_BAD) << s;                  // split
    EXPECT_EQ(classify(c, {3.2f * s}).front(), PULSE_BAD | PULSE_LONG) << s;     // merged
    EXPECT_EQ(classify(c, {20 * s}).front(), PULSE_BREAK) << s;
  }
}

TEST(PulseClassifier, FollowsTheSpeedAsItDrifts) {
  // Random data pulses whose speed drifts from 1.0 to 1.3 and back to 0.75.
  PulseClassifier c(kRate, 2.0);
  classify(c, gap(21));
  std::mt19937 gen(5);
  std::vector<float> lengths;
  std::vector<bool> isLong;
  for (int i = 0; i < 30000; ++i) {
    const double t = i / 30000.0;
    // Both branches meet at 1.3 when t is 0.5, and the second ends at 0.75: a short pulse shrinks
    // from 21 samples to about 16.2, then grows to 28.
    const double speed = t < 0.5 ? 1 + 0.6 * t : 1.3 - 1.1 * (t - 0.5);
    const bool l = gen() & 1;
    lengths.push_back(float((l ? 42 : 21) / speed));
    isLong.push_back(l);
  }
  const auto judged = classify(c, lengths);
  for (size_t i = 0; i < judged.size(); ++i) {
    // Doubt is masked out; only the kind has to be right at every speed.
    ASSERT_EQ(judged[i] & ~PULSE_DOUBTFUL, isLong[i] ? PULSE_LONG : 0) << i;
  }
  EXPECT_NEAR(c.ShortLength(), 21 / 0.75, 1.5);
}

TEST(PulseClassifier, LosesTheLockOnGarbageAndFindsItOnTheNextGap) {
  PulseClassifier c(kRate, 2.0);
  classify(c, gap(21));
  std::mt19937 gen(7);
  std::vector<float> splinters;
  // Lengths of 2 to 6 samples, all below 0.3 of the locked 21 (6.3).
  for (int i = 0; i < 200; ++i) splinters.push_back(float(2 + gen() % 5));
  classify(c, splinters);
  EXPECT_FALSE(c.Locked());
  // A length other than the first gap's, so a leftover estimate of 21 would fail the check below.
  classify(c, gap(30));
  EXPECT_TRUE(c.Locked());
  EXPECT_NEAR(c.ShortLength(), 30, 0.5);
}

TEST(PulseClassifier, JudgesAPulseCutOffByItsFirstPart) {
  PulseClassifier c(kRate, 2.0);
  // Has to come before the gap, which sets the lock.
  EXPECT_EQ(c.ClassifyFirstPart(10), PULSE_BAD);  // not locked yet
  classify(c, gap(21));
  // Half a short pulse is 10.5 samples and half a long one 21, so 10 and 20 point to one kind
  // each, though never without doubt. 60 is more than a whole long pulse of 42.
  EXPECT_EQ(c.ClassifyFirstPart(10), PULSE_DOUBTFUL);
  EXPECT_EQ(c.ClassifyFirstPart(20), PULSE_DOUBTFUL | PULSE_LONG);
  EXPECT_EQ(c.ClassifyFirstPart(60), PULSE_BAD);
}

TEST(PulseClassifier, JudgesTheSameOneByOneAsInBatches) {
  std::mt19937 gen(6);
  std::vector<float> lengths = gap(21);
  // Jitter of -4 to +4 samples: short pulses run from 17 to 25, long ones from 38 to 46.
  for (int i = 0; i < 2000; ++i) lengths.push_back(float((gen() & 1 ? 42 : 21) + int(gen() % 9) - 4));
  PulseClassifier batch(kRate, 2.0), single(kRate, 2.0);
  const auto all = classify(batch, lengths);
  // The 200 gap pulses are cut up too, so the lock itself has to build up across calls.
  for (size_t i = 0; i < lengths.size(); i += 8) {
    const size_t n = std::min<size_t>(8, lengths.size() - i);
    const auto part = classify(single, std::vector<float>(lengths.begin() + ptrdiff_t(i), lengths.begin() + ptrdiff_t(i + n)));
    for (size_t k = 0; k < n; ++k) ASSERT_EQ(part[k], all[i + k]) << i + k;
  }
}

}  // namespace
}  // namespace sonotrack
