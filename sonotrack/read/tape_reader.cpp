#include "sonotrack/read/tape_reader.h"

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

#include "sonotrack/read/channel_mix.h"
#include "sonotrack/read/pulse_classifier.h"
#include "sonotrack/format/read_timing.h"
#include "sonotrack/read/signal_edges.h"
#include "sonotrack/read/span_edges.h"
#include "sonotrack/read/stream_memory.h"
#include "sonotrack/read/tape_walker.h"
#include "sonotrack/read/work_channel.h"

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
// Batches of pulses per polarity, with its building, judging and walk on threads of their own:
// one each, and one on its way.
constexpr size_t kPulseBatches = 3;

// The pulses of one batch of edges, and what the tape walker is to be handed of them: runs of
// them, or single pulses of their own (a pulse cut off by silence, judged by its first part).
// With the stages of a reading on threads of their own, one batch is built while the one before
// is judged and the one before that walked.
struct PulseBatch {
  SampleBuffer<double> starts;
  SampleBuffer<float> lengths, firsts;
  SampleBuffer<PulseSymbol> symbols;
  struct Step {
    bool single;
    PulseSymbol symbol;  // single: the pulse
    uint32_t from, to;   // a run: pulses [from, to) of the batch
    double start, length;
  };
  std::vector<Step> steps;
  uint64_t unclear = 0;  // the reading's pulses doubtful or malformed up to its end
  size_t countFrom = 0, countTo = 0;  // the pulses new in it (the first may be one held back)
  size_t held = 0, count = 0;         // the held one (0 or 1) and all, as built

  void Walk(TapeWalker& walker) const {
    for (const Step& s : steps) {
      if (s.single) {
        walker.OnPulse(s.symbol, s.start, s.length);
      } else {
        walker.OnPulses(std::span<const PulseSymbol>(symbols.data() + s.from, s.to - s.from), starts.data() + s.from,
                        lengths.data() + s.from);
      }
    }
  }
};

// One way of reading the edges: pulses beginning at the rising edges (the writer's polarity) or
// at the falling ones (inverted). Both are read side by side; the better one wins.
struct alignas(64) Reading {
  Reading(double rate, bool fromRising)
      : rising(fromRising), classifier(rate, kNominalRatio), walker(rate), histogram(4 * kHistogramBins, 0) {}

  // The pulses that the edges at times `t` complete; the first rises when `firstRising`.
  void OnEdges(std::span<const double> t, bool firstRising, double binsPerSample) {
    BuildPulses(*batch, t, firstRising);
    JudgePulses(*batch, binsPerSample);
  }

  // The pulses that the edges complete, into batch b from b.held on (the pulse held back from
  // the batch before, if any, comes first: what follows it may change how it is judged).
  void BuildPulses(PulseBatch& b, std::span<const double> t, bool firstRising) {
    auto& starts = b.starts;
    auto& lengths = b.lengths;
    auto& firsts = b.firsts;
    const size_t held = pulseBuilt ? 1 : 0;
    starts.resize(held + t.size() / 2 + 1);
    lengths.resize(starts.size());
    firsts.resize(starts.size());
    b.symbols.resize(starts.size());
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
      // The edges come from another core's cache: asked for well ahead.
      __builtin_prefetch(t.data() + i + 128);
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
    b.held = held;
    b.count = n;
    pulseBuilt |= n > held;
  }
  // Batch b's pulses built, those new in it judged (and walked, unless deferred).
  void JudgePulses(PulseBatch& b, double binsPerSample) {
    auto& starts = b.starts;
    auto& lengths = b.lengths;
    auto& firsts = b.firsts;
    auto& symbols = b.symbols;
    const size_t held = b.held, n = b.count;
    if (n == held) return;  // no new pulse: the held one waits on
    if (held) {
      starts[0] = heldPulse.start;
      lengths[0] = heldPulse.length;
      firsts[0] = heldPulse.first;
      symbols[0] = heldPulse.symbol;
    }
    classifier.Classify(std::span<const float>(lengths.data() + held, n - held), symbols.data() + held);
    // Misshapen pulses, the histogram, pulses unclear: written without branches, for every
    // pulse. A pulse whose first part is far from half of it is misshapen (a dropout inside
    // it, a spike): its judgement is doubtful.
    // (With the walk deferred, the walker's thread counts the first parts: a break stays a break
    // and no other pulse becomes one, so it counts the same.)
    const bool anyBreak = deferred ? judgeShapes<false>(b, held, n, binsPerSample) : judgeShapes<true>(b, held, n, binsPerSample);
    b.countFrom = held;
    b.countTo = n;
    // The last pulse waits for the next batch.
    hasHeld = true;
    heldPulse = {starts[n - 1], lengths[n - 1], firsts[n - 1], symbols[n - 1]};
    const size_t emit = n - 1;
    if (!anyBreak) {
      walkRange(0, emit);
      return;
    }
    size_t from = 0;
    for (size_t i = 0; i < emit; ++i) {
      if (!(symbols[i] & PULSE_BREAK)) continue;
      // Silence begun at an edge of its own (the level dropping to silence crossed a
      // threshold): the pulse before it runs into the silence, and is judged by its first part.
      if (i > 0 && startsSilence(firsts[i])) rejudge(i - 1);
      walkRange(from, i);
      if (firsts[i] > 0 && !startsSilence(firsts[i])) {
        cutOff(starts[i], starts[i] + firsts[i], lengths[i]);
      } else {
        walkOne(symbols[i], starts[i], lengths[i]);
      }
      from = i + 1;
    }
    // A break held back is looked at with the batch after.
    if (hasHeld && (heldPulse.symbol & PULSE_BREAK) && emit > 0 && startsSilence(heldPulse.first)) rejudge(emit - 1);
    walkRange(from, emit);
  }

  // Pulses [from, to) of batch b: the misshapen ones made doubtful, those unclear counted, with
  // `Count` their first parts into the histogram. Whether a break is among [from - 1, to).
  template <bool Count>
  bool judgeShapes(PulseBatch& b, size_t from, size_t to, double binsPerSample) {
    const float* firsts = b.firsts.data();
    const float* lengths = b.lengths.data();
    PulseSymbol* symbols = b.symbols.data();
    const float perBin = float(binsPerSample);
    uint64_t* hist = histogram.data();
    uint64_t unclearHere = 0;
    bool anyBreak = from > 0 && (symbols[0] & PULSE_BREAK);
    for (size_t i = from; i < to; ++i) {
      const float f = firsts[i], l = lengths[i];
      PulseSymbol s = symbols[i];
      const bool isBreak = (s & PULSE_BREAK) != 0;
      const bool misshapen = ((f < kMinFirstPart * l) | (f > kMaxFirstPart * l)) & !isBreak;
      s = static_cast<PulseSymbol>(s | (misshapen ? PULSE_DOUBTFUL : 0));
      symbols[i] = s;
      anyBreak |= isBreak;
      unclearHere += (s & (PULSE_DOUBTFUL | PULSE_BAD)) != 0;
      if constexpr (Count) countFirstPart(i, f, isBreak, perBin, hist);
    }
    unclear += unclearHere;
    return anyBreak;
  }
  // The histogram of first parts: pulse i (a break counts not).
  static void countFirstPart(size_t i, float f, bool isBreak, float perBin, uint64_t* hist) {
    // Neighbouring pulses count into different copies, so one need not wait for the other.
    const float at = f * perBin;
    const bool counted = (at >= 0) & (at < float(kHistogramBins)) & !isBreak;
    const size_t bin = counted ? size_t(at) : 0;
    hist[(i & 3) * kHistogramBins + bin] += counted;
  }
  // On the walker's thread: the first parts of the batch's pulses new in it.
  void CountFirstParts(const PulseBatch& b, double binsPerSample) {
    const float perBin = float(binsPerSample);
    uint64_t* hist = histogram.data();
    for (size_t i = b.countFrom; i < b.countTo; ++i) {
      countFirstPart(i, b.firsts[i], (b.symbols[i] & PULSE_BREAK) != 0, perBin, hist);
    }
  }

  // The walker takes pulses [from, to) of the batch, or one pulse: at once, or once the batch is
  // handed to the walker's thread.
  void walkRange(size_t from, size_t to) {
    if (!deferred) {
      walker.OnPulses(std::span<const PulseSymbol>(batch->symbols.data() + from, to - from), batch->starts.data() + from,
                      batch->lengths.data() + from);
    } else if (to > from) {
      batch->steps.push_back({false, 0, uint32_t(from), uint32_t(to), 0, 0});
    }
  }
  void walkOne(PulseSymbol s, double begin, double length) {
    if (!deferred) {
      walker.OnPulse(s, begin, length);
    } else {
      batch->steps.push_back({true, s, 0, 0, begin, length});
    }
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
        walkOne(heldPulse.symbol, heldPulse.start, heldPulse.length);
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
    PulseSymbol& s = batch->symbols[i];
    if ((s & (PULSE_BAD | PULSE_LONG)) == (PULSE_BAD | PULSE_LONG)) s = firstPartJudgement(batch->firsts[i]);
  }
  PulseSymbol firstPartJudgement(float first) const { return classifier.ClassifyFirstPart(first); }

  // A pulse that silence follows (its second part runs into the silence) or that the
  // recording's end cuts off: judged by its first part, then the silence, if any.
  void cutOff(double begin, double firstPartEnd, double length) {
    const PulseSymbol s = classifier.ClassifyFirstPart(firstPartEnd - begin);
    double own = 0;
    if (!(s & PULSE_BAD)) {
      own = (s & PULSE_LONG) ? classifier.LongLength() : classifier.ShortLength();
      walkOne(s, begin, own);
    }
    if (length > own) walkOne(PULSE_BREAK, begin + own, length - own);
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
  // Set where the reading is judged: on the walker's thread, when it has one of its own.
  std::atomic<bool> retired{false};
  // The way the last edge taken ran, once there was one.
  bool edgeSeen = false, lastRising = false;

  bool rising;                      // pulses begin at rising edges
  PulseClassifier classifier;
  TapeWalker walker;
  // Pulses by the length of their first (high) part, in four copies summed at the end.
  std::vector<uint64_t> histogram;
  double start = -1;                // edge where the current pulse began
  double middle = -1;               // edge where its first part ended
  bool pulseBuilt = false;          // a pulse was built (one is held back from then on)
  // The last pulse of a batch, not yet handed to the walker.
  struct Held {
    double start;
    float length, first;
    PulseSymbol symbol;
  } heldPulse{};
  bool hasHeld = false;
  uint64_t unclear = 0;             // pulses doubtful or malformed
  // The batch being filled; the walker is handed its pulses at once unless `deferred`.
  std::array<PulseBatch, kPulseBatches> batches;
  PulseBatch* batch = &batches[0];
  bool deferred = false;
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

// The reader's work runs in stages on threads of its own: the caller's thread mixes the channels
// and gathers the samples into spans, a few threads find the edges of one span each (from a
// warm-up taken from the span before: see span_edges.h), and each polarity takes the spans'
// edges in order, judges the pulses and walks the tape: on a thread of its own with more than
// two edge finders (its state stays in one core's cache), else on the finders' threads, whichever
// has found the next span. Samples pulled from a source instead (see Pull) are read by the
// finder of each span, and with cores to spare each polarity builds its pulses, judges them and
// walks the tape on three threads, handing batches of pulses on in order. Spans go round between
// the stages, so memory stays put. The edges of a span depend on its samples alone, and the
// readings take them in order, so the report is the same as when all of it runs on the caller's
// thread (as it does without threads).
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
    const size_t finders = !threaded ? 1 : options.EdgeThreads > 0 ? std::min<size_t>(options.EdgeThreads, kMaxFinders) : std::min(cores, kMaxFinders);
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

  // The cores the reader may run on.
  static size_t Cores() {
    size_t cores = std::thread::hardware_concurrency();
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) cores = size_t(CPU_COUNT(&set));
#endif
    return std::max<size_t>(cores, 1);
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
    next->pulled = false;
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
    for (auto& t : judgeThreads) {
      if (t.joinable()) t.join();
    }
    for (auto& t : walkerThreads) {
      if (t.joinable()) t.join();
    }
    for (Reading& r : readings) r.deferred = false;
  }

  // An edge finder's thread: the edges of a span, then (without readings' threads) whatever
  // spans are found in order for the readings, unless another thread is reading them already.
  void findStage(size_t k) {
    while (auto got = toFinders.Receive()) {
      SpanWork* s = *got;
      s->edges.Clear();
      if (s->pulled) {
        pullSpan(k, *s);
      } else {
        edgeFinders[k]->Find(s->index, warmUpOf(*s), s->Samples(), s->last, s->edges);
      }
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

  // Caller's thread: a mono recording of `count` 16-bit samples from `from`, span by span, each
  // read by its edge finder. Threaded only.
  bool pull(uint64_t count, const TapeReader::PcmSource& from) {
    source = &from;
    // With cores to spare, each polarity builds its pulses, judges them and walks the tape on
    // three threads (the batches of pulses in between take memory that spans of floats would
    // want).
    if (readersOwnThreads && cores >= edgeFinders.size() + 6) {
      try {
        for (size_t r = 0; r < 2; ++r) {
          for (PulseBatch& b : readings[r].batches) freeBatches[r].Send(&b);
          readings[r].deferred = true;
          walkerThreads[r] = std::thread([this, r] { walkStage(r); });
          judgeThreads[r] = std::thread([this, r] { judgeStage(r); });
        }
        walkApart = true;
      } catch (const std::system_error&) {
        for (size_t r = 0; r < 2; ++r) {
          toJudge[r].Close();
          if (judgeThreads[r].joinable()) judgeThreads[r].join();
          toWalker[r].Close();
          if (walkerThreads[r].joinable()) walkerThreads[r].join();
          readings[r].deferred = false;
        }
      }
    }
    SpanWork* s = current;  // span 0, nothing gathered into it
    for (uint64_t k = 0;; ++k) {
      if (k > 0) s = *freeSpans.Receive();
      s->index = k;
      s->previous = nullptr;
      s->isPcm = true;
      s->fromCopy = false;
      s->pulled = true;
      // As in gathering: the last span is the one the recording ends in, an empty one when it
      // ends where a span does.
      s->last = layout.EndSample(k) > count;
      s->pcm.resize(static_cast<size_t>(std::min(layout.EndSample(k), count) - layout.StartSample(k)));
      // Each span's warm-up is read on its own: the span before is not waited for.
      s->pending.store(2, std::memory_order_relaxed);
      toFinders.Send(s);
      if (s->last) break;
    }
    samples = count;
    stagesDone = true;
    stopThreads(true);
    if (!readersOwnThreads) {
      for (size_t r = 0; r < 2; ++r) readFound(r);
    }
    source = nullptr;
    return !pullFailed.load();
  }

  // Edge finder k's thread: the edges of span s from its samples read from the source, first
  // those of its warm-up, then its own, into the span's buffer. Where a read fails, the rest is
  // left out (the report is of no use then).
  void pullSpan(size_t k, SpanWork& s) {
    const uint64_t first = layout.FirstSample(s.index), start = layout.StartSample(s.index);
    const size_t own = s.pcm.size(), before = static_cast<size_t>(start - first);
    // The warm-up is shorter than a span.
    s.pcm.resize(before);
    bool ok = before == 0 || (*source)(first, std::span<int16_t>(s.pcm.data(), before));
    if (!ok) s.pcm.clear();
    edgeFinders[k]->Begin(s.index, s.Samples(), s.edges);
    s.pcm.resize(own);
    ok = ok && (own == 0 || (*source)(start, std::span<int16_t>(s.pcm.data(), own)));
    if (!ok) {
      pullFailed.store(true);
      s.pcm.clear();
    }
    edgeFinders[k]->Continue(s.Samples(), s.last, s.edges);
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
    struct CloseJudging {
      WorkChannel<PulseBatch*>& channel;
      ~CloseJudging() { channel.Close(); }
    } closeJudging{toJudge[r]};
    Reading& me = readings[r];
    for (uint64_t next = 0;; ++next) {
      Found& f = found[next % kSpansInFlight];
      for (uint64_t at = f.index.load(std::memory_order_acquire); at != next; at = f.index.load(std::memory_order_acquire)) {
        if (stopping.load()) return;
        f.index.wait(at);
      }
      SpanWork* s = f.span;
      const bool last = s->last;
      if (!walkApart) {
        read(r, *s);
      } else if (!me.retired.load(std::memory_order_relaxed)) {
        // The pulses into a batch the walker's thread is done with, then over to be judged.
        PulseBatch* b = *freeBatches[r].Receive();
        b->held = b->count = 0;  // a span without edges builds none
        takeEdges(me, *s, b);
        toJudge[r].Send(b);
      }
      release(s);
      if (last) return;
    }
  }

  // With the walk apart: reading r's pulses judged, batch by batch in order, on a thread of
  // their own.
  void judgeStage(size_t r) {
    Reading& me = readings[r];
    while (auto got = toJudge[r].Receive()) {
      PulseBatch* b = *got;
      // Without a new pulse it hands on none.
      b->steps.clear();
      b->countFrom = b->countTo = 0;
      if (!me.retired.load(std::memory_order_relaxed)) {
        me.batch = b;
        me.JudgePulses(*b, binsPerSample);
        b->unclear = me.unclear;
      }
      toWalker[r].Send(b);
    }
    toWalker[r].Close();
  }

  // With the walk apart: reading r's walker, on a thread of its own, takes the batches in order.
  void walkStage(size_t r) {
    Reading& me = readings[r];
    while (auto got = toWalker[r].Receive()) {
      PulseBatch* b = *got;
      if (!me.retired.load(std::memory_order_relaxed)) {
        b->Walk(me.walker);
        me.CountFirstParts(*b, binsPerSample);
        judge(r, b->unclear);
      }
      freeBatches[r].Send(b);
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
    if (me.retired.load(std::memory_order_relaxed)) return;
    takeEdges(me, s);
    judge(k, me.unclear);
  }

  // The pulses that span s's edges complete, judged (and walked, unless deferred).
  // Into `built` (and nothing more) with the judging apart.
  void takeEdges(Reading& me, const SpanWork& s, PulseBatch* built = nullptr) {
    const SampleBuffer<double>& t = s.edges.Times;
    size_t from = 0;
    // Edges alternate: a span's first one that runs the way the last one before it ran (its
    // warm-up left the comparator otherwise) is dropped.
    if (!t.empty() && me.edgeSeen && s.edges.Rising(0) == me.lastRising) from = 1;
    if (t.size() > from) {
      const bool firstRising = s.edges.Rising(from);
      const std::span<const double> edges(t.data() + from, t.size() - from);
      if (built) {
        me.BuildPulses(*built, edges, firstRising);
      } else {
        me.OnEdges(edges, firstRising, binsPerSample);
      }
      me.edgeSeen = true;
      me.lastRising = s.edges.Rising(t.size() - 1);
    }
  }

  // Once reading k's walker has read the first block (`unclear`: its pulses in doubt up to the
  // end of the pulses walked), it may retire.
  void judge(size_t k, uint64_t unclear) {
    Reading& me = readings[k];
    if (!me.judged.load(std::memory_order_relaxed)) {
      if (const auto b = me.walker.FirstBlock()) {
        me.first = {b->Recovered, unclear};
        me.judged.store(true, std::memory_order_release);
      }
    }
    const Reading& other = readings[1 - k];
    if (me.judged.load(std::memory_order_relaxed) && other.judged.load(std::memory_order_acquire)) {
      me.retired.store(worse(me.first, other.first), std::memory_order_relaxed);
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

  size_t cores = Cores();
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
  // Pulling samples: where they come from, whether a read failed.
  const TapeReader::PcmSource* source = nullptr;
  std::atomic<bool> pullFailed{false};
  bool stagesDone = false;  // the last span was handed on
  bool pulled = false;      // the samples were pulled: no more come
  // Each polarity's building, judging and walk apart (see pull): the judges' and the walkers'
  // threads, the batches handed to them and those the walkers are done with.
  bool walkApart = false;
  std::array<std::thread, 2> judgeThreads, walkerThreads;
  using BatchChannel = WorkChannel<PulseBatch*>;
  std::array<BatchChannel, 2> toJudge{BatchChannel(kPulseBatches), BatchChannel(kPulseBatches)};
  std::array<BatchChannel, 2> toWalker{BatchChannel(kPulseBatches), BatchChannel(kPulseBatches)};
  std::array<BatchChannel, 2> freeBatches{BatchChannel(kPulseBatches), BatchChannel(kPulseBatches)};
};

TapeReader::TapeReader(int sampleRate, int channels, TapeReaderOptions options)
    : impl_(std::make_unique<Impl>(sampleRate, channels, options)) {}

TapeReader::~TapeReader() = default;

void TapeReader::Push(std::span<const float> interleaved) {
  Impl& m = *impl_;
  m.roomGiven = false;
  if (m.report || m.pulled) return;  // the recording has ended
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
  if (m.report || m.pulled) return;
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
  if (m.channels == 1 && s.isPcm && !m.report && !m.pulled) {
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
  if (m.channels == 1 && !m.report && !m.pulled) {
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

bool TapeReader::Pull(uint64_t count, const PcmSource& source) {
  Impl& m = *impl_;
  if (m.report || m.pulled) return false;
  if (m.threaded && m.channels == 1 && m.samples == 0) {
    m.pulled = true;
    return m.pull(count, source);
  }
  // Without threads (or once samples came): a chunk at a time, as pushed.
  bool read = true;
  for (uint64_t at = 0; at < count && read;) {
    const std::span<int16_t> room = Room(static_cast<size_t>(std::min<uint64_t>(kChunk, count - at)));
    read = source(at, room);
    if (read) Commit(room.size());
    at += room.size();
  }
  m.pulled = true;
  return read;
}

TapeReport TapeReader::Finish() {
  Impl& m = *impl_;
  if (m.report) return *m.report;
  if (!m.stagesDone) m.finishStages();
  const double end = double(m.samples);
  for (Reading& r : m.readings) {
    if (!r.retired.load()) r.Finish(end);
  }

  const bool inverted =
      m.readings[0].retired.load() || (!m.readings[1].retired.load() && m.readings[1].Score() > m.readings[0].Score());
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
