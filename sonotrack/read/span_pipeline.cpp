#include "sonotrack/read/span_pipeline.h"

#include <algorithm>
#if defined(__linux__)
#include <sched.h>
#endif
#include <cstring>
#include <system_error>
#include <type_traits>

namespace sonotrack {

// One span of the recording on its way through the stages: its samples, then its edges. Each on
// cache lines of its own: the threads that work them must not share a line.
struct alignas(64) SpanWork {
  uint64_t index = 0;             // the span's number
  // Its own samples, from Layout().StartSample(index) on: 16-bit ones as they came, as long as
  // only those come, else floats.
  StreamBuffer pcm;
  // The floats: a buffer of the slot's own without threads, else one borrowed while the span is
  // on its way (floats take twice the memory: fewer spans of them are on their way at a time).
  SampleBuffer<float>* floats = nullptr;
  bool isPcm = true;
  size_t size() const { return isPcm ? pcm.size() : floats->size(); }
  SpanSamples Samples() const {
    return isPcm ? SpanSamples(std::span<const int16_t>(pcm.data(), pcm.size()))
                 : SpanSamples(std::span<const float>(floats->data(), floats->size()));
  }
  // From 16-bit samples to floats (in `to`), those gathered so far scaled.
  void ToFloats(SampleBuffer<float>* to) {
    floats = to;
    floats->resize(pcm.size());
    ScalePcm(pcm.data(), pcm.size(), floats->data());
    pcm.clear();
    isPcm = false;
  }
  bool last = false;              // the recording ends with them
  // Its samples are yet to be read from the source by its edge finder (see Pull).
  bool pulled = false;
  SpanWork* previous = nullptr;   // the span before, whose samples its warm-up takes
  // Or, after a span of floats, a copy of the end of it that the warm-up takes instead (the span
  // before need not wait for this one's edge finder then).
  SampleBuffer<float> warmUpCopy;
  bool fromCopy = false;
  SignalEdges edges;
  // Stages yet to be done with it: both readings, and the next span's edge finder unless it
  // took a copy.
  std::atomic<int> pending{0};
};

namespace {

// The cores the reader may run on.
size_t Cores() {
  size_t cores = std::thread::hardware_concurrency();
#if defined(__linux__)
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) cores = size_t(CPU_COUNT(&set));
#endif
  return std::max<size_t>(cores, 1);
}

}  // namespace

SpanPipeline::SpanPipeline(int rate, double binsPerSample, bool threads, unsigned edgeThreads, bool fine)
    : cores_(Cores()),
      layout_(rate, fine),
      readings_{PolarityReading(rate, true, binsPerSample, fine), PolarityReading(rate, false, binsPerSample, fine)} {
  threaded_ = threads;
  const size_t finders = !threaded_ ? 1 : edgeThreads > 0 ? std::min<size_t>(edgeThreads, kMaxFinders) : std::min(cores_, kMaxFinders);
  const size_t spanSamples = static_cast<size_t>(layout_.EndSample(0));
  // Two spans on their way per edge finder and two more, as long as their 16-bit samples fit
  // into kSpanMemory (at high rates a span holds more samples), but at least three.
  const size_t fit = std::max<size_t>(3, kSpanMemory / (spanSamples * sizeof(int16_t)));
  const size_t spanCount = threaded_ ? std::min({kSpansInFlight, 2 * finders + 2, fit}) : 2;
  spanMemory_ = std::make_unique<StreamMemory>(spanCount, spanSamples);
  for (size_t k = 0; k < spanCount; ++k) {
    spans_.push_back(std::make_unique<SpanWork>());
    spans_.back()->pcm = StreamBuffer(spanMemory_->Buffer(k), spanSamples);
  }
  for (size_t k = 0; k < finders; ++k) edgeFinders_.push_back(std::make_unique<SpanEdgeFinder>(rate, fine));
  if (threaded_) startThreads(finders);
  if (!threaded_) {
    for (auto& b : ownFloats_) b.reserve(spanSamples);
  }
  current_ = spans_[0].get();
}

SpanPipeline::~SpanPipeline() { stopThreads(false); }

// The finders' threads, and the readings' with more than two finders; where a thread cannot be
// started, none (all of it runs on the caller's thread).
void SpanPipeline::startThreads(size_t finders) {
  const size_t spanSamples = static_cast<size_t>(layout_.EndSample(0));
  try {
    for (size_t k = 1; k < spans_.size(); ++k) freeSpans_.Send(spans_[k].get());
    // As many as fit into kSpanMemory, but at least two (one gathered, one found and read).
    floatStore_.resize(std::min(spans_.size(), std::max<size_t>(2, kSpanMemory / (spanSamples * sizeof(float)))));
    for (auto& b : floatStore_) {
      b.reserve(spanSamples);  // they never grow (the memory is used only once written)
      freeFloats_.Send(&b);
    }
    readersOwnThreads_ = finders > 2;
    for (size_t k = 0; k < finders; ++k) finderThreads_.emplace_back([this, k] { findStage(k); });
    if (readersOwnThreads_) {
      for (size_t r = 0; r < 2; ++r) readingThreads_[r] = std::thread([this, r] { readingStage(r); });
    }
  } catch (const std::system_error&) {
    stopThreads(false);
    threaded_ = false;
    edgeFinders_.resize(1);
    spans_.resize(2);
  }
}

// Caller's thread: mono samples, as floats or as 16-bit integers, gathered into spans.
template <class Sample>
void SpanPipeline::add(const Sample* x, size_t n) {
  samples_ += n;
  while (n > 0) {
    SpanWork& s = *current_;
    const size_t room = static_cast<size_t>(layout_.EndSample(s.index) - layout_.StartSample(s.index)) - s.size();
    const size_t m = std::min(n, room);
    if constexpr (std::is_same_v<Sample, float>) {
      if (s.isPcm) s.ToFloats(floatBuffer(s));
      const size_t at = s.floats->size();
      s.floats->resize(at + m);
      std::memcpy(s.floats->data() + at, x, m * sizeof(float));
    } else if (s.isPcm) {
      const size_t at = s.pcm.size();
      s.pcm.resize(at + m);
      std::memcpy(s.pcm.data() + at, x, m * sizeof(int16_t));
    } else {
      const size_t at = s.floats->size();
      s.floats->resize(at + m);
      ScalePcm(x, m, s.floats->data() + at);
    }
    x += m;
    n -= m;
    if (m == room) handOn(false);
  }
}

// The span gathered goes to the edge finders; the next one begins.
void SpanPipeline::handOn(bool last) {
  SpanWork* s = current_;
  s->last = last;
  if (!threaded_) {
    s->edges.Clear();
    edgeFinders_[0]->Find(s->index, warmUpOf(*s), s->Samples(), last, s->edges);
    for (size_t k = 0; k < 2; ++k) read(k, *s);
    if (!last) {
      current_ = spans_[s == spans_[0].get() ? 1 : 0].get();
      begin(current_, s);
    }
    return;
  }
  // With only two buffers for floats (at high rates), a span of floats hands the end of its
  // samples to the next one's warm-up: it must not wait for the next span's edge finder, which
  // waits for the other buffer.
  const bool copied = !last && !s->isPcm && floatStore_.size() < 3;
  if (copied) {
    const size_t from = static_cast<size_t>(layout_.FirstSample(s->index + 1) - layout_.StartSample(s->index));
    const size_t n = s->floats->size() > from ? s->floats->size() - from : 0;
    warmUpCopy_.resize(n);
    if (n > 0) std::memcpy(warmUpCopy_.data(), s->floats->data() + from, n * sizeof(float));
  }
  s->pending.store(last || copied ? 2 : 3, std::memory_order_relaxed);
  toFinders_.Send(s);
  if (!last) {
    current_ = *freeSpans_.Receive();
    begin(current_, s);
    current_->fromCopy = copied;
    if (copied) current_->warmUpCopy.swap(warmUpCopy_);
  }
}

void SpanPipeline::begin(SpanWork* next, SpanWork* previous) {
  next->index = previous->index + 1;
  next->previous = previous;
  next->pcm.clear();
  next->isPcm = true;
  next->last = false;
  next->fromCopy = false;
  next->pulled = false;
}

// The samples before span s that its warm-up takes: the end of the span before.
SpanSamples SpanPipeline::warmUpOf(const SpanWork& s) const {
  if (s.fromCopy) return SpanSamples(std::span<const float>(s.warmUpCopy.data(), s.warmUpCopy.size()));
  if (s.index == 0 || !s.previous) return {};
  const size_t from = static_cast<size_t>(layout_.FirstSample(s.index) - layout_.StartSample(s.index - 1));
  const SpanSamples all = s.previous->Samples();
  return all.Sub(from, all.Size - from);
}

void SpanPipeline::Finish() {
  if (!stagesDone_) {
    handOn(true);
    stagesDone_ = true;
    stopThreads(true);
    if (threaded_ && !readersOwnThreads_) {
      for (size_t r = 0; r < 2; ++r) readFound(r);
    }
  }
  const double end = double(samples_);
  for (PolarityReading& r : readings_) r.Finish(end);
}

// `finishing`: the last span was handed on, and the readings' threads end once they have read
// it; else they are told to stop.
void SpanPipeline::stopThreads(bool finishing) {
  toFinders_.Close();
  for (auto& t : finderThreads_) {
    if (t.joinable()) t.join();
  }
  finderThreads_.clear();
  if (!finishing) {
    stopping_.store(true);
    for (Found& f : found_) {
      f.index.store(kStopped);
      f.index.notify_all();
    }
  }
  for (auto* threads : {&readingThreads_, &judgeThreads_, &walkerThreads_}) {
    for (auto& t : *threads) {
      if (t.joinable()) t.join();
    }
  }
  for (PolarityReading& r : readings_) r.DeferWalk(false);
}

// An edge finder's thread: the edges of a span, then (without readings' threads) whatever spans
// are found in order for the readings, unless another thread is reading them already.
void SpanPipeline::findStage(size_t k) {
  while (auto got = toFinders_.Receive()) {
    SpanWork* s = *got;
    s->edges.Clear();
    if (s->pulled) {
      pullSpan(k, *s);
    } else {
      edgeFinders_[k]->Find(s->index, warmUpOf(*s), s->Samples(), s->last, s->edges);
    }
    if (s->index > 0 && s->previous && !s->fromCopy) release(s->previous);
    Found& f = found_[s->index % kSpansInFlight];
    f.span = s;
    f.index.store(s->index, std::memory_order_release);
    if (readersOwnThreads_) {
      f.index.notify_all();
    } else {
      for (size_t r = 0; r < 2; ++r) readFound(r);
    }
  }
}

bool SpanPipeline::Pull(uint64_t count, const PcmSource& from) {
  if (!CanPull()) return false;
  source_ = &from;
  if (readersOwnThreads_ && cores_ >= edgeFinders_.size() + 6) startWalkApart();
  SpanWork* s = current_;  // span 0, nothing gathered into it
  for (uint64_t k = 0;; ++k) {
    if (k > 0) s = *freeSpans_.Receive();
    s->index = k;
    s->previous = nullptr;
    s->isPcm = true;
    s->fromCopy = false;
    s->pulled = true;
    // As in gathering: the last span is the one the recording ends in, an empty one when it
    // ends where a span does.
    s->last = layout_.EndSample(k) > count;
    s->pcm.resize(static_cast<size_t>(std::min(layout_.EndSample(k), count) - layout_.StartSample(k)));
    // Each span's warm-up is read on its own: the span before is not waited for.
    s->pending.store(2, std::memory_order_relaxed);
    toFinders_.Send(s);
    if (s->last) break;
  }
  samples_ = count;
  stagesDone_ = true;
  stopThreads(true);
  if (!readersOwnThreads_) {
    for (size_t r = 0; r < 2; ++r) readFound(r);
  }
  source_ = nullptr;
  return !pullFailed_.load();
}

// With cores to spare, each polarity builds its pulses, judges them and walks the tape on three
// threads (the batches of pulses in between take memory that spans of floats would want).
void SpanPipeline::startWalkApart() {
  try {
    for (size_t r = 0; r < 2; ++r) {
      for (PulseBatch& b : readings_[r].Batches()) freeBatches_[r].Send(&b);
      readings_[r].DeferWalk(true);
      walkerThreads_[r] = std::thread([this, r] { walkStage(r); });
      judgeThreads_[r] = std::thread([this, r] { judgeStage(r); });
    }
    walkApart_ = true;
  } catch (const std::system_error&) {
    for (size_t r = 0; r < 2; ++r) {
      toJudge_[r].Close();
      if (judgeThreads_[r].joinable()) judgeThreads_[r].join();
      toWalker_[r].Close();
      if (walkerThreads_[r].joinable()) walkerThreads_[r].join();
      readings_[r].DeferWalk(false);
    }
  }
}

// Edge finder k's thread: the edges of span s from its samples read from the source, first
// those of its warm-up, then its own, into the span's buffer. Where a read fails, the rest is
// left out (the report is of no use then).
void SpanPipeline::pullSpan(size_t k, SpanWork& s) {
  const uint64_t first = layout_.FirstSample(s.index), start = layout_.StartSample(s.index);
  const size_t own = s.pcm.size(), before = static_cast<size_t>(start - first);
  // The warm-up is shorter than a span.
  s.pcm.resize(before);
  bool ok = before == 0 || (*source_)(first, std::span<int16_t>(s.pcm.data(), before));
  if (!ok) s.pcm.clear();
  edgeFinders_[k]->Begin(s.index, s.Samples(), s.edges);
  s.pcm.resize(own);
  ok = ok && (own == 0 || (*source_)(start, std::span<int16_t>(s.pcm.data(), own)));
  if (!ok) {
    pullFailed_.store(true);
    s.pcm.clear();
  }
  edgeFinders_[k]->Continue(s.Samples(), s.last, s.edges);
}

void SpanPipeline::release(SpanWork* s) {
  if (s->pending.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  if (s->floats) {
    freeFloats_.Send(s->floats);
    s->floats = nullptr;
  }
  freeSpans_.Send(s);
}

// Caller's thread: a buffer for span s's floats, empty.
SampleBuffer<float>* SpanPipeline::floatBuffer(const SpanWork& s) {
  SampleBuffer<float>* b = threaded_ ? *freeFloats_.Receive() : &ownFloats_[&s == spans_[0].get() ? 0 : 1];
  b->clear();
  return b;
}

// A reading's own thread: the spans in order, as they are found, up to the last.
void SpanPipeline::readingStage(size_t r) {
  struct CloseJudging {
    WorkChannel<PulseBatch*>& channel;
    ~CloseJudging() { channel.Close(); }
  } closeJudging{toJudge_[r]};
  PolarityReading& me = readings_[r];
  for (uint64_t next = 0;; ++next) {
    Found& f = found_[next % kSpansInFlight];
    for (uint64_t at = f.index.load(std::memory_order_acquire); at != next; at = f.index.load(std::memory_order_acquire)) {
      if (stopping_.load()) return;
      f.index.wait(at);
    }
    SpanWork* s = f.span;
    const bool last = s->last;
    if (!walkApart_) {
      read(r, *s);
    } else {
      // The pulses into a batch the walker's thread is done with, then over to be judged.
      PulseBatch* b = *freeBatches_[r].Receive();
      me.TakeEdges(s->edges, readings_[1 - r], b);
      toJudge_[r].Send(b);
    }
    release(s);
    if (last) return;
  }
}

// With the walk apart: reading r's pulses judged, batch by batch in order, on a thread of their
// own.
void SpanPipeline::judgeStage(size_t r) {
  PolarityReading& me = readings_[r];
  while (auto got = toJudge_[r].Receive()) {
    PulseBatch* b = *got;
    me.JudgePulses(*b);
    toWalker_[r].Send(b);
  }
  toWalker_[r].Close();
}

// With the walk apart: reading r's walker, on a thread of its own, takes the batches in order.
void SpanPipeline::walkStage(size_t r) {
  PolarityReading& me = readings_[r];
  while (auto got = toWalker_[r].Receive()) {
    PulseBatch* b = *got;
    me.WalkBatch(*b);
    freeBatches_[r].Send(b);
  }
}

// Without threads of their own (with few cores): reading r takes the spans found, in order, on
// whichever finder's thread comes first; the others go on finding edges.
void SpanPipeline::readFound(size_t r) {
  while (!reading_[r].exchange(true)) {
    while (SpanWork* s = foundSpan(nextSpan_[r])) {
      read(r, *s);
      ++nextSpan_[r];
      release(s);
    }
    const uint64_t next = nextSpan_[r];
    reading_[r].store(false);
    // A span found after the last look, whose finder saw this reading busy, is taken now.
    if (!foundSpan(next)) return;
  }
}

SpanWork* SpanPipeline::foundSpan(uint64_t index) const {
  const Found& f = found_[index % kSpansInFlight];
  return f.index.load() == index ? f.span : nullptr;
}

// Reading k takes the edges of a span.
void SpanPipeline::read(size_t k, const SpanWork& s) { readings_[k].TakeEdges(s.edges, readings_[1 - k]); }

template void SpanPipeline::add<float>(const float*, size_t);
template void SpanPipeline::add<int16_t>(const int16_t*, size_t);

}  // namespace sonotrack
