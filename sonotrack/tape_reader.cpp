#include "sonotrack/tape_reader.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <array>
#include <cmath>
#include <tuple>
#include <vector>

#include "sonotrack/channel_mix.h"
#include "sonotrack/pulse_classifier.h"
#include "sonotrack/read_timing.h"
#include "sonotrack/signal_edges.h"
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

  // The pulses that `edges` complete.
  void OnEdges(const SignalEdges& edges, double binsPerSample) {
    const SampleBuffer<double>& t = edges.Times;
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
    if (!t.empty() && edges.Rising(0) != rising) middle = t[i++];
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

// The smoothed signal, handed from the caller's thread to the edge finder's.
// Each on cache lines of its own: the threads that work them must not share a line.
struct alignas(64) SumsBatch {
  SampleBuffer<float> sums;
};

// Edges, handed from the edge finder's thread to both readings'.
struct alignas(64) EdgeBatch {
  SignalEdges edges;
  std::atomic<int> pending{0};  // readings yet to work it
};

// The reader's work runs in stages, each in order on a thread of its own: the caller's thread
// mixes the channels and smooths the signal, one thread finds the edges, one thread per
// polarity judges the pulses and walks the tape. Batches go round between the stages, so
// memory stays put. Every stage works its batches in the order they come, so the report is the
// same as when all of it runs on the caller's thread (as it does without threads).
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

struct TapeReader::Impl {
  Impl(int sampleRate, int channelCount, TapeReaderOptions opts)
      : rate(sampleRate > 0 ? sampleRate : 1),
        channels(channelCount > 0 ? channelCount : 1),
        options(opts),
        mixer(channels),
        edges(rate),
        smoother(edges.Steps()),
        readings{Reading(rate, true), Reading(rate, false)},
        usPerSample(1e6 / rate),
        binsPerSample(usPerSample / kHistogramBinUs) {
    for (auto& b : sumsStore) {
      b = std::make_unique<SumsBatch>();
      b->sums.reserve(kBatchSums + 1);
    }
    for (auto& b : edgeStore) b = std::make_unique<EdgeBatch>();
    threaded = options.Threads;
    if (threaded) {
      try {
        for (size_t k = 1; k < kBatches; ++k) freeSums.Send(sumsStore[k].get());
        for (auto& b : edgeStore) freeEdges.Send(b.get());
        edgeThread = std::thread([this] { edgeStage(); });
        for (size_t k = 0; k < 2; ++k) readingThreads[k] = std::thread([this, k] { readingStage(k); });
      } catch (const std::system_error&) {
        stopThreads();
        threaded = false;
      }
    }
    current = sumsStore[0].get();
  }

  ~Impl() { stopThreads(); }

  // Caller's thread: mono samples smoothed, handed on in batches of exactly kBatchSums values
  // (however the caller chunks them, the stages see the same batches).
  void add(std::span<const float> mono) {
    samples += mono.size();
    const size_t step = edges.Steps().Step;
    while (!mono.empty()) {
      // Samples for at most the room left: a smoother makes no more averages than that.
      const size_t n = std::min(mono.size(), (kBatchSums - current->sums.size()) * step);
      smoother.Add(mono.first(n), current->sums);
      mono = mono.subspan(n);
      if (current->sums.size() >= kBatchSums) handOn();
    }
  }

  void handOn() {
    if (!threaded) {
      EdgeBatch& e = *edgeStore[0];
      e.edges.Clear();
      edges.ProcessSmoothed(current->sums, e.edges);
      current->sums.clear();
      for (size_t k = 0; k < 2; ++k) read(k, e.edges);
      return;
    }
    sumsToEdges.Send(current);
    current = *freeSums.Receive();
  }

  // The samples still held by every stage; the stages' threads end.
  void finishStages() {
    if (channels > 1) {
      mono.clear();
      mixer.Flush(mono);
      add(mono);
    }
    smoother.Flush(current->sums);
    handOn();
    if (!threaded) {
      EdgeBatch& e = *edgeStore[0];
      e.edges.Clear();
      edges.Flush(e.edges);
      for (size_t k = 0; k < 2; ++k) read(k, e.edges);
      return;
    }
    stopThreads();
  }

  void stopThreads() {
    sumsToEdges.Close();
    if (edgeThread.joinable()) edgeThread.join();
    for (auto& c : edgesToReading) c.Close();
    for (auto& t : readingThreads) {
      if (t.joinable()) t.join();
    }
  }

  // Edge finder's thread.
  void edgeStage() {
    while (auto batch = sumsToEdges.Receive()) {
      EdgeBatch* e = *freeEdges.Receive();
      e->edges.Clear();
      edges.ProcessSmoothed((*batch)->sums, e->edges);
      (*batch)->sums.clear();
      freeSums.Send(*batch);
      dispatch(e);
    }
    EdgeBatch* e = *freeEdges.Receive();
    e->edges.Clear();
    edges.Flush(e->edges);
    dispatch(e);
    for (auto& c : edgesToReading) c.Close();
  }

  void dispatch(EdgeBatch* e) {
    e->pending = 2;
    for (auto& c : edgesToReading) c.Send(e);
  }

  // A reading's thread.
  void readingStage(size_t k) {
    while (auto e = edgesToReading[k].Receive()) {
      read(k, (*e)->edges);
      if (--(*e)->pending == 0) freeEdges.Send(*e);
    }
  }

  // Reading k takes a batch of edges, unless it has retired.
  void read(size_t k, const SignalEdges& e) {
    Reading& me = readings[k];
    if (me.retired) return;
    me.OnEdges(e, binsPerSample);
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

  // A batch is about half a second of a recording at 44100 Hz: small enough that filling and
  // draining the stages costs little, large enough that handing it on does.
  static constexpr size_t kBatchSums = 1 << 16;
  static constexpr size_t kBatches = 8;

  int rate;
  int channels;
  TapeReaderOptions options;
  ChannelMixer mixer;
  alignas(64) EdgeFinder edges;  // the edge finder's thread
  alignas(64) SignalSmoother smoother;
  std::array<Reading, 2> readings;
  double usPerSample;
  double binsPerSample;
  alignas(64) uint64_t samples = 0;  // per channel
  std::optional<TapeReport> report;   // once Finish has made it
  std::vector<float> mono;

  bool threaded = false;
  std::array<std::unique_ptr<SumsBatch>, kBatches> sumsStore;
  std::array<std::unique_ptr<EdgeBatch>, kBatches> edgeStore;
  SumsBatch* current = nullptr;
  WorkChannel<SumsBatch*> freeSums{kBatches}, sumsToEdges{kBatches};
  WorkChannel<EdgeBatch*> freeEdges{kBatches};
  std::array<WorkChannel<EdgeBatch*>, 2> edgesToReading{WorkChannel<EdgeBatch*>(kBatches), WorkChannel<EdgeBatch*>(kBatches)};
  std::thread edgeThread;
  std::array<std::thread, 2> readingThreads;
};

TapeReader::TapeReader(int sampleRate, int channels, TapeReaderOptions options)
    : impl_(std::make_unique<Impl>(sampleRate, channels, options)) {}

TapeReader::~TapeReader() = default;

void TapeReader::Push(std::span<const float> interleaved) {
  Impl& m = *impl_;
  if (m.report) return;  // the recording has ended
  while (!interleaved.empty()) {
    const size_t n = std::min(interleaved.size(), kChunk);
    if (m.channels == 1) {
      m.add(interleaved.first(n));
    } else {
      m.mono.clear();
      m.mixer.Mix(interleaved.first(n), m.mono);
      m.add(m.mono);
    }
    interleaved = interleaved.subspan(n);
  }
}

void TapeReader::Push(std::span<const int16_t> interleaved) {
  // Small enough that the floats stay in the first-level cache until the reader has taken them.
  constexpr size_t kPiece = 4096;
  float scaled[kPiece];
  while (!interleaved.empty()) {
    const size_t n = std::min(interleaved.size(), kPiece);
    for (size_t i = 0; i < n; ++i) scaled[i] = static_cast<float>(interleaved[i]) * (1.0f / 32768.0f);
    Push(std::span<const float>(scaled, n));
    interleaved = interleaved.subspan(n);
  }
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
