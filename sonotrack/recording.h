// The recording of a tape signal, kept as references to immutable sample templates.
//
// A template is a ready run of sample bytes (a pulse, a data byte, a second of silence). An
// append stores one reference with a repeat count, so memory follows the number of tape
// elements, not the number of samples; the bytes are expanded only when the recording is written.
// References are packed as variable-length numbers into fixed-size chunks: a data byte of a
// tape file costs one or two bytes, and a growing recording never copies what it holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "common/error.h"

namespace sonotrack {

class Recording {
 public:
  using TemplateId = uint32_t;
  // Receives one piece of the expanded recording.
  using Sink = std::function<common::Error(const uint8_t* data, size_t n)>;

  // Stores `bytes` as a template that never changes again and returns its id.
  TemplateId AddTemplate(std::vector<uint8_t> bytes);
  size_t TemplateSize(TemplateId id) const { return templates_.at(id).size(); }

  // Appends `repeat` copies of template `id`. Directly repeating the last appended template
  // only raises that reference's count.
  void Append(TemplateId id, uint64_t repeat = 1);

  // Bytes the recording expands to.
  uint64_t ByteCount() const { return byteCount_; }
  // Number of stored references (a run of one template counts once).
  size_t ReferenceCount() const { return closedCount_ + (hasOpen_ ? 1 : 0); }

  // Hands every byte of the recording, in order, to `sink` in pieces of exactly `pieceSize`
  // bytes (only the last may be shorter; an empty recording gives none), expanding through one
  // buffer of that size. Stops at the first error of `sink` and returns it.
  common::Error Expand(size_t pieceSize, const Sink& sink) const;

 private:
  // Bytes per chunk of packed references.
  static constexpr size_t kChunkSize = 64 * 1024;

  void pushByte(uint8_t b);
  void pushNumber(uint64_t v);
  // Packs the open reference into the chunks.
  void closeOpen();

  std::vector<std::vector<uint8_t>> templates_;
  // Closed references, each the number id * 2 + (repeat > 1), then the repeat when above 1,
  // seven bits per byte, least significant first, the high bit set on all but the last byte.
  std::vector<std::vector<uint8_t>> chunks_;
  size_t closedCount_ = 0;
  // The last reference stays open, so that repeating its template only raises its count.
  bool hasOpen_ = false;
  TemplateId openId_ = 0;
  uint64_t openRepeat_ = 0;
  uint64_t byteCount_ = 0;
};

}  // namespace sonotrack
