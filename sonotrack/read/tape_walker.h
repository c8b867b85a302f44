// Walking the structure of a tape through its judged pulses, the way the writer lays it down:
// a gap of short pulses, a tape mark (a run of long pulses, as many short ones, a closing long
// pulse), a long start pulse and the first copy of the block, 256 short pulses, the second copy;
// a long tape mark in front of a header, a short one in front of a body. Collects the pulses of
// both copies of each block, frames and checks them, and gathers the tape files and the regions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sonotrack/read/block_merge.h"
#include "sonotrack/read/pulse_classifier.h"
#include "sonotrack/read/tape_report.h"

namespace sonotrack {

// Mean pulse lengths, in samples, over pulses that were clearly short or long.
struct PulseMeans {
  double ShortSum = 0, LongSum = 0;
  uint64_t Shorts = 0, Longs = 0;
  void Add(PulseSymbol s, double length) {
    // Branch-free: this runs for every pulse.
    const bool clear = (s & (PULSE_BAD | PULSE_BREAK | PULSE_DOUBTFUL)) == 0;
    const bool isLong = s & PULSE_LONG;
    const double v = clear ? length : 0;
    LongSum += isLong ? v : 0;
    ShortSum += isLong ? 0 : v;
    Longs += clear & isLong;
    Shorts += clear & !isLong;
  }
  double Short() const { return Shorts ? ShortSum / double(Shorts) : 0; }
  double Long() const { return Longs ? LongSum / double(Longs) : 0; }
};

class TapeWalker {
 public:
  explicit TapeWalker(double sampleRate);

  // One pulse: its judgement, the sample where it began and its length in samples.
  void OnPulse(PulseSymbol s, double start, double length);
  // Pulses one after another.
  void OnPulses(std::span<const PulseSymbol> symbols, const double* starts, const float* lengths);
  // The recording ended at sample `end`: whatever block is open is closed with what it has.
  void Finish(double end);

  const std::vector<TapeFileReport>& Files() const { return files_; }
  // Every block read (a header or a body), in order: whether it was recovered, the bytes its
  // copies read, and the sample where the gap in front of it began.
  struct BlockOutcome {
    bool Recovered;
    size_t BytesRead;
    double GapStart;
  };
  const std::vector<BlockOutcome>& Blocks() const { return blocks_; }
  // The pulses walked so far are forgotten: a block being read is dropped, and the walk goes on
  // from the next gap (the tape files and regions found stay).
  void Abandon();
  // The same, and nothing learned from the tape files before carries over either (a header
  // waiting for its body, the layout of the copies): the walk begins as on a new recording.
  void Restart();
  const std::vector<TapeEvent>& Events() const { return events_; }
  // Pulse lengths measured on the gaps (short) and the tape marks (long).
  const PulseMeans& GapAndMarkMeans() const { return gapMark_; }
  // Per tape file, per block, per copy: mean pulse lengths (same order as Files()).
  const std::vector<std::array<std::array<PulseMeans, 2>, 2>>& CopyMeans() const { return copyMeans_; }
  // Per tape file: the pulse lengths on the gap and tape mark in front of the block that began
  // it (its header, or a body without one), as GapAndMarkMeans counts them.
  const std::vector<PulseMeans>& LeaderMeans() const { return leaderMeans_; }

 private:
  enum class State : uint8_t { Idle, Gap, MarkLong, MarkShort, MarkEnd, Copy1, Between, Copy2 };

  void idle(PulseSymbol s, double start, double length);
  void beginGap();
  void collect(PulseSymbol s, double start, double length);
  // Takes the pulses of a copy from `i` on as long as nothing but collecting them is to be done;
  // returns where it stopped.
  size_t collectRun(std::span<const PulseSymbol> symbols, const double* starts, const float* lengths, size_t i);
  void collectCopy1(PulseSymbol s, double start, double length, bool quiet);
  void collectBetween(PulseSymbol s, double start, double length, bool quiet, size_t index);
  void collectCopy2(PulseSymbol s, double start, double length, bool quiet, size_t index);
  void beginCopy1(PulseSymbol s, double start, double length);
  // The block collected is framed, checked and kept; `copy2End`: the pulse where its second copy
  // was seen to end, if it was.
  void finishBlock(std::optional<size_t> copy2End);
  size_t blockSize() const;
  CopyReading readCopy1(size_t size);
  CopyReading readCopy2(std::optional<size_t> copy2End, size_t size);
  std::optional<size_t> copy2LastLong(size_t end) const;
  CopyReading frameCopy2(bool closed, size_t end, bool ended, std::optional<size_t> lastLong, size_t count) const;
  // Copy c's dropouts for the framing, the pulses lost under each counted from its length.
  std::vector<PulseGap> gapsOf(size_t c) const;
  std::optional<size_t> copy1LastLong(size_t copy1Pulses, size_t count) const;
  void keepBlock(BlockReport block, bool firstPresent, bool secondPresent);
  void newFile(double start);
  void addEvent(TapeEventKind kind, double start, double end, CopyState state = CopyState::Ok);
  // Times before the recording's start (an edge timed a little before its first sample) are 0.
  double seconds(double sample) const { return sample > 0 ? sample / rate_ : 0.0; }

  double rate_;
  State state_ = State::Idle;

  // Consecutive pulses that are not long (short or malformed), and where that run began.
  size_t quiet_ = 0;
  double quietStart_ = 0;
  size_t quietIndex_ = 0;  // in the block's pulses, while a block is collected
  // In Idle: malformed pulses at the start of the run of those not long, before any short one,
  // and where the last of them began.
  // Malformed pulses that may lead a gap (while the classifier locks onto its pulses: twice the
  // run it locks on); more of them are noise, which the gap begins behind.
  static constexpr size_t kLeadingBad = 64;
  bool clearSeen_ = false;
  size_t leadingBad_ = 0;
  std::array<double, kLeadingBad> badStarts_{};
  // Pulses seen in Idle that belong to no structure.
  size_t loose_ = 0;
  double looseStart_ = 0;

  double gapStart_ = 0;
  double markStart_ = 0;
  size_t markLongs_ = 0, markShorts_ = 0;
  PulseMeans markMeans_;
  PulseMeans gapMark_;
  PulseMeans gapMeans_;     // those of the present gap and its mark
  PulseMeans blockLeader_;  // those in front of the block being collected

  // The block being collected: copy 1, the run between the copies, copy 2.
  bool header_ = false;
  size_t expectedPulses_ = 0;  // pulses of one copy with its checksum, as far as known
  std::vector<PulseSymbol> pulses_;
  size_t betweenStart_ = 0;  // first pulse of the run between the copies
  size_t betweenEnd_ = 0;    // the long pulse behind it
  bool copy1AtRun_ = false;  // the first copy ended at that run (its last byte is known)
  std::vector<size_t> copy2Silences_;  // silences in the second copy's pulses: where it may end
  // The breaks in each copy's pulses (a dropout, or the silence behind it): pulse and length.
  std::array<std::vector<std::pair<size_t, double>>, 2> copyBreaks_;
  double copyStart_[2] = {0, 0}, copyEnd_[2] = {0, 0};
  // Where byte 0 of the first copy begins with it at pulse 0, 1 (behind the start pulse) or 2;
  // and where it was found.
  double byteZeroStarts_[3] = {0, 0, 0};
  size_t copy1Begin_ = 1;
  std::array<PulseMeans, 2> means_;
  double blockGapStart_ = 0, blockMarkStart_ = 0, blockMarkEnd_ = 0;

  // The layout of the copies seen last: each copy closed by a long pulse of its own, the second
  // copy directly behind the 256 short pulses.
  bool closedCopies_ = false;
  // The block being closed had nothing behind its first copy that a second copy could follow.
  bool nothingAfterCopy1_ = false;

  // Tape files; the last one may still wait for its body.
  std::vector<TapeFileReport> files_;
  std::vector<std::array<std::array<PulseMeans, 2>, 2>> copyMeans_;
  std::vector<PulseMeans> leaderMeans_;
  bool awaitingBody_ = false;
  std::optional<size_t> bodySize_;
  std::vector<TapeEvent> events_;
  std::vector<BlockOutcome> blocks_;
};

}  // namespace sonotrack
