/*
 * Appends add up ticks and pack references; samples come into being only when an Expansion replays
 * them. Both halves must agree on the packing: nextNumber and nextReference read in the order in
 * which pushNumber and closeOpen write, with the open reference last. Read loops over one current
 * reference and hands it to expandRepeat or expandBytes, which take rendered samples and pass them
 * to put. phase_ carries the sample placement from one template to the next, while pending_
 * carries a piece cut off by the end of the caller's buffer into the next call.
 */
#include "sonotrack/write/recording.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace sonotrack {

namespace {

// The rendered samples of every template at every phase are kept for reuse while they fit in
// this many bytes; beyond it (rates with many phases) each occurrence is rendered afresh.
constexpr uint64_t kRenderCacheBytes = 8u << 20;

// Kinds of packed reference (the low two bits of the head number).
constexpr uint64_t kOnce = 0;
constexpr uint64_t kRepeated = 1;
constexpr uint64_t kBytes = 2;

// Templates are mostly a few hundred bytes: copied in 32-byte steps inline, the last step
// overlapping, which beats a call of memcpy for each.
void copySamples(uint8_t* dst, const uint8_t* src, size_t n) {
  // The overlapping last step needs at least 32 bytes, or it would reach in front of both buffers.
  // For n = 100 the loop copies bytes 0 to 95 and the last step 68 to 99.
  if (n < 32 || n > 1024) {
    std::memcpy(dst, src, n);
    return;
  }
  size_t i = 0;
  for (; i + 32 <= n; i += 32) std::memcpy(dst + i, src + i, 32);
  if (i < n) std::memcpy(dst + n - 32, src + n - 32, 32);
}

}  // namespace

Recording::Recording(uint32_t rate, const SampleWidth& width, bool keepReferences)
    : clock_(rate), width_(width), keepReferences_(keepReferences) {}

Recording::TemplateId Recording::AddTemplate(std::span<const SampleRun> runs) {
  Template t;
  for (const SampleRun& run : runs) {
    if (run.Ticks == 0) continue;
    if (!t.runs.empty() && t.runs.back().Value == run.Value &&
        t.runs.back().Ticks <= UINT32_MAX - run.Ticks) {
      t.runs.back().Ticks += run.Ticks;
    } else {
      t.runs.push_back(run);
    }
    t.ticks += run.Ticks;
  }
  templates_.push_back(std::move(t));
  return static_cast<TemplateId>(templates_.size() - 1);
}

uint64_t Recording::TemplateTicks(TemplateId id) const {
  return id < templates_.size() ? templates_[id].ticks : 0;
}

void Recording::pushByte(uint8_t b) {
  if (chunks_.empty() || chunks_.back().size() == kChunkSize) {
    chunks_.emplace_back();
    chunks_.back().reserve(kChunkSize);
  }
  chunks_.back().push_back(b);
}

void Recording::pushBytes(std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    if (chunks_.empty() || chunks_.back().size() == kChunkSize) {
      chunks_.emplace_back();
      chunks_.back().reserve(kChunkSize);
    }
    std::vector<uint8_t>& chunk = chunks_.back();
    const size_t n = std::min(bytes.size(), kChunkSize - chunk.size());
    chunk.insert(chunk.end(), bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(n));
    bytes = bytes.subspan(n);
  }
}

// 300 goes out as 0xAC, 0x02; a value below 128, zero included, takes one byte.
void Recording::pushNumber(uint64_t v) {
  while (v >= 0x80) {
    pushByte(static_cast<uint8_t>(v | 0x80));
    v >>= 7;
  }
  pushByte(static_cast<uint8_t>(v));
}

void Recording::closeOpen() {
  if (!hasOpen_) return;
  // The id is widened first, since times 4 would overflow 32 bits from id 2^30 on. Template 5
  // repeated 3 times packs as 21, 3; a single one as 20 alone.
  pushNumber(uint64_t{openId_} * 4 + (openRepeat_ > 1 ? kRepeated : kOnce));
  if (openRepeat_ > 1) pushNumber(openRepeat_);
  ++closedCount_;
  hasOpen_ = false;
}

common::Error Recording::Append(TemplateId id, uint64_t repeat) {
  if (id >= templates_.size()) return common::Errorf("no sample template %u", id);
  const uint64_t ticks = templates_[id].ticks;
  // An append of no length leaves no reference behind and keeps the open one open, so a later
  // repeat of that template still merges.
  if (ticks == 0 || repeat == 0) return {};
  ticks_ += ticks * repeat;
  if (!keepReferences_) return {};
  if (hasOpen_ && openId_ == id) {
    openRepeat_ += repeat;
    return {};
  }
  closeOpen();
  hasOpen_ = true;
  openId_ = id;
  openRepeat_ = repeat;
  return {};
}

common::Error Recording::AppendBytes(TemplateId first, std::span<const uint8_t> bytes) {
  // Testing first against the size beforehand keeps the unsigned difference from wrapping, and the
  // difference avoids a sum that could. With 300 templates the highest accepted first is 44.
  if (first >= templates_.size() || templates_.size() - first < 256) {
    return common::Errorf("no sample templates %u to %u", first, first + 255);
  }
  if (bytes.empty()) return {};
  for (uint8_t b : bytes) ticks_ += templates_[first + b].ticks;
  if (!keepReferences_) return {};
  // The open reference precedes these bytes in time, so it has to be packed before them. The run
  // itself is complete at once: a following AppendBytes stores a second reference even for the
  // same templates.
  closeOpen();
  pushNumber(uint64_t{first} * 4 + kBytes);
  pushNumber(bytes.size());
  pushBytes(bytes);
  ++closedCount_;
  return {};
}

Recording::Expansion Recording::Expand(std::span<const uint8_t> prefix,
                                       std::span<const uint8_t> suffix) const {
  return Expansion(*this, prefix, suffix);
}

Recording::Expansion::Expansion(const Recording& recording, std::span<const uint8_t> prefix,
                                std::span<const uint8_t> suffix)
    : recording_(&recording),
      suffix_(suffix),
      left_(prefix.size() + recording.ByteCount() + suffix.size()),
      period_(recording.clock_.Period()),
      closedLeft_(recording.closedCount_),
      openLeft_(recording.hasOpen_),
      pending_(prefix) {
  // Each template is placed according to the phase of the tick it starts at. Rendered
  // templates are kept per phase when all of them, with the tables to find them, fit the
  // budget.
  const std::vector<Template>& templates = recording.templates_;
  const SampleWidth& width = recording.width_;
  const auto bytes = static_cast<size_t>(width.Bytes);
  size_t runCount = 0;
  for (const Template& t : templates) runCount += t.runs.size();
  runs_.reserve(runCount);
  runStart_.reserve(templates.size() + 1);
  slotStart_.reserve(templates.size());
  slotBytes_.reserve(templates.size());
  uint64_t storeBytes = 0, largest = 0;
  for (const Template& t : templates) {
    runStart_.push_back(runs_.size());
    for (const SampleRun& run : t.runs) {
      uint8_t sample[8], pattern[8];
      width.Encode(run.Value, sample);
      for (size_t i = 0; i < 8; ++i) pattern[i] = sample[i % bytes];
      Run r;
      std::memcpy(&r.pattern, pattern, 8);
      // At 48000 a run of 10 ticks gives 480000 = 10 * 44100 + 39000: 10 samples, rest 39000.
      const uint64_t length = uint64_t{run.Ticks} * recording.clock_.Rate();
      r.samples = length / TICKS_PER_SECOND;
      r.rest = length % TICKS_PER_SECOND;
      runs_.push_back(r);
    }
    // At any phase a template covers at most one sample more than its length in samples.
    const uint64_t bound = (recording.clock_.SampleAt(t.ticks) + 1) * bytes;
    slotStart_.push_back(storeBytes);
    slotBytes_.push_back(bound);
    storeBytes += bound * period_;
    largest = std::max(largest, bound);
  }
  runStart_.push_back(runs_.size());
  const uint64_t slotCount = templates.size() * period_;
  const uint64_t readyCount = templates.size() >= 256 ? 256 * period_ : 0;
  cached_ = storeBytes + (slotCount + readyCount) * sizeof(std::span<const uint8_t>) <=
            kRenderCacheBytes;
  if (cached_) {
    store_.reset(new uint8_t[storeBytes]);
    slots_.resize(static_cast<size_t>(slotCount));
    ready_.resize(static_cast<size_t>(readyCount));
    phaseStep_.resize(readyCount > 0 ? 256 : 0);
  } else {
    store_.reset(new uint8_t[largest]);
  }
}

size_t Recording::Expansion::render(TemplateId id, uint64_t phase, uint8_t* out) const {
  // The edge at tick k lands on sample (k * rate + TICKS_PER_SECOND / 2) / TICKS_PER_SECOND
  // (the placement of SampleClock::SampleAt). From one edge to the next that quotient grows by
  // the run's whole samples, and by one more when the remainders carry over.
  const uint64_t start = phase * recording_->clock_.Rate() + TICKS_PER_SECOND / 2;
  // At 48000 and phase 1, start is 70050, so at = 1 and rest = 25950. A run of 10 ticks (10
  // samples, rest 39000) brings rest to 64950, which carries: end = 12, so 11 samples, with 20850
  // left for the next run.
  uint64_t at = start / TICKS_PER_SECOND;
  uint64_t rest = start % TICKS_PER_SECOND;
  const auto bytes = static_cast<size_t>(recording_->width_.Bytes);
  uint8_t* dst = out;
  for (size_t r = runStart_[id]; r < runStart_[id + 1]; ++r) {
    const Run& run = runs_[r];
    uint64_t end = at + run.samples;
    rest += run.rest;
    if (rest >= TICKS_PER_SECOND) {
      rest -= TICKS_PER_SECOND;
      ++end;
    }
    const auto len = static_cast<size_t>(end - at) * bytes;
    if (bytes == 1) {
      std::memset(dst, static_cast<int>(run.pattern & 0xFF), len);
    } else if (len >= 8 && 8 % bytes == 0) {
      // Eight bytes at a time, the last step overlapping the one before by whole samples.
      size_t i = 0;
      for (; i + 8 <= len; i += 8) std::memcpy(dst + i, &run.pattern, 8);
      if (i < len) std::memcpy(dst + len - 8, &run.pattern, 8);
    } else {
      for (size_t i = 0; i < len; i += bytes) std::memcpy(dst + i, &run.pattern, bytes);
    }
    dst += len;
    at = end;
  }
  return static_cast<size_t>(dst - out);
}

std::span<const uint8_t> Recording::Expansion::samplesOf(TemplateId id, uint64_t phase) {
  // Without the cache the result stays good only until the next call. put may leave a rest in
  // pending_ that points here, which holds because Read empties pending_ before it expands
  // anything more.
  if (!cached_) return {store_.get(), render(id, phase, store_.get())};
  std::span<const uint8_t>& slot = slots_[static_cast<size_t>(id * period_ + phase)];
  // A null pointer marks a slot not rendered yet. A template that covers no sample keeps a
  // non-null pointer with size 0, so it is not rendered again.
  if (slot.data() == nullptr) {
    uint8_t* at = store_.get() + slotStart_[id] + phase * slotBytes_[id];
    slot = {at, render(id, phase, at)};
  }
  return slot;
}

void Recording::Expansion::prepareBytes(TemplateId first) {
  readyMade_ = true;
  readyFirst_ = first;
  for (TemplateId b = 0; b < 256; ++b) {
    phaseStep_[b] = static_cast<uint32_t>(recording_->templates_[first + b].ticks % period_);
    for (uint64_t phase = 0; phase < period_; ++phase) {
      ready_[b * period_ + phase] = samplesOf(first + b, phase);
    }
  }
}

uint8_t Recording::Expansion::nextByte() {
  if (at_ == recording_->chunks_[chunk_].size()) {
    ++chunk_;
    at_ = 0;
  }
  return recording_->chunks_[chunk_][at_++];
}

uint64_t Recording::Expansion::nextNumber() {
  uint64_t v = 0;
  for (int shift = 0;; shift += 7) {
    const uint8_t b = nextByte();
    v |= uint64_t{b & 0x7Fu} << shift;
    if ((b & 0x80) == 0) return v;
  }
}

// May be called only when the current reference is used up: the bytes of a data run lie in the
// same stream, and a head number is expected right behind them.
bool Recording::Expansion::nextReference() {
  if (closedLeft_ > 0) {
    --closedLeft_;
    const uint64_t head = nextNumber();
    id_ = static_cast<TemplateId>(head >> 2);
    if ((head & 3) == kBytes) {
      bytesLeft_ = nextNumber();
      if (cached_ && (!readyMade_ || readyFirst_ != id_)) prepareBytes(id_);
    } else {
      repeatLeft_ = (head & 3) == kRepeated ? nextNumber() : 1;
    }
    return true;
  }
  if (openLeft_) {
    openLeft_ = false;
    id_ = recording_->openId_;
    repeatLeft_ = recording_->openRepeat_;
    return true;
  }
  return false;
}

bool Recording::Expansion::put(std::span<const uint8_t> samples, uint8_t*& out, uint8_t* end) {
  const auto room = static_cast<size_t>(end - out);
  if (samples.size() <= room) {
    if (!samples.empty()) copySamples(out, samples.data(), samples.size());
    out += samples.size();
    return true;
  }
  // Callers have already counted this template as done, so its rest must survive in pending_; with
  // no room at all the whole template goes there.
  std::memcpy(out, samples.data(), room);
  out = end;
  pending_ = samples.subspan(room);
  return false;
}

void Recording::Expansion::expandRepeat(uint8_t*& out, uint8_t* end) {
  const uint64_t step = recording_->templates_[id_].ticks % period_;
  auto one = [&]() {
    const std::span<const uint8_t> samples = samplesOf(id_, phase_);
    --repeatLeft_;
    phase_ += step;
    // step and phase_ are both below period_, so the sum passes it at most once.
    if (phase_ >= period_) phase_ -= period_;
    return put(samples, out, end);
  };
  // The phases of the copies come round again after `cycle` copies (one at the rate 44100),
  // so once the first cycle is expanded here, every whole cycle after it is a copy of its
  // bytes: copied in spans that double each time.
  const uint64_t cycle = period_ / std::gcd(step, period_);
  // With a period of 147 and a step of 98 the cycle is 3 copies, since 3 * 98 = 2 * 147; a step of
  // 0 gives 1. The first cycle is expanded afresh in each call, because the copies below read it
  // from this call's buffer.
  uint8_t* const start = out;
  uint64_t done = 0;
  for (; done < cycle && repeatLeft_ > 0; ++done) {
    if (!one()) return;
  }
  if (done == cycle && repeatLeft_ >= cycle) {
    const auto span = static_cast<size_t>(out - start);
    // A first cycle without bytes would divide by zero; its repeats are counted off without
    // output. Otherwise only cycles that fit the buffer whole are taken.
    const uint64_t whole =
        span == 0 ? repeatLeft_ / cycle
                  : std::min<uint64_t>(repeatLeft_ / cycle, static_cast<size_t>(end - out) / span);
    const auto total = static_cast<size_t>(whole * span);
    for (size_t copied = 0; copied < total;) {
      // Source and target never overlap, as the source ends at or before the target's start. A
      // span of 100 with a total of 1000 goes in pieces of 100, 200, 400 and 300.
      const size_t n = std::min(total - copied, span + copied);
      std::memcpy(out + copied, start, n);
      copied += n;
    }
    out += total;
    // Whole cycles bring the phase back to where it was, so phase_ needs no change.
    repeatLeft_ -= whole * cycle;
  }
  while (repeatLeft_ > 0) {
    if (!one()) return;
  }
}

void Recording::Expansion::expandBytes(uint8_t*& out, uint8_t* end) {
  const std::vector<std::vector<uint8_t>>& chunks = recording_->chunks_;
  while (bytesLeft_ > 0 && out < end) {
    if (at_ == chunks[chunk_].size()) {
      ++chunk_;
      at_ = 0;
    }
    const uint8_t* bytes = chunks[chunk_].data() + at_;
    const auto n = static_cast<size_t>(std::min<uint64_t>(bytesLeft_, chunks[chunk_].size() - at_));
    size_t i = 0;
    if (cached_) {
      // The hot loop: one table look-up and one copy per data byte.
      uint64_t phase = phase_;
      while (i < n) {
        const uint8_t b = bytes[i++];
        const std::span<const uint8_t> samples = ready_[b * period_ + phase];
        phase += phaseStep_[b];
        if (phase >= period_) phase -= period_;
        if (!put(samples, out, end)) break;
      }
      phase_ = phase;
    } else {
      while (i < n) {
        const TemplateId id = id_ + bytes[i++];
        const std::span<const uint8_t> samples = samplesOf(id, phase_);
        phase_ = (phase_ + recording_->templates_[id].ticks) % period_;
        if (!put(samples, out, end)) break;
      }
    }
    // i includes a byte whose samples were cut off, since their rest is in pending_.
    at_ += i;
    bytesLeft_ -= i;
  }
}

size_t Recording::Expansion::Read(uint8_t* dst, size_t n) {
  n = static_cast<size_t>(std::min<uint64_t>(n, left_));
  uint8_t* out = dst;
  uint8_t* const end = dst + n;
  while (out < end) {
    // The rest of a cut piece goes first, both for the order of the samples and because a new
    // rendering could overwrite it. The prefix starts out as such a rest.
    if (!pending_.empty()) {
      const size_t take = std::min(pending_.size(), static_cast<size_t>(end - out));
      std::memcpy(out, pending_.data(), take);
      out += take;
      pending_ = pending_.subspan(take);
    } else if (bytesLeft_ > 0) {
      expandBytes(out, end);
    } else if (repeatLeft_ > 0) {
      expandRepeat(out, end);
    } else if (!nextReference()) {
      // The references are used up: the suffix follows once, and after it the loop ends even if
      // dst is not full.
      if (!suffixLeft_) break;
      pending_ = suffix_;
      suffixLeft_ = false;
    }
  }
  const auto got = static_cast<size_t>(out - dst);
  left_ -= got;
  return got;
}

}  // namespace sonotrack
