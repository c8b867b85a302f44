#include "sonotrack/read/tape_walker.h"

#include <algorithm>

#include "sonotrack/format/tape_header.h"
#include "sonotrack/format/tape_layout.h"

namespace sonotrack {

namespace {

// Pulses without a long one that make a gap; the run between two copies has 256 of them.
constexpr size_t kGapPulses = 400;
// Pulses without a long one that end a copy: data never has more than eight in a row.
constexpr size_t kCopyEndPulses = 64;
// Tape marks: a run of at least this many long pulses; from this many on, the long one.
constexpr size_t kMarkMinLongs = 8;
constexpr size_t kLongMarkLongs = 30;
// The first copy's start is found in the run between the copies only this far in; beyond it the
// run is taken for a gap and the second copy for missing.
constexpr size_t kMaxBetween = kGapPulses;
// Silence that ends a block being read, and, for the second copy, once nearly all is read.
constexpr double kEndingSilenceSeconds = 1.5;
constexpr double kTrailingSilenceSeconds = 0.25;
// Silence long enough to show as a region of its own.
constexpr double kSilenceEventSeconds = 0.05;
// Silences remembered in a second copy, and the frames looked at to tell where it ends.
constexpr size_t kMaxCopySilences = 8;
// Dropouts remembered in a copy, behind which its framing takes up again.
constexpr size_t kMaxCopyBreaks = 64;
constexpr size_t kEndFit = 16;
// The start pulse in front of a first copy, kept among its pulses; frames that must fit one
// after another where byte 0 is taken to begin elsewhere (all of a shorter copy's).
constexpr size_t kStartPulses = 1;
constexpr size_t kStartFit = 12;
// Pulses of no structure worth showing as noise.
constexpr size_t kNoisePulses = 32;
// Bounds on what is kept, so memory stays the same however long the recording runs.
constexpr size_t kMaxEvents = 1 << 16;
constexpr size_t kMaxCopyPulses = (MAX_BODY_SIZE + CHECKSUM_SIZE) * PULSES_PER_BYTE + 2 * kCopyEndPulses;
constexpr size_t kMaxBlockPulses = 2 * kMaxCopyPulses + kMaxBetween;

bool isLong(PulseSymbol s) { return (s & (PULSE_LONG | PULSE_BAD | PULSE_BREAK)) == PULSE_LONG; }

bool isBreak(PulseSymbol s) { return (s & PULSE_BREAK) != 0; }

// The body size recorded in a header block.
size_t bodySizeOf(const std::vector<uint8_t>& header) {
  if (header.size() != TAPE_HEADER_SIZE) return 0;
  return DecodeTapeHeader(std::span<const uint8_t, TAPE_HEADER_SIZE>(header.data(), TAPE_HEADER_SIZE)).Size;
}

// Index of the last long pulse before `end` (exclusive) from `begin` on, if any lies within
// the last byte's pulses.
std::optional<size_t> lastLongBefore(const std::vector<PulseSymbol>& p, size_t begin, size_t end) {
  for (size_t i = end; i > begin && end - i < PULSES_PER_BYTE;) {
    --i;
    if (isLong(p[i])) return i;
  }
  return std::nullopt;
}

}  // namespace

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

void TapeWalker::finishBlock(std::optional<size_t> copy2End) {
  const bool haveSecond = state_ == State::Copy2;
  const bool nothingAfterCopy1 = nothingAfterCopy1_ && !haveSecond;
  nothingAfterCopy1_ = false;
  state_ = State::Idle;
  quiet_ = 0;
  loose_ = 0;

  const size_t size = blockSize();
  const CopyReading first = readCopy1(size);
  const CopyReading second = haveSecond ? readCopy2(copy2End, size) : CopyReading{};

  BlockReport block;
  CheckCopy(first, size, block.Copies[0]);
  CheckCopy(second, size, block.Copies[1]);
  ChooseBlock(first, second, size, block);
  block.OneCopy = nothingAfterCopy1 && first.Present && block.Copies[0].State != CopyState::CutShort &&
                  block.Copies[0].State != CopyState::Missing;
  block.Copies[0].StartSeconds = seconds(copy1Begin_ == kStartPulses ? copyStart_[0] : byteZeroStarts_[copy1Begin_]);
  block.Copies[0].EndSeconds = seconds(copyEnd_[0]);
  if (haveSecond) {
    block.Copies[1].StartSeconds = seconds(copyStart_[1]);
    block.Copies[1].EndSeconds = seconds(copyEnd_[1]);
  }
  keepBlock(std::move(block), first.Present, second.Present);
}

// The block's size: 128 for a header; for a body the size its header gave, else what the first
// copy's length makes of it.
size_t TapeWalker::blockSize() const {
  if (header_) return TAPE_HEADER_SIZE;
  if (bodySize_ && awaitingBody_) return *bodySize_;
  const size_t copy1Pulses = std::min(betweenStart_, pulses_.size());
  const size_t pulses = copy1Pulses - std::min(copy1Pulses, kStartPulses + (closedCopies_ ? 1 : 0));
  return std::min(MAX_BODY_SIZE, pulses / PULSES_PER_BYTE > CHECKSUM_SIZE
                                     ? (pulses + PULSES_PER_BYTE / 2) / PULSES_PER_BYTE - CHECKSUM_SIZE
                                     : 0);
}

// First copy: `size` bytes and the checksum's, from the start pulse to the run between the
// copies. Byte 0 is found by framing: directly behind the start pulse, as the writer records it;
// else one pulse sooner (a tape mark of one short pulse more and no start pulse, as some tools
// record it) or later, where the first dozen frames fit there and the checksum agrees.
CopyReading TapeWalker::readCopy1(size_t size) {
  const size_t copy1Pulses = std::min(betweenStart_, pulses_.size());
  copy1Begin_ = kStartPulses;
  CopyReading first;
  first.Present = copy1Pulses > kStartPulses;
  if (!first.Present) return first;
  const auto region = std::span<const PulseSymbol>(pulses_).first(copy1Pulses);
  const size_t count = size + CHECKSUM_SIZE;
  const std::optional<size_t> last = copy1LastLong(copy1Pulses, count);
  const std::vector<PulseGap> gaps = gapsOf(0);
  first.Framing = FrameCopy(region, kStartPulses, count, last, gaps);
  first.RanOut = first.Framing.RanOut;
  BlockCopyReport probe;
  CheckCopy(first, size, probe);
  bool ok = probe.State == CopyState::Ok;
  for (const size_t begin : {kStartPulses - 1, kStartPulses + 1}) {
    if (ok || begin >= copy1Pulses) break;
    const size_t fit = std::min(kStartFit, count);
    if (FramesStartingAt(region, begin, fit) < fit) continue;
    CopyReading other = first;
    other.Framing = FrameCopy(region, begin, count, last, gaps);
    other.RanOut = other.Framing.RanOut;
    BlockCopyReport otherProbe;
    CheckCopy(other, size, otherProbe);
    if (otherProbe.State != CopyState::Ok) continue;
    first = std::move(other);
    copy1Begin_ = begin;
    ok = true;
  }
  // The last byte's stop pulse misjudged short: the run between the copies seemed to begin at
  // it, or at the 0 bits in front of it. Its data pulses are taken from the run's start, if
  // the checksum agrees.
  if (!ok && copy1AtRun_ && pulses_.size() > copy1Pulses) {
    const size_t end = std::min(pulses_.size(), copy1Pulses + PULSES_PER_BYTE);
    CopyReading other = first;
    other.Framing = FrameCopy(std::span<const PulseSymbol>(pulses_).first(end), copy1Begin_, count, std::nullopt, gaps);
    other.RanOut = other.Framing.RanOut;
    BlockCopyReport otherProbe;
    CheckCopy(other, size, otherProbe);
    if (otherProbe.State == CopyState::Ok) first = std::move(other);
  }
  // A copy read through shows the layout: a long pulse of its own behind the last byte?
  if (first.Framing.End) {
    if (*first.Framing.End + 1 == copy1Pulses && isLong(pulses_[copy1Pulses - 1])) closedCopies_ = true;
    if (*first.Framing.End == copy1Pulses) closedCopies_ = false;
  }
  return first;
}

// The first copy's last stop pulse: the last long pulse before the run between the copies, or
// before the silence that ended the copy where the most frames end there.
std::optional<size_t> TapeWalker::copy1LastLong(size_t copy1Pulses, size_t count) const {
  if (copy1AtRun_) {
    std::optional<size_t> last = lastLongBefore(pulses_, kStartPulses, copy1Pulses);
    if (last && closedCopies_ && *last > 0) --*last;
    return last;
  }
  if (copyBreaks_[0].empty() || copyBreaks_[0].back().first + 1 != copy1Pulses) return std::nullopt;
  const std::optional<size_t> last = lastLongBefore(pulses_, kStartPulses, copy1Pulses - 1);
  const auto region = std::span<const PulseSymbol>(pulses_).first(copy1Pulses);
  if (!last || FramesEndingAt(region, *last, kEndFit) < std::min(kEndFit, count)) return std::nullopt;
  return last;
}

std::vector<PulseGap> TapeWalker::gapsOf(size_t c) const {
  const PulseMeans& m = means_[c];
  const double pulses = double(m.Shorts + m.Longs);
  std::vector<PulseGap> gaps;
  if (pulses == 0) return gaps;
  const double mean = (m.ShortSum + m.LongSum) / pulses;
  for (const auto& [at, length] : copyBreaks_[c]) gaps.push_back({at, length / mean});
  return gaps;
}

// Second copy: behind the long pulse after the run (the machine's layout), or directly behind
// the 256 short pulses (copies closed by a long pulse of their own); the other layout is tried
// where the one seen last does not read.
CopyReading TapeWalker::readCopy2(std::optional<size_t> copy2End, size_t size) {
  const size_t end = std::min(copy2End.value_or(pulses_.size()), pulses_.size());
  const std::optional<size_t> lastLong = copy2End ? copy2LastLong(end) : std::nullopt;
  CopyReading second = frameCopy2(closedCopies_, end, copy2End.has_value(), lastLong, size + CHECKSUM_SIZE);
  BlockCopyReport probe;
  CheckCopy(second, size, probe);
  if (probe.State == CopyState::Ok) return second;
  CopyReading other = frameCopy2(!closedCopies_, end, copy2End.has_value(), lastLong, size + CHECKSUM_SIZE);
  BlockCopyReport otherProbe;
  CheckCopy(other, size, otherProbe);
  if (otherProbe.State == CopyState::Ok || other.Framing.Read > second.Framing.Read) {
    second = std::move(other);
    if (otherProbe.State == CopyState::Ok) {
      closedCopies_ = !closedCopies_;
      return second;
    }
  }
  // Ended at the next gap, whose run seemed to begin at the last byte's stop pulse misjudged
  // short (or at the 0 bits in front of it): its data pulses are taken from the run's start, if
  // the checksum agrees.
  if (copy2End && pulses_.size() > end) {
    const size_t longer = std::min(pulses_.size(), end + PULSES_PER_BYTE);
    CopyReading third = frameCopy2(closedCopies_, longer, false, std::nullopt, size + CHECKSUM_SIZE);
    BlockCopyReport thirdProbe;
    CheckCopy(third, size, thirdProbe);
    if (thirdProbe.State == CopyState::Ok) return third;
  }
  return second;
}

// Where the second copy ends: its last long pulse before the next gap (at `end`), or before a
// silence in it (the silence behind the copy, with whatever came after it). The end that the
// most bytes fit wins.
std::optional<size_t> TapeWalker::copy2LastLong(size_t end) const {
  const auto region = std::span<const PulseSymbol>(pulses_).first(end);
  std::optional<size_t> lastLong;
  size_t best = 0;
  std::vector<size_t> ends = copy2Silences_;
  ends.push_back(end);
  for (size_t e : ends) {
    const std::optional<size_t> l = lastLongBefore(pulses_, betweenEnd_ + 1, std::min(e, end));
    if (!l) continue;
    const size_t fit = std::max(FramesEndingAt(region, *l, kEndFit), closedCopies_ && *l > 0 ? FramesEndingAt(region, *l - 1, kEndFit) : 0);
    if (fit >= best) {
      best = fit;
      lastLong = l;
    }
  }
  return lastLong;
}

// The second copy framed in one layout (`closed`: the copies closed by a long pulse of their
// own), up to pulse `end`; `ended`: the copy's end was seen, its last long pulse at `lastLong`.
CopyReading TapeWalker::frameCopy2(bool closed, size_t end, bool ended, std::optional<size_t> lastLong,
                                   size_t count) const {
  CopyReading c;
  const size_t begin = closed ? std::min(betweenStart_ + SHORT_PULSES_BETWEEN_COPIES, betweenEnd_) : betweenEnd_ + 1;
  c.Present = end > begin;
  if (!c.Present) return c;
  std::optional<size_t> last;
  if (ended && lastLong) last = *lastLong - (closed && *lastLong > begin ? 1 : 0);
  c.Framing = FrameCopy(std::span<const PulseSymbol>(pulses_).first(end), begin, count, last, gapsOf(1));
  c.RanOut = c.Framing.RanOut;
  return c;
}

// A block read: its regions for the plot, and into the tape files (a header begins one).
void TapeWalker::keepBlock(BlockReport block, bool firstPresent, bool secondPresent) {
  blocks_.push_back({block.Recovered(), block.Copies[0].BytesRead + block.Copies[1].BytesRead, blockGapStart_});
  addEvent(TapeEventKind::Gap, seconds(blockGapStart_), seconds(blockMarkStart_));
  addEvent(TapeEventKind::TapeMark, seconds(blockMarkStart_), seconds(blockMarkEnd_));
  const TapeEventKind kind = header_ ? TapeEventKind::HeaderCopy : TapeEventKind::BodyCopy;
  if (firstPresent) addEvent(kind, block.Copies[0].StartSeconds, block.Copies[0].EndSeconds, block.Copies[0].State);
  if (secondPresent) addEvent(kind, block.Copies[1].StartSeconds, block.Copies[1].EndSeconds, block.Copies[1].State);

  if (header_) {
    newFile(blockGapStart_);
    files_.back().Header = std::move(block);
    copyMeans_.back()[0] = means_;
    awaitingBody_ = true;
    bodySize_.reset();
    if (files_.back().Header.Recovered()) bodySize_ = bodySizeOf(files_.back().Header.Data);
    return;
  }
  if (!awaitingBody_) newFile(blockGapStart_);
  files_.back().Body = std::move(block);
  copyMeans_.back()[1] = means_;
  awaitingBody_ = false;
  bodySize_.reset();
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
