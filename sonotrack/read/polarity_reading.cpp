#include "sonotrack/read/polarity_reading.h"

namespace sonotrack {

namespace {

// Long over short pulse assumed until long pulses are measured; all machines are near it.
constexpr double kNominalRatio = 2.0;
// The same for turbo pulses: between 2 and the 2.5 of the MZ-80B at three times its speed.
constexpr double kTurboNominalRatio = 2.25;
// Pulses at least this long may be breaks, where the classifier is kept (turbo pulses).
constexpr double kBreakSeconds = 0.005;
// The share of a pulse its first part takes: about half; outside these, the pulse is misshapen.
constexpr float kMinFirstPart = 0.25f, kMaxFirstPart = 0.75f;
// A reading recovered its first block with clearly more pulses in doubt than the other: more
// than four times as many, and this many more.
constexpr uint64_t kClearMargin = 100;

}  // namespace

void PulseBatch::Walk(TapeWalker& walker) const {
  for (const Step& s : steps) {
    if (s.single) {
      walker.OnPulse(s.symbol, s.start, s.length);
    } else {
      walker.OnPulses(std::span<const PulseSymbol>(symbols.data() + s.from, s.to - s.from), starts.data() + s.from,
                      lengths.data() + s.from);
    }
  }
}

PolarityReading::PolarityReading(double rate, bool fromRising, double binsPerSample, bool turbo)
    : rising_(fromRising),
      classifier_(rate, turbo ? kTurboNominalRatio : kNominalRatio),
      turbo_(turbo),
      breakLength_(float(kBreakSeconds * rate)),
      walker_(rate),
      firstParts_(binsPerSample) {}

void PolarityReading::TakeEdges(const SignalEdges& edges, PulseBatch* built) {
  const SampleBuffer<double>& t = edges.Times;
  size_t from = 0;
  // Edges alternate: a span's first one that runs the way the last one before it ran (its
  // warm-up left the comparator otherwise) is dropped.
  if (!t.empty() && edgeSeen_ && edges.Rising(0) == lastRising_) from = 1;
  if (t.size() <= from) return;
  const bool firstRising = edges.Rising(from);
  const std::span<const double> span(t.data() + from, t.size() - from);
  if (built) {
    buildPulses(*built, span, firstRising);
  } else {
    buildPulses(*batch_, span, firstRising);
    JudgePulses(*batch_);
  }
  edgeSeen_ = true;
  lastRising_ = edges.Rising(t.size() - 1);
}

// The pulses that the edges complete, into batch b from b.held on (the pulse held back from the
// batch before, if any, comes first: what follows it may change how it is judged).
void PolarityReading::buildPulses(PulseBatch& b, std::span<const double> t, bool firstRising) {
  auto& starts = b.starts;
  auto& lengths = b.lengths;
  auto& firsts = b.firsts;
  const size_t held = pulseBuilt_ ? 1 : 0;
  starts.resize(held + t.size() / 2 + 1);
  lengths.resize(starts.size());
  firsts.resize(starts.size());
  b.symbols.resize(starts.size());
  size_t i = 0, n = held;
  // Edges alternate: those that begin pulses of this reading are every other one.
  if (!t.empty() && firstRising != rising_) middle_ = t[i++];
  if (start_ < 0 && i < t.size()) {
    start_ = t[i];
    if (i + 1 < t.size()) middle_ = t[i + 1];
    i += 2;
  }
  double begin = start_, mid = middle_;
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
  start_ = begin;
  middle_ = mid;
  b.held = held;
  b.count = n;
  pulseBuilt_ |= n > held;
}

void PolarityReading::JudgePulses(PulseBatch& b) {
  batch_ = &b;
  auto& symbols = b.symbols;
  const size_t held = b.held, n = b.count;
  if (n == held) return;  // no new pulse: the held one waits on
  if (held) {
    b.starts[0] = heldPulse_.start;
    b.lengths[0] = heldPulse_.length;
    b.firsts[0] = heldPulse_.first;
    symbols[0] = heldPulse_.symbol;
  }
  if (turbo_) {
    classifyKeepingBreaks(b, held, n);
  } else {
    classifier_.Classify(std::span<const float>(b.lengths.data() + held, n - held), symbols.data() + held);
  }
  // (With the walk deferred, the walker's thread counts the first parts: a break stays a break
  // and no other pulse becomes one, so it counts the same.)
  const bool anyBreak = deferred_ ? judgeShapes<false>(b, held, n) : judgeShapes<true>(b, held, n);
  b.countFrom = held;
  b.countTo = n;
  // The last pulse waits for the next batch.
  hasHeld_ = true;
  heldPulse_ = {b.starts[n - 1], b.lengths[n - 1], b.firsts[n - 1], symbols[n - 1]};
  if (anyBreak) {
    walkBreaks(b, n - 1);
  } else {
    walkRange(0, n - 1);
  }
}

// Pulses [from, to) of batch b judged, the classifier kept as it stood behind each that may be
// a break (judging in pieces judges as at once).
void PolarityReading::classifyKeepingBreaks(PulseBatch& b, size_t from, size_t to) {
  atBreaks_.clear();
  for (size_t i = from; i < to; ++i) {
    if (b.lengths[i] < breakLength_) continue;
    classifier_.Classify(std::span<const float>(b.lengths.data() + from, i + 1 - from), b.symbols.data() + from);
    atBreaks_.emplace_back(i, classifier_);
    from = i + 1;
  }
  classifier_.Classify(std::span<const float>(b.lengths.data() + from, to - from), b.symbols.data() + from);
}

const PulseClassifier* PolarityReading::judgeAt(size_t i) const {
  for (const auto& [at, c] : atBreaks_) {
    if (at == i) return &c;
  }
  return nullptr;
}

// Pulses [0, emit) of batch b to the walker, among them breaks: where silence began at an edge
// of its own (the level dropping to silence crossed a threshold), the pulse before it runs into
// the silence and is judged by its first part; so is a pulse cut off by a break inside it.
void PolarityReading::walkBreaks(PulseBatch& b, size_t emit) {
  const auto& symbols = b.symbols;
  const auto& firsts = b.firsts;
  size_t from = 0;
  for (size_t i = 0; i < emit; ++i) {
    if (!(symbols[i] & PULSE_BREAK)) continue;
    judge_ = turbo_ ? judgeAt(i) : nullptr;
    if (i > 0 && startsSilence(firsts[i])) rejudge(i - 1);
    walkRange(from, i);
    if (firsts[i] > 0 && !startsSilence(firsts[i])) {
      cutOff(b.starts[i], b.starts[i] + firsts[i], b.lengths[i]);
    } else {
      walkOne(symbols[i], b.starts[i], b.lengths[i]);
    }
    judge_ = nullptr;
    from = i + 1;
  }
  // A break held back is looked at with the batch after.
  if (hasHeld_ && (heldPulse_.symbol & PULSE_BREAK) && emit > 0 && startsSilence(heldPulse_.first)) rejudge(emit - 1);
  walkRange(from, emit);
}

// Pulses [from, to) of batch b: the misshapen ones (a first part far from half of the pulse: a
// dropout inside it, a spike) made doubtful, those unclear counted, with `Count` their first
// parts into the histogram. Written without branches, for every pulse. Whether a break is among
// [from - 1, to).
template <bool Count>
bool PolarityReading::judgeShapes(PulseBatch& b, size_t from, size_t to) {
  const float* firsts = b.firsts.data();
  const float* lengths = b.lengths.data();
  PulseSymbol* symbols = b.symbols.data();
  const FirstPartCounts::Tally tally = firstParts_.Counter();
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
    if constexpr (Count) tally(i, f, isBreak);
  }
  unclear_ += unclearHere;
  return anyBreak;
}

void PolarityReading::WalkBatch(const PulseBatch& b) {
  b.Walk(walker_);
  const FirstPartCounts::Tally tally = firstParts_.Counter();
  for (size_t i = b.countFrom; i < b.countTo; ++i) tally(i, b.firsts[i], (b.symbols[i] & PULSE_BREAK) != 0);
}

// The walker takes pulses [from, to) of the batch, or one pulse: at once, or once the batch is
// handed to the walker's thread.
void PolarityReading::walkRange(size_t from, size_t to) {
  if (!deferred_) {
    walker_.OnPulses(std::span<const PulseSymbol>(batch_->symbols.data() + from, to - from), batch_->starts.data() + from,
                     batch_->lengths.data() + from);
  } else if (to > from) {
    batch_->steps.push_back({false, 0, uint32_t(from), uint32_t(to), 0, 0});
  }
}

void PolarityReading::walkOne(PulseSymbol s, double begin, double length) {
  if (!deferred_) {
    walker_.OnPulse(s, begin, length);
  } else {
    batch_->steps.push_back({true, s, 0, 0, begin, length});
  }
}

void PolarityReading::Finish(double end) {
  if (start_ >= 0 && !(middle_ > start_) && hasHeld_) {
    // The last edge began no pulse (the level fell to silence across a threshold): the pulse
    // before it ran into the silence.
    if (heldPulse_.symbol & PULSE_BAD) heldPulse_.symbol = firstPartJudgement(heldPulse_.first);
  }
  if (hasHeld_) {
    if (heldPulse_.symbol & PULSE_BREAK && heldPulse_.first > 0 && !startsSilence(heldPulse_.first)) {
      cutOff(heldPulse_.start, heldPulse_.start + heldPulse_.first, heldPulse_.length);
    } else {
      walkOne(heldPulse_.symbol, heldPulse_.start, heldPulse_.length);
    }
    hasHeld_ = false;
  }
  if (start_ >= 0 && middle_ > start_) cutOff(start_, middle_, end - start_);
  walker_.Finish(end);
}

// A break whose first part is no pulse's: the silence began at the edge that starts it.
bool PolarityReading::startsSilence(float first) const {
  return !(first > 0) || (judge().ClassifyFirstPart(first) & PULSE_BAD);
}

// A pulse made too long by the silence behind it, judged by its first part instead.
void PolarityReading::rejudge(size_t i) {
  PulseSymbol& s = batch_->symbols[i];
  if ((s & (PULSE_BAD | PULSE_LONG)) == (PULSE_BAD | PULSE_LONG)) s = firstPartJudgement(batch_->firsts[i]);
}

// A pulse that silence follows (its second part runs into the silence) or that the recording's
// end cuts off: judged by its first part, then the silence, if any.
void PolarityReading::cutOff(double begin, double firstPartEnd, double length) {
  const PulseSymbol s = judge().ClassifyFirstPart(firstPartEnd - begin);
  double own = 0;
  if (!(s & PULSE_BAD)) {
    own = (s & PULSE_LONG) ? judge().LongLength() : judge().ShortLength();
    walkOne(s, begin, own);
  }
  if (length > own) walkOne(PULSE_BREAK, begin + own, length - own);
}

std::tuple<size_t, size_t, int64_t> PolarityReading::Score() const {
  size_t blocks = 0, bytes = 0;
  for (const TapeFileReport& f : walker_.Files()) {
    for (const BlockReport* b : {&f.Header, &f.Body}) {
      blocks += b->Recovered();
      for (const BlockCopyReport& c : b->Copies) bytes += c.BytesRead;
    }
  }
  return {blocks, bytes, -int64_t(unclear_)};
}

void PolarityReading::Judge(uint64_t unclear, const PolarityReading& other) {
  if (!judged_.load(std::memory_order_relaxed)) {
    if (const auto b = walker_.FirstBlock()) {
      first_ = {b->Recovered, unclear};
      judged_.store(true, std::memory_order_release);
    }
  }
  if (judged_.load(std::memory_order_relaxed) && other.judged_.load(std::memory_order_acquire)) {
    retired_.store(worse(first_, other.first_), std::memory_order_relaxed);
  }
}

// Clearly worse: not recovered where the other one was, or recovered with far more pulses in
// doubt (the wrong polarity reads the writer's pulses, but never clearly).
bool PolarityReading::worse(const FirstBlock& a, const FirstBlock& b) {
  if (a.recovered != b.recovered) return b.recovered;
  return a.recovered && a.unclear > 4 * b.unclear + kClearMargin;
}

}  // namespace sonotrack
