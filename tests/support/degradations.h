// What happens to a recording between the computer and the tape deck and back, as functions on
// mono samples in [-1, 1]: resampling (another rate, another tape speed, wow and flutter), white
// noise of a fixed seed, low-pass filters of first and second order, DC offset and drift with
// clipping, dropouts of silence, coarser quantisation, and stereo channel layouts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testing_support {

using Samples = std::vector<float>;

// A recording as a degradation leaves it: samples (interleaved when there are channels), rate,
// channel count.
struct Degraded {
  Samples samples;
  int rate = 44100;
  int channels = 1;
};

// Band-limited resampling: output sample n is taken at input position n * step.
Samples Resample(const Samples& x, double step);
// The recording at another sample rate.
Samples ChangeRate(const Samples& x, int fromRate, int toRate);
// The tape running `speed` times as fast (pulses 1/speed as long), at the same rate.
Samples ChangeSpeed(const Samples& x, double speed);
// Speed wobbling as 1 + depth * sin(2 pi hz t): wow (slow) or flutter (fast).
Samples Wobble(const Samples& x, int rate, double hz, double depth);

// White Gaussian noise at `snrDb` below the power of the signal (measured where it is not
// silent), from a fixed seed.
Samples AddNoise(const Samples& x, double snrDb, uint32_t seed = 1);
// Low-pass filters: one RC stage; a second-order Butterworth stage.
Samples LowPass1(const Samples& x, int rate, double hz);
Samples LowPass2(const Samples& x, int rate, double hz);
// A constant offset, then clipped to [-1, 1].
Samples AddOffset(const Samples& x, double offset);
// A slow sine added (a drifting DC level), then clipped to [-1, 1].
Samples AddDrift(const Samples& x, int rate, double hz, double amplitude);
// Silence over [from, from + count).
Samples Dropout(const Samples& x, size_t from, size_t count);
// Quantised to `bits` (8: the steps of an 8-bit file).
Samples Quantise(const Samples& x, int bits);
// Scaled by `gain` (a quiet recording).
Samples Scale(const Samples& x, double gain);

// Two channels interleaved from a left and a right signal of equal length.
Samples Interleave(const Samples& left, const Samples& right);

}  // namespace testing_support
