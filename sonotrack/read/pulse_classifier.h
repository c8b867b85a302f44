// Judging pulses: each pulse length (from one edge to the next edge of the same direction) becomes
// a short or a long pulse, or a malformed one, against a short and a long length that the
// classifier first measures on a run of equal pulses (the gap in front of every block) and then
// follows from pulse to pulse, so a tape running fast, slow or wobbling still reads.
#pragma once

#include <cstdint>
#include <span>

namespace sonotrack {

// A judged pulse, as a set of flags.
using PulseSymbol = uint8_t;
inline constexpr PulseSymbol PULSE_LONG = 1;      // a long pulse (a 1 bit); clear: a short one
inline constexpr PulseSymbol PULSE_DOUBTFUL = 2;  // close to the limit between short and long
inline constexpr PulseSymbol PULSE_BAD = 4;       // neither short nor long: with PULSE_LONG too
                                                  // long (pulses merged or lost), else too short
                                                  // (a pulse split)
inline constexpr PulseSymbol PULSE_BREAK = 8;     // no pulse for a long time: silence, dropout

class PulseClassifier {
 public:
  // `nominalRatio`: long length over short length to assume until long pulses are seen.
  PulseClassifier(double sampleRate, double nominalRatio);

  // Judges one pulse of `length` samples.
  PulseSymbol Classify(double length);
  // Judges pulses one after another, `out[i]` for `lengths[i]`. Once locked, pulses are judged
  // eight at a time against the lengths as they stood before them, which then follow the eight
  // together: the same judgement as one by one, without a pulse waiting for the one before it.
  void Classify(std::span<const float> lengths, PulseSymbol* out);

  // Judges a pulse cut off by silence (or by the end of the recording) by its first part alone,
  // about half of its length; always doubtful.
  PulseSymbol ClassifyFirstPart(double firstPart) const;

  bool Locked() const { return locked_; }
  double ShortLength() const { return short_; }
  double LongLength() const { return long_; }

 private:
  PulseSymbol acquire(double length);
  // Judges `n` <= 8 pulses against the present lengths, then follows them; false when the lock
  // was lost on the way (the pulses are judged all the same).
  bool classifyGroup(const float* lengths, size_t n, PulseSymbol* out);

  double ratio_;  // long over short length, until measured
  double unlockedBreak_;  // pulse length counted as silence before the classifier is locked
  bool locked_ = false;
  double short_ = 0, long_ = 0;
  // Acquisition: a run of pulses of about the same length.
  int run_ = 0;
  double runMean_ = 0;
  // Decaying share of malformed pulses; a classifier that reads mostly those has lost the tape.
  double badShare_ = 0;
};

}  // namespace sonotrack
