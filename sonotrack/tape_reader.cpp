#include "sonotrack/tape_reader.h"

#include <algorithm>
#include <atomic>
#if defined(__linux__)
#include <sched.h>
#endif
#include <system_error>
#include <thread>
#include <array>
#include <cmath>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <vector>

#include "sonotrack/channel_mix.h"
#include "sonotrack/pulse_classifier.h"
#include "sonotrack/read_timing.h"
#include "sonotrack/signal_edges.h"
#include "sonotrack/span_edges.h"
#include "sonotrack/stream_memory.h"
#include "sonotrack/tape_walker.h"
#include "sonotrack/work_channel.h"

namespace sonotrack {

namespace {

// Samples worked in one go, so the buffers in between stay small.
constexpr size_t kChunk = 1 << 16;
// Long over short pulse assumed until long pulses are measured; all machines are near it.
constexpr double kNominalRatio = 2.0;
constexpr double kHistogramBinUs = 10;
// The share of a pulse its first part takes: about half; outside these, the pulse is misshapen.
constexpr float kMinFirstPart = 0.25f, kMaxFirstPart = 0.75f;
constexpr size_t kHistogramBins = 1000;

// One way of reading the edges: pulses beginning at the rising edges (the writer's polarity) or
// at the falling ones (inverted). Both are read side by side; the better one wins.
struct alignas(64) Reading {
  Reading(double rate, bool fromRising)
      : rising(fromRising), classifier(rate, kNominalRatio), walker(rate), histogram(4 * kHistogramBins, 0) {}

  // The pulses that the edges at times `t` complete; the first rises when `firstRising`.
  void OnEdges(std::span<const double> t, bool firstRising, double binsPerSample) {
    // The pulse held back from the batch before comes first: what follows it may change how it
    // is judged.
    const size_t held = hasHeld ? 1 : 0;
    starts.resize(held + t.size() / 2 + 1);
    lengths.resize(starts.size());
    firsts.resize(starts.size());
    symbols.resize(starts.size());
    if (hasHeld) {
      starts[0] = heldPulse.start;
      lengths[0] = heldPulse.length;
      firsts[0] = heldPulse.first;
      symbols[0] = heldPulse.symbol;
    }
    size_t i = 0, n = held;
    // Edges alternate: those that begin pulses of this reading are every other one.
    if (!t.empty() && firstRising != rising) middle = t[i++];
    if (start < 0 && i < t.size()) {
      start = t[i];
      if (i + 1 < t.size()) middle = t[i + 1];
      i += 2;
    }
    double begin = start, mid = middle;
    for (; i + 1 < t.size(); i += 2, ++n) {
      starts[n] = begin;
      lengths[n] = static_cast<float>(t[i] - begin);
      firsts[n] = static_cast<float>(mid - begin);
      begin = t[i];
      mid = t[i + 1];
    }
    if (i < t.size()) {
      starts[n] = begin;
      lengths[n] = static_cast<float>(t[i] - begin);
      firsts[n] = static_cast<float>(mid - begin);
      begin = t[i];
      ++n;
    }
    start = begin;
    middle = mid;
    if (n == held) return;  // no new pulse: the held one waits on
    classifier.Classify(std::span<const float>(lengths.data() + held, n - held), symbols.data() + held);
    // Misshapen pulses, the histogram, pulses unclear: written without branches, for every
    // pulse. A pulse whose first part is far from half of it is misshapen (a dropout inside
    // it, a spike): its judgement is doubtful.
    const float perBin = float(binsPerSample);
    uint64_t* hist = histogram.data();
    uint64_t unclearHere = 0;
    bool anyBreak = held > 0 && (symbols[0] & PULSE_BREAK);
    for (size_t i = held; i < n; ++i) {
      const float f = firsts[i], l = lengths[i];
      PulseSymbol s = symbols[i];
      const bool isBreak = (s & PULSE_BREAK) != 0;
      const bool misshapen = ((f < kMinFirstPart * l) | (f > kMaxFirstPart * l)) & !isBreak;
      s = static_cast<PulseSymbol>(s | (misshapen ? PULSE_DOUBTFUL : 0));
      symbols[i] = s;
      anyBreak |= isBreak;
      unclearHere += (s & (PULSE_DOUBTFUL | PULSE_BAD)) != 0;
      // Neighbouring pulses count into different copies, so one need not wait for the other.
      const float at = f * perBin;
      const bool counted = (at >= 0) & (at < float(kHistogramBins)) & !isBreak;
      const size_t bin = counted ? size_t(at) : 0;
      hist[(i & 3) * kHistogramBins + bin] += counted;
    }
    unclear += unclearHere;
    // The last pulse waits for the next batch.
    hasHeld = true;
    heldPulse = {starts[n - 1], lengths[n - 1], firsts[n - 1], symbols[n - 1]};
    const size_t emit = n - 1;
    if (!anyBreak) {
      walker.OnPulses(std::span(symbols).first(emit), starts.data(), lengths.data());
      return;
    }
    size_t from = 0;
    for (size_t i = 0; i < emit; ++i) {
      if (!(symbols[i] & PULSE_BREAK)) continue;
      // Silence begun at an edge of its own (the level dropping to silence crossed a
      // threshold): the pulse before it runs into the silence, and is judged by its first part.
      if (i > 0 && startsSilence(firsts[i])) rejudge(i - 1);
      walker.OnPulses(std::span(symbols).subspan(from, i - from), starts.data() + from, lengths.data() + from);
      if (firsts[i] > 0 && !startsSilence(firsts[i])) {
        cutOff(starts[i], starts[i] + firsts[i], lengths[i]);
      } else {
        walker.OnPulse(symbols[i], starts[i], lengths[i]);
      }
      from = i + 1;
    }
    // A break held back is looked at with the batch after.
    if (hasHeld && (heldPulse.symbol & PULSE_BREAK) && emit > 0 && startsSilence(heldPulse.first)) rejudge(emit - 1);
    walker.OnPulses(std::span(symbols).subspan(from, emit - from), starts.data() + from, lengths.data() + from);
  }

  // The recording ended: the pulse held back, then the last one, which the end cut off.
  void Finish(double end) {
    if (start >= 0 && !(middle > start) && hasHeld) {
      // The last edge began no pulse (the level fell to silence across a threshold): the pulse
      // before it ran into the silence.
      if (heldPulse.symbol & PULSE_BAD) heldPulse.symbol = firstPartJudgement(heldPulse.first);
    }
    if (hasHeld) {
      if (heldPulse.symbol & PULSE_BREAK && heldPulse.first > 0 && !startsSilence(heldPulse.first)) {
        cutOff(heldPulse.start, heldPulse.start + heldPulse.first, heldPulse.length);
      } else {
        walker.OnPulse(heldPulse.symbol, heldPulse.start, heldPulse.length);
      }
      hasHeld = false;
    }
    if (start >= 0 && middle > start) cutOff(start, middle, end - start);
    walker.Finish(end);
  }

  // A break whose first part is no pulse's: the silence began at the edge that starts it.
  bool startsSilence(float first) const {
    return !(first > 0) || (classifier.ClassifyFirstPart(first) & PULSE_BAD);
  }
  // A pulse made too long by the silence behind it, judged by its first part instead.
  void rejudge(size_t i) {
    if ((symbols[i] & (PULSE_BAD | PULSE_LONG)) == (PULSE_BAD | PULSE_LONG)) symbols[i] = firstPartJudgement(firsts[i]);
  }
  PulseSymbol firstPartJudgement(float first) const { return classifier.ClassifyFirstPart(first); }

  // A pulse that silence follows (its second part runs into the silence) or that the
  // recording's end cuts off: judged by its first part, then the silence, if any.
  void cutOff(double begin, double firstPartEnd, double length) {
    const PulseSymbol s = classifier.ClassifyFirstPart(firstPartEnd - begin);
    double own = 0;
    if (!(s & PULSE_BAD)) {
      own = (s & PULSE_LONG) ? classifier.LongLength() : classifier.ShortLength();
      walker.OnPulse(s, begin, own);
    }
    if (length > own) walker.OnPulse(PULSE_BREAK, begin + own, length - own);
  }

  // Blocks recovered count most, then bytes read, then how clear the pulses were. (With the
  // wrong polarity a pulse is measured from the middle of one to the middle of the next; where
  // the two parts of a pulse differ a little, that can still read, but never clearly.)
  std::tuple<size_t, size_t, int64_t> Score() const {
    size_t blocks = 0, bytes = 0;
    for (const TapeFileReport& f : walker.Files()) {
      for (const BlockReport* b : {&f.Header, &f.Body}) {
        blocks += b->Recovered();
        for (const BlockCopyReport& c : b->Copies) bytes += c.BytesRead;
      }
    }
    return {blocks, bytes, -int64_t(unclear)};
  }

  // How the first block went: once both readings have read theirs, one that did clearly worse
  // retires (its work ends there), the other reads on alone. Set on the reading's own thread
  // before `judged` is released.
  struct FirstBlock {
    bool recovered = false;
    uint64_t unclear = 0;  // pulses doubtful or malformed up to its end
  } first;
  std::atomic<bool> judged{false};
  bool retired = false;
  // The way the last edge taken ran, once there was one.
  bool edgeSeen = false, lastRising = false;

  bool rising;                      // pulses begin at rising edges
  PulseClassifier classifier;
  TapeWalker walker;
  // Pulses by the length of their first (high) part, in four copies summed at the end.
  std::vector<uint64_t> histogram;
  double start = -1;                // edge where the current pulse began
  double middle = -1;               // edge where its first part ended
  // The last pulse of a batch, not yet handed to the walker.
  struct Held {
    double start;
    float length, first;
    PulseSymbol symbol;
  } heldPulse{};
  bool hasHeld = false;
  uint64_t unclear = 0;             // pulses doubtful or malformed
  // The pulses of one batch of edges.
  SampleBuffer<double> starts;
  SampleBuffer<float> lengths, firsts;
  SampleBuffer<PulseSymbol> symbols;
};

}  // namespace

// The short and the long peak of a histogram of first parts: the highest bin, and the highest
// at least half as far again above it or as far below it (a long pulse's first part is about
// twice a short one's), each refined to the mean of the bins around it.
void FindPeaks(PulseHistogram& h) {
  const auto& c = h.Counts;
  if (c.empty()) return;
  auto highest = [&](size_t from, size_t to) {
    size_t best = from;
    for (size_t i = from; i < to; ++i) best = c[i] > c[best] ? i : best;
    return best;
  };
  auto around = [&](size_t at) {
    double sum = 0, weight = 0;
    for (size_t i = at > 3 ? at - 3 : 0; i <= at + 3 && i < c.size(); ++i) {
      sum += double(c[i]) * (double(i) + 0.5);
      weight += double(c[i]);
    }
    return weight > 0 ? sum / weight * h.BinUs : 0;
  };
  const size_t top = highest(0, c.size());
  const size_t above = highest(std::min(c.size() - 1, top * 3 / 2 + 1), c.size());
  const size_t below = highest(0, top * 2 / 3 + 1);
  const size_t other = c[above] >= c[below] ? above : below;
  if (c[other] == 0 || other == top) {
    h.ShortPeakUs = around(top);
    return;
  }
  h.ShortPeakUs = around(std::min(top, other));
  h.LongPeakUs = around(std::max(top, other));
}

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

// The reader's work runs in stages on threads of its own: the caller's thread mixes the channels
// and gathers the samples into spans, a few threads find the edges of one span each (from a
// warm-up taken from the span before: see span_edges.h), and each polarity takes the spans'
// edges in order, judges the pulses and walks the tape: on a thread of its own with more than
// two edge finders (its state stays in one core's cache), else on the finders' threads, whichever
// has found the next span. Spans go round between the stages, so memory stays put. The edges of
// a span depend on its samples alone, and the readings take them in order, so the report is the
// same as when all of it runs on the caller's thread (as it does without threads).
struct TapeReader::Impl {
  Impl(int sampleRate, int channelCount, TapeReaderOptions opts)
      : rate(sampleRate > 0 ? sampleRate : 1),
        channels(channelCount > 0 ? channelCount : 1),
        options(opts),
        mixer(channels),
        layout(rate),
        readings{Reading(rate, true), Reading(rate, false)},
        usPerSample(1e6 / rate),
        binsPerSample(usPerSample / kHistogramBinUs) {
    threaded = options.Threads;
    const size_t finders = !threaded ? 1 : options.EdgeThreads > 0 ? std::min<size_t>(options.EdgeThreads, kMaxFinders) : FinderThreads();
    const size_t spanSamples = static_cast<size_t>(layout.EndSample(0));
    // Two spans on their way per edge finder and two more, as long as their 16-bit samples fit
    // into kSpanMemory (at high rates a span holds more samples), but at least three.
    const size_t fit = std::max<size_t>(3, kSpanMemory / (spanSamples * sizeof(int16_t)));
    const size_t spanCount = threaded ? std::min({kSpansInFlight, 2 * finders + 2, fit}) : 2;
    spanMemory = std::make_unique<StreamMemory>(spanCount, spanSamples);
    for (size_t k = 0; k < spanCount; ++k) {
      spans.push_back(std::make_unique<SpanWork>());
      spans.back()->pcm = StreamBuffer(spanMemory->Buffer(k), spanSamples);
    }
    for (size_t k = 0; k < finders; ++k) edgeFinders.push_back(std::make_unique<SpanEdgeFinder>(rate));
    if (threaded) {
      try {
        for (size_t k = 1; k < spans.size(); ++k) freeSpans.Send(spans[k].get());
        // As many as fit into kSpanMemory, but at least two (one gathered, one found and read).
        floatStore.resize(std::min(spans.size(), std::max<size_t>(2, kSpanMemory / (spanSamples * sizeof(float)))));
        for (auto& b : floatStore) {
          b.reserve(spanSamples);  // they never grow (the memory is used only once written)
          freeFloats.Send(&b);
        }
        readersOwnThreads = finders > 2;
        for (size_t k = 0; k < finders; ++k) finderThreads.emplace_back([this, k] { findStage(k); });
        if (readersOwnThreads) {
          for (size_t r = 0; r < 2; ++r) readingThreads[r] = std::thread([this, r] { readingStage(r); });
        }
      } catch (const std::system_error&) {
        stopThreads(false);
        threaded = false;
        edgeFinders.resize(1);
        spans.resize(2);
      }
    }
    if (!threaded) {
      for (auto& b : ownFloats) b.reserve(spanSamples);
    }
    current = spans[0].get();
  }

  ~Impl() { stopThreads(false); }

  // Edge finders beside the caller's thread: one a core it may run on, up to kMaxFinders.
  static size_t FinderThreads() {
    size_t cores = std::thread::hardware_concurrency();
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) cores = size_t(CPU_COUNT(&set));
#endif
    return std::clamp<size_t>(cores, 1, kMaxFinders);
  }

  // Caller's thread: mono samples, as floats or as 16-bit integers, gathered into spans.
  template <class Sample>
  void add(const Sample* x, size_t n) {
    samples += n;
    while (n > 0) {
      SpanWork& s = *current;
      const size_t room = static_cast<size_t>(layout.EndSample(s.index) - layout.StartSample(s.index)) - s.size();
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

  // Caller's thread: `n` samples written in place after the current span's.
  void commit(size_t n) {
    SpanWork& s = *current;
    const size_t room = static_cast<size_t>(layout.EndSample(s.index) - layout.StartSample(s.index)) - s.size();
    n = std::min(n, room);
    samples += n;
    if (s.isPcm) {
      s.pcm.resize(s.pcm.size() + n);
    } else {
      s.floats->resize(s.floats->size() + n);
    }
    if (n == room) handOn(false);
  }

  // The span gathered goes to the edge finders; the next one begins.
  void handOn(bool last) {
    SpanWork* s = current;
    s->last = last;
    if (!threaded) {
      s->edges.Clear();
      edgeFinders[0]->Find(s->index, warmUpOf(*s), s->Samples(), last, s->edges);
      for (size_t k = 0; k < 2; ++k) read(k, *s);
      if (!last) {
        current = spans[s == spans[0].get() ? 1 : 0].get();
        begin(current, s);
      }
      return;
    }
    // With only two buffers for floats (at high rates), a span of floats hands the end of its
    // samples to the next one's warm-up: it must not wait for the next span's edge finder, which
    // waits for the other buffer.
    const bool copied = !last && !s->isPcm && floatStore.size() < 3;
    if (copied) {
      const size_t from = static_cast<size_t>(layout.FirstSample(s->index + 1) - layout.StartSample(s->index));
      const size_t n = s->floats->size() > from ? s->floats->size() - from : 0;
      warmUpCopy.resize(n);
      if (n > 0) std::memcpy(warmUpCopy.data(), s->floats->data() + from, n * sizeof(float));
    }
    s->pending.store(last || copied ? 2 : 3, std::memory_order_relaxed);
    toFinders.Send(s);
    if (!last) {
      current = *freeSpans.Receive();
      begin(current, s);
      current->fromCopy = copied;
      if (copied) current->warmUpCopy.swap(warmUpCopy);
    }
  }

  void begin(SpanWork* next, SpanWork* previous) {
    next->index = previous->index + 1;
    next->previous = previous;
    next->pcm.clear();
    next->isPcm = true;
    next->last = false;
    next->fromCopy = false;
  }

  // The samples before span s that its warm-up takes: the end of the span before.
  SpanSamples warmUpOf(const SpanWork& s) const {
    if (s.fromCopy) return SpanSamples(std::span<const float>(s.warmUpCopy.data(), s.warmUpCopy.size()));
    if (s.index == 0 || !s.previous) return {};
    const size_t from = static_cast<size_t>(layout.FirstSample(s.index) - layout.StartSample(s.index - 1));
    const SpanSamples all = s.previous->Samples();
    return all.Sub(from, all.Size - from);
  }

  // The samples still held by every stage; the stages' threads end.
  void finishStages() {
    if (channels > 1) {
      mono.clear();
      mixer.Flush(mono);
      add(mono.data(), mono.size());
    }
    handOn(true);
    stopThreads(true);
    if (threaded && !readersOwnThreads) {
      for (size_t r = 0; r < 2; ++r) readFound(r);
    }
  }

  // `finishing`: the last span was handed on, and the readings' threads end once they have read
  // it; else they are told to stop.
  void stopThreads(bool finishing) {
    toFinders.Close();
    for (auto& t : finderThreads) {
      if (t.joinable()) t.join();
    }
    finderThreads.clear();
    if (!finishing) {
      stopping.store(true);
      for (Found& f : found) {
        f.index.store(kNoSpan);
        f.index.notify_all();
      }
    }
    for (auto& t : readingThreads) {
      if (t.joinable()) t.join();
    }
  }

  // An edge finder's thread: the edges of a span, then (without readings' threads) whatever
  // spans are found in order for the readings, unless another thread is reading them already.
  void findStage(size_t k) {
    while (auto got = toFinders.Receive()) {
      SpanWork* s = *got;
      s->edges.Clear();
      edgeFinders[k]->Find(s->index, warmUpOf(*s), s->Samples(), s->last, s->edges);
      if (s->index > 0 && s->previous && !s->fromCopy) release(s->previous);
      Found& f = found[s->index % kSpansInFlight];
      f.span = s;
      f.index.store(s->index, std::memory_order_release);
      if (readersOwnThreads) {
        f.index.notify_all();
      } else {
        for (size_t r = 0; r < 2; ++r) readFound(r);
      }
    }
  }

  void release(SpanWork* s) {
    if (s->pending.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    if (s->floats) {
      freeFloats.Send(s->floats);
      s->floats = nullptr;
    }
    freeSpans.Send(s);
  }

  // Caller's thread: a buffer for span s's floats, empty.
  SampleBuffer<float>* floatBuffer(const SpanWork& s) {
    SampleBuffer<float>* b = threaded ? *freeFloats.Receive() : &ownFloats[&s == spans[0].get() ? 0 : 1];
    b->clear();
    return b;
  }

  // A reading's own thread: the spans in order, as they are found, up to the last.
  void readingStage(size_t r) {
    for (uint64_t next = 0;; ++next) {
      Found& f = found[next % kSpansInFlight];
      for (uint64_t at = f.index.load(std::memory_order_acquire); at != next; at = f.index.load(std::memory_order_acquire)) {
        if (stopping.load()) return;
        f.index.wait(at);
      }
      SpanWork* s = f.span;
      const bool last = s->last;
      read(r, *s);
      release(s);
      if (last) return;
    }
  }

  // Without threads of their own (with few cores): reading r takes the spans found, in order,
  // on whichever finder's thread comes first; the others go on finding edges.
  void readFound(size_t r) {
    while (!reading[r].exchange(true)) {
      while (SpanWork* s = foundSpan(nextSpan[r])) {
        read(r, *s);
        ++nextSpan[r];
        release(s);
      }
      const uint64_t next = nextSpan[r];
      reading[r].store(false);
      // A span found after the last look, whose finder saw this reading busy, is taken now.
      if (!foundSpan(next)) return;
    }
  }

  SpanWork* foundSpan(uint64_t index) const {
    const Found& f = found[index % kSpansInFlight];
    return f.index.load() == index ? f.span : nullptr;
  }

  // Reading k takes the edges of a span, unless it has retired.
  void read(size_t k, const SpanWork& s) {
    Reading& me = readings[k];
    if (me.retired) return;
    const SampleBuffer<double>& t = s.edges.Times;
    size_t from = 0;
    // Edges alternate: a span's first one that runs the way the last one before it ran (its
    // warm-up left the comparator otherwise) is dropped.
    if (!t.empty() && me.edgeSeen && s.edges.Rising(0) == me.lastRising) from = 1;
    if (t.size() > from) {
      const bool firstRising = s.edges.Rising(from);
      me.OnEdges(std::span<const double>(t.data() + from, t.size() - from), firstRising, binsPerSample);
      me.edgeSeen = true;
      me.lastRising = s.edges.Rising(t.size() - 1);
    }
    if (!me.judged.load(std::memory_order_relaxed)) {
      if (const auto b = me.walker.FirstBlock()) {
        me.first = {b->Recovered, me.unclear};
        me.judged.store(true, std::memory_order_release);
      }
    }
    const Reading& other = readings[1 - k];
    if (me.judged.load(std::memory_order_relaxed) && other.judged.load(std::memory_order_acquire)) {
      me.retired = worse(me.first, other.first);
    }
  }

  // Clearly worse: not recovered where the other one was, or recovered with far more pulses in
  // doubt (the wrong polarity reads the writer's pulses, but never clearly).
  static bool worse(const Reading::FirstBlock& a, const Reading::FirstBlock& b) {
    if (a.recovered != b.recovered) return b.recovered;
    return a.recovered && a.unclear > 4 * b.unclear + kClearMargin;
  }
  static constexpr uint64_t kClearMargin = 100;
  static constexpr size_t kMaxFinders = 4;
  // Spans gathered, found or read at a time.
  static constexpr size_t kSpansInFlight = 2 * kMaxFinders + 2;
  static constexpr size_t kSpanMemory = size_t(4) << 20;

  int rate;
  int channels;
  TapeReaderOptions options;
  ChannelMixer mixer;
  SpanLayout layout;
  std::array<Reading, 2> readings;
  double usPerSample;
  double binsPerSample;
  alignas(64) uint64_t samples = 0;  // per channel
  std::optional<TapeReport> report;   // once Finish has made it
  std::vector<float> mono;
  // The room handed out last, if no samples came since: in the current span's samples, or this.
  bool roomGiven = false, roomInPlace = false, roomIsFloat = false;
  SampleBuffer<int16_t> roomScratch;
  SampleBuffer<float> floatScratch;

  bool threaded = false;
  std::unique_ptr<StreamMemory> spanMemory;  // the spans' 16-bit samples
  // Buffers for spans of floats: the two slots' own without threads, else a few lent out.
  std::array<SampleBuffer<float>, 2> ownFloats;
  std::vector<SampleBuffer<float>> floatStore;
  SampleBuffer<float> warmUpCopy;  // the end of the last span of floats, for the next one
  WorkChannel<SampleBuffer<float>*> freeFloats{kSpansInFlight};
  std::vector<std::unique_ptr<SpanWork>> spans;
  std::vector<std::unique_ptr<SpanEdgeFinder>> edgeFinders;
  SpanWork* current = nullptr;
  WorkChannel<SpanWork*> freeSpans{kSpansInFlight}, toFinders{kSpansInFlight};
  std::vector<std::thread> finderThreads;
  // The spans whose edges are found, by number (the spans on their way are consecutive ones),
  // and per reading the next it takes and whether a thread is taking them.
  static constexpr uint64_t kNoSpan = ~uint64_t(0);
  struct Found {
    std::atomic<uint64_t> index{kNoSpan};
    SpanWork* span = nullptr;
  };
  std::array<Found, kSpansInFlight> found;
  std::array<uint64_t, 2> nextSpan{};
  std::array<std::atomic<bool>, 2> reading{};
  // With more cores, each reading has a thread of its own.
  bool readersOwnThreads = false;
  std::array<std::thread, 2> readingThreads;
  std::atomic<bool> stopping{false};
};

TapeReader::TapeReader(int sampleRate, int channels, TapeReaderOptions options)
    : impl_(std::make_unique<Impl>(sampleRate, channels, options)) {}

TapeReader::~TapeReader() = default;

void TapeReader::Push(std::span<const float> interleaved) {
  Impl& m = *impl_;
  m.roomGiven = false;
  if (m.report) return;  // the recording has ended
  if (m.channels == 1) return m.add(interleaved.data(), interleaved.size());
  while (!interleaved.empty()) {
    const size_t n = std::min(interleaved.size(), kChunk);
    m.mono.clear();
    m.mixer.Mix(interleaved.first(n), m.mono);
    m.add(m.mono.data(), m.mono.size());
    interleaved = interleaved.subspan(n);
  }
}

void TapeReader::Push(std::span<const int16_t> interleaved) {
  Impl& m = *impl_;
  m.roomGiven = false;
  if (m.report) return;
  // Mono samples are scaled as they are gathered.
  if (m.channels == 1) return m.add(interleaved.data(), interleaved.size());
  // Small enough that the floats stay in the first-level cache until the mixer has taken them.
  constexpr size_t kPiece = 4096;
  float scaled[kPiece];
  while (!interleaved.empty()) {
    const size_t n = std::min(interleaved.size(), kPiece);
    ScalePcm(interleaved.data(), n, scaled);
    Push(std::span<const float>(scaled, n));
    interleaved = interleaved.subspan(n);
  }
}

std::span<int16_t> TapeReader::Room(size_t wanted) {
  Impl& m = *impl_;
  m.roomIsFloat = false;
  SpanWork& s = *m.current;
  if (m.channels == 1 && s.isPcm && !m.report) {
    const size_t room = static_cast<size_t>(m.layout.EndSample(s.index) - m.layout.StartSample(s.index)) - s.pcm.size();
    m.roomInPlace = m.roomGiven = true;
    return std::span<int16_t>(s.pcm.data() + s.pcm.size(), std::min(wanted, room));
  }
  m.roomInPlace = false;
  m.roomGiven = true;
  m.roomScratch.resize(wanted);
  return std::span<int16_t>(m.roomScratch.data(), wanted);
}

std::span<float> TapeReader::FloatRoom(size_t wanted) {
  Impl& m = *impl_;
  m.roomIsFloat = true;
  if (m.channels == 1 && !m.report) {
    SpanWork& s = *m.current;
    if (s.isPcm) s.ToFloats(m.floatBuffer(s));
    const size_t room = static_cast<size_t>(m.layout.EndSample(s.index) - m.layout.StartSample(s.index)) - s.floats->size();
    s.floats->reserve(s.floats->size() + room);
    m.roomInPlace = m.roomGiven = true;
    return std::span<float>(s.floats->data() + s.floats->size(), std::min(wanted, room));
  }
  m.roomInPlace = false;
  m.roomGiven = true;
  m.floatScratch.resize(wanted);
  return std::span<float>(m.floatScratch.data(), wanted);
}

void TapeReader::Commit(size_t count) {
  Impl& m = *impl_;
  if (!m.roomGiven) return;  // no room handed out since the last samples came
  if (!m.roomInPlace) {
    if (m.roomIsFloat) return Push(std::span<const float>(m.floatScratch.data(), std::min(count, m.floatScratch.size())));
    return Push(std::span<const int16_t>(m.roomScratch.data(), std::min(count, m.roomScratch.size())));
  }
  m.roomGiven = false;
  m.commit(count);
}

TapeReport TapeReader::Finish() {
  Impl& m = *impl_;
  if (m.report) return *m.report;
  m.finishStages();
  const double end = double(m.samples);
  for (Reading& r : m.readings) {
    if (!r.retired) r.Finish(end);
  }

  const bool inverted = m.readings[0].retired || (!m.readings[1].retired && m.readings[1].Score() > m.readings[0].Score());
  const Reading& r = m.readings[inverted ? 1 : 0];

  TapeReport report;
  report.SampleRate = m.rate;
  report.LengthSeconds = end / m.rate;
  report.InvertedPolarity = inverted;
  const PulseMeans& measured = r.walker.GapAndMarkMeans();
  if (m.options.Machine) {
    report.Machine = *m.options.Machine;
  } else if (measured.Shorts > 0) {
    report.Machine = RecogniseMachine(measured.Short() * m.usPerSample, measured.Long() * m.usPerSample);
    report.MachineDetected = true;
  }
  const ReadTiming timing = ReadTimingOf(report.Machine).value_or(*ReadTimingOf(MACHINE_MZ_700));

  report.Files = r.walker.Files();
  const auto& means = r.walker.CopyMeans();
  for (size_t f = 0; f < report.Files.size(); ++f) {
    BlockReport* blocks[] = {&report.Files[f].Header, &report.Files[f].Body};
    for (size_t b = 0; b < 2; ++b) {
      for (size_t c = 0; c < 2; ++c) {
        const PulseMeans& pm = means[f][b][c];
        PulseStats& st = blocks[b]->Copies[c].Pulses;
        st.ShortUs = pm.Short() * m.usPerSample;
        st.LongUs = pm.Long() * m.usPerSample;
        double speeds = 0;
        int n = 0;
        if (st.ShortUs > 0) speeds += timing.ShortUs / st.ShortUs, ++n;
        if (st.LongUs > 0) speeds += timing.LongUs / st.LongUs, ++n;
        st.Speed = n ? speeds / n : 1.0;
      }
    }
  }
  report.Events = r.walker.Events();
  std::sort(report.Events.begin(), report.Events.end(),
            [](const TapeEvent& a, const TapeEvent& b) { return a.StartSeconds < b.StartSeconds; });

  PulseHistogram& h = report.Histogram;
  h.BinUs = kHistogramBinUs;
  h.Counts.assign(kHistogramBins, 0);
  for (size_t i = 0; i < r.histogram.size(); ++i) h.Counts[i % kHistogramBins] += r.histogram[i];
  while (!h.Counts.empty() && h.Counts.back() == 0) h.Counts.pop_back();
  FindPeaks(h);
  h.ReadPointUs = timing.ReadPointUs;
  m.report = report;
  return report;
}

}  // namespace sonotrack
