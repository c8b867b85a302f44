// Edges found span by span: each edge of a square wave comes out once, where it is, wherever a
// span begins (also right at the boundary); the comparator's state is carried over a silence
// that reaches across a boundary by the warm-up; the edges of a span depend on its samples
// alone, not on the finder or the order the spans are found in, and are those of one finder
// over the whole recording.
#include "sonotrack/read/span_edges.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace sonotrack {
namespace {

struct Edge {
  double time;
  bool rising;
};

// The edges of `x`, span by span, each span by the finder `finderOf(k)`, spans worked in
// `order`; a span's first edge running the way the last one before it ran is dropped (the
// tape reader's rule) and counted in `dropped`. With `oneBuffer`, each span's warm-up and then
// its own samples come one after the other in one buffer (Begin, then Continue).
template <class FinderOf>
std::vector<Edge> bySpans(const std::vector<float>& x, int rate, FinderOf finderOf, bool backwards, size_t* dropped,
                          bool oneBuffer = false) {
  const SpanLayout layout(rate);
  size_t spans = 0;
  while (layout.StartSample(spans) < x.size() || spans == 0) ++spans;
  std::vector<SignalEdges> found(spans);
  for (size_t j = 0; j < spans; ++j) {
    const size_t k = backwards ? spans - 1 - j : j;
    const size_t first = size_t(layout.FirstSample(k)), start = size_t(layout.StartSample(k));
    const size_t end = std::min<size_t>(size_t(layout.EndSample(k)), x.size());
    const std::span<const float> all(x);
    if (!oneBuffer) {
      finderOf(k).Find(k, all.subspan(first, start - first), all.subspan(start, end - start), end == x.size(), found[k]);
      continue;
    }
    std::vector<float> buffer(all.begin() + ptrdiff_t(first), all.begin() + ptrdiff_t(start));
    finderOf(k).Begin(k, std::span<const float>(buffer), found[k]);
    buffer.assign(buffer.size() + 100, 7.0f);  // what the warm-up left there is not looked at
    buffer.assign(all.begin() + ptrdiff_t(start), all.begin() + ptrdiff_t(end));
    finderOf(k).Continue(std::span<const float>(buffer), end == x.size(), found[k]);
  }
  std::vector<Edge> edges;
  if (dropped) *dropped = 0;
  for (const SignalEdges& e : found) {
    for (size_t i = 0; i < e.Times.size(); ++i) {
      if (i == 0 && !edges.empty() && edges.back().rising == e.Rising(0)) {
        if (dropped) ++*dropped;
        continue;
      }
      edges.push_back({e.Times[i], e.Rising(i)});
    }
  }
  return edges;
}

std::vector<Edge> bySpans(const std::vector<float>& x, int rate, size_t* dropped = nullptr) {
  SpanEdgeFinder f(rate);
  return bySpans(x, rate, [&](size_t) -> SpanEdgeFinder& { return f; }, false, dropped);
}

// A square wave, high for `high` samples and low for `low`, whose rising edges fall at
// `phase` + m * (high + low) in sample time (sample i is the level at time i + 0.5), levels
// +-0.5; silent (0) over [silenceFrom, silenceTo).
struct Square {
  double high, low, phase;
  double silenceFrom = 0, silenceTo = 0;
  double period() const { return high + low; }
  std::vector<float> samples(size_t n) const {
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i) {
      const double t = double(i) + 0.5;
      const double into = std::fmod(std::fmod(t - phase, period()) + period(), period());
      x[i] = t >= silenceFrom && t < silenceTo ? 0.0f : into < high ? 0.5f : -0.5f;
    }
    return x;
  }
  // The edges it has between `from` and `to` (none inside the silence).
  std::vector<Edge> edges(double from, double to) const {
    std::vector<Edge> e;
    for (double r = phase + std::ceil((from - phase) / period()) * period(); r < to; r += period()) {
      for (const Edge& x : {Edge{r, true}, Edge{r + high, false}}) {
        if (x.time >= from && x.time < to && !(x.time >= silenceFrom && x.time < silenceTo)) e.push_back(x);
      }
    }
    return e;
  }
};

// Every edge found between `from` and `to` lies within `tolerance` of a true one, of the same
// way, one for one (from past the first blocks: the first block is judged against its own mean).
void expectEdges(const std::vector<Edge>& found, const std::vector<Edge>& truth, double from, double to,
                 double tolerance, const std::string& what) {
  std::vector<Edge> got, want;
  for (const Edge& e : found) {
    if (e.time >= from && e.time < to) got.push_back(e);
  }
  for (const Edge& e : truth) {
    if (e.time >= from + tolerance && e.time < to - tolerance) want.push_back(e);
  }
  ASSERT_FALSE(want.empty());
  if (!got.empty() && got.front().time < want.front().time - tolerance) got.erase(got.begin());
  if (!got.empty() && got.back().time > want.back().time + tolerance) got.pop_back();
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i].rising, want[i].rising) << what << " edge " << i;
    ASSERT_NEAR(got[i].time, want[i].time, tolerance) << what << " edge " << i;
  }
}

TEST(SpanEdgeFinder, FindsEachEdgeOnceWhereverASpanBegins) {
  for (int rate : {11025, 44100, 96000}) {
    const SpanLayout layout(rate);
    const double scale = rate / 44100.0;
    const size_t n = size_t(layout.StartSample(2)) + size_t(rate / 10);
    // Half a sample for where the wave is sampled, another where its period is no whole number of
    // samples, and a quarter of the steps the edges are looked for at.
    const double tolerance = 1.0 + 0.25 * double(layout.Steps().Step);
    // A rising edge, then a falling one, at and around the first sample of span 1 (and of span 2).
    for (double shift = -7; shift <= 7; shift += 1) {
      const double boundary = double(layout.StartSample(1));
      for (const double at : {boundary + shift, boundary + shift - 20 * scale}) {
        const Square sq{20 * scale, 22 * scale, std::fmod(at, 42 * scale)};
        const std::vector<float> x = sq.samples(n);
        size_t dropped = 0;
        const std::vector<Edge> found = bySpans(x, rate, &dropped);
        const std::string what = std::to_string(rate) + " Hz, edge at " + std::to_string(at - boundary);
        EXPECT_EQ(dropped, 0u) << what;
        for (size_t i = 1; i < found.size(); ++i) ASSERT_NE(found[i].rising, found[i - 1].rising) << what << " " << i;
        expectEdges(found, sq.edges(0, double(n)), 0.05 * rate, double(n) - 100, tolerance, what);
      }
    }
  }
}

TEST(SpanEdgeFinder, CarriesTheComparatorOverASilenceAcrossABoundary) {
  // The silence begins inside a high part and ends inside one: the level stays high through it
  // (the silence lies within the band), so no edge at either end. A finder started cold inside
  // the silence would take it as low and find a rising edge where the signal comes back; the
  // warm-up reaches back before the silence and knows better.
  const int rate = 44100;
  const SpanLayout layout(rate);
  const double boundary = double(layout.StartSample(1));
  for (const double before : {0.05, 0.15, 0.25}) {
    for (const double after : {0.0, 0.05, 0.2}) {
      Square sq{20, 22, 0};
      // Both ends 5 samples into a high part.
      sq.silenceFrom = std::floor((boundary - before * rate) / 42) * 42 + 5;
      sq.silenceTo = std::floor((boundary + after * rate) / 42) * 42 + 47;
      const size_t n = size_t(layout.StartSample(2)) + size_t(rate / 10);
      const std::vector<float> x = sq.samples(n);
      size_t dropped = 0;
      const std::vector<Edge> found = bySpans(x, rate, &dropped);
      const std::string what = "silence " + std::to_string(before) + " s before, " + std::to_string(after) + " s after";
      EXPECT_EQ(dropped, 0u) << what;
      expectEdges(found, sq.edges(0, double(n)), 0.05 * rate, double(n) - 100, 0.5 + 0.25 * 3, what);
    }
  }
}

TEST(SpanEdgeFinder, FindsTheSameEdgesWhicheverFinderTakesASpanInWhateverOrder) {
  // A signal with something for the followers to follow: a drifting offset, noise, pulses of
  // two lengths, a dropout.
  const int rate = 44100;
  const SpanLayout layout(rate);
  std::vector<float> x(size_t(layout.StartSample(4)) + 1234);
  uint32_t seed = 12345;
  for (size_t i = 0; i < x.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    const double noise = (double(seed >> 8) / double(1 << 24) - 0.5) * 0.2;
    const double t = double(i) / rate;
    const bool high = std::fmod(double(i), (i / 5000) % 3 ? 42.0 : 84.0) < ((i / 5000) % 3 ? 20.0 : 41.0);
    const bool dropout = i > x.size() / 3 && i < x.size() / 3 + rate / 8;
    x[i] = dropout ? float(noise * 0.1) : float((high ? 0.4 : -0.4) + 0.3 * std::sin(6.28 * t) + noise);
  }
  const std::vector<Edge> inOrder = bySpans(x, rate);
  ASSERT_GT(inOrder.size(), 10000u);
  // The same as one edge finder's over the whole recording, handed the averages a span at a time
  // (its centre and amplitude have settled on nearly the same values by each span's start: the
  // edges lie within a thousandth of a sample of its).
  {
    const SmoothingSteps steps(rate);
    SignalSmoother smoother(steps);
    EdgeFinder whole(rate);
    SampleBuffer<float> averages;
    smoother.Add(x, averages);
    smoother.Flush(averages);
    SignalEdges e;
    for (size_t at = 0; at < averages.size(); at += layout.SpanAverages()) {
      const size_t n = std::min(layout.SpanAverages(), averages.size() - at);
      whole.ProcessSmoothed(std::span<const float>(averages.data() + at, n), e);
    }
    ASSERT_EQ(e.Times.size(), inOrder.size());
    for (size_t i = 0; i < inOrder.size(); ++i) {
      ASSERT_NEAR(inOrder[i].time, e.Times[i], 1e-3) << i;
      ASSERT_EQ(inOrder[i].rising, e.Rising(i)) << i;
    }
  }
  std::vector<SpanEdgeFinder> finders(3, SpanEdgeFinder(rate));
  for (const auto& [backwards, oneBuffer] : {std::pair{false, false}, {true, false}, {true, true}}) {
    SCOPED_TRACE(testing::Message() << backwards << oneBuffer);
    const std::vector<Edge> other = bySpans(
        x, rate, [&](size_t k) -> SpanEdgeFinder& { return finders[(k * 7) % 3]; }, backwards, nullptr, oneBuffer);
    ASSERT_EQ(other.size(), inOrder.size());
    for (size_t i = 0; i < other.size(); ++i) {
      ASSERT_EQ(other[i].time, inOrder[i].time) << i;
      ASSERT_EQ(other[i].rising, inOrder[i].rising) << i;
    }
  }
}

}  // namespace
}  // namespace sonotrack
