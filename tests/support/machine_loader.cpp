#include "tests/support/machine_loader.h"

#include <cmath>

#include "common/error.h"

namespace testing_support {

namespace {

// The read delays, in microseconds. The pulses they are placed in (high part + low part):
//   MZ-700, MZ-80K, MZ-80A: short 227 + 249, long 454 + 499
//   MZ-80B:                 short 159 + 159, long 340 + 340
//   MZ-800:                 short 249 + 272, long 476 + 499
// A read point must come after the short pulse's high part and before both the end of the long
// pulse's high part and the end of the short pulse (where the next pulse rises).
const struct {
  sonotrack::MachineType code;
  double readDelayMicros;
} kReadDelays[] = {
    {sonotrack::MACHINE_MZ_700, 358}, {sonotrack::MACHINE_MZ_80K, 358},
    {sonotrack::MACHINE_MZ_80A, 358}, {sonotrack::MACHINE_MZ_80B, 238},
    {sonotrack::MACHINE_MZ_800, 363},
};

// The tape structure the loader walks.
constexpr uint64_t kGapMinShortPulses = 100;
constexpr uint64_t kLongTapeMarkPulses = 40;
constexpr uint64_t kShortTapeMarkPulses = 20;
constexpr uint64_t kShortPulsesBeforeSecondCopy = 256;

template <typename Sample>
TapeBits readBits(std::span<const Sample> samples, const Playback& p, int zeroLevel) {
  auto high = [&](size_t i) {
    const int v = static_cast<int>(samples[i]) - zeroLevel;
    return p.invertPolarity ? v < 0 : v > 0;
  };
  // Sample k plays from k / (rate * speed) on, so the read point of an edge at sample k falls
  // into sample k + floor(delay * rate * speed).
  const auto delay =
      static_cast<size_t>(std::floor(p.readDelayMicros * 1e-6 * p.sampleRate * p.speed));
  TapeBits heard;
  heard.sampleCount = samples.size();
  bool before = false;  // the level in front of sample i
  size_t i = 0;
  while (i < samples.size()) {
    if (!high(i) || before) {
      before = high(i);
      ++i;
      continue;
    }
    const size_t at = i + delay;
    if (at >= samples.size()) break;
    const bool value = high(at);
    heard.bits.push_back({i, value});
    before = value;
    i = at + 1;
  }
  return heard;
}

std::string pulseName(bool longPulse) { return longPulse ? "1 (long pulse)" : "0 (short pulse)"; }

uint16_t checksumOf(std::span<const uint8_t> bytes) {
  uint16_t sum = 0;
  for (uint8_t b : bytes) {
    for (int bit = 0; bit < 8; ++bit) sum = static_cast<uint16_t>(sum + ((b >> bit) & 1));
  }
  return sum;
}

// The loader's walk over the pulses, collecting faults into the report.
class Walk {
 public:
  Walk(const TapeBits& heard, const Playback& p, LoadReport& report)
      : heard_(heard), playback_(p), report_(report) {}

  bool Ended() const { return ended_; }

  void Fault(uint64_t sample, std::string where, std::string what) {
    ++report_.faultCount;
    if (report_.faults.size() >= LoadReport::kMaxFaultsKept) return;
    report_.faults.push_back({sample, static_cast<double>(sample) / playback_.sampleRate,
                              std::move(where), std::move(what)});
  }

  // The short pulses in a row up to the tape mark's first long pulse.
  void Gap(const std::string& where) {
    if (ended_) return;
    const size_t first = pos_;
    while (pos_ < bits().size() && !bits()[pos_].value) ++pos_;
    if (pos_ == bits().size()) {
      ended_ = true;
      Fault(heard_.sampleCount, where, "missing: the recording ends before the tape mark");
      return;
    }
    const uint64_t count = pos_ - first;
    const uint64_t start = count ? bits()[first].sample : bits()[pos_].sample;
    report_.gaps.push_back({count, static_cast<double>(bits()[pos_].sample - start) /
                                       (playback_.sampleRate * playback_.speed)});
    if (count < kGapMinShortPulses) {
      Fault(start, where,
            common::Format("%llu short pulses in a row before the tape mark, want at least %llu",
                           static_cast<unsigned long long>(count),
                           static_cast<unsigned long long>(kGapMinShortPulses)));
    }
  }

  // The next pulse against `want`; `name` gives its place for a fault.
  template <typename Name>
  void Expect(bool want, const Name& name) {
    if (ended_) return;
    if (pos_ == bits().size()) {
      ended_ = true;
      Fault(heard_.sampleCount, name(), "missing: the recording ends");
      return;
    }
    const TapeBit& b = bits()[pos_++];
    if (b.value != want)
      Fault(b.sample, name(), "want " + pulseName(want) + ", read " + pulseName(b.value));
  }

  void Run(uint64_t count, bool value, const std::string& what) {
    for (uint64_t i = 0; i < count && !ended_; ++i) {
      Expect(value, [&] {
        return common::Format("%s %llu of %llu", what,
                              static_cast<unsigned long long>(i + 1),
                              static_cast<unsigned long long>(count));
      });
    }
  }

  // A byte: its bits from the most significant, then the long stop pulse.
  void Byte(uint8_t b, const std::string& where) {
    for (int bit = 7; bit >= 0 && !ended_; --bit) {
      Expect((b >> bit) & 1, [&] { return where + ", bit " + std::to_string(bit); });
    }
    Expect(true, [&] { return where + ", stop pulse"; });
  }

  // One block: gap, tape mark, then each copy with its checksum.
  void Block(const std::string& where, uint64_t markPulses, std::span<const uint8_t> bytes,
             TapeLayout layout) {
    Gap(where + " gap");
    const std::string mark =
        where + (markPulses == kLongTapeMarkPulses ? " long tape mark" : " short tape mark");
    Run(markPulses, true, mark + ", long pulse");
    Run(markPulses, false, mark + ", short pulse");
    Expect(true, [&] { return mark + ", closing long pulse"; });

    const uint16_t checksum = checksumOf(bytes);
    const int copies = layout == TapeLayout::Standard ? 2 : 1;
    for (int copy = 1; copy <= copies && !ended_; ++copy) {
      const std::string at = where + " copy " + std::to_string(copy);
      if (copy > 1) Run(kShortPulsesBeforeSecondCopy, false, at + ", short pulse before it");
      Expect(true, [&] { return at + ", start pulse"; });
      for (size_t i = 0; i < bytes.size() && !ended_; ++i) {
        Byte(bytes[i], at + ", byte " + std::to_string(i));
      }
      Byte(static_cast<uint8_t>(checksum >> 8), at + ", checksum high byte");
      Byte(static_cast<uint8_t>(checksum), at + ", checksum low byte");
    }
  }

  void Rest(const std::string& where) {
    if (ended_ || pos_ == bits().size()) return;
    Fault(bits()[pos_].sample, where, common::Format("%zu more pulses", bits().size() - pos_));
  }

 private:
  const std::vector<TapeBit>& bits() const { return heard_.bits; }

  const TapeBits& heard_;
  const Playback& playback_;
  LoadReport& report_;
  size_t pos_ = 0;
  bool ended_ = false;
};

}  // namespace

std::optional<double> MachineReadDelayMicros(sonotrack::MachineType machine) {
  for (const auto& row : kReadDelays) {
    if (row.code == machine) return row.readDelayMicros;
  }
  return std::nullopt;
}

TapeBits ReadTapeBits(std::span<const int16_t> samples, const Playback& playback) {
  return readBits(samples, playback, 0);
}

TapeBits ReadTapeBits(std::span<const uint8_t> samples, const Playback& playback) {
  return readBits(samples, playback, 128);
}

std::string LoadFault::ToString() const {
  return common::Format("sample %llu (%.3f s): %s: %s", static_cast<unsigned long long>(sample),
                        seconds, where, what);
}

std::string LoadReport::ToString() const {
  if (Ok()) return "loads";
  std::string out = common::Format("%llu faults", static_cast<unsigned long long>(faultCount));
  for (const LoadFault& f : faults) out += "\n  " + f.ToString();
  if (faultCount > faults.size()) out += "\n  ...";
  return out;
}

LoadReport CheckTapeBits(const TapeBits& heard, const Playback& playback, TapeLayout layout,
                         std::span<const ExpectedTapeFile> files) {
  LoadReport report;
  Walk walk(heard, playback, report);
  for (size_t n = 0; n < files.size() && !walk.Ended(); ++n) {
    const ExpectedTapeFile& f = files[n];
    const std::string file = "tape file " + std::to_string(n + 1);
    const size_t size = f.header[18] | f.header[19] << 8;
    if (f.body.size() != size) {
      walk.Fault(0, file,
                 common::Format("the expected body holds %zu bytes, its header's size field %zu",
                                f.body.size(), size));
    }
    walk.Block(file + ", header", kLongTapeMarkPulses, f.header, layout);
    walk.Block(file + ", body", kShortTapeMarkPulses, f.body, layout);
  }
  walk.Rest(files.empty() ? "before any tape file" : "after the last tape file");
  return report;
}

LoadReport LoadAsMachine(std::span<const int16_t> samples, const Playback& playback,
                         TapeLayout layout, std::span<const ExpectedTapeFile> files) {
  return CheckTapeBits(ReadTapeBits(samples, playback), playback, layout, files);
}

LoadReport LoadAsMachine(std::span<const uint8_t> samples, const Playback& playback,
                         TapeLayout layout, std::span<const ExpectedTapeFile> files) {
  return CheckTapeBits(ReadTapeBits(samples, playback), playback, layout, files);
}

}  // namespace testing_support
