#include "sonotrack/block_framing.h"

#include <algorithm>

namespace sonotrack {

namespace {

// After a fault the framing takes up again at the shift (pulses split or lost) that the most
// valid frames follow, looking this far ahead; at least this many must follow.
constexpr int kLookAhead = 12;
constexpr int kConfirm = 3;
// Shifts tried, the likeliest first (which wins a tie): the step as it was, one pulse split or
// lost, two, ...
constexpr int kShifts[] = {0, 1, -1, 2, -2, 3, -3, 4, -4};
// A fault may reach into the bytes behind the faulty one.
constexpr size_t kMaxBytesLost = 3;

struct Frame {
  bool Valid = false;     // eight data pulses and a long stop pulse, none malformed
  bool DataValid = false; // the eight data pulses are well-formed (the stop pulse may not be)
  bool Break = false;     // a dropout falls into it
  bool Doubtful = false;
  uint8_t Byte = 0;
};

class Framer {
 public:
  explicit Framer(std::span<const PulseSymbol> p) : p_(p) {}

  // The frame whose first pulse is `at`; none when it runs out of the pulses.
  bool Fits(ptrdiff_t at) const { return at >= 0 && size_t(at) + PULSES_PER_BYTE <= p_.size(); }

  Frame At(ptrdiff_t at) const {
    Frame f;
    const PulseSymbol* q = p_.data() + at;
    PulseSymbol any = 0;
    unsigned b = 0;
    for (size_t k = 0; k < 8; ++k) {
      any |= q[k];
      b = b << 1 | (q[k] & PULSE_LONG);
    }
    const PulseSymbol stop = q[8];
    f.Byte = static_cast<uint8_t>(b);
    f.Break = ((any | stop) & PULSE_BREAK) != 0;
    f.DataValid = (any & (PULSE_BAD | PULSE_BREAK)) == 0;
    f.Valid = f.DataValid && (stop & (PULSE_BAD | PULSE_BREAK)) == 0 && (stop & PULSE_LONG);
    f.Doubtful = ((any | stop) & PULSE_DOUBTFUL) != 0;
    return f;
  }

  // Valid frames one after another from `at` in steps of `step` pulses (9 forward, -9
  // backward), up to `n`; `available` counts the frames that fit at all.
  int ValidRun(ptrdiff_t at, ptrdiff_t step, int n, int& available) const {
    int valid = 0;
    available = 0;
    for (; available < n && Fits(at); ++available, at += step) {
      if (valid == available && At(at).Valid) ++valid;
    }
    return valid;
  }

  // Where framing takes up again after a faulty frame at `at` walking in `step`s, and how many
  // bytes that passes over (the faulty one and any the fault reached into); none when no place
  // is followed by enough valid frames.
  struct Resumption {
    ptrdiff_t At;
    size_t Bytes;
  };
  std::optional<Resumption> Resume(ptrdiff_t at, ptrdiff_t step) const {
    std::optional<Resumption> best;
    int bestRun = 0;
    for (size_t bytes = 1; bytes <= kMaxBytesLost; ++bytes) {
      for (int shift : kShifts) {
        const ptrdiff_t q = at + step * ptrdiff_t(bytes) + (step > 0 ? shift : -shift);
        int available;
        const int run = ValidRun(q, step, kLookAhead, available);
        if (run > bestRun && run >= std::min(kConfirm, available)) {
          best = Resumption{q, bytes};
          bestRun = run;
        }
      }
    }
    return best;
  }

 private:
  std::span<const PulseSymbol> p_;
};

}  // namespace

FramedCopy FrameCopy(std::span<const PulseSymbol> pulses, size_t begin, size_t count,
                     std::optional<size_t> lastPulse) {
  FramedCopy c;
  c.Bytes.assign(count, 0);
  c.Quality.assign(count, ByteQuality::Unread);
  const Framer fr(pulses);
  const ptrdiff_t step = PULSES_PER_BYTE;

  auto take = [&](size_t i, const Frame& f, bool sure) {
    c.Bytes[i] = f.Byte;
    c.Quality[i] = sure && !f.Doubtful ? ByteQuality::Good : ByteQuality::Doubtful;
  };

  // From the start.
  size_t i = 0;
  bool steady = true;  // no fault so far
  ptrdiff_t at = static_cast<ptrdiff_t>(begin);
  for (; i < count && fr.Fits(at);) {
    const Frame f = fr.At(at);
    if (f.Valid) {
      take(i++, f, true);
      at += step;
      if (steady) c.ReadFromStart = i;
      continue;
    }
    if (f.Break) {
      c.LostAtBreak = true;
      break;
    }
    const auto next = fr.Resume(at, step);
    if (!next || i + next->Bytes > count) break;
    // A frame whose data pulses are fine and whose successor follows in step only lost its
    // stop pulse: its bits stand, in doubt.
    if (next->At == at + step && f.DataValid) take(i, f, false);
    i += next->Bytes;
    at = next->At;
    steady = false;
  }
  const size_t fromStart = i;
  c.RanOut = i < count && !c.LostAtBreak && !fr.Fits(at + step);
  if (steady && i == count) c.End = static_cast<size_t>(at);

  // Back from the end, down to where the framing from the start got.
  if (fromStart < count && lastPulse && *lastPulse + 1 >= PULSES_PER_BYTE) {
    size_t j = count;
    for (ptrdiff_t at = static_cast<ptrdiff_t>(*lastPulse) - 8;
         j > fromStart && fr.Fits(at) && at >= static_cast<ptrdiff_t>(begin);) {
      const Frame f = fr.At(at);
      if (f.Valid) {
        take(--j, f, true);
        at -= step;
        continue;
      }
      if (f.Break) break;
      const auto next = fr.Resume(at, -step);
      if (!next || j < fromStart + next->Bytes) break;
      if (next->At == at - step && f.DataValid) take(j - 1, f, false);
      j -= next->Bytes;
      at = next->At;
    }
  }

  for (ByteQuality q : c.Quality) c.Read += q != ByteQuality::Unread;
  return c;
}

}  // namespace sonotrack
