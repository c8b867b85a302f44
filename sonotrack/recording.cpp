#include "sonotrack/recording.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace sonotrack {

Recording::TemplateId Recording::AddTemplate(std::vector<uint8_t> bytes) {
  templates_.push_back(std::move(bytes));
  return static_cast<TemplateId>(templates_.size() - 1);
}

void Recording::pushByte(uint8_t b) {
  if (chunks_.empty() || chunks_.back().size() == kChunkSize) {
    chunks_.emplace_back();
    chunks_.back().reserve(kChunkSize);
  }
  chunks_.back().push_back(b);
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
  pushNumber(uint64_t{openId_} * 2 + (openRepeat_ > 1 ? 1 : 0));
  if (openRepeat_ > 1) pushNumber(openRepeat_);
  ++closedCount_;
  hasOpen_ = false;
}

void Recording::Append(TemplateId id, uint64_t repeat) {
  const uint64_t size = templates_.at(id).size();
  if (size == 0 || repeat == 0) return;
  byteCount_ += size * repeat;
  if (hasOpen_ && openId_ == id) {
    openRepeat_ += repeat;
    return;
  }
  closeOpen();
  hasOpen_ = true;
  openId_ = id;
  openRepeat_ = repeat;
}

common::Error Recording::Expand(size_t pieceSize, const Sink& sink) const {
  if (byteCount_ == 0) return {};
  if (pieceSize == 0) return common::Error("recording expanded in pieces of 0 bytes");
  const size_t bufferSize =
      static_cast<size_t>(std::min<uint64_t>(pieceSize, byteCount_));
  auto buffer = std::make_unique_for_overwrite<uint8_t[]>(bufferSize);
  size_t fill = 0;

  auto emit = [&](TemplateId id, uint64_t repeat) -> common::Error {
    const std::vector<uint8_t>& tpl = templates_[id];
    for (uint64_t r = 0; r < repeat; ++r) {
      const uint8_t* src = tpl.data();
      size_t left = tpl.size();
      while (left > 0) {
        const size_t n = std::min(left, bufferSize - fill);
        std::memcpy(buffer.get() + fill, src, n);
        fill += n;
        src += n;
        left -= n;
        if (fill == bufferSize) {
          if (common::Error err = sink(buffer.get(), fill)) return err;
          fill = 0;
        }
      }
    }
    return {};
  };

  // Reads the packed numbers back across chunk boundaries.
  size_t chunk = 0, at = 0;
  auto nextNumber = [&]() {
    uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
      if (at == chunks_[chunk].size()) {
        ++chunk;
        at = 0;
      }
      const uint8_t b = chunks_[chunk][at++];
      v |= uint64_t{b & 0x7Fu} << shift;
      if ((b & 0x80) == 0) return v;
    }
  };
  for (size_t i = 0; i < closedCount_; ++i) {
    const uint64_t head = nextNumber();
    const uint64_t repeat = (head & 1) ? nextNumber() : 1;
    if (common::Error err = emit(static_cast<TemplateId>(head >> 1), repeat)) return err;
  }
  if (hasOpen_) {
    if (common::Error err = emit(openId_, openRepeat_)) return err;
  }
  if (fill > 0) return sink(buffer.get(), fill);
  return {};
}

}  // namespace sonotrack
