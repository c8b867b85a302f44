// The tape walker's end of a block: the copies it collected framed (byte 0 found by framing,
// the copy's end and its dropouts taken into account), checked against their checksums, the
// block chosen or merged from them and kept in its tape file, with its regions for the plot.
#include "sonotrack/read/tape_walker.h"

#include <algorithm>

#include "sonotrack/read/tape_walker_rules.h"

namespace sonotrack {

using namespace walker;  // the walker's own limits and pulse tests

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
  BlockCopyReport probe;
  CheckCopy(first, size, probe);
  bool ok = probe.State == CopyState::Ok;
  for (const size_t begin : {kStartPulses - 1, kStartPulses + 1}) {
    if (ok || begin >= copy1Pulses) break;
    const size_t fit = std::min(kStartFit, count);
    if (FramesStartingAt(region, begin, fit) < fit) continue;
    CopyReading other = first;
    other.Framing = FrameCopy(region, begin, count, last, gaps);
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

}  // namespace sonotrack
