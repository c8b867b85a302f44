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

  common::Error Put(const uint8_t* src, size_t n) {
    if (n == 0) return {};
    if (n <= size_ - fill_) {  // the common case: the piece fits
      std::memcpy(buffer_.get() + fill_, src, n);
      fill_ += n;
      if (fill_ < size_) return {};
      fill_ = 0;
      return sink_(buffer_.get(), size_);
    }
    while (n > 0) {
      const size_t take = std::min(n, size_ - fill_);
      std::memcpy(buffer_.get() + fill_, src, take);
      fill_ += take;
      src += take;
      n -= take;
      if (fill_ == size_) {
        fill_ = 0;
        if (common::Error err = sink_(buffer_.get(), size_)) return err;
      }
    }
    return {};
  }

  common::Error Finish() { return fill_ > 0 ? sink_(buffer_.get(), fill_) : common::Error(); }

 private:
  std::unique_ptr<uint8_t[], FreeBuffer> buffer_;
  size_t size_;
  size_t fill_ = 0;
  const Recording::Sink& sink_;
};

}  // namespace

Recording::Recording(uint32_t rate, const SampleWidth& width) : clock_(rate), width_(width) {}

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

void Recording::pushNumber(uint64_t v) {
  while (v >= 0x80) {
    pushByte(static_cast<uint8_t>(v | 0x80));
    v >>= 7;
  }
  pushByte(static_cast<uint8_t>(v));
}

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
  if (first >= templates_.size() || templates_.size() - first < 256) {
    return common::Errorf("no sample templates %u to %u", first, first + 255);
  }
  if (bytes.empty()) return {};
  for (uint8_t b : bytes) ticks_ += templates_[first + b].ticks;
  closeOpen();
  pushNumber(uint64_t{first} * 4 + kBytes);
  pushNumber(bytes.size());
  pushBytes(bytes);
  ++closedCount_;
  return {};
}

void Recording::render(const Template& t, uint64_t phase, std::vector<uint8_t>& out) const {
  const size_t bytes = static_cast<size_t>(width_.Bytes);
  const uint64_t first = clock_.SampleAt(phase);
  out.resize(static_cast<size_t>(clock_.SampleAt(phase + t.ticks) - first) * bytes);
  uint8_t* dst = out.data();
  uint64_t tick = phase;
  uint64_t at = first;
  for (const SampleRun& run : t.runs) {
    tick += run.Ticks;
    const uint64_t end = clock_.SampleAt(tick);
    if (end == at) continue;
    // One sample encoded, then doubled until the run is filled.
    width_.Encode(run.Value, dst);
    const size_t total = static_cast<size_t>(end - at) * bytes;
    size_t done = bytes;
    while (done < total) {
      const size_t n = std::min(done, total - done);
      std::memcpy(dst + done, dst, n);
      done += n;
    }
    dst += total;
    at = end;
  }
}

common::Error Recording::Expand(size_t pieceSize, std::span<const uint8_t> prefix,
                                const Sink& sink, std::span<const uint8_t> suffix) const {
  const uint64_t total = prefix.size() + ByteCount() + suffix.size();
  if (total == 0) return {};
  if (pieceSize == 0) return common::Error("recording expanded in pieces of 0 bytes");
  PieceWriter out(static_cast<size_t>(std::min<uint64_t>(pieceSize, total)), sink);
  if (common::Error err = out.Put(prefix.data(), prefix.size())) return err;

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

  uint64_t tick = 0;  // where the next template starts (only followed when there are phases)
  auto emit = [&](TemplateId id, uint64_t repeat) -> common::Error {
    const uint64_t ticks = templates_[id].ticks;
    if (period == 1) {
      const std::vector<uint8_t>& samples = samplesOf(id, 0);
      for (uint64_t r = 0; r < repeat; ++r) {
        if (common::Error err = out.Put(samples.data(), samples.size())) return err;
      }
      return {};
    }
    for (uint64_t r = 0; r < repeat; ++r) {
      const std::vector<uint8_t>& samples = samplesOf(id, clock_.PhaseOf(tick));
      if (common::Error err = out.Put(samples.data(), samples.size())) return err;
      tick += ticks;
    }
    return {};
  };
  // Without phases every data byte is one copy of a ready template: their addresses are kept
  // at hand for the 256 templates of the last run of bytes.
  struct Ready {
    const uint8_t* data;
    size_t size;
  };
  std::vector<Ready> ready;
  TemplateId readyFirst = 0;
  auto emitBytes = [&](TemplateId first, std::span<const uint8_t> bytes) -> common::Error {
    if (period == 1 && cached) {
      if (ready.empty() || readyFirst != first) {
        ready.resize(256);
        readyFirst = first;
        for (TemplateId b = 0; b < 256; ++b) {
          const std::vector<uint8_t>& samples = samplesOf(first + b, 0);
          ready[b] = {samples.data(), samples.size()};
        }
      }
      for (uint8_t b : bytes) {
        if (common::Error err = out.Put(ready[b].data, ready[b].size)) return err;
      }
      return {};
    }
    for (uint8_t b : bytes) {
      if (common::Error err = emit(first + b, 1)) return err;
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
  if (common::Error err = out.Put(suffix.data(), suffix.size())) return err;
  return out.Finish();
}

}  // namespace sonotrack
