#include "sonotrack/recording.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

namespace sonotrack {

Recording::TemplateId Recording::AddTemplate(std::vector<uint8_t> bytes) {
  templates_.push_back(std::move(bytes));
  return static_cast<TemplateId>(templates_.size() - 1);
}

void Recording::Append(TemplateId id, uint64_t repeat) {
  const uint64_t size = templates_.at(id).size();
  if (size == 0 || repeat == 0) return;
  byteCount_ += size * repeat;
  constexpr uint64_t kMaxRepeat = std::numeric_limits<uint32_t>::max();
  if (!references_.empty() && references_.back().id == id) {
    Reference& last = references_.back();
    const uint64_t room = kMaxRepeat - last.repeat;
    const uint64_t added = std::min(room, repeat);
    last.repeat += static_cast<uint32_t>(added);
    repeat -= added;
  }
  while (repeat > 0) {
    const uint64_t n = std::min(kMaxRepeat, repeat);
    references_.push_back({id, static_cast<uint32_t>(n)});
    repeat -= n;
  }
}

common::Error Recording::Expand(size_t pieceSize, const Sink& sink) const {
  if (byteCount_ == 0) return {};
  if (pieceSize == 0) return common::Error("recording expanded in pieces of 0 bytes");
  const size_t bufferSize =
      static_cast<size_t>(std::min<uint64_t>(pieceSize, byteCount_));
  auto buffer = std::make_unique_for_overwrite<uint8_t[]>(bufferSize);
  size_t fill = 0;
  for (const Reference& ref : references_) {
    const std::vector<uint8_t>& tpl = templates_[ref.id];
    for (uint32_t r = 0; r < ref.repeat; ++r) {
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
  }
  if (fill > 0) return sink(buffer.get(), fill);
  return {};
}

}  // namespace sonotrack
