#include "sonotrack/read/block_framing.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace sonotrack {

namespace {

// After a fault the framing takes up again at the shift (pulses split or lost) that valid frames
// follow all the way this far ahead (or to the copy's end): a place out of step passes so many
// stop pulses by chance about once in four thousand.
constexpr int kLookAhead = 12;
// Shifts tried, the likeliest first (which wins a tie): the step as it was, one pulse split or
// lost, two. With more pulses lost the places where the framing could take up again stand for
// different counts of bytes (five pulses lost in one byte, or four split into one of two), so
// the framing stops there and the bytes behind are counted back from the copy's end.
constexpr int kShifts[] = {0, 1, -1, 2, -2};
// Pulses behind a dropout searched for the place where the framing takes up again.
constexpr ptrdiff_t kMaxResyncPulses = 4 * PULSES_PER_BYTE;
// A fault may reach into the bytes behind the faulty one.
constexpr size_t kMaxBytesLost = 3;
// When pulses were lost or split, the framing slipped somewhere before the fault showed: the
// bytes this far back read well by chance and are taken in doubt.
constexpr size_t kSlipBytes = 8;

struct Frame {
  bool Valid = false;     // eight data pulses and a long stop pulse, none malformed
  bool Merged = false;    // a pulse too long in it: pulses merged or lost
  bool Split = false;     // a pulse too short in it: a pulse split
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
    for (size_t k = 0; k < PULSES_PER_BYTE; ++k) {
      const PulseSymbol s = q[k];
      f.Merged |= (s & (PULSE_BAD | PULSE_LONG)) == (PULSE_BAD | PULSE_LONG);
      f.Split |= (s & (PULSE_BAD | PULSE_LONG)) == PULSE_BAD;
      if (k == 8) break;
      any |= s;
      b = b << 1 | (s & PULSE_LONG);
    }
    const PulseSymbol stop = q[8];
    f.Byte = static_cast<uint8_t>(b);
    f.Break = ((any | stop) & PULSE_BREAK) != 0;
    f.DataValid = (any & (PULSE_BAD | PULSE_BREAK)) == 0;
    f.Valid = f.DataValid && (stop & (PULSE_BAD | PULSE_BREAK)) == 0 && (stop & PULSE_LONG);
    f.Doubtful = ((any | stop) & PULSE_DOUBTFUL) != 0;
    return f;
  }

  // The last byte of a copy from its eight data pulses at `at`, whatever became of its stop
  // pulse (cut off by the silence behind the copy, or misjudged): none unless the eight fit and
  // are well-formed. The stop pulse carries no data; the checksum decides.
  std::optional<Frame> LastByteAt(ptrdiff_t at) const {
    if (at < 0 || size_t(at) + PULSES_PER_BYTE - 1 > p_.size()) return std::nullopt;
    Frame f;
    PulseSymbol any = 0;
    unsigned b = 0;
    for (size_t k = 0; k + 1 < PULSES_PER_BYTE; ++k) {
      const PulseSymbol s = p_[size_t(at) + k];
      any |= s;
      b = b << 1 | (s & PULSE_LONG);
    }
    if (any & (PULSE_BAD | PULSE_BREAK)) return std::nullopt;
    f.Byte = static_cast<uint8_t>(b);
    f.DataValid = true;
    f.Doubtful = true;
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
    // Which way the pulses' count can have gone, from what is malformed in the faulty frames.
    bool merged = false, split = false;
    for (size_t bytes = 0; bytes < kMaxBytesLost && Fits(at + step * ptrdiff_t(bytes)); ++bytes) {
      const Frame f = At(at + step * ptrdiff_t(bytes));
      merged |= f.Merged;
      split |= f.Split;
    }
    for (size_t bytes = 1; bytes <= kMaxBytesLost; ++bytes) {
      for (int shift : kShifts) {
        if ((shift > 0 && merged && !split) || (shift < 0 && split && !merged)) continue;
        const ptrdiff_t q = at + step * ptrdiff_t(bytes) + (step > 0 ? shift : -shift);
        int available;
        const int run = ValidRun(q, step, kLookAhead, available);
        if (available > 0 && run == available) return Resumption{q, bytes};
      }
    }
    return std::nullopt;
  }

 private:
  std::span<const PulseSymbol> p_;
};

}  // namespace

size_t FramesEndingAt(std::span<const PulseSymbol> pulses, size_t lastPulse, size_t most) {
  if (lastPulse + 1 < PULSES_PER_BYTE || lastPulse >= pulses.size()) return 0;
  const Framer fr(pulses);
  int available;
  return size_t(fr.ValidRun(ptrdiff_t(lastPulse) - 8, -ptrdiff_t(PULSES_PER_BYTE), int(most), available));
}

size_t FramesStartingAt(std::span<const PulseSymbol> pulses, size_t firstPulse, size_t most) {
  const Framer fr(pulses);
  int available;
  return size_t(fr.ValidRun(ptrdiff_t(firstPulse), ptrdiff_t(PULSES_PER_BYTE), int(most), available));
}

namespace {

// One copy being framed: the bytes taken, in what quality.
struct CopyFraming {
  CopyFraming(std::span<const PulseSymbol> pulses, size_t count) : fr(pulses), count(count) {
    c.Bytes.assign(count, 0);
    c.Quality.assign(count, ByteQuality::Unread);
  }
  void take(size_t i, const Frame& f, bool sure) {
    c.Bytes[i] = f.Byte;
    c.Quality[i] = sure && !f.Doubtful ? ByteQuality::Good : ByteQuality::Doubtful;
  }
  void doubtRange(size_t from, size_t to) {
    for (size_t k = from; k < to; ++k) {
      if (c.Quality[k] == ByteQuality::Good) c.Quality[k] = ByteQuality::Doubtful;
    }
  }
  void doubtBack(size_t i) { doubtRange(i > kSlipBytes ? i - kSlipBytes : 0, i); }
  void doubtAhead(size_t j) { doubtRange(j, std::min(count, j + kSlipBytes)); }

  // From the start at pulse `begin`, as far as it goes (behind the dropouts in `gaps`); the
  // bytes framed.
  size_t fromStart(size_t begin, std::span<const PulseGap> gaps);
  // Where the framing takes up again behind the dropout in the frame at `at` (byte i), and the
  // byte it is; none where the dropout is not among `gaps` or no run of frames follows it.
  std::optional<std::pair<ptrdiff_t, size_t>> behindGap(ptrdiff_t at, size_t i, std::span<const PulseGap> gaps) const;
  // Back from the last byte's stop pulse, down to byte `fromStart` and pulse `begin`.
  void fromEnd(size_t lastPulse, size_t begin, size_t fromStart);

  const Framer fr;
  const size_t count;
  static constexpr ptrdiff_t step = PULSES_PER_BYTE;
  FramedCopy c;
  std::optional<size_t> lastGapByte;  // the byte at which the last dropout was passed
};

std::optional<std::pair<ptrdiff_t, size_t>> CopyFraming::behindGap(ptrdiff_t at, size_t i,
                                                                   std::span<const PulseGap> gaps) const {
  const auto g = std::find_if(gaps.begin(), gaps.end(), [&](const PulseGap& x) {
    return ptrdiff_t(x.At) >= at && ptrdiff_t(x.At) < at + step;
  });
  if (g == gaps.end()) return std::nullopt;
  // The first place behind the break that a run of valid frames follows (all of them where
  // fewer are left).
  const ptrdiff_t after = ptrdiff_t(g->At) + 1;
  for (ptrdiff_t q = after; q < after + kMaxResyncPulses && fr.Fits(q); ++q) {
    int available;
    const int run = fr.ValidRun(q, step, kLookAhead, available);
    if (available == 0 || run < available) continue;
    // Pulses from the faulty frame's start to q, those under the dropout counted from its length.
    const double pulses = double(ptrdiff_t(g->At) - at) + g->Pulses + double(q - after);
    const size_t byte = i + size_t(std::lround(pulses / double(step)));
    if (byte <= i || byte >= count) return std::nullopt;
    return std::make_pair(q, byte);
  }
  return std::nullopt;
}

size_t CopyFraming::fromStart(size_t begin, std::span<const PulseGap> gaps) {
  size_t i = 0;
  bool steady = true;  // no fault so far
  ptrdiff_t at = static_cast<ptrdiff_t>(begin);
  bool stopLost = false;  // the last byte's stop pulse was not a sound long one
  // Behind a dropout the places of the bytes are counted from its length: in doubt.
  bool placed = true;
  for (; i < count;) {
    const bool fits = fr.Fits(at);
    const Frame f = fits ? fr.At(at) : Frame{};
    if (fits && f.Valid) {
      take(i++, f, placed);
      at += step;
      if (steady) c.ReadFromStart = i;
      continue;
    }
    if (i + 1 == count) {
      if (const auto last = fr.LastByteAt(at)) {
        take(i++, *last, false);
        at += step;
        if (steady) c.ReadFromStart = i;
        stopLost = true;
      }
      if (!fits) break;
    }
    if (!fits || i == count) break;
    if (f.Break) {
      c.LostAtBreak = true;
      const auto behind = behindGap(at, i, gaps);
      if (!behind) break;
      doubtBack(i);
      lastGapByte = i;
      at = behind->first;
      i = behind->second;
      steady = false;
      placed = false;
      continue;
    }
    const auto next = fr.Resume(at, step);
    if (!next || i + next->Bytes > count) break;
    // A frame whose data pulses are fine and whose successor follows in step only lost its
    // stop pulse: its bits stand, in doubt.
    if (next->At == at + step && f.DataValid) take(i, f, false);
    if (next->At != at + step * ptrdiff_t(next->Bytes)) doubtBack(i);
    i += next->Bytes;
    at = next->At;
    steady = false;
  }
  c.RanOut = i < count && !c.LostAtBreak && !fr.Fits(at + step);
  if (steady && i == count && !stopLost) c.End = static_cast<size_t>(at);
  return i;
}

void CopyFraming::fromEnd(size_t lastPulse, size_t begin, size_t fromStart) {
  if (fromStart < count && lastPulse + 1 >= PULSES_PER_BYTE) {
    size_t j = count;
    for (ptrdiff_t at = static_cast<ptrdiff_t>(lastPulse) - 8;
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
      if (next->At != at - step * ptrdiff_t(next->Bytes)) doubtAhead(j);
      j -= next->Bytes;
      at = next->At;
    }
  }
}

}  // namespace

FramedCopy FrameCopy(std::span<const PulseSymbol> pulses, size_t begin, size_t count,
                     std::optional<size_t> lastPulse, std::span<const PulseGap> gaps) {
  CopyFraming f(pulses, count);
  const size_t fromStart = f.fromStart(begin, gaps);
  // Back from the end, down to where the framing from the start got.
  if (lastPulse) f.fromEnd(*lastPulse, begin, fromStart);
  // Behind the last dropout the bytes counted back from the end stand (their places are sure).
  if (lastPulse && f.lastGapByte) {
    CopyFraming back(pulses, count);
    back.fromEnd(*lastPulse, begin, *f.lastGapByte);
    for (size_t j = *f.lastGapByte; j < count; ++j) {
      if (back.c.Quality[j] == ByteQuality::Unread) continue;
      f.c.Bytes[j] = back.c.Bytes[j];
      f.c.Quality[j] = back.c.Quality[j];
    }
  }
  for (ByteQuality q : f.c.Quality) f.c.Read += q != ByteQuality::Unread;
  return std::move(f.c);
}

}  // namespace sonotrack
