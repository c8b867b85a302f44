/*
 * Turns the elements of the tape signal into appends of prepared sample templates. NewSonotrack
 * settles profile, levels and writer, then has the templates made; this must come before the first
 * write, since the runs start with a repeat of 0. Elements reach the WAV writer through append or
 * Write, and a failure stays in lastError until Write or Close returns it. SelectTiming exchanges
 * the profile and its templates together, so the same calls then record with other pulses.
 */
#include "sonotrack/write/wavegen.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "sonotrack/format/ascii_convert.h"
#include "sonotrack/format/checksum.h"
#include "sonotrack/format/tape_layout.h"

namespace sonotrack {

namespace {

constexpr int kChannels = 1;

// Appends one pulse: `high` ticks at the high level, then the rest of `total` at the low one.
void addPulse(std::vector<SampleRun>& out, int64_t high, int64_t total, int16_t hlv, int16_t llv) {
  out.push_back({hlv, static_cast<uint32_t>(high)});
  // Needs 0 <= high <= total, because the difference is stored as an unsigned count.
  out.push_back({llv, static_cast<uint32_t>(total - high)});
}

}  // namespace

common::Result<SignalLevels> LevelsFor(std::optional<double> levelDb) {
  if (!levelDb) return {{HIGH_LEVEL, LOW_LEVEL}, {}};
  const double db = *levelDb;
  // A level that is not finite becomes amplitude 0, so minus infinity, which passes the test for
  // at most 0 dB, is still refused as too low.
  const double amplitude = std::isfinite(db) ? std::round(32768.0 * std::pow(10.0, db / 20)) : 0;
  if (!(db <= 0) || amplitude < 2) {
    return {{}, common::Errorf("unsupported signal level (%g dBFS)", db)};
  }
  // Held in 32 bits because 0 dB gives 32768, which 16 bits cannot hold, while 32767 and -32768
  // fit. At -20 dB, 3276.8 rounds to 3277 and the levels are 3276 and -3277. An amplitude of 1
  // would put the high level at 0, hence the minimum of 2.
  const auto a = static_cast<int32_t>(amplitude);
  return {{static_cast<int16_t>(a - 1), static_cast<int16_t>(-a)}, {}};
}

SignalLevels LevelsIn(SignalLevels levels, int bits) {
  const int32_t step = bits >= 16 ? 1 : int32_t{1} << (16 - bits);
  auto nearest = [step](int16_t v) {
    // For 8 bits the step is 256: 3276 / 256 is about 12.8, rounds to 13 and gives 3328. Full
    // scale 32767 rounds up to 32768, which the clamp brings back into 16 bits.
    const auto rounded = static_cast<int32_t>(std::lround(static_cast<double>(v) / step)) * step;
    return static_cast<int16_t>(std::clamp<int32_t>(rounded, INT16_MIN, INT16_MAX));
  };
  return {nearest(levels.High), nearest(levels.Low)};
}

common::Result<std::unique_ptr<Sonotrack>> NewSonotrack(std::unique_ptr<OutputStream>&& f,
                                                        MachineType machineType,
                                                        bool invertPolarity,
                                                        const SignalFormat& format) {
  const machineRelatedConfig mc = getMachineRelatedConfigByType(machineType);
  if (mc.Unsupported) return {nullptr, common::Error("unsupported machine type")};
  auto levels = LevelsFor(format.LevelDb);
  if (levels.err) return {nullptr, levels.err};
  // A level asked for is placed on the width's own values; the default levels stay as they are.
  if (format.LevelDb) levels.value = LevelsIn(levels.value, format.SampleBits);
  // `f` is emptied inside New and only once the format is accepted; no step after this one returns
  // an error, so every refusal leaves the stream with the caller.
  auto wwr = f ? WavWriter::New(std::move(f), kChannels, format.SampleRate, format.SampleBits)
               : WavWriter::NewMeasuring(kChannels, format.SampleRate, format.SampleBits);
  if (wwr.err) return {nullptr, wwr.err};
  std::unique_ptr<Sonotrack> gen(
      new Sonotrack(std::move(wwr.value), mc, levels.value, invertPolarity, format.SampleRate));
  gen->initPulseDataTemplate();
  return {std::move(gen), {}};
}

// Polarity is settled here once, by swapping the levels. Pulse code takes hlv first and llv second
// and needs no case for inversion.
Sonotrack::Sonotrack(std::unique_ptr<WavWriter> w, const machineRelatedConfig& profile,
                     SignalLevels levels, bool invertPolarity, int rate)
    : wwr(std::move(w)),
      mc(profile),
      hlv(invertPolarity ? levels.Low : levels.High),
      llv(invertPolarity ? levels.High : levels.Low),
      sampleRate(rate) {}

// The templates are timed in ticks; the WAV writer places them on its rate's samples. The 256
// data byte templates get consecutive ids (Write relies on it).
Sonotrack::Timing Sonotrack::makeTiming(const machineRelatedConfig& p) {
  Timing t;
  t.profile = p;
  std::vector<SampleRun> samples;
  addPulse(samples, p.LongPulseSampleHigh, p.LongPulseSampleTotal, hlv, llv);
  t.longPulse = {wwr->AddTemplate(samples), 1};
  samples.clear();
  addPulse(samples, p.ShortPulseSampleHigh, p.ShortPulseSampleTotal, hlv, llv);
  t.shortPulse = {wwr->AddTemplate(samples), 1};
  for (int b = 0; b < 256; ++b) {
    samples.clear();
    // For 41h (01000001) the pulses are short, long, five short, long; with the closing long pulse
    // below that makes nine pulses, or 18 runs.
    for (int mask = 0x80; mask != 0; mask >>= 1) {
      const bool one = (b & mask) != 0;
      addPulse(samples, one ? p.LongPulseSampleHigh : p.ShortPulseSampleHigh,
               one ? p.LongPulseSampleTotal : p.ShortPulseSampleTotal, hlv, llv);
    }
    addPulse(samples, p.LongPulseSampleHigh, p.LongPulseSampleTotal, hlv, llv);
    t.bytes[b] = {wwr->AddTemplate(samples), 1};
  }
  return t;
}

void Sonotrack::use(const Timing& t) {
  // These four change together: the gap and tape mark counts come from the profile, the pulses
  // from the runs, and a mix would record one timing's counts with another's pulses.
  mc = t.profile;
  longPulseData = t.longPulse;
  shortPulseData = t.shortPulse;
  dataByteData = t.bytes;
}

void Sonotrack::initPulseDataTemplate() {
  use(makeTiming(mc));
  // Silence is a single run at level 0, the same under any timing or polarity, so it is made once
  // and stays out of Timing.
  const SampleRun silence{0, TICKS_PER_SECOND};
  silent1s = {wwr->AddTemplate({&silence, 1}), 1};
}

void Sonotrack::SelectTiming(const machineRelatedConfig& timing) {
  if (timing == mc) return;
  // Copied before use() overwrites the members. `timings` holds just the sets not in use: going
  // from A to B makes B and stores A, and going back to A finds it and puts B in its slot, so the
  // list stays at one entry.
  const Timing current{mc, longPulseData, shortPulseData, dataByteData};
  auto known = std::find_if(timings.begin(), timings.end(),
                            [&](const Timing& t) { return t.profile == timing; });
  if (known != timings.end()) {
    use(*known);
    *known = current;
  } else {
    // A profile not seen before adds 258 templates to the writer, two pulses and 256 bytes, which
    // is why the replaced set is kept for reuse.
    use(makeTiming(timing));
    timings.push_back(current);
  }
}

void Sonotrack::append(Run run) {
  // A later failure replaces an earlier one, but a success leaves the error standing.
  if (common::Error err = wwr->Append(run.id, run.repeat)) lastError = err;
}

void Sonotrack::WriteLongPulse() { append(longPulseData); }

void Sonotrack::WriteShortPulse() { append(shortPulseData); }

void Sonotrack::WriteDataByte(uint8_t b) { append(dataByteData[b]); }

void Sonotrack::WriteFileAttribute(uint8_t attr) { WriteDataByte(attr); }

common::Result<int64_t> Sonotrack::Write(std::span<const uint8_t> p) {
  // The 256 data byte templates have consecutive ids: the bytes are recorded as they are.
  if (common::Error err = wwr->AppendBytes(dataByteData[0].id, p)) lastError = err;
  // Tests the sticky error rather than this call's own, so a pulse that failed earlier makes this
  // return 0 even though the bytes were appended.
  if (lastError) return {0, lastError};
  return {static_cast<int64_t>(p.size()), {}};
}

// Gaps are nothing but short pulses of the timing in use: one reference with a count.
void Sonotrack::WriteGAP(bool isLong) {
  append({shortPulseData.id, static_cast<uint64_t>(isLong ? mc.LongGapSize : mc.ShortGapSize)});
}

void Sonotrack::WriteShortPulses(uint64_t count) { append({shortPulseData.id, count}); }

void Sonotrack::WriteTapeMark(bool isLong) {
  const auto t = static_cast<uint64_t>(isLong ? mc.LongTapemarkSize : mc.ShortTapemarkSize);
  append({longPulseData.id, t});
  append({shortPulseData.id, t});
  // Long and short marks differ in the two runs above but end with the same number of long pulses.
  append({longPulseData.id, static_cast<uint64_t>(mc.TapemarkEndLongPulse)});
}

// The count is a fixed constant, unlike that of a gap; only the pulse shape follows the selected
// timing.
void Sonotrack::Write256S() { append({shortPulseData.id, SHORT_PULSES_BETWEEN_COPIES}); }

void Sonotrack::WriteSilent1Second() { append(silent1s); }

uint16_t Sonotrack::WriteFilenameRaw(std::span<const uint8_t> fnraw) {
  // The sum comes from the input, so it is returned even if the write fails; the failure shows
  // only in lastError.
  const uint16_t sum = GetByteSliceChecksum(fnraw);
  if (common::Error err = Write(fnraw).err) lastError = err;
  return sum;
}

uint16_t Sonotrack::WriteUint16LittleEndian(uint16_t n) {
  const uint8_t bytes[2] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)};
  if (common::Error err = Write(bytes).err) lastError = err;
  return GetByteSliceChecksum(bytes);
}

uint16_t Sonotrack::WriteUint16BigEndian(uint16_t n) {
  // 1200h goes out as 12h 00h here and as 00h 12h in little-endian order; the sum is 2 either way,
  // as byte order does not change the number of 1 bits.
  const uint8_t bytes[2] = {static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
  if (common::Error err = Write(bytes).err) lastError = err;
  return GetByteSliceChecksum(bytes);
}

uint16_t Sonotrack::WriteCommentRaw(std::span<const uint8_t> rb) {
  if (rb.size() > COMMENT_FIELD_SIZE) {
    lastError = common::Error("comment too long");
    return 0;
  }
  // A 10-byte comment gets 94 zero bytes behind it, which are recorded but add nothing to the sum.
  const std::vector<uint8_t> field = PaddingRawComment(rb);
  const uint16_t sum = GetByteSliceChecksum(field);
  if (common::Error err = Write(field).err) lastError = err;
  return sum;
}

common::Error Sonotrack::Close() {
  // The file is written even when an error is already kept, with whatever was recorded; the kept
  // error is returned only if the writer itself succeeds.
  if (common::Error err = wwr->Close()) return err;
  return lastError;
}

}  // namespace sonotrack
