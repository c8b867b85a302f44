// Finding the edges of a tape signal: a short moving average takes the edge off noise (and,
// taken only every few samples, brings the signal down to the rate the edges are looked for
// at), the signal's centre (its DC offset and slow drift) and its amplitude are followed block by
// block, and a comparator with hysteresis around the centre turns level changes into rising and
// falling edges, timed to a fraction of a sample.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "sonotrack/read/sample_buffer.h"

namespace sonotrack {

// Edges found, in order. Rising and falling edges always alternate, so one flag tells them
// apart: edge i rises when FirstRising differs from i being odd.
struct SignalEdges {
  SampleBuffer<double> Times;  // in samples from the start of the recording
  bool FirstRising = true;
  bool Rising(size_t i) const { return FirstRising != ((i & 1) != 0); }
  void Clear() { Times.clear(); }
};

// How the samples are averaged at a sample rate. The machine's own pulses last many samples and
// are looked for at a few averages a pulse; `fine` steps are for pulses only a few samples long
// (those a turbo loader reads): an average at every sample (every few at rates well above
// 44100 Hz), over a very short time.
struct SmoothingSteps {
  size_t Step;    // an average is taken every Step samples
  size_t Length;  // over this many samples, a multiple of Step
  explicit SmoothingSteps(int sampleRate, bool fine = false);
};

// The moving average, taken every Step samples: the first step of finding edges, done where the
// samples are.
class SignalSmoother {
 public:
  explicit SignalSmoother(SmoothingSteps steps);
  // Appends the averages that `samples` complete to `out`; the samples an average still needs
  // are kept for the next call.
  void Add(std::span<const float> samples, SampleBuffer<float>& out);
  // The average begun, as if its missing samples repeated the last one; none when none is
  // begun.
  void Flush(SampleBuffer<float>& out);
  // Starts again within a recording: `history` are the Length - Step samples before the first
  // sample of the next Add, which the first averages take in as well.
  void Restart(std::span<const float> history);

 private:
  SmoothingSteps steps_;
  std::vector<float> held_;  // samples of the averages not complete yet, oldest first
  std::vector<float> keep_;
  bool started_ = false;
};

class EdgeFinder {
 public:
  // `fine`: fine smoothing steps, and the levels measured on every value (a pulse a few values
  // long would fall in step with values taken every so often).
  explicit EdgeFinder(int sampleRate, bool fine = false);

  SmoothingSteps Steps() const { return steps_; }
  // Averages over which centre and amplitude are measured at a time, a multiple of 64.
  size_t BlockSize() const { return blockSize_; }

  // Starts afresh, as at the beginning of a recording, at average `position` of it.
  void Restart(uint64_t position);
  // Averages made by a SignalSmoother of Steps(); the edges found are appended to `edges`.
  void ProcessSmoothed(std::span<const float> averages, SignalEdges& edges);
  // The same without timing any edge: only the levels and the comparator's state follow them.
  void WarmUp(std::span<const float> averages);
  // The comparator's state: high after a value above the band until the next below it.
  bool High() const { return isHigh_; }
  // The same from the samples themselves.
  void Process(std::span<const float> mono, SignalEdges& edges);
  // Works what is still held.
  void Flush(SignalEdges& edges);

 private:
  template <bool Timed>
  void process(std::span<const float> averages, SignalEdges* edges);
  template <bool Timed>
  void scan(const float* y, size_t n, SignalEdges* edges);
  void endBlock();

  SmoothingSteps steps_;
  double offset_;     // where an average stands, against the sample index of its step
  size_t blockSize_;  // averages per block
  bool fine_;         // the levels summed over every value
  size_t fill_ = 0;   // averages of the present block seen
  uint64_t position_ = 0;  // averages seen
  SignalSmoother smoother_;
  SampleBuffer<float> smoothed_;  // averages made by Process
  float last_ = 0;               // the last average seen
  // Levels of the present block (of the values it summed): sums and counts above and below the
  // hysteresis band, and the sum of all.
  double sumHigh_ = 0, sumLow_ = 0, sumAll_ = 0;
  uint64_t high_ = 0, low_ = 0, counted_ = 0;
  // The comparator: its levels (from the blocks before) and its state.
  double centre_ = 0;
  double amplitude_ = 0;  // decaying half distance between the signal's two levels
  float most_, least_;    // the block's highest and lowest value summed
  double sumDev_ = 0;     // and their distances from the centre
  float up_ = 0, down_ = 0;
  bool started_ = false;
  bool isHigh_ = false;
};

}  // namespace sonotrack
