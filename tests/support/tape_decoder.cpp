/*
 * Decodes sample data back into tape files in stages. DecodePulses cuts the samples into runs of
 * equal level and classifies each high and low pair against the machine's timing; TapeReader then
 * walks that pulse list with one shared index, and ReadBytes turns groups of nine pulses into
 * bytes. DecodeTapeFiles drives the walk, alternating header and body blocks, and needs a good
 * header copy before it can size the body. Structural faults come back as errors that give the
 * place in the signal, whereas a bad checksum only rules out that copy.
 */
#include "tests/support/tape_decoder.h"

#include <cmath>

#include "tests/support/wav_reader.h"

namespace testing_support {

namespace {

// The signal levels of a pulse with normal polarity; inverted polarity swaps them.
constexpr int16_t kHighLevel = 16383;
constexpr int16_t kLowLevel = -16384;

// Every tape mark ends with this many long pulses.
constexpr uint64_t kTapeMarkClosingLongPulses = 1;

// The high and low part of a machine's short and long pulse, in microseconds.
struct PulseTiming {
  double shortHigh, shortLow, longHigh, longLow;
};

const struct {
  sonotrack::MachineType code;
  PulseTiming timing;
} kTimings[] = {
    // MZ-700, MZ-80K and MZ-80A: short pulse about 476 us, long about 952 us.
    {sonotrack::MACHINE_MZ_700, {226.757, 249.433, 453.515, 498.866}},
    {sonotrack::MACHINE_MZ_80K, {226.757, 249.433, 453.515, 498.866}},
    {sonotrack::MACHINE_MZ_80A, {226.757, 249.433, 453.515, 498.866}},
    // MZ-80B: a square wave, short about 317 us, long about 680 us.
    {sonotrack::MACHINE_MZ_80B, {158.730, 158.730, 340.136, 340.136}},
    // MZ-800: short about 522 us, long about 975 us.
    {sonotrack::MACHINE_MZ_800, {249.433, 272.109, 476.190, 498.866}},
};

// Returns null for a machine without a row. DecodePulses then leaves every pulse as Other, while
// DecodeTapeFiles refuses the recording.
const PulseTiming* timingOf(sonotrack::MachineType machine) {
  for (const auto& row : kTimings) {
    if (row.code == machine) return &row.timing;
  }
  return nullptr;
}

// The pulse shapes of one machine at one sample rate, in (fractional) samples.
class PulseShapes {
 public:
  // Converts the timings to samples: for the MZ-700 at 44100 Hz a short pulse comes to about 10+11
  // samples and a long one to 20+22. The threshold is then about 15, so a high part of 14 is heard
  // as short and one of 16 as long.
  PulseShapes(const PulseTiming& t, uint32_t sampleRate, double tolerance = 0.5)
      : tolerance_(tolerance) {
    const double perMicrosecond = sampleRate / 1e6;
    short_ = {t.shortHigh * perMicrosecond, t.shortLow * perMicrosecond};
    long_ = {t.longHigh * perMicrosecond, t.longLow * perMicrosecond};
    threshold_ = (short_.high + long_.high) / 2;
  }

  // What a loader hears: long when the high part outlasts the threshold.
  PulseKind Heard(uint64_t high) const {
    return static_cast<double>(high) > threshold_ ? PulseKind::Long : PulseKind::Short;
  }

  // Both parts must fit the shape of the kind already heard. With the MZ-700 at 44100 Hz and a
  // tolerance of 0.5, 10+11 passes as short but 11+11 does not.
  bool Exact(PulseKind heard, uint64_t high, uint64_t low) const {
    const Shape& want = heard == PulseKind::Long ? long_ : short_;
    return near(high, want.high) && near(low, want.low);
  }

  double Tolerance() const { return tolerance_; }

  std::string Describe(const Pulse& p) const {
    const Shape& want = p.heard == PulseKind::Long ? long_ : short_;
    return common::Errorf("misshapen %s pulse at sample %llu: %llu+%llu samples, want %.2f+%.2f",
                          p.heard == PulseKind::Long ? "long" : "short",
                          static_cast<unsigned long long>(p.offset),
                          static_cast<unsigned long long>(p.high),
                          static_cast<unsigned long long>(p.low), want.high, want.low)
        .Message();
  }

 private:
  struct Shape {
    double high, low;
  };
  // Within the tolerance (and a little for the rounding of the microseconds above).
  bool near(uint64_t got, double want) const {
    // The extra 1e-3 matters when the true length falls halfway between samples. At 22050 Hz the
    // MZ-700 short low part works out at 5.499998 samples, so a run of 6 is off by slightly more
    // than 0.5 and would be rejected without it.
    return std::fabs(static_cast<double>(got) - want) <= tolerance_ + 1e-3;
  }

  double tolerance_;
  Shape short_{}, long_{};
  double threshold_ = 0;
};

// Counts the 1 bits, not the byte values: 0x03 and 0xFF give 2 + 8 = 10. The sum wraps at 65536
// like the 16-bit checksum it is compared with.
uint16_t bitCount(std::span<const uint8_t> bytes) {
  uint16_t sum = 0;
  for (uint8_t b : bytes) sum = static_cast<uint16_t>(sum + __builtin_popcount(b));
  return sum;
}

// Walks the pulse list the way the machine's load routine does.
class TapeReader {
 public:
  // The pulse list is held by reference and must outlive the reader. `copies` may be at most 2,
  // the size of the arrays in TapeBlock.
  TapeReader(const std::vector<Pulse>& pulses, int copies) : p_(pulses), copies_(copies) {}

  bool AtEnd() const { return i_ >= p_.size(); }

  // Returns the number of zero samples skipped, not the number of Silence elements.
  uint64_t SkipSilence() {
    uint64_t n = 0;
    while (i_ < p_.size() && p_[i_].kind == PulseKind::Silence) n += p_[i_++].high;
    return n;
  }

  // Consumes the pulses it counts, leaving i_ on the first element of another kind. Zero means
  // nothing was consumed.
  uint64_t Count(PulseKind kind) {
    uint64_t n = 0;
    while (i_ < p_.size() && p_[i_].kind == kind) {
      ++i_;
      ++n;
    }
    return n;
  }

  // Reads one block in tape order and leaves i_ just behind its last copy. On an error the block
  // keeps what was filled in up to that point.
  common::Error ReadBlock(const char* name, size_t size, TapeBlock& block) {
    block.gapShortPulses = Count(PulseKind::Short);
    if (block.gapShortPulses == 0) return fault(name, "no gap");
    block.markLongPulses = Count(PulseKind::Long);
    block.markShortPulses = Count(PulseKind::Short);
    if (block.markLongPulses == 0 || block.markShortPulses == 0) return fault(name, "no tape mark");
    // Takes a fixed number of long pulses instead of calling Count, because the start pulse may
    // follow at once. Count would swallow that pulse too, along with any leading 1 bits of the
    // first byte.
    for (uint64_t k = 0; k < kTapeMarkClosingLongPulses; ++k) {
      if (AtEnd() || p_[i_].kind != PulseKind::Long) return fault(name, "tape mark not closed");
      ++i_;
      ++block.markEndLongPulses;
    }
    for (int c = 0; c < copies_; ++c) {
      block.shortPulsesBeforeCopy[c] = Count(PulseKind::Short);
      if (AtEnd() || p_[i_].kind != PulseKind::Long) return fault(name, "no start pulse");
      ++i_;
      BlockCopy& copy = block.copies[c];
      // i_ has moved past the start pulse, so this is the first data bit.
      copy.firstPulse = i_;
      copy.firstSample = AtEnd() ? 0 : p_[i_].offset;
      // The two checksum bytes are read together with the data. ReadBytes does not move i_, which
      // is why it is advanced by hand below; a header copy takes (128 + 2) * 9 = 1170 pulses.
      auto bytes = ReadBytes(p_, i_, size + 2);
      if (bytes.err) {
        return common::Errorf("%s block copy %d: %s", name, c + 1, bytes.err);
      }
      i_ += (size + 2) * 9;
      copy.bytes.assign(bytes.value.begin(), bytes.value.begin() + static_cast<long>(size));
      // The high byte comes first: 0x01 and 0x2C give 300. A mismatch with the computed sum is no
      // error here, since the other copy may still be good.
      copy.recordedChecksum = static_cast<uint16_t>((bytes.value[size] << 8) | bytes.value[size + 1]);
      copy.computedChecksum = bitCount(copy.bytes);
      // Raised only once a copy is complete, so Good() does not look at a copy that broke off.
      block.copiesRead = c + 1;
    }
    return {};
  }

 private:
  // Gives the first sample of the pulse where reading stopped, or the position just behind the
  // signal if the list has run out (0 for an empty list).
  common::Error fault(const char* name, const char* what) const {
    const uint64_t at = AtEnd() ? (p_.empty() ? 0 : p_.back().offset + p_.back().Length())
                                : p_[i_].offset;
    return common::Errorf("%s block: %s at sample %llu", name, what,
                          static_cast<unsigned long long>(at));
  }

  const std::vector<Pulse>& p_;
  int copies_;
  size_t i_ = 0;
};

}  // namespace

std::vector<Pulse> DecodePulses(std::span<const int16_t> samples, sonotrack::MachineType machine,
                                bool invertPolarity, uint32_t sampleRate) {
  DecodeOptions options;
  options.sampleRate = sampleRate;
  return DecodePulses(samples, machine, invertPolarity, options);
}

// Splits the samples into runs, where a high run and the low run directly behind it form one
// pulse. Each pass of the loop consumes at least one sample, so it ends for any input.
std::vector<Pulse> DecodePulses(std::span<const int16_t> samples, sonotrack::MachineType machine,
                                bool invertPolarity, const DecodeOptions& options) {
  const PulseTiming* timing = timingOf(machine);
  const double tolerance = options.tolerant ? 1.0 : 0.5;
  const std::optional<PulseShapes> shapes =
      timing ? std::optional<PulseShapes>(PulseShapes(*timing, options.sampleRate, tolerance))
             : std::nullopt;
  // Exact levels, or (tolerant) the sign of the sample: 1 for the high level, -1 for the low.
  const int16_t hlv = invertPolarity ? kLowLevel : kHighLevel;
  const int16_t llv = invertPolarity ? kHighLevel : kLowLevel;
  // Maps a sample to 1 (high), -1 (low), 0 (silence) or 2 (any other value). Tolerant mode never
  // yields 2.
  auto levelOf = [&](int16_t s) {
    if (options.tolerant) {
      const int sign = s > 0 ? 1 : (s < 0 ? -1 : 0);
      return invertPolarity ? -sign : sign;
    }
    return s == hlv ? 1 : (s == llv ? -1 : (s == 0 ? 0 : 2));
  };
  std::vector<Pulse> out;
  const size_t n = samples.size();
  size_t i = 0;
  auto runOf = [&](int level) {
    const size_t start = i;
    while (i < n && levelOf(samples[i]) == level) ++i;
    return static_cast<uint64_t>(i - start);
  };
  while (i < n) {
    // Saved before runOf is called, because runOf moves i.
    const uint64_t offset = i;
    const int level = levelOf(samples[i]);
    if (level == 0) {
      out.push_back({PulseKind::Silence, offset, runOf(0), 0});
    } else if (level == 1) {
      // The two calls must stay in this order, as each continues where the last one stopped. If
      // silence or the end follows the high run, low is 0 and the pulse fails the shape check.
      const uint64_t high = runOf(1);
      const uint64_t low = runOf(-1);
      Pulse p{PulseKind::Other, offset, high, low};
      if (shapes) {
        // Set even when the shape is off, so that DecodeTapeFiles can tell a misshapen pulse from
        // plain noise.
        p.heard = shapes->Heard(high);
        if (shapes->Exact(p.heard, high, low)) p.kind = p.heard;
      }
      out.push_back(p);
    } else if (level == -1) {
      out.push_back({PulseKind::Other, offset, 0, runOf(-1)});
    } else {
      // A stray level is taken one sample at a time, so three such samples in a row make three
      // Other elements.
      ++i;
      out.push_back({PulseKind::Other, offset, 1, 0});
    }
  }
  return out;
}

std::vector<PulseRun> RunLengths(const std::vector<Pulse>& pulses) {
  PulseRunBuilder b;
  for (const Pulse& p : pulses) b.Add(p.kind, p.kind == PulseKind::Silence ? p.high : 1);
  return b.Runs();
}

PulseRunBuilder& PulseRunBuilder::Add(PulseKind kind, uint64_t count) {
  // An empty run would separate two runs of the same kind that ought to merge, and make equal
  // sequences compare as different.
  if (count == 0) return *this;
  if (!runs_.empty() && runs_.back().kind == kind) {
    runs_.back().count += count;
  } else {
    runs_.push_back({kind, count});
  }
  return *this;
}

PulseRunBuilder& PulseRunBuilder::AddByte(uint8_t b) {
  // 0xA0 adds L S L S S S S S and the stop pulse L, which become the runs Lx1 Sx1 Lx1 Sx5 Lx1 in
  // an empty builder.
  for (int mask = 0x80; mask != 0; mask >>= 1) Add((b & mask) ? PulseKind::Long : PulseKind::Short);
  return Add(PulseKind::Long);
}

PulseRunBuilder& PulseRunBuilder::AddBytes(std::span<const uint8_t> bytes) {
  for (uint8_t b : bytes) AddByte(b);
  return *this;
}

PulseRunBuilder& PulseRunBuilder::AddUint16BigEndian(uint16_t v) {
  AddByte(static_cast<uint8_t>(v >> 8));
  return AddByte(static_cast<uint8_t>(v));
}

std::string ToString(PulseKind kind) {
  switch (kind) {
    case PulseKind::Short: return "S";
    case PulseKind::Long: return "L";
    case PulseKind::Silence: return "0";
    case PulseKind::Other: return "?";
  }
  return "?";
}

std::string ToString(const std::vector<PulseRun>& runs) {
  std::string s;
  for (const PulseRun& r : runs) {
    if (!s.empty()) s += ' ';
    s += ToString(r.kind) + "x" + std::to_string(r.count);
  }
  return s;
}

common::Result<std::vector<uint8_t>> ReadBytes(const std::vector<Pulse>& pulses, size_t at,
                                               size_t count) {
  std::vector<uint8_t> out;
  out.reserve(count);
  for (size_t k = 0; k < count; ++k) {
    uint8_t b = 0;
    for (int bit = 0; bit < 9; ++bit) {
      const size_t i = at + k * 9 + static_cast<size_t>(bit);
      if (i >= pulses.size()) return {{}, common::Errorf("byte %zu: signal ends", k)};
      const Pulse& p = pulses[i];
      if (p.kind != PulseKind::Short && p.kind != PulseKind::Long) {
        return {{}, common::Errorf("byte %zu: no short or long pulse at sample %llu (%llu+%llu "
                                   "samples)",
                                   k, static_cast<unsigned long long>(p.offset),
                                   static_cast<unsigned long long>(p.high),
                                   static_cast<unsigned long long>(p.low))};
      }
      if (bit == 8) {
        if (p.kind != PulseKind::Long) {
          return {{}, common::Errorf("byte %zu: no stop pulse at sample %llu", k,
                                     static_cast<unsigned long long>(p.offset))};
        }
      } else {
        // The first pulse ends up as the top bit: L S L S S S S S gives 0xA0.
        b = static_cast<uint8_t>((b << 1) | (p.kind == PulseKind::Long ? 1 : 0));
      }
    }
    out.push_back(b);
  }
  return {std::move(out), {}};
}

// The pointer refers into this TapeBlock and is valid only as long as the block stays in place.
const BlockCopy* TapeBlock::Good() const {
  for (int c = 0; c < copiesRead; ++c) {
    if (copies[c].ChecksumOk()) return &copies[c];
  }
  return nullptr;
}

// A copy with a bad checksum counts as absent here.
std::vector<uint8_t> DecodedTapeFile::HeaderBytes() const {
  const BlockCopy* c = header.Good();
  return c ? c->bytes : std::vector<uint8_t>{};
}

// An empty result is ambiguous for bodies: a good copy of a body of size 0 gives the same as no
// good copy.
std::vector<uint8_t> DecodedTapeFile::BodyBytes() const {
  const BlockCopy* c = body.Good();
  return c ? c->bytes : std::vector<uint8_t>{};
}

common::Result<DecodedTape> DecodeTapeFiles(std::span<const int16_t> samples,
                                            sonotrack::MachineType machine, bool invertPolarity,
                                            uint32_t sampleRate) {
  DecodeOptions options;
  options.sampleRate = sampleRate;
  return DecodeTapeFiles(samples, machine, invertPolarity, options);
}

common::Result<DecodedTape> DecodeTapeFiles(std::span<const int16_t> samples,
                                            sonotrack::MachineType machine, bool invertPolarity,
                                            const DecodeOptions& options) {
  const PulseTiming* timing = timingOf(machine);
  if (!timing) return {{}, common::Errorf("no pulse timing for machine type %d", machine)};
  const std::vector<Pulse> pulses = DecodePulses(samples, machine, invertPolarity, options);
  // A pulse a loader would still read but whose shape is off is a fault of the recording.
  const PulseShapes shapes(*timing, options.sampleRate, options.tolerant ? 1.0 : 0.5);
  // Runs over the whole recording before any structure is read, so a misshapen pulse is reported
  // ahead of any block error. Elements that were not heard as a pulse are left for the reader to
  // trip over.
  for (const Pulse& p : pulses) {
    if (p.kind == PulseKind::Other && p.heard != PulseKind::Other) {
      return {{}, common::Error(shapes.Describe(p))};
    }
  }
  TapeReader reader(pulses, options.copies);
  DecodedTape tape;
  // Silence is skipped only in front of a tape file; between header and body it fails as "no gap".
  // A recording of nothing but silence gives no files and its length in silenceAfter.
  for (;;) {
    const uint64_t silence = reader.SkipSilence();
    if (reader.AtEnd()) {
      tape.silenceAfter = silence;
      break;
    }
    DecodedTapeFile file;
    file.silenceBefore = silence;
    const std::string where = "tape file " + std::to_string(tape.files.size() + 1) + ": ";
    if (common::Error e = reader.ReadBlock("header", HEADER_BLOCK_SIZE, file.header)) {
      return {{}, common::Error(where + e.Message())};
    }
    const BlockCopy* header = file.header.Good();
    if (!header) return {{}, common::Error(where + "no header copy holds its checksum")};
    // The body size is little-endian, unlike the checksum: 0x2C at byte 18 and 0x01 at byte 19
    // mean 300 bytes.
    const size_t size = header->bytes[18] | (header->bytes[19] << 8);
    // A body whose copies all fail their checksum is still accepted; callers see it through
    // body.Good().
    if (common::Error e = reader.ReadBlock("body", size, file.body)) {
      return {{}, common::Error(where + e.Message())};
    }
    tape.files.push_back(std::move(file));
  }
  return {std::move(tape), {}};
}

common::Result<DecodedTape> DecodeTapeWav(std::span<const uint8_t> wavBytes,
                                          sonotrack::MachineType machine, bool invertPolarity) {
  auto wav = ParseWav(wavBytes);
  if (wav.err) return {{}, wav.err};
  // A rate of 0 would make every expected pulse length 0, so it is refused with the wrong formats.
  if (wav.value.channels != 1 || wav.value.bitsPerSample != 16 || wav.value.sampleRate == 0) {
    return {{}, common::Errorf("not a mono 16-bit WAV file (%u channels, %u Hz, %u bits)",
                               wav.value.channels, wav.value.sampleRate, wav.value.bitsPerSample)};
  }
  return DecodeTapeFiles(wav.value.samples, machine, invertPolarity, wav.value.sampleRate);
}

}  // namespace testing_support
