// One polarity's reading of a recording's edges: pulses beginning at the rising edges (the
// writer's polarity) or at the falling ones (inverted). The edges become pulses (a length and the
// length of the first, high part), the classifier judges them, misshapen ones are made doubtful,
// pulses cut off by silence are judged by their first part, and the tape walker takes them. The
// tape reader reads both polarities side by side and keeps the better one for each stretch of
// the tape.
//
// A silence of kWallSeconds or more is a wall: the pulses before it are judged by the lengths
// measured before it, and after it the classifier starts afresh. The walls cut the recording
// into stretches, the same for both polarities (they are found in the edges). In each stretch
// the two readings' first blocks are compared; the one that did clearly worse goes dormant (its
// work ends there) until the next wall, where it starts afresh. So a tape whose tape files were
// recorded in different polarities reads in each stretch with the polarity that reads it.
//
// The three steps can run on three threads (building, judging, walking), handed on in batches of
// the pulses of one span of edges; with `deferred` set, judging a batch leaves its walk as a list
// of steps for the walker's thread. The reading goes dormant a fixed number of spans after both
// first blocks were read, so what it reads never depends on how far the threads had got.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <tuple>
#include <vector>

#include "sonotrack/read/pulse_classifier.h"
#include "sonotrack/read/pulse_histogram.h"
#include "sonotrack/read/sample_buffer.h"
#include "sonotrack/read/signal_edges.h"
#include "sonotrack/read/tape_walker.h"

namespace sonotrack {

// Silence between two edges that makes a wall.
inline constexpr double kWallSeconds = 1.5;

// A wall among a batch's pulses.
struct PulseWall {
  uint32_t pulse;      // the first pulse after the silence
  double at;           // the first edge after the silence, in samples
  bool wake;           // the reading was dormant up to it: it starts afresh there
  uint64_t unclear;    // the reading's pulses in doubt before it (set where it is judged)
};

// The pulses of one batch of edges, and what the tape walker is to be handed of them: runs of
// them, single pulses of their own (a pulse cut off by silence, judged by its first part), and
// the walls. With the stages of a reading on threads of their own, one batch is built while the
// one before is judged and the one before that walked.
struct PulseBatch {
  SampleBuffer<double> starts;
  SampleBuffer<float> lengths, firsts;
  SampleBuffer<PulseSymbol> symbols;
  enum class StepKind : uint8_t { Run, Single, Wall };
  struct Step {
    StepKind kind;
    PulseSymbol symbol;  // single: the pulse
    uint32_t from, to;   // a run: pulses [from, to) of the batch; a wall: its index in `walls`
    double start, length;
  };
  std::vector<Step> steps;
  std::vector<PulseWall> walls;
  uint64_t span = 0;     // the span's number
  bool sleep = false;    // the reading goes dormant at its start
  uint64_t unclear = 0;  // the reading's pulses doubtful or malformed up to its end
  size_t countFrom = 0, countTo = 0;  // the pulses new in it (the first may be one held back)
  size_t held = 0, count = 0;         // the held one (0 or 1) and all, as built
};

// Batches of pulses per polarity, with its building, judging and walk on threads of their own:
// one each, and one on its way.
inline constexpr size_t kPulseBatches = 3;

// How a reading's first block of a stretch went, for the comparison with the other reading's.
struct StretchOutcome {
  std::atomic<bool> ready{false};  // the fields below are set
  bool found = false;              // a block was read in the stretch
  bool recovered = false;
  uint64_t unclear = 0;            // pulses in doubt from the stretch's start to the batch's end
  uint64_t span = 0;               // the span by whose end it was read
};

class alignas(64) PolarityReading {
 public:
  // `binsPerSample`: the histogram's bins a sample long. `turbo`: the pulses may be a turbo
  // loader's, whose long pulses stand to the short ones from 2 to 2.5.
  PolarityReading(double rate, bool fromRising, double binsPerSample, bool turbo = false);

  // The edges of the next span, taken in order, beside `other` (the other polarity's reading):
  // the pulses they complete judged and walked (unless deferred), or with `built` only built
  // into that batch (the judging is apart).
  void TakeEdges(const SignalEdges& edges, const PolarityReading& other, PulseBatch* built = nullptr);
  // Batch b's pulses built, those new in it judged (and walked, unless deferred), b made the
  // batch being filled.
  void JudgePulses(PulseBatch& b);
  // On the walker's thread, with the walk deferred: the batch's steps walked, the first parts of
  // its new pulses counted.
  void WalkBatch(const PulseBatch& b);
  // Whether the walk of judged batches is left to the walker's thread.
  void DeferWalk(bool deferred) { deferred_ = deferred; }
  std::array<PulseBatch, kPulseBatches>& Batches() { return batches_; }

  // The recording ended at sample `end`: the pulse held back, then the last one, which the end
  // cut off.
  void Finish(double end);

  const TapeWalker& Walker() const { return walker_; }
  const FirstPartCounts& FirstParts() const { return firstParts_; }
  // Blocks recovered count most, then bytes read, then how clear the pulses were. (With the
  // wrong polarity a pulse is measured from the middle of one to the middle of the next; where
  // the two parts of a pulse differ a little, that can still read, but never clearly.)
  std::tuple<size_t, size_t, int64_t> Score() const;

  // Once the reading has ended: where its stretches begin (the first at 0), in samples, and
  // which reading did clearly worse in stretch s (0 this one, 1 the other, -1 neither or not
  // compared).
  const std::vector<double>& Walls() const { return walls_; }
  int WorseIn(size_t s, const PolarityReading& other) const;

  // Spans after both first blocks of a stretch were read at which the worse reading goes
  // dormant: by then both readings' walkers are sure to have read them, however the threads ran.
  static constexpr uint64_t kVerdictSpans = 14;
  static constexpr size_t kMaxStretches = 1024;

 private:
  bool losesStretch(const PolarityReading& other, uint64_t span) const;
  std::span<const double> wake(std::span<const double> t, PulseBatch& b);
  void findWalls(std::span<const double> t);
  void buildPulses(PulseBatch& b, std::span<const double> t, bool firstRising);
  void judgePiece(size_t from, size_t to, size_t held);
  template <bool Count>
  bool judgeShapes(PulseBatch& b, size_t from, size_t to);
  void walkBreaks(size_t from, size_t emit);
  void flushHeld();
  void walkRange(size_t from, size_t to);
  void walkOne(PulseSymbol s, double begin, double length);
  void walkWall(size_t index);
  void onWall(const PulseWall& w);
  void publishOutcomes(const PulseBatch& b);
  bool startsSilence(float first) const;
  void rejudge(size_t i);
  PulseSymbol firstPartJudgement(float first) const { return classifier_.ClassifyFirstPart(first); }
  void cutOff(double begin, double firstPartEnd, double length);

  double rate_;
  bool rising_;                     // pulses begin at rising edges
  // Building (the reading's own thread, or the finders'): the edges, the walls, dormancy.
  bool edgeSeen_ = false, lastRising_ = false;  // the way the last edge taken ran, once one was
  double lastEdge_ = -1;            // the last edge taken, in samples
  double start_ = -1;               // edge where the current pulse began
  double middle_ = -1;              // edge where its first part ended
  bool pulseBuilt_ = false;         // a pulse was built (one is held back from then on)
  uint64_t spans_ = 0;              // spans taken
  bool dormant_ = false;
  std::vector<size_t> wallEdges_;   // walls among a span's edges (the first edge after each)
  std::vector<double> pendingWalls_;  // walls the pulse being built runs over
  std::vector<double> walls_{0.0};  // where the stretches begin
  // Judging.
  double nominalRatio_;             // long over short pulse, until measured
  PulseClassifier classifier_;
  // The last pulse of a batch, not yet handed to the walker.
  struct Held {
    double start;
    float length, first;
    PulseSymbol symbol;
  } heldPulse_{};
  bool hasHeld_ = false;
  uint64_t unclear_ = 0;            // pulses doubtful or malformed
  // Walking.
  TapeWalker walker_;
  FirstPartCounts firstParts_;
  // Where each stretch began, as its wall was walked, and unclear_ there.
  struct StretchStart {
    double at;
    uint64_t unclear;
  };
  std::vector<StretchStart> stretches_{{-1e300, 0}};
  size_t published_ = 0;           // stretches whose outcome is published
  std::unique_ptr<StretchOutcome[]> outcomes_;
  // The batch being filled; the walker is handed its pulses at once unless `deferred_`.
  std::array<PulseBatch, kPulseBatches> batches_;
  PulseBatch* batch_ = &batches_[0];
  bool deferred_ = false;
};

}  // namespace sonotrack
