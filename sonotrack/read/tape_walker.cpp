#include "sonotrack/read/tape_walker.h"

#include <algorithm>

#include "sonotrack/read/tape_walker_rules.h"

namespace sonotrack {

using namespace walker;  // the walker's own limits and pulse tests

TapeWalker::TapeWalker(double sampleRate) : rate_(sampleRate) {}

void TapeWalker::addEvent(TapeEventKind kind, double start, double end, CopyState state) {
  if (events_.size() >= kMaxEvents) return;
  // Neighbouring regions of silence or noise become one.
  if (!events_.empty() && (kind == TapeEventKind::Noise || kind == TapeEventKind::Silence) &&
      events_.back().Kind == kind && start - events_.back().EndSeconds < 0.01) {
    events_.back().EndSeconds = std::max(events_.back().EndSeconds, end);
    return;
  }
  events_.push_back({kind, start, end, state});
}

void TapeWalker::OnPulse(PulseSymbol s, double start, double length) {
  if (isBreak(s) && length >= kSilenceEventSeconds * rate_) {
    addEvent(TapeEventKind::Silence, seconds(start), seconds(start + length));
  }
  switch (state_) {
    case State::Idle:
      idle(s, start, length);
      return;
    case State::Gap:
      if (isBreak(s)) {
        if (length >= kEndingSilenceSeconds * rate_) {
          state_ = State::Idle;
          quiet_ = 0;
        }
        return;
      }
      if (isLong(s)) {
        state_ = State::MarkLong;
        markStart_ = start;
        markLongs_ = 1;
        markShorts_ = 0;
        markMeans_ = PulseMeans{};
        markMeans_.Add(s, length);
        return;
      }
      gapMark_.Add(s, length);
      gapMeans_.Add(s, length);
      return;
    case State::MarkLong:
      if (isBreak(s)) break;
      if (isLong(s)) {
        ++markLongs_;
        markMeans_.Add(s, length);
      } else if (!(s & PULSE_BAD)) {
        if (markLongs_ < kMarkMinLongs) {
          state_ = State::Gap;  // a stray long pulse in the gap
          return;
        }
        state_ = State::MarkShort;
        markShorts_ = 1;
      }
      return;
    case State::MarkShort:
      if (isBreak(s)) break;
      if (isLong(s) && markShorts_ >= std::max<size_t>(4, markLongs_ / 2)) {
        state_ = State::MarkEnd;  // the pulse closing the tape mark; the start pulse follows
        return;
      }
      if (++markShorts_ > 3 * markLongs_ + 16) {
        state_ = State::Gap;  // no tape mark after all: more gap
      }
      return;
    case State::MarkEnd:
      beginCopy1(s, start, length);
      return;
    case State::Copy1:
    case State::Between:
    case State::Copy2:
      collect(s, start, length);
      return;
  }
  // A break inside a tape mark: the mark is lost; look for the next gap.
  state_ = State::Idle;
  quiet_ = 0;
}

// The start pulse of a block's first copy, behind its tape mark.
void TapeWalker::beginCopy1(PulseSymbol s, double start, double length) {
  header_ = markLongs_ >= kLongMarkLongs;
  expectedPulses_ = ((header_ ? TAPE_HEADER_SIZE : awaitingBody_ ? bodySize_.value_or(MAX_BODY_SIZE) : MAX_BODY_SIZE) +
                     CHECKSUM_SIZE) * PULSES_PER_BYTE;
  blockGapStart_ = gapStart_;
  blockMarkStart_ = markStart_;
  blockMarkEnd_ = start;
  gapMark_.LongSum += markMeans_.LongSum;
  gapMark_.Longs += markMeans_.Longs;
  blockLeader_ = gapMeans_;
  blockLeader_.LongSum += markMeans_.LongSum;
  blockLeader_.Longs += markMeans_.Longs;
  // The start pulse is kept among the copy's pulses (not in its pulse lengths): where a recording
  // has none, byte 0 begins with it.
  pulses_.assign(1, s);
  for (auto& b : copyBreaks_) b.clear();
  byteZeroStarts_[0] = start;
  byteZeroStarts_[2] = 0;
  means_ = {};
  quiet_ = 0;
  copyStart_[0] = start + length;
  byteZeroStarts_[1] = copyStart_[0];
  copyEnd_[0] = copyStart_[0];
  copyStart_[1] = copyEnd_[1] = 0;
  betweenStart_ = betweenEnd_ = 0;
  copy1AtRun_ = false;
  state_ = State::Copy1;
}

void TapeWalker::OnPulses(std::span<const PulseSymbol> symbols, const double* starts, const float* lengths) {
  for (size_t i = 0; i < symbols.size();) {
    if (state_ == State::Copy1 || state_ == State::Copy2) {
      i = collectRun(symbols, starts, lengths, i);
      if (i == symbols.size()) break;
    }
    OnPulse(symbols[i], starts[i], lengths[i]);
    ++i;
  }
}

size_t TapeWalker::collectRun(std::span<const PulseSymbol> symbols, const double* starts, const float* lengths,
                              size_t i) {
  // Up to where nothing but collecting can happen: no silence, the run of pulses without a long
  // one not long enough to end the copy, the copy not long enough to be cut off.
  const bool second = state_ == State::Copy2;
  if (second && pulses_.size() - betweenEnd_ < 2 * PULSES_PER_BYTE + 14) return i;  // the stray-pulse check
  const size_t cap = second ? std::min(kMaxBlockPulses, betweenEnd_ + 1 + expectedPulses_ + kCopyEndPulses)
                            : kMaxCopyPulses;
  PulseMeans means = means_[second ? 1 : 0];  // kept in registers over the loop
  size_t quiet = quiet_, index = pulses_.size();
  size_t quietIndex = quietIndex_;
  double quietStart = quietStart_;
  const size_t from = i;
  for (; i < symbols.size(); ++i, ++index) {
    const PulseSymbol s = symbols[i];
    if ((s & PULSE_BREAK) || quiet + 1 >= kCopyEndPulses || index + 1 >= cap) break;
    // Branch-free: on data, long and short pulses come at random.
    const bool q = !isLong(s);
    const bool first = q & (quiet == 0);
    quiet = q ? quiet + 1 : 0;
    quietStart = first ? starts[i] : quietStart;
    quietIndex = first ? index : quietIndex;
    means.Add(s, lengths[i]);
  }
  means_[second ? 1 : 0] = means;
  if (i > from) {
    const size_t first = pulses_.size();
    if (first <= 2 && first + (i - from) > 2) byteZeroStarts_[2] = starts[from + (2 - first)];
    pulses_.insert(pulses_.end(), symbols.begin() + ptrdiff_t(from), symbols.begin() + ptrdiff_t(i));
    copyEnd_[second ? 1 : 0] = starts[i - 1] + lengths[i - 1];
    quiet_ = quiet;
    quietIndex_ = quietIndex;
    quietStart_ = quietStart;
  }
  return i;
}

void TapeWalker::idle(PulseSymbol s, double start, double length) {
  if (loose_ == 0) looseStart_ = start;
  ++loose_;
  if (isBreak(s) || isLong(s)) {
    quiet_ = 0;
    if (isBreak(s)) {
      if (loose_ > kNoisePulses) addEvent(TapeEventKind::Noise, seconds(looseStart_), seconds(start));
      loose_ = 0;
    }
    return;
  }
  if (quiet_++ == 0) {
    quietStart_ = start;
    clearSeen_ = false;
    leadingBad_ = 0;
  }
  // A gap is a run of short pulses; malformed ones lead it only for kLeadingBad.
  if (s & PULSE_BAD) {
    if (!clearSeen_) {
      badStarts_[leadingBad_ % kLeadingBad] = start;
      if (++leadingBad_ > kLeadingBad) {
        quiet_ = kLeadingBad;
        quietStart_ = badStarts_[(leadingBad_ - kLeadingBad) % kLeadingBad];
      }
    }
  } else {
    clearSeen_ = true;
  }
  if (quiet_ >= kGapPulses) beginGap();
  (void)length;
}

void TapeWalker::beginGap() {
  loose_ = loose_ > quiet_ ? loose_ - quiet_ : 0;
  if (loose_ > kNoisePulses) addEvent(TapeEventKind::Noise, seconds(looseStart_), seconds(quietStart_));
  loose_ = 0;
  gapStart_ = quietStart_;
  gapMeans_ = PulseMeans{};
  state_ = State::Gap;
}

void TapeWalker::collect(PulseSymbol s, double start, double length) {
  pulses_.push_back(s);
  const size_t index = pulses_.size() - 1;
  if (index == 2) byteZeroStarts_[2] = start;
  // Branch-free: on data, long and short pulses come at random (the conditions are combined as
  // integers, so that no jump decides between them).
  const bool quiet = (unsigned{!isLong(s)} & unsigned{!isBreak(s)}) != 0;
  const bool first = (unsigned{quiet} & unsigned{quiet_ == 0}) != 0;
  quiet_ = quiet ? quiet_ + 1 : 0;
  quietStart_ = first ? start : quietStart_;
  quietIndex_ = first ? index : quietIndex_;

  switch (state_) {
    case State::Copy1:
      return collectCopy1(s, start, length, quiet);
    case State::Between:
      return collectBetween(s, start, length, quiet, index);
    case State::Copy2:
      return collectCopy2(s, start, length, quiet, index);
    default:
      return;
  }
}

// A pulse of the first copy; `quiet`: it is neither long nor a break.
void TapeWalker::collectCopy1(PulseSymbol s, double start, double length, bool quiet) {
  if (quiet && quiet_ >= kCopyEndPulses) {
    betweenStart_ = quietIndex_;
    copyEnd_[0] = quietStart_;
    copy1AtRun_ = true;
    state_ = State::Between;
    return;
  }
  means_[0].Add(s, length);
  copyEnd_[0] = start + length;
  if (isBreak(s) && copyBreaks_[0].size() < kMaxCopyBreaks) copyBreaks_[0].push_back({pulses_.size() - 1, length});
  if ((isBreak(s) && length >= kEndingSilenceSeconds * rate_) || pulses_.size() >= kMaxCopyPulses) {
    nothingAfterCopy1_ = isBreak(s);
    betweenStart_ = pulses_.size();
    finishBlock(std::nullopt);
  }
}

// A pulse of the run between the copies (pulse `index` of the block).
void TapeWalker::collectBetween(PulseSymbol s, double start, double length, bool quiet, size_t index) {
  if (quiet) {
    if (quiet_ >= kMaxBetween) {
      // A gap: the second copy is missing, and a new block may follow.
      pulses_.resize(betweenStart_);
      const double runStart = quietStart_;
      const size_t run = quiet_;
      nothingAfterCopy1_ = true;
      finishBlock(std::nullopt);
      quiet_ = run;
      quietStart_ = runStart;
      loose_ = run;
      looseStart_ = runStart;
      beginGap();
    }
    return;
  }
  if (isBreak(s)) {
    if (length >= kEndingSilenceSeconds * rate_) {
      pulses_.resize(betweenStart_);
      finishBlock(std::nullopt);
    }
    return;
  }
  betweenEnd_ = index;
  copy2Silences_.clear();
  copyBreaks_[1].clear();
  copyStart_[1] = start + length;
  copyEnd_[1] = copyStart_[1];
  means_[1] = {};
  state_ = State::Copy2;
}

// A pulse of the second copy (pulse `index` of the block).
void TapeWalker::collectCopy2(PulseSymbol s, double start, double length, bool quiet, size_t index) {
  const size_t got = index - betweenEnd_;
  if (quiet && quiet_ >= PULSES_PER_BYTE + 7 && got < 2 * PULSES_PER_BYTE + 14) {
    // The long pulse was a stray one in the run between the copies.
    state_ = State::Between;
    return;
  }
  if (quiet && quiet_ >= kCopyEndPulses) {
    // The next gap begins: the copy ended where this run began.
    const size_t run = quiet_;
    const double runStart = quietStart_;
    const size_t end = quietIndex_;
    copyEnd_[1] = runStart;
    finishBlock(end);
    quiet_ = run;
    quietStart_ = runStart;
    loose_ = run;
    looseStart_ = runStart;
    state_ = State::Idle;
    if (quiet_ >= kGapPulses) beginGap();
    return;
  }
  means_[1].Add(s, length);
  if (!isBreak(s)) copyEnd_[1] = start + length;
  if (isBreak(s) && copyBreaks_[1].size() < kMaxCopyBreaks) copyBreaks_[1].push_back({index, length});
  if (isBreak(s) && length >= kSilenceEventSeconds * rate_ && copy2Silences_.size() < kMaxCopySilences) {
    copy2Silences_.push_back(index);
  }
  const bool nearlyAll = got + 2 * PULSES_PER_BYTE >= expectedPulses_;
  if (isBreak(s) && (length >= kEndingSilenceSeconds * rate_ ||
                     (nearlyAll && length >= kTrailingSilenceSeconds * rate_))) {
    finishBlock(index);
    return;
  }
  if (got >= expectedPulses_ + kCopyEndPulses || pulses_.size() >= kMaxBlockPulses) {
    finishBlock(std::nullopt);
  }
}

void TapeWalker::Finish(double end) {
  switch (state_) {
    case State::Copy1:
      nothingAfterCopy1_ = true;
      betweenStart_ = pulses_.size();
      finishBlock(std::nullopt);
      break;
    case State::Between:
      pulses_.resize(betweenStart_);
      finishBlock(std::nullopt);
      break;
    case State::Copy2:
      finishBlock(std::nullopt);
      break;
    default:
      if (loose_ > kNoisePulses) addEvent(TapeEventKind::Noise, seconds(looseStart_), seconds(end));
      break;
  }
  awaitingBody_ = false;
}

void TapeWalker::Abandon() {
  state_ = State::Idle;
  quiet_ = 0;
  loose_ = 0;
  pulses_.clear();
  nothingAfterCopy1_ = false;
}

void TapeWalker::Restart() {
  Abandon();
  closedCopies_ = false;
  awaitingBody_ = false;
  bodySize_.reset();
}

void TapeWalker::newFile(double start) {
  files_.emplace_back();
  copyMeans_.emplace_back();
  leaderMeans_.push_back(blockLeader_);
  TapeFileReport& f = files_.back();
  f.StartSeconds = seconds(start);
  // Until a block is read, its copies are missing.
  for (BlockReport* b : {&f.Header, &f.Body}) {
    for (BlockCopyReport& c : b->Copies) CheckCopy(CopyReading{}, 0, c);
  }
}

}  // namespace sonotrack
