// Finding edges: the smoothing gives the same averages however the samples are handed over, and
// the edges of a square wave come out where they are, at every rate, with an offset, and not at
// all from silence.
#include "sonotrack/read/signal_edges.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace sonotrack {
namespace {

TEST(SignalSmoother, AveragesAlikeInAnyPieces) {
  std::vector<float> x(5000);
  for (size_t i = 0; i < x.size(); ++i) x[i] = float(std::sin(0.01 * double(i * i % 977)));
  for (int rate : {8000, 11025, 22050, 32000, 44100, 48000, 96000, 192000}) {
    const SmoothingSteps steps(rate);
    SignalSmoother whole(steps);
    SampleBuffer<float> a;
    whole.Add(x, a);
    whole.Flush(a);
    ASSERT_EQ(a.size(), (x.size() + steps.Step - 1) / steps.Step) << rate;
    // Each average is the mean of its samples, the first sample standing for those before it.
    for (size_t k = 0; k + 1 < a.size(); k += 97) {
      double sum = 0;
      for (size_t j = 0; j < steps.Length; ++j) {
        const ptrdiff_t i = ptrdiff_t(k * steps.Step + j) - ptrdiff_t(steps.Length - steps.Step);
        sum += x[size_t(std::max<ptrdiff_t>(i, 0))];
      }
      ASSERT_NEAR(a[k], sum / double(steps.Length), 1e-5) << rate << " at " << k;
    }
    for (size_t piece : {1, 2, 3, 7, 64, 333}) {
      SignalSmoother parts(steps);
      SampleBuffer<float> b;
      for (size_t i = 0; i < x.size(); i += piece) {
        parts.Add(std::span(x).subspan(i, std::min(piece, x.size() - i)), b);
      }
      parts.Flush(b);
      ASSERT_EQ(b.size(), a.size()) << rate << " in pieces of " << piece;
      for (size_t k = 0; k < a.size(); ++k) ASSERT_EQ(a[k], b[k]) << rate << " " << piece << " at " << k;
    }
  }
}

// A square wave of `high` samples at +0.5 and `low` at -0.5 (at 44100 Hz; scaled to the rate),
// plus an offset. Sample i is the level at time i + 0.5 of the wave: its rising edges lie at
// k * period - 0.5 in sample time.
std::vector<float> square(size_t periods, double high, double low, double offset, double rateScale) {
  std::vector<float> x;
  const double period = (high + low) * rateScale;
  const size_t n = size_t(double(periods) * period);
  for (size_t i = 0; i < n; ++i) {
    const double phase = std::fmod(double(i) + 0.5, period);
    x.push_back(float((phase < high * rateScale ? 0.5 : -0.5) + offset));
  }
  return x;
}

TEST(EdgeFinder, FindsTheEdgesOfASquareWaveWhereTheyAre) {
  for (int rate : {11025, 22050, 44100, 48000, 96000}) {
    for (double offset : {0.0, 0.4, -0.4}) {
      const double scale = rate / 44100.0;
      const std::vector<float> x = square(400, 20, 22, offset, scale);
      EdgeFinder f(rate);
      SignalEdges e;
      f.Process(x, e);
      f.Flush(e);
      ASSERT_GT(e.Times.size(), 700u) << rate;
      // Past the first blocks, every edge near the true one (the square wave switches between
      // two samples, and the edges are looked for every few samples: half a sample and a
      // quarter of those steps; a pulse is 20 samples and more): rising at multiples of the
      // period, falling 20 samples (at 44100 Hz) later.
      const double tolerance = 0.5 + 0.25 * double(SmoothingSteps(rate).Step);
      size_t checked = 0;
      for (size_t i = 0; i < e.Times.size(); ++i) {
        if (e.Times[i] < 0.05 * rate) continue;
        const double period = 42 * scale;
        const double into = std::fmod(e.Times[i] + 0.5 + period, period);
        const double expected = e.Rising(i) ? 0 : 20 * scale;
        double d = std::fabs(into - expected);
        d = std::min(d, period - d);
        ASSERT_LT(d, tolerance) << rate << " offset " << offset << " edge " << i << " at " << e.Times[i];
        ++checked;
      }
      EXPECT_GT(checked, 600u);
    }
  }
}

TEST(EdgeFinder, FindsNoEdgesInSilence) {
  EdgeFinder f(44100);
  SignalEdges e;
  f.Process(std::vector<float>(44100, 0.0f), e);
  f.Flush(e);
  EXPECT_TRUE(e.Times.empty());
}

}  // namespace
}  // namespace sonotrack
