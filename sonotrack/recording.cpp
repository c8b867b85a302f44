#include "sonotrack/recording.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace sonotrack {

namespace {

constexpr size_t kPageSize = 4096;
// The rendered samples of every template at every phase are kept for reuse while they fit in
// this many bytes; beyond it (rates with many phases) each occurrence is rendered afresh.
constexpr uint64_t kRenderCacheBytes = 8u << 20;

// Kinds of packed reference (the low two bits of the head number).
constexpr uint64_t kOnce = 0;
constexpr uint64_t kRepeated = 1;
constexpr uint64_t kBytes = 2;

struct FreeBuffer {
  void operator()(uint8_t* p) const { std::free(p); }
};

// The output buffer: collects expanded bytes and hands every full buffer to the sink.
class PieceWriter {
 public:
  PieceWriter(size_t size, const Recording::Sink& sink)
      : buffer_(static_cast<uint8_t*>(
            std::aligned_alloc(kPageSize, (size + kPageSize - 1) / kPageSize * kPageSize))),
        size_(size),
        sink_(sink) {
    if (!buffer_) throw std::bad_alloc();
  }

  // Appends `n` bytes; false once the sink has failed (Error() then says why).
  bool Put(const uint8_t* src, size_t n) {
    if (n <= size_ - fill_) {  // the common case: the piece fits
      if (n > 0) copy(buffer_.get() + fill_, src, n);
      fill_ += n;
      return fill_ < size_ || flush();
    }
    while (n > 0) {
      const size_t take = std::min(n, size_ - fill_);
      std::memcpy(buffer_.get() + fill_, src, take);
      fill_ += take;
      src += take;
      n -= take;
      if (fill_ == size_ && !flush()) return false;
    }
    return true;
  }

  const common::Error& Error() const { return err_; }

  common::Error Finish() { return fill_ > 0 ? sink_(buffer_.get(), fill_) : common::Error(); }

 private:
  bool flush() {
    fill_ = 0;
    err_ = sink_(buffer_.get(), size_);
    return !err_;
  }

 private:
  // Templates are mostly a few hundred bytes: copied in 32-byte steps inline, the last step
  // overlapping, which beats a call of memcpy for each.
  static void copy(uint8_t* dst, const uint8_t* src, size_t n) {
    if (n < 32 || n > 1024) {
      std::memcpy(dst, src, n);
      return;
    }
    size_t i = 0;
    for (; i + 32 <= n; i += 32) std::memcpy(dst + i, src + i, 32);
    if (i < n) std::memcpy(dst + n - 32, src + n - 32, 32);
  }

  std::unique_ptr<uint8_t[], FreeBuffer> buffer_;
  size_t size_;
  size_t fill_ = 0;
  const Recording::Sink& sink_;
  common::Error err_;
};

}  // namespace

Recording::Recording(uint32_t rate, const SampleWidth& width) : clock_(rate), width_(width) {}

Recording::TemplateId Recording::AddTemplate(std::span<const SampleRun> runs) {
  Template t;
  for (const SampleRun& run : runs) {
    if (run.Ticks == 0) continue;
    // Neighbouring runs of one value merge unless the sum would overflow 32 bits; then the run
    // stays separate, which renders the same. The test subtracts so that it cannot wrap itself.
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
  // A full chunk is left as it is and a new one started, so growth never copies recorded bytes. A
  // number may therefore straddle two chunks.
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

// Seven bits go in each byte, lowest first, with the top bit set while more follow: 300 becomes
// 0xAC 0x02.
void Recording::pushNumber(uint64_t v) {
  while (v >= 0x80) {
    pushByte(static_cast<uint8_t>(v | 0x80));
    v >>= 7;
  }
  pushByte(static_cast<uint8_t>(v));
}

// Moves the open reference into the chunks. Template 5 repeated 3 times becomes the numbers 21 (5
// * 4 + 1) and 3; a single occurrence is just 20.
void Recording::closeOpen() {
  if (!hasOpen_) return;
  pushNumber(uint64_t{openId_} * 4 + (openRepeat_ > 1 ? kRepeated : kOnce));
  if (openRepeat_ > 1) pushNumber(openRepeat_);
  ++closedCount_;
  hasOpen_ = false;
}

common::Error Recording::Append(TemplateId id, uint64_t repeat) {
  if (id >= templates_.size()) return common::Errorf("no sample template %u", id);
  const uint64_t ticks = templates_[id].ticks;
  if (ticks == 0 || repeat == 0) return {};
  ticks_ += ticks * repeat;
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
  // The first test keeps the subtraction from wrapping. Both come before any change, so a failed
  // call leaves the recording as it was.
  if (first >= templates_.size() || templates_.size() - first < 256) {
    return common::Errorf("no sample templates %u to %u", first, first + 255);
  }
  if (bytes.empty()) return {};
  for (uint8_t b : bytes) ticks_ += templates_[first + b].ticks;
  // The open reference came earlier, so it must be packed first to keep the order.
  closeOpen();
  pushNumber(uint64_t{first} * 4 + kBytes);
  pushNumber(bytes.size());
  pushBytes(bytes);
  ++closedCount_;
  return {};
}

void Recording::render(const Template& t, uint64_t phase, std::vector<uint8_t>& out) const {
  // Within one template the ticks stay small, so the sample of a tick is one multiplication
  // and a division by a constant (the same placement as SampleClock::SampleAt).
  const uint64_t rate = clock_.Rate();
  auto sampleAt = [rate](uint64_t tick) {
    return (2 * tick * rate + TICKS_PER_SECOND) / (2 * uint64_t{TICKS_PER_SECOND});
  };
  const size_t bytes = static_cast<size_t>(width_.Bytes);
  const uint64_t first = sampleAt(phase);
  out.resize(static_cast<size_t>(sampleAt(phase + t.ticks) - first) * bytes);
  uint8_t* dst = out.data();
  uint64_t tick = phase;
  uint64_t at = first;
  for (const SampleRun& run : t.runs) {
    tick += run.Ticks;
    const uint64_t end = sampleAt(tick);
    const auto n = static_cast<size_t>(end - at);
    if (n == 0) continue;
    uint8_t sample[8];
    width_.Encode(run.Value, sample);
    if (bytes == 1) {
      std::memset(dst, sample[0], n);
    } else if (bytes == 2) {
      for (size_t i = 0; i < n; ++i) std::memcpy(dst + 2 * i, sample, 2);
    } else {
      for (size_t i = 0; i < n; ++i) std::memcpy(dst + i * bytes, sample, bytes);
    }
    dst += n * bytes;
    at = end;
  }
}

common::Error Recording::Expand(size_t pieceSize, std::span<const uint8_t> prefix,
                                const Sink& sink, std::span<const uint8_t> suffix) const {
  const uint64_t total = prefix.size() + ByteCount() + suffix.size();
  if (total == 0) return {};
  if (pieceSize == 0) return common::Error("recording expanded in pieces of 0 bytes");
  PieceWriter out(static_cast<size_t>(std::min<uint64_t>(pieceSize, total)), sink);
  if (!out.Put(prefix.data(), prefix.size())) return out.Error();

  // Each template is placed according to the phase of the tick it starts at. Rendered
  // templates are cached per phase when all of them fit the budget.
  const uint64_t period = clock_.Period();
  uint64_t renderedBytes = 0;
  for (const Template& t : templates_) {
    renderedBytes += (clock_.SampleAt(t.ticks) + 1) * static_cast<uint64_t>(width_.Bytes);
  }
  const bool cached = renderedBytes <= kRenderCacheBytes / period;
  std::vector<std::vector<uint8_t>> rendered(cached ? templates_.size() * period : 1);
  std::vector<bool> isRendered(rendered.size(), false);
  auto samplesOf = [&](TemplateId id, uint64_t phase) -> const std::vector<uint8_t>& {
    if (!cached) {
      render(templates_[id], phase, rendered[0]);
      return rendered[0];
    }
    const size_t slot = static_cast<size_t>(id * period + phase);
    if (!isRendered[slot]) {
      render(templates_[id], phase, rendered[slot]);
      isRendered[slot] = true;
    }
    return rendered[slot];
  };

  uint64_t tick = 0;  // where the next template starts
  auto emit = [&](TemplateId id, uint64_t repeat) -> common::Error {
    const uint64_t ticks = templates_[id].ticks;
    if (period == 1) {
      const std::vector<uint8_t>& samples = samplesOf(id, 0);
      for (uint64_t r = 0; r < repeat; ++r) {
        if (!out.Put(samples.data(), samples.size())) return out.Error();
      }
      tick += ticks * repeat;
      return {};
    }
    uint64_t phase = clock_.PhaseOf(tick);
    const uint64_t step = ticks % period;
    for (uint64_t r = 0; r < repeat; ++r) {
      const std::vector<uint8_t>& samples = samplesOf(id, phase);
      if (!out.Put(samples.data(), samples.size())) return out.Error();
      phase += step;
      if (phase >= period) phase -= period;
    }
    tick += ticks * repeat;
    return {};
  };
  // With the rendered templates cached, the 256 templates of a run of data bytes are kept at
  // hand at every phase, with the phase each one moves the next template on by.
  struct Ready {
    const uint8_t* data;
    size_t size;
  };
  std::vector<Ready> ready;
  std::vector<uint64_t> ticks;      // per byte value: its template's ticks
  std::vector<uint64_t> phaseStep;  // per byte value: its template's ticks modulo the period
  TemplateId readyFirst = 0;
  auto emitBytes = [&](TemplateId first, std::span<const uint8_t> bytes) -> common::Error {
    if (!cached) {
      for (uint8_t b : bytes) {
        if (common::Error err = emit(first + b, 1)) return err;
      }
      return {};
    }
    if (ready.empty() || readyFirst != first) {
      ready.resize(256 * period);
      ticks.resize(256);
      phaseStep.resize(256);
      readyFirst = first;
      for (TemplateId b = 0; b < 256; ++b) {
        ticks[b] = templates_[first + b].ticks;
        phaseStep[b] = ticks[b] % period;
        for (uint64_t phase = 0; phase < period; ++phase) {
          const std::vector<uint8_t>& samples = samplesOf(first + b, phase);
          ready[b * period + phase] = {samples.data(), samples.size()};
        }
      }
    }
    uint64_t phase = clock_.PhaseOf(tick);
    for (uint8_t b : bytes) {
      const Ready& r = ready[b * period + phase];
      if (!out.Put(r.data, r.size)) return out.Error();
      tick += ticks[b];
      phase += phaseStep[b];
      if (phase >= period) phase -= period;
    }
    return {};
  };

  // Reads the packed references back across chunk boundaries.
  size_t chunk = 0, at = 0;
  auto nextByte = [&]() {
    if (at == chunks_[chunk].size()) {
      ++chunk;
      at = 0;
    }
    return chunks_[chunk][at++];
  };
  auto nextNumber = [&]() {
    uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
      const uint8_t b = nextByte();
      v |= uint64_t{b & 0x7Fu} << shift;
      if ((b & 0x80) == 0) return v;
    }
  };
  for (size_t i = 0; i < closedCount_; ++i) {
    const uint64_t head = nextNumber();
    const auto id = static_cast<TemplateId>(head >> 2);
    common::Error err;
    if ((head & 3) == kBytes) {
      for (uint64_t left = nextNumber(); left > 0 && !err;) {
        if (at == chunks_[chunk].size()) {
          ++chunk;
          at = 0;
        }
        const size_t n = static_cast<size_t>(std::min<uint64_t>(left, chunks_[chunk].size() - at));
        err = emitBytes(id, std::span<const uint8_t>(chunks_[chunk].data() + at, n));
        at += n;
        left -= n;
      }
    } else {
      err = emit(id, (head & 3) == kRepeated ? nextNumber() : 1);
    }
    if (err) return err;
  }
  if (hasOpen_) {
    if (common::Error err = emit(openId_, openRepeat_)) return err;
  }
  if (!out.Put(suffix.data(), suffix.size())) return out.Error();
  return out.Finish();
}

}  // namespace sonotrack
