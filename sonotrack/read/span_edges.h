// Spans of a recording whose edges can be found apart from one another, on threads of their own:
// the averages of the smoothed signal are cut into spans of 65536, and the edges of each span
// are found by an edge finder started afresh at a block some way before it (a warm-up, long
// enough for the centre, the amplitude and the comparator to settle on the signal), whose own
// edges in the warm-up are dropped. The edges of a span depend on its samples alone, so the
// recording's edges are the same whichever thread finds those of each span, and in whatever
// order; the finder works the same runs of values as one finder handed the whole recording a
// span at a time, so once the warm-up has settled, its edges are that finder's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "sonotrack/read/sample_buffer.h"
#include "sonotrack/read/signal_edges.h"

namespace sonotrack {

// Where spans begin and end, in averages and in samples.
class SpanLayout {
 public:
  // `fine`: the smoothing steps for pulses a few samples long (signal_edges.h).
  explicit SpanLayout(int sampleRate, bool fine = false);

  SmoothingSteps Steps() const { return steps_; }
  size_t SpanAverages() const { return span_; }
  size_t WarmUpAverages() const { return warm_; }
  // The first average that span k's edge finder works (its warm-up's first, that of a block).
  uint64_t FirstAverage(uint64_t k) const { return k * span_ > warm_ ? (k * span_ - warm_) / block_ * block_ : 0; }
  // The first sample that span k's work needs: that of its first average, with the samples that
  // average takes in before it.
  uint64_t FirstSample(uint64_t k) const {
    const uint64_t a = FirstAverage(k);
    return a > 0 ? a * steps_.Step - (steps_.Length - steps_.Step) : 0;
  }
  // The first sample of span k's own averages, and the one after its last.
  uint64_t StartSample(uint64_t k) const { return k * span_ * steps_.Step; }
  uint64_t EndSample(uint64_t k) const { return StartSample(k + 1); }

 private:
  SmoothingSteps steps_;
  size_t block_, span_, warm_;
};

// 16-bit samples as floats: full scale 32768 becomes 1 (exactly: every value is a float).
inline void ScalePcm(const int16_t* in, size_t n, float* out) {
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<float>(in[i]) * (1.0f / 32768.0f);
}

// Samples of a span as they were gathered: floats, or 16-bit integers (full scale 32768),
// which are scaled a piece at a time as they are smoothed.
struct SpanSamples {
  const float* Floats = nullptr;   // either these
  const int16_t* Pcm = nullptr;    // or these
  size_t Size = 0;
  SpanSamples() = default;
  SpanSamples(std::span<const float> f) : Floats(f.data()), Size(f.size()) {}
  SpanSamples(std::span<const int16_t> p) : Pcm(p.data()), Size(p.size()) {}
  SpanSamples Sub(size_t from, size_t n) const {
    SpanSamples s = *this;
    if (Floats) s.Floats += from;
    if (Pcm) s.Pcm += from;
    s.Size = n;
    return s;
  }
};

// Finds the edges of spans, one after another (one of these per thread).
class SpanEdgeFinder {
 public:
  explicit SpanEdgeFinder(int sampleRate, bool fine = false);
  const SpanLayout& Layout() const { return layout_; }

  // The edges of span k, appended to `out`: `before` are the samples from
  // Layout().FirstSample(k) to the span's first (none for the first span), `own` the span's
  // own up to Layout().EndSample(k), or fewer where the recording ends with them (`last`).
  // A span's first edge may run the same way as the last one before it, where its warm-up did
  // not settle the comparator as the span before left it.
  void Find(uint64_t k, SpanSamples before, SpanSamples own, bool last, SignalEdges& out);
  // The same in two steps, for samples that come one after the other into the same buffer: the
  // warm-up of span k from `before`, then the span's own samples (nothing of `before` is
  // looked at once Begin has returned).
  void Begin(uint64_t k, SpanSamples before, SignalEdges& out);
  void Continue(SpanSamples own, bool last, SignalEdges& out);

 private:
  // Samples smoothed in pieces; averages from average `at` on: those before `spanStart` warm
  // up, the others are timed.
  void smooth(SpanSamples samples, uint64_t& at, uint64_t spanStart, SignalEdges& out);
  // The first n samples as floats.
  std::span<const float> floats(SpanSamples s, size_t n);
  void take(std::span<const float> averages, uint64_t& at, uint64_t spanStart, SignalEdges& out);

  SpanLayout layout_;
  uint64_t at_ = 0, spanStart_ = 0;  // the next average, and the span's first
  EdgeFinder finder_;
  SignalSmoother smoother_;
  SampleBuffer<float> averages_;
  SampleBuffer<float> scaled_;  // a piece of 16-bit samples scaled
};

}  // namespace sonotrack
