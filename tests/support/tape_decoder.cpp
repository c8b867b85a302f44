#include "tests/support/tape_decoder.h"

#include "sonotrack/wavegen.h"
#include "tests/support/wav_reader.h"

namespace testing_support {

namespace {

using sonotrack::machineRelatedConfig;

uint16_t bitCount(std::span<const uint8_t> bytes) {
  uint16_t sum = 0;
  for (uint8_t b : bytes) sum = static_cast<uint16_t>(sum + __builtin_popcount(b));
  return sum;
}

// Walks the pulse list the way the machine's load routine does.
class TapeReader {
 public:
  TapeReader(const std::vector<Pulse>& pulses, const machineRelatedConfig& mc)
      : p_(pulses), mc_(mc) {}

  bool AtEnd() const { return i_ >= p_.size(); }

  uint64_t SkipSilence() {
    uint64_t n = 0;
    while (i_ < p_.size() && p_[i_].kind == PulseKind::Silence) n += p_[i_++].high;
    return n;
  }

  uint64_t Count(PulseKind kind) {
    uint64_t n = 0;
    while (i_ < p_.size() && p_[i_].kind == kind) {
      ++i_;
      ++n;
    }
    return n;
  }

  common::Error ReadBlock(const char* name, size_t size, TapeBlock& block) {
    block.gapShortPulses = Count(PulseKind::Short);
    if (block.gapShortPulses == 0) return fault(name, "no gap");
    block.markLongPulses = Count(PulseKind::Long);
    block.markShortPulses = Count(PulseKind::Short);
    if (block.markLongPulses == 0 || block.markShortPulses == 0) return fault(name, "no tape mark");
    for (int64_t k = 0; k < mc_.TapemarkEndLongPulse; ++k) {
      if (AtEnd() || p_[i_].kind != PulseKind::Long) return fault(name, "tape mark not closed");
      ++i_;
      ++block.markEndLongPulses;
    }
    for (int c = 0; c < 2; ++c) {
      block.shortPulsesBeforeCopy[c] = Count(PulseKind::Short);
      if (AtEnd() || p_[i_].kind != PulseKind::Long) return fault(name, "no start pulse");
      ++i_;
      BlockCopy& copy = block.copies[c];
      copy.firstPulse = i_;
      copy.firstSample = AtEnd() ? 0 : p_[i_].offset;
      auto bytes = ReadBytes(p_, i_, size + 2);
      if (bytes.err) {
        return common::Errorf("%s block copy %d: %s", name, c + 1, bytes.err);
      }
      i_ += (size + 2) * 9;
      copy.bytes.assign(bytes.value.begin(), bytes.value.begin() + static_cast<long>(size));
      copy.recordedChecksum = static_cast<uint16_t>((bytes.value[size] << 8) | bytes.value[size + 1]);
      copy.computedChecksum = bitCount(copy.bytes);
    }
    return {};
  }

 private:
  common::Error fault(const char* name, const char* what) const {
    const uint64_t at = AtEnd() ? (p_.empty() ? 0 : p_.back().offset + p_.back().Length())
                                : p_[i_].offset;
    return common::Errorf("%s block: %s at sample %llu", name, what,
                          static_cast<unsigned long long>(at));
  }

  const std::vector<Pulse>& p_;
  machineRelatedConfig mc_;
  size_t i_ = 0;
};

}  // namespace

std::vector<Pulse> DecodePulses(std::span<const int16_t> samples, sonotrack::MachineType machine,
                                bool invertPolarity) {
  const machineRelatedConfig mc = sonotrack::getMachineRelatedConfigByType(machine);
  const int16_t hlv = invertPolarity ? sonotrack::LOW_LEVEL : sonotrack::HIGH_LEVEL;
  const int16_t llv = invertPolarity ? sonotrack::HIGH_LEVEL : sonotrack::LOW_LEVEL;
  std::vector<Pulse> out;
  const size_t n = samples.size();
  size_t i = 0;
  auto runOf = [&](int16_t level) {
    const size_t start = i;
    while (i < n && samples[i] == level) ++i;
    return static_cast<uint64_t>(i - start);
  };
  while (i < n) {
    const uint64_t offset = i;
    if (samples[i] == 0) {
      out.push_back({PulseKind::Silence, offset, runOf(0), 0});
    } else if (samples[i] == hlv) {
      const uint64_t high = runOf(hlv);
      const uint64_t low = runOf(llv);
      const auto h = static_cast<int64_t>(high);
      const auto t = static_cast<int64_t>(high + low);
      PulseKind kind = PulseKind::Other;
      if (h == mc.ShortPulseSampleHigh && t == mc.ShortPulseSampleTotal) kind = PulseKind::Short;
      if (h == mc.LongPulseSampleHigh && t == mc.LongPulseSampleTotal) kind = PulseKind::Long;
      out.push_back({kind, offset, high, low});
    } else if (samples[i] == llv) {
      out.push_back({PulseKind::Other, offset, 0, runOf(llv)});
    } else {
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
  if (count == 0) return *this;
  if (!runs_.empty() && runs_.back().kind == kind) {
    runs_.back().count += count;
  } else {
    runs_.push_back({kind, count});
  }
  return *this;
}

PulseRunBuilder& PulseRunBuilder::AddByte(uint8_t b) {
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
        return {{}, common::Errorf("byte %zu: no pulse at sample %llu", k,
                                   static_cast<unsigned long long>(p.offset))};
      }
      if (bit == 8) {
        if (p.kind != PulseKind::Long) {
          return {{}, common::Errorf("byte %zu: no stop pulse at sample %llu", k,
                                     static_cast<unsigned long long>(p.offset))};
        }
      } else {
        b = static_cast<uint8_t>((b << 1) | (p.kind == PulseKind::Long ? 1 : 0));
      }
    }
    out.push_back(b);
  }
  return {std::move(out), {}};
}

const BlockCopy* TapeBlock::Good() const {
  for (const BlockCopy& c : copies) {
    if (c.ChecksumOk()) return &c;
  }
  return nullptr;
}

std::vector<uint8_t> DecodedTapeFile::HeaderBytes() const {
  const BlockCopy* c = header.Good();
  return c ? c->bytes : std::vector<uint8_t>{};
}

std::vector<uint8_t> DecodedTapeFile::BodyBytes() const {
  const BlockCopy* c = body.Good();
  return c ? c->bytes : std::vector<uint8_t>{};
}

common::Result<DecodedTape> DecodeTapeFiles(std::span<const int16_t> samples,
                                            sonotrack::MachineType machine, bool invertPolarity) {
  const machineRelatedConfig mc = sonotrack::getMachineRelatedConfigByType(machine);
  if (mc.Unsupported) return {{}, common::Error("unsupported machine type")};
  const std::vector<Pulse> pulses = DecodePulses(samples, machine, invertPolarity);
  TapeReader reader(pulses, mc);
  DecodedTape tape;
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
    const size_t size = header->bytes[18] | (header->bytes[19] << 8);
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
  if (wav.value.channels != 1 || wav.value.sampleRate != 44100 || wav.value.bitsPerSample != 16) {
    return {{}, common::Errorf("not a mono 16-bit 44100 Hz WAV file (%u channels, %u Hz, %u bits)",
                               wav.value.channels, wav.value.sampleRate, wav.value.bitsPerSample)};
  }
  return DecodeTapeFiles(wav.value.samples, machine, invertPolarity);
}

}  // namespace testing_support
