#include "sonotrack/read/span_edges.h"

#include <algorithm>

namespace sonotrack {

namespace {

// A span is this many averages (about 4.5 s at 44100 Hz); its warm-up at least this many
// blocks before it, from the start of a block. The centre closes in on the signal by 0.3 of the
// distance a block and the amplitude by 0.2 (or at once, upwards): after 32 blocks whatever
// they started from is gone to within 1e-5 of the centre's distance and 1e-3 of the
// amplitude's.
constexpr size_t kSpanAverages = size_t(1) << 16;
constexpr size_t kWarmUpBlocks = 32;
// Blocks smoothed at a time: the samples and averages of a piece stay in the cache.
constexpr size_t kPieceBlocks = 8;

}  // namespace

SpanLayout::SpanLayout(int sampleRate, bool fine) : steps_(sampleRate, fine) {
  block_ = EdgeFinder(sampleRate, fine).BlockSize();
  span_ = kSpanAverages;
  warm_ = kWarmUpBlocks * block_;
}

SpanEdgeFinder::SpanEdgeFinder(int sampleRate, bool fine)
    : layout_(sampleRate, fine), finder_(sampleRate, fine), smoother_(layout_.Steps()) {}

void SpanEdgeFinder::Find(uint64_t k, SpanSamples before, SpanSamples own, bool last, SignalEdges& out) {
  Begin(k, before, out);
  Continue(own, last, out);
}

void SpanEdgeFinder::Begin(uint64_t k, SpanSamples before, SignalEdges& out) {
  const SmoothingSteps steps = layout_.Steps();
  at_ = layout_.FirstAverage(k);
  spanStart_ = k * layout_.SpanAverages();
  finder_.Restart(at_);
  smoother_ = SignalSmoother(steps);
  if (at_ > 0) {
    // The samples that the first averages take in before their own.
    const size_t history = std::min(before.Size, steps.Length - steps.Step);
    smoother_.Restart(floats(before, history));
    before = before.Sub(history, before.Size - history);
  }
  smooth(before, at_, spanStart_, out);
}

void SpanEdgeFinder::Continue(SpanSamples own, bool last, SignalEdges& out) {
  smooth(own, at_, spanStart_, out);
  if (last) {
    averages_.clear();
    smoother_.Flush(averages_);
    take(averages_, at_, spanStart_, out);
  }
}

void SpanEdgeFinder::smooth(SpanSamples samples, uint64_t& at, uint64_t spanStart, SignalEdges& out) {
  // Pieces end at whole blocks (and where the span begins): the edge finder then works the same
  // runs of values as when it takes the whole recording.
  const size_t step = layout_.Steps().Step;
  const uint64_t piece = kPieceBlocks * finder_.BlockSize();
  while (samples.Size > 0) {
    uint64_t end = (at / piece + 1) * piece;
    if (at < spanStart) end = std::min(end, spanStart);
    const size_t n = static_cast<size_t>(std::min<uint64_t>((end - at) * step, samples.Size));
    averages_.clear();
    smoother_.Add(floats(samples, n), averages_);
    take(averages_, at, spanStart, out);
    samples = samples.Sub(n, samples.Size - n);
  }
}

std::span<const float> SpanEdgeFinder::floats(SpanSamples s, size_t n) {
  if (s.Floats) return std::span<const float>(s.Floats, n);
  scaled_.resize(n);
  float* out = scaled_.data();
  ScalePcm(s.Pcm, n, out);
  return std::span<const float>(out, n);
}

void SpanEdgeFinder::take(std::span<const float> y, uint64_t& at, uint64_t spanStart, SignalEdges& out) {
  if (at < spanStart) {
    const size_t warm = static_cast<size_t>(std::min<uint64_t>(y.size(), spanStart - at));
    finder_.WarmUp(y.first(warm));
    at += warm;
    y = y.subspan(warm);
  }
  if (y.empty()) return;
  finder_.ProcessSmoothed(y, out);
  at += y.size();
}

}  // namespace sonotrack
