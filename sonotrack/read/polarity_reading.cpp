#include "sonotrack/read/polarity_reading.h"

#include <algorithm>

namespace sonotrack {

namespace {

// Long over short pulse assumed until long pulses are measured; all machines are near it.
constexpr double kNominalRatio = 2.0;
// The same for turbo pulses: between 2 and the 2.5 of the MZ-80B at three times its speed.
constexpr double kTurboNominalRatio = 2.25;
// The share of a pulse its first part takes: about half; outside these, the pulse is misshapen.
constexpr float kMinFirstPart = 0.25f, kMaxFirstPart = 0.75f;
// A reading recovered its first block with clearly more pulses in doubt than the other: more
// than four times as many, and this many more.
constexpr uint64_t kClearMargin = 100;

// Clearly worse: not recovered where the other one was, or recovered with far more pulses in
// doubt (the wrong polarity reads the writer's pulses, but never clearly).
bool Worse(const StretchOutcome& a, const StretchOutcome& b) {
  if (a.recovered != b.recovered) return b.recovered;
  return a.recovered && a.unclear > 4 * b.unclear + kClearMargin;
}

}  // namespace

PolarityReading::PolarityReading(double rate, bool fromRising, double binsPerSample, bool turbo)
    : rate_(rate),
      rising_(fromRising),
      nominalRatio_(turbo ? kTurboNominalRatio : kNominalRatio),
      classifier_(rate, nominalRatio_),
      walker_(rate),
      firstParts_(binsPerSample),
      outcomes_(std::make_unique<StretchOutcome[]>(kMaxStretches)) {}

void PolarityReading::TakeEdges(const SignalEdges& edges, const PolarityReading& other, PulseBatch* built) {
  PulseBatch& b = built ? *built : *batch_;
  b.span = spans_++;
  b.walls.clear();
  b.held = b.count = 0;  // a span without edges builds none
  b.sleep = !dormant_ && losesStretch(other, b.span);
  dormant_ |= b.sleep;
  const SampleBuffer<double>& t = edges.Times;
  size_t from = 0;
  // Edges alternate: a span's first one that runs the way the last one before it ran (its
  // warm-up left the comparator otherwise) is dropped.
  if (!t.empty() && edgeSeen_ && edges.Rising(0) == lastRising_) from = 1;
  if (t.size() > from) {
    std::span<const double> e(t.data() + from, t.size() - from);
    findWalls(e);
    const bool firstRising = edges.Rising(from + (dormant_ && !wallEdges_.empty() ? wallEdges_.front() : 0));
    if (dormant_) e = wake(e, b);
    if (!e.empty()) buildPulses(b, e, firstRising);
    edgeSeen_ = true;
    lastRising_ = edges.Rising(t.size() - 1);
    lastEdge_ = t[t.size() - 1];
  }
  if (!built) JudgePulses(b);
}

// Whether this reading did clearly worse than `other` in the present stretch, as known by span
// `span`: both first blocks read kVerdictSpans spans before it at the latest.
bool PolarityReading::losesStretch(const PolarityReading& other, uint64_t span) const {
  const size_t s = walls_.size() - 1;
  if (s >= kMaxStretches) return false;
  const StretchOutcome& mine = outcomes_[s];
  const StretchOutcome& theirs = other.outcomes_[s];
  if (!mine.ready.load(std::memory_order_acquire) || !theirs.ready.load(std::memory_order_acquire)) return false;
  if (!mine.found || !theirs.found || std::max(mine.span, theirs.span) + kVerdictSpans > span) return false;
  return Worse(mine, theirs);
}

// The walls among edges t: edges that follow the one before them (the last one taken, for the
// first) after kWallSeconds or more.
void PolarityReading::findWalls(std::span<const double> t) {
  wallEdges_.clear();
  const double wall = kWallSeconds * rate_;
  if (lastEdge_ >= 0 && t[0] - lastEdge_ >= wall) wallEdges_.push_back(0);
  for (size_t i = 1; i < t.size(); ++i) {
    if (t[i] - t[i - 1] >= wall) wallEdges_.push_back(i);
  }
  for (size_t w : wallEdges_) walls_.push_back(t[w]);
}

// A dormant reading: the edges from its first wall on, where it starts afresh (none without a
// wall); the walls after it stay walls.
std::span<const double> PolarityReading::wake(std::span<const double> t, PulseBatch& b) {
  if (wallEdges_.empty()) return {};
  const size_t w = wallEdges_.front();
  wallEdges_.erase(wallEdges_.begin());
  for (size_t& i : wallEdges_) i -= w;
  dormant_ = false;
  start_ = middle_ = -1;
  pulseBuilt_ = false;
  pendingWalls_.clear();
  b.walls.push_back({0, t[w], true, 0});
  return t.subspan(w);
}

// The pulses that the edges complete, into batch b from b.held on (the pulse held back from the
// batch before, if any, comes first: what follows it may change how it is judged), and the
// walls among them: after the pulse that runs over each silence.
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
  size_t nextWall = 0;
  const size_t noWall = t.size() + 1;
  // The pulse ending at edge i runs over the wall at edge w when i >= w: the wall follows it.
  auto wallAfter = [&](size_t end) {
    for (double at : pendingWalls_) b.walls.push_back({uint32_t(n + 1), at, false, 0});
    pendingWalls_.clear();
    while (nextWall < wallEdges_.size() && wallEdges_[nextWall] <= end) {
      b.walls.push_back({uint32_t(n + 1), t[wallEdges_[nextWall++]], false, 0});
    }
  };
  const size_t firstWall = wallEdges_.empty() ? noWall : wallEdges_.front();
  size_t watch = pendingWalls_.empty() ? firstWall : 0;
  // Edges alternate: those that begin pulses of this reading are every other one.
  if (!t.empty() && firstRising != rising_) middle_ = t[i++];
  if (start_ < 0 && i < t.size()) {
    start_ = t[i];
    if (i + 1 < t.size()) middle_ = t[i + 1];
    i += 2;
    // Walls before the first pulse begins come before all of its pulses.
    while (nextWall < wallEdges_.size() && wallEdges_[nextWall] < i) {
      b.walls.push_back({uint32_t(n), t[wallEdges_[nextWall++]], false, 0});
    }
    watch = nextWall < wallEdges_.size() ? wallEdges_[nextWall] : noWall;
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
    if (i >= watch) {
      wallAfter(i);
      watch = nextWall < wallEdges_.size() ? wallEdges_[nextWall] : noWall;
    }
  }
  if (i < t.size()) {
    starts[n] = begin;
    lengths[n] = static_cast<float>(t[i] - begin);
    firsts[n] = static_cast<float>(mid - begin);
    begin = t[i];
    if (i >= watch) wallAfter(i);
    ++n;
  }
  // A wall whose pulse ends in a later span.
  while (nextWall < wallEdges_.size()) pendingWalls_.push_back(t[wallEdges_[nextWall++]]);
  start_ = begin;
  middle_ = mid;
  b.held = held;
  b.count = n;
  pulseBuilt_ |= n > held;
  // A wall behind the last pulse: nothing is held back for the next batch.
  if (!b.walls.empty() && b.walls.back().pulse == n && !b.walls.back().wake) pulseBuilt_ = false;
}

void PolarityReading::JudgePulses(PulseBatch& b) {
  batch_ = &b;
  b.steps.clear();
  b.countFrom = b.held;
  b.countTo = b.count;
  if (b.sleep) {
    // Dormant from here: what was held back, and the block being read, are dropped.
    hasHeld_ = false;
    if (!deferred_) walker_.Abandon();
  }
  size_t from = 0, held = b.held;
  for (size_t k = 0; k < b.walls.size(); ++k) {
    PulseWall& w = b.walls[k];
    if (!w.wake) {
      judgePiece(from, w.pulse, held);
      // The pulse running into the silence, judged by the lengths measured before it.
      flushHeld();
    }
    w.unclear = unclear_;
    classifier_ = PulseClassifier(rate_, nominalRatio_);
    hasHeld_ = false;
    walkWall(k);
    from = w.pulse;
    held = 0;
  }
  judgePiece(from, b.count, held);
  b.unclear = unclear_;
  if (!deferred_) publishOutcomes(b);
}

// Pulses [from, to) of batch b judged (the first one the pulse held back when `held`), those
// but the last walked; the last waits for what follows.
void PolarityReading::judgePiece(size_t from, size_t to, size_t held) {
  PulseBatch& b = *batch_;
  auto& symbols = b.symbols;
  if (to <= from + held) return;  // no new pulse: the held one waits on
  if (held) {
    b.starts[from] = heldPulse_.start;
    b.lengths[from] = heldPulse_.length;
    b.firsts[from] = heldPulse_.first;
    symbols[from] = heldPulse_.symbol;
  }
  classifier_.Classify(std::span<const float>(b.lengths.data() + from + held, to - from - held),
                       symbols.data() + from + held);
  // (With the walk deferred, the walker's thread counts the first parts: a break stays a break
  // and no other pulse becomes one, so it counts the same.)
  bool anyBreak = deferred_ ? judgeShapes<false>(b, from + held, to) : judgeShapes<true>(b, from + held, to);
  anyBreak |= held && (symbols[from] & PULSE_BREAK);
  hasHeld_ = true;
  heldPulse_ = {b.starts[to - 1], b.lengths[to - 1], b.firsts[to - 1], symbols[to - 1]};
  if (anyBreak) {
    walkBreaks(from, to - 1);
  } else {
    walkRange(from, to - 1);
  }
}

// Pulses [from, emit) of the batch to the walker, among them breaks: where silence began at an
// edge of its own (the level dropping to silence crossed a threshold), the pulse before it runs
// into the silence and is judged by its first part; so is a pulse cut off by a break inside it.
void PolarityReading::walkBreaks(size_t from, size_t emit) {
  const PulseBatch& b = *batch_;
  const auto& symbols = b.symbols;
  const auto& firsts = b.firsts;
  size_t run = from;
  for (size_t i = from; i < emit; ++i) {
    if (!(symbols[i] & PULSE_BREAK)) continue;
    if (i > from && startsSilence(firsts[i])) rejudge(i - 1);
    walkRange(run, i);
    if (firsts[i] > 0 && !startsSilence(firsts[i])) {
      cutOff(b.starts[i], b.starts[i] + firsts[i], b.lengths[i]);
    } else {
      walkOne(symbols[i], b.starts[i], b.lengths[i]);
    }
    run = i + 1;
  }
  // A break held back is looked at with the batch after.
  if (hasHeld_ && (heldPulse_.symbol & PULSE_BREAK) && emit > from && startsSilence(heldPulse_.first)) rejudge(emit - 1);
  walkRange(run, emit);
}

// The pulse held back, walked now: a break cut off by silence is judged by its first part.
void PolarityReading::flushHeld() {
  if (!hasHeld_) return;
  if (heldPulse_.symbol & PULSE_BREAK && heldPulse_.first > 0 && !startsSilence(heldPulse_.first)) {
    cutOff(heldPulse_.start, heldPulse_.start + heldPulse_.first, heldPulse_.length);
  } else {
    walkOne(heldPulse_.symbol, heldPulse_.start, heldPulse_.length);
  }
  hasHeld_ = false;
}

// Pulses [from, to) of batch b: the misshapen ones (a first part far from half of the pulse: a
// dropout inside it, a spike) made doubtful, those unclear counted, with `Count` their first
// parts into the histogram. Written without branches, for every pulse. Whether a break is among
// them.
template <bool Count>
bool PolarityReading::judgeShapes(PulseBatch& b, size_t from, size_t to) {
  const float* firsts = b.firsts.data();
  const float* lengths = b.lengths.data();
  PulseSymbol* symbols = b.symbols.data();
  const FirstPartCounts::Tally tally = firstParts_.Counter();
  uint64_t unclearHere = 0;
  bool anyBreak = false;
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
  if (b.sleep) walker_.Abandon();
  for (const PulseBatch::Step& s : b.steps) {
    switch (s.kind) {
      case PulseBatch::StepKind::Single:
        walker_.OnPulse(s.symbol, s.start, s.length);
        break;
      case PulseBatch::StepKind::Run:
        walker_.OnPulses(std::span<const PulseSymbol>(b.symbols.data() + s.from, s.to - s.from), b.starts.data() + s.from,
                         b.lengths.data() + s.from);
        break;
      case PulseBatch::StepKind::Wall:
        onWall(b.walls[s.from]);
        break;
    }
  }
  const FirstPartCounts::Tally tally = firstParts_.Counter();
  for (size_t i = b.countFrom; i < b.countTo; ++i) tally(i, b.firsts[i], (b.symbols[i] & PULSE_BREAK) != 0);
  publishOutcomes(b);
}

// The walker takes pulses [from, to) of the batch, or one pulse, or a wall: at once, or once the
// batch is handed to the walker's thread.
void PolarityReading::walkRange(size_t from, size_t to) {
  if (!deferred_) {
    walker_.OnPulses(std::span<const PulseSymbol>(batch_->symbols.data() + from, to - from), batch_->starts.data() + from,
                     batch_->lengths.data() + from);
  } else if (to > from) {
    batch_->steps.push_back({PulseBatch::StepKind::Run, 0, uint32_t(from), uint32_t(to), 0, 0});
  }
}

void PolarityReading::walkOne(PulseSymbol s, double begin, double length) {
  if (!deferred_) {
    walker_.OnPulse(s, begin, length);
  } else {
    batch_->steps.push_back({PulseBatch::StepKind::Single, s, 0, 0, begin, length});
  }
}

void PolarityReading::walkWall(size_t index) {
  if (!deferred_) {
    onWall(batch_->walls[index]);
  } else {
    batch_->steps.push_back({PulseBatch::StepKind::Wall, 0, uint32_t(index), 0, 0, 0});
  }
}

// On the walker's side: a new stretch begins; a reading woken there walks as on a new recording.
void PolarityReading::onWall(const PulseWall& w) {
  if (w.wake) walker_.Restart();
  stretches_.push_back({w.at, w.unclear});
}

// On the walker's side, after each batch: the first block of each stretch, for the comparison
// with the other reading's; a stretch that ended without one has none.
void PolarityReading::publishOutcomes(const PulseBatch& b) {
  const auto& blocks = walker_.Blocks();
  const size_t stretches = stretches_.size();
  while (published_ < stretches && published_ < kMaxStretches) {
    const size_t s = published_;
    StretchOutcome& o = outcomes_[s];
    const bool ended = s + 1 < stretches;
    const auto first = std::find_if(blocks.begin(), blocks.end(), [&](const TapeWalker::BlockOutcome& x) {
      return x.GapStart >= stretches_[s].at;
    });
    const bool inStretch = first != blocks.end() && (!ended || first->GapStart < stretches_[s + 1].at);
    if (!inStretch && !ended) return;
    o.found = inStretch;
    if (inStretch) {
      o.recovered = first->Recovered;
      o.unclear = b.unclear - stretches_[s].unclear;
    }
    o.span = b.span;
    o.ready.store(true, std::memory_order_release);
    ++published_;
  }
}

void PolarityReading::Finish(double end) {
  if (dormant_) return;  // what it read of the last stretch is of no use
  if (start_ >= 0 && !(middle_ > start_) && hasHeld_) {
    // The last edge began no pulse (the level fell to silence across a threshold): the pulse
    // before it ran into the silence.
    if (heldPulse_.symbol & PULSE_BAD) heldPulse_.symbol = firstPartJudgement(heldPulse_.first);
  }
  flushHeld();
  if (start_ >= 0 && middle_ > start_) cutOff(start_, middle_, end - start_);
  walker_.Finish(end);
}

// A break whose first part is no pulse's: the silence began at the edge that starts it.
bool PolarityReading::startsSilence(float first) const {
  return !(first > 0) || (classifier_.ClassifyFirstPart(first) & PULSE_BAD);
}

// A pulse made too long by the silence behind it, judged by its first part instead.
void PolarityReading::rejudge(size_t i) {
  PulseSymbol& s = batch_->symbols[i];
  if ((s & (PULSE_BAD | PULSE_LONG)) == (PULSE_BAD | PULSE_LONG)) s = firstPartJudgement(batch_->firsts[i]);
}

// A pulse that silence follows (its second part runs into the silence) or that the recording's
// end cuts off: judged by its first part, then the silence, if any.
void PolarityReading::cutOff(double begin, double firstPartEnd, double length) {
  const PulseSymbol s = classifier_.ClassifyFirstPart(firstPartEnd - begin);
  double own = 0;
  if (!(s & PULSE_BAD)) {
    own = (s & PULSE_LONG) ? classifier_.LongLength() : classifier_.ShortLength();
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

int PolarityReading::WorseIn(size_t s, const PolarityReading& other) const {
  if (s >= kMaxStretches) return -1;
  const StretchOutcome& mine = outcomes_[s];
  const StretchOutcome& theirs = other.outcomes_[s];
  if (!mine.ready.load() || !theirs.ready.load() || !mine.found || !theirs.found) return -1;
  if (Worse(mine, theirs)) return 0;
  if (Worse(theirs, mine)) return 1;
  return -1;
}

}  // namespace sonotrack
