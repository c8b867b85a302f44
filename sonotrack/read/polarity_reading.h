// One polarity's reading of a recording's edges: pulses beginning at the rising edges (the
// writer's polarity) or at the falling ones (inverted). The edges become pulses (a length and the
// length of the first, high part), the classifier judges them, misshapen ones are made doubtful,
// pulses cut off by silence are judged by their first part, and the tape walker takes them. The
// tape reader reads both polarities side by side and keeps the better one.
//
// The three steps can run on three threads (building, judging, walking), handed on in batches of
// the pulses of one span of edges; with `deferred` set, judging a batch leaves its walk as a list
// of steps for the walker's thread.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <tuple>
#include <vector>

#include "sonotrack/read/pulse_classifier.h"
#include "sonotrack/read/pulse_histogram.h"
#include "sonotrack/read/sample_buffer.h"
#include "sonotrack/read/signal_edges.h"
#include "sonotrack/read/tape_walker.h"

namespace sonotrack {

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

  // The steps, to the walker.
  void Walk(TapeWalker& walker) const;
};

// Batches of pulses per polarity, with its building, judging and walk on threads of their own:
// one each, and one on its way.
inline constexpr size_t kPulseBatches = 3;

class alignas(64) PolarityReading {
 public:
  // `binsPerSample`: the histogram's bins a sample long. `turbo`: the pulses may be a turbo
  // loader's, whose long pulses stand to the short ones from 2 to 2.5.
  PolarityReading(double rate, bool fromRising, double binsPerSample, bool turbo = false);

  // The edges of a span, taken in order: the pulses they complete judged (and walked, unless
  // deferred), or with `built` only built into that batch (the judging is apart).
  void TakeEdges(const SignalEdges& edges, PulseBatch* built = nullptr);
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
  uint64_t Unclear() const { return unclear_; }
  // Blocks recovered count most, then bytes read, then how clear the pulses were. (With the
  // wrong polarity a pulse is measured from the middle of one to the middle of the next; where
  // the two parts of a pulse differ a little, that can still read, but never clearly.)
  std::tuple<size_t, size_t, int64_t> Score() const;

  // Once the walker has read the first block (`unclear`: its pulses in doubt up to the end of
  // the pulses walked), it is judged against the other polarity's; one that did clearly worse
  // retires (its work ends there), the other reads on alone.
  void Judge(uint64_t unclear, const PolarityReading& other);
  bool Retired() const { return retired_.load(std::memory_order_relaxed); }
  bool RetiredNow() const { return retired_.load(); }

 private:
  void buildPulses(PulseBatch& b, std::span<const double> t, bool firstRising);
  template <bool Count>
  bool judgeShapes(PulseBatch& b, size_t from, size_t to);
  void walkBreaks(PulseBatch& b, size_t emit);
  void walkRange(size_t from, size_t to);
  void walkOne(PulseSymbol s, double begin, double length);
  bool startsSilence(float first) const;
  void rejudge(size_t i);
  PulseSymbol firstPartJudgement(float first) const { return judge().ClassifyFirstPart(first); }
  // The classifier that judges pulses cut off by silence: as it stood at the break being walked,
  // when one was kept for it, else as it stands.
  const PulseClassifier& judge() const { return judge_ ? *judge_ : classifier_; }
  void classifyKeepingBreaks(PulseBatch& b, size_t from, size_t to);
  const PulseClassifier* judgeAt(size_t i) const;
  void cutOff(double begin, double firstPartEnd, double length);

  // How the first block went, set on the reading's own thread before `judged_` is released.
  struct FirstBlock {
    bool recovered = false;
    uint64_t unclear = 0;  // pulses doubtful or malformed up to its end
  };
  static bool worse(const FirstBlock& a, const FirstBlock& b);
  FirstBlock first_;
  std::atomic<bool> judged_{false};
  // Set where the reading is judged: on the walker's thread, when it has one of its own.
  std::atomic<bool> retired_{false};
  // The way the last edge taken ran, once there was one.
  bool edgeSeen_ = false, lastRising_ = false;

  bool rising_;                     // pulses begin at rising edges
  PulseClassifier classifier_;
  // Turbo pulses: what follows a silence may be pulses of another length (the machine's own
  // behind a turbo tape file), which move the classifier before the pulse that the silence cut
  // off is judged. The classifier is kept as it stood at each break of a batch for that.
  bool turbo_;
  float breakLength_;               // a pulse this long may be a break
  std::vector<std::pair<size_t, PulseClassifier>> atBreaks_;
  const PulseClassifier* judge_ = nullptr;
  TapeWalker walker_;
  FirstPartCounts firstParts_;
  double start_ = -1;               // edge where the current pulse began
  double middle_ = -1;              // edge where its first part ended
  bool pulseBuilt_ = false;         // a pulse was built (one is held back from then on)
  // The last pulse of a batch, not yet handed to the walker.
  struct Held {
    double start;
    float length, first;
    PulseSymbol symbol;
  } heldPulse_{};
  bool hasHeld_ = false;
  uint64_t unclear_ = 0;            // pulses doubtful or malformed
  // The batch being filled; the walker is handed its pulses at once unless `deferred_`.
  std::array<PulseBatch, kPulseBatches> batches_;
  PulseBatch* batch_ = &batches_[0];
  bool deferred_ = false;
};

}  // namespace sonotrack
