/*
 * Makes worse copies of a recording, each function returning a new vector and leaving its input
 * alone. Changes of rate, speed and wobble all go through one windowed-sinc interpolator and
 * differ only in the input positions they ask for. Noise, offset and drift are added sample by
 * sample and then clipped to [-1, 1], while the filters, Scale and the resamplers do not clip.
 * Nothing depends on hidden random state, so equal arguments give equal results.
 */
#include "tests/support/degradations.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace testing_support {

namespace {

constexpr double kPi = 3.14159265358979323846;

Samples clip(Samples x) {
  for (float& v : x) v = std::clamp(v, -1.0f, 1.0f);
  return x;
}

// A windowed-sinc kernel (Blackman window), tabulated: zero crossings on each side, steps per
// crossing.
struct Kernel {
  static constexpr int kZeros = 8;
  static constexpr int kSteps = 512;
  std::vector<float> table;  // table[i]: the kernel at i / kSteps crossings
  // The last lookup can be at index 8 * 512 = 4096, and interpolation also reads the next entry,
  // so 4098 entries are needed.
  Kernel() : table(kZeros * kSteps + 2) {
    for (size_t i = 0; i < table.size(); ++i) {
      const double t = double(i) / kSteps;
      // At 0 the quotient would be 0 / 0, so its limit 1 is used.
      const double sinc = t == 0 ? 1 : std::sin(kPi * t) / (kPi * t);
      const double w = t >= kZeros ? 0 : 0.42 + 0.5 * std::cos(kPi * t / kZeros) + 0.08 * std::cos(2 * kPi * t / kZeros);
      table[i] = float(sinc * w);
    }
  }
};

// Resamples at positions given one by one; `cutoff` (<= 1) relative to the input's Nyquist.
template <class Position>
Samples resampleAlong(const Samples& x, size_t outCount, double cutoff, Position position) {
  static const Kernel kernel;
  const float* table = kernel.table.data();
  // A lower cutoff stretches the kernel over more input: at 0.95 it reaches 8 / 0.95, about 8.4
  // samples, to each side.
  const double reach = Kernel::kZeros / cutoff;
  const double stepsPerSample = cutoff * Kernel::kSteps;
  const ptrdiff_t last = ptrdiff_t(x.size()) - 1;
  Samples y(outCount);
  for (size_t n = 0; n < outCount; ++n) {
    const double p = position(n);
    // Input outside the recording counts as silence, so the ends fade a little. For empty input
    // last is -1 and the loop does not run.
    const ptrdiff_t lo = std::max<ptrdiff_t>(ptrdiff_t(std::ceil(p - reach)), 0);
    const ptrdiff_t hi = std::min<ptrdiff_t>(ptrdiff_t(std::floor(p + reach)), last);
    double s = 0;
    for (ptrdiff_t k = lo; k <= hi; ++k) {
      const double t = std::fabs(p - double(k)) * stepsPerSample;
      const size_t i = size_t(t);
      const float f = float(t - double(i));
      s += double(x[size_t(k)]) * (table[i] + f * (table[i + 1] - table[i]));
    }
    // The stretched kernel sums to about 1 / cutoff, so this factor keeps the level unchanged.
    y[n] = float(s * cutoff);
  }
  return y;
}

}  // namespace

Samples Resample(const Samples& x, double step) {
  const size_t n = size_t(double(x.size()) / step);
  // The cutoff falls when samples are skipped, to prevent aliasing: step 2 gives 0.5 * 0.95 =
  // 0.475. The step must be above 0.
  return resampleAlong(x, n, std::min(1.0, 1.0 / step) * 0.95, [step](size_t i) { return double(i) * step; });
}

Samples ChangeRate(const Samples& x, int fromRate, int toRate) {
  return Resample(x, double(fromRate) / double(toRate));
}

Samples ChangeSpeed(const Samples& x, double speed) { return Resample(x, speed); }

Samples Wobble(const Samples& x, int rate, double hz, double depth) {
  // Input position advances by the momentary speed; precomputed since it is a running sum.
  std::vector<double> pos;
  // The slowest advance is 1 - depth per output sample, which bounds the count. The depth must
  // stay below 1 for the position to keep moving forward.
  pos.reserve(size_t(double(x.size()) / (1 - depth)) + 1);
  double p = 0;
  for (size_t n = 0; p < double(x.size()); ++n) {
    pos.push_back(p);
    p += 1 + depth * std::sin(2 * kPi * hz * double(n) / rate);
  }
  return resampleAlong(x, pos.size(), std::min(1.0, 1.0 / (1 + depth)) * 0.95,
                       [&pos](size_t i) { return pos[i]; });
}

Samples AddNoise(const Samples& x, double snrDb, uint32_t seed) {
  double power = 0;
  size_t loud = 0;
  for (float v : x) {
    // Only nonzero samples count towards the signal power, so silent stretches do not make the
    // noise weaker.
    if (v != 0) {
      power += double(v) * v;
      ++loud;
    }
  }
  power = loud ? power / double(loud) : 0;
  // At 20 dB the noise power is a hundredth of the signal's, so sigma is a tenth of its RMS level.
  const double sigma = std::sqrt(power / std::pow(10.0, snrDb / 10));
  // Box-Muller on the generator's own output, the same on every platform.
  std::mt19937 gen(seed);
  // Adding 1 and dividing by 2^32 + 1 keeps the result strictly between 0 and 1, so the logarithm
  // never gets 0.
  auto uniform = [&gen] { return (double(gen()) + 1.0) / 4294967297.0; };
  Samples y(x);
  for (size_t i = 0; i < y.size(); i += 2) {
    const double r = std::sqrt(-2 * std::log(uniform())), a = 2 * kPi * uniform();
    y[i] += float(sigma * r * std::cos(a));
    if (i + 1 < y.size()) y[i + 1] += float(sigma * r * std::sin(a));
  }
  return clip(std::move(y));
}

Samples LowPass1(const Samples& x, int rate, double hz) {
  const double a = 1 - std::exp(-2 * kPi * hz / rate);
  Samples y(x.size());
  // Starting at the first sample avoids a ramp up from 0.
  double s = x.empty() ? 0 : x[0];
  for (size_t i = 0; i < x.size(); ++i) {
    s += a * (x[i] - s);
    y[i] = float(s);
  }
  return y;
}

Samples LowPass2(const Samples& x, int rate, double hz) {
  // Butterworth biquad (Q = 1/sqrt 2) by the bilinear transform.
  const double w = 2 * kPi * hz / rate, cw = std::cos(w), alpha = std::sin(w) / std::sqrt(2.0);
  const double a0 = 1 + alpha;
  const double b0 = (1 - cw) / 2 / a0, b1 = (1 - cw) / a0, b2 = b0;
  const double a1 = -2 * cw / a0, a2 = (1 - alpha) / a0;
  Samples y(x.size());
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    const double v = b0 * x[i] + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    // The older value is saved before the newer one is overwritten.
    x2 = x1;
    x1 = x[i];
    y2 = y1;
    y1 = v;
    y[i] = float(v);
  }
  return y;
}

Samples AddOffset(const Samples& x, double offset) {
  Samples y(x);
  for (float& v : y) v = float(v + offset);
  return clip(std::move(y));
}

Samples AddDrift(const Samples& x, int rate, double hz, double amplitude) {
  Samples y(x);
  for (size_t i = 0; i < y.size(); ++i) y[i] = float(y[i] + amplitude * std::sin(2 * kPi * hz * double(i) / rate));
  return clip(std::move(y));
}

Samples Dropout(const Samples& x, size_t from, size_t count) {
  Samples y(x);
  // Both ends are limited to the size, so a range past the end is shortened.
  std::fill(y.begin() + ptrdiff_t(std::min(from, y.size())), y.begin() + ptrdiff_t(std::min(from + count, y.size())), 0.0f);
  return y;
}

Samples Quantise(const Samples& x, int bits) {
  const double steps = std::ldexp(1.0, bits - 1);
  Samples y(x);
  // With 8 bits there are 128 steps per unit and values run from -128 to 127, so 1.0 becomes 127 /
  // 128.
  for (float& v : y) v = float(std::clamp(std::round(double(v) * steps), -steps, steps - 1) / steps);
  return y;
}

Samples Scale(const Samples& x, double gain) {
  Samples y(x);
  for (float& v : y) v = float(v * gain);
  return y;
}

Samples Interleave(const Samples& left, const Samples& right) {
  // The longer channel is cut to the length of the shorter.
  Samples y(2 * std::min(left.size(), right.size()));
  for (size_t i = 0; i < y.size() / 2; ++i) {
    y[2 * i] = left[i];
    y[2 * i + 1] = right[i];
  }
  return y;
}

}  // namespace testing_support
