// The tape reader's pipeline: mono samples gathered into spans, the spans' edges found on a few
// threads, and each polarity's reading taking the spans' edges in order.
//
// The caller's thread gathers the samples into spans; up to four edge finders find the edges of
// one span each (from a warm-up taken from the span before: see span_edges.h); each polarity
// takes the spans' edges in order, judges the pulses and walks the tape: on a thread of its own
// with more than two edge finders (its state stays in one core's cache), else on the finders'
// threads, whichever has found the next span. Samples pulled from a source instead (see Pull)
// are read by the finder of each span, and with cores to spare each polarity builds its pulses,
// judges them and walks the tape on three threads, handing batches of pulses on in order. Spans
// go round between the stages, so memory stays put. The edges of a span depend on its samples
// alone, and the readings take them in order, so what the readings find is the same as when all
// of it runs on the caller's thread (as it does without threads).
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <thread>
#include <vector>

#include "sonotrack/read/pcm_source.h"
#include "sonotrack/read/polarity_reading.h"
#include "sonotrack/read/sample_buffer.h"
#include "sonotrack/read/span_edges.h"
#include "sonotrack/read/stream_memory.h"
#include "sonotrack/read/work_channel.h"

namespace sonotrack {

struct SpanWork;

class SpanPipeline {
 public:
  // `threads`: stages on threads of their own; `edgeThreads` finders (0: one a core, at most
  // four). Without threads (or where none can be started) all of it runs in the caller's calls.
  // `fine`: edges found in fine steps, for pulses a few samples long (signal_edges.h).
  SpanPipeline(int rate, double binsPerSample, bool threads, unsigned edgeThreads, bool fine = false);
  ~SpanPipeline();
  SpanPipeline(const SpanPipeline&) = delete;
  SpanPipeline& operator=(const SpanPipeline&) = delete;

  // Caller's thread: mono samples (floats, or 16-bit integers of full scale 32768).
  void Add(const float* x, size_t n) { add(x, n); }
  void Add(const int16_t* x, size_t n) { add(x, n); }
  // Before any sample was added, with threads: a mono recording of `count` 16-bit samples read
  // from `source` span by span, by the finder of each span; false when a read failed. False
  // without touching anything when the pipeline cannot pull (no threads, or samples came).
  bool CanPull() const { return threaded_ && samples_ == 0; }
  bool Pull(uint64_t count, const PcmSource& source);
  // The samples still held by every stage worked; the threads end and each reading is
  // finished. Once.
  void Finish();

  uint64_t Samples() const { return samples_; }
  const PolarityReading& Reading(size_t k) const { return readings_[k]; }

 private:
  template <class Sample>
  void add(const Sample* x, size_t n);
  void startThreads(size_t finders);
  void handOn(bool last);
  void begin(SpanWork* next, SpanWork* previous);
  SpanSamples warmUpOf(const SpanWork& s) const;
  void stopThreads(bool finishing);
  void findStage(size_t k);
  void startWalkApart();
  void pullSpan(size_t k, SpanWork& s);
  void release(SpanWork* s);
  SampleBuffer<float>* floatBuffer(const SpanWork& s);
  void readingStage(size_t r);
  void judgeStage(size_t r);
  void walkStage(size_t r);
  void readFound(size_t r);
  SpanWork* foundSpan(uint64_t index) const;
  void read(size_t k, const SpanWork& s);

  static constexpr size_t kMaxFinders = 4;
  // Spans gathered, found or read at a time.
  static constexpr size_t kSpansInFlight = 2 * kMaxFinders + 2;
  static constexpr size_t kSpanMemory = size_t(4) << 20;
  static constexpr uint64_t kNoSpan = ~uint64_t(0);
  // What a slot holds once the readings are told to stop: a value other than kNoSpan, so that a
  // reading waiting on a slot that was never filled sees it change and wakes.
  static constexpr uint64_t kStopped = kNoSpan - 1;

  size_t cores_;
  SpanLayout layout_;
  std::array<PolarityReading, 2> readings_;
  alignas(64) uint64_t samples_ = 0;  // per channel
  bool threaded_ = false;
  std::unique_ptr<StreamMemory> spanMemory_;  // the spans' 16-bit samples
  // Buffers for spans of floats: the two slots' own without threads, else a few lent out.
  std::array<SampleBuffer<float>, 2> ownFloats_;
  std::vector<SampleBuffer<float>> floatStore_;
  SampleBuffer<float> warmUpCopy_;  // the end of the last span of floats, for the next one
  WorkChannel<SampleBuffer<float>*> freeFloats_{kSpansInFlight};
  std::vector<std::unique_ptr<SpanWork>> spans_;
  std::vector<std::unique_ptr<SpanEdgeFinder>> edgeFinders_;
  SpanWork* current_ = nullptr;
  WorkChannel<SpanWork*> freeSpans_{kSpansInFlight}, toFinders_{kSpansInFlight};
  std::vector<std::thread> finderThreads_;
  // The spans whose edges are found, by number (the spans on their way are consecutive ones),
  // and per reading the next it takes and whether a thread is taking them.
  struct Found {
    std::atomic<uint64_t> index{kNoSpan};
    SpanWork* span = nullptr;
  };
  std::array<Found, kSpansInFlight> found_;
  std::array<uint64_t, 2> nextSpan_{};
  std::array<std::atomic<bool>, 2> reading_{};
  // With more cores, each reading has a thread of its own.
  bool readersOwnThreads_ = false;
  std::array<std::thread, 2> readingThreads_;
  std::atomic<bool> stopping_{false};
  // Pulling samples: where they come from, whether a read failed.
  const PcmSource* source_ = nullptr;
  std::atomic<bool> pullFailed_{false};
  bool stagesDone_ = false;  // the last span was handed on
  // Each polarity's building, judging and walk apart (see Pull): the judges' and the walkers'
  // threads, the batches handed to them and those the walkers are done with.
  bool walkApart_ = false;
  std::array<std::thread, 2> judgeThreads_, walkerThreads_;
  using BatchChannel = WorkChannel<PulseBatch*>;
  std::array<BatchChannel, 2> toJudge_{BatchChannel(kPulseBatches), BatchChannel(kPulseBatches)};
  std::array<BatchChannel, 2> toWalker_{BatchChannel(kPulseBatches), BatchChannel(kPulseBatches)};
  std::array<BatchChannel, 2> freeBatches_{BatchChannel(kPulseBatches), BatchChannel(kPulseBatches)};
};

}  // namespace sonotrack
