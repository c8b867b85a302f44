// The recording of a tape signal, kept as references to immutable templates.
//
// A template is a ready piece of signal (a pulse, a data byte, a second of silence) given as
// runs of one sample value, each lasting a number of ticks (sample_clock.h). An append stores
// one reference with a repeat count, so memory follows the number of tape elements, not the
// number of samples. Only when the recording is written are the references expanded into
// samples, each template placed on the output rate's samples at the time where it starts.
// References are packed as variable-length numbers into fixed-size chunks, and a run of data
// bytes is kept as the bytes themselves (each selects one of 256 templates): a data byte of a
// tape file costs one byte, and a growing recording never copies what it holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "common/error.h"
#include "sonotrack/pcm_sample.h"
#include "sonotrack/sample_clock.h"

namespace sonotrack {

// `Ticks` ticks at one sample value.
struct SampleRun {
  int16_t Value;
  uint32_t Ticks;
};

class Recording {
 public:
  using TemplateId = uint32_t;
  // Receives one piece of the expanded recording.
  using Sink = std::function<common::Error(const uint8_t* data, size_t n)>;

  // A recording placed on `rate` samples per second, each stored in `width`.
  explicit Recording(uint32_t rate = TICKS_PER_SECOND, const SampleWidth& width = PCM_16_BIT);

  // Stores `runs` as a template that never changes again and returns its id.
  TemplateId AddTemplate(std::span<const SampleRun> runs);
  bool HasTemplate(TemplateId id) const { return id < templates_.size(); }
  // Ticks of template `id`; 0 for an id that names no template.
  uint64_t TemplateTicks(TemplateId id) const;

  // Appends `repeat` copies of template `id`. Directly repeating the last appended template
  // only raises that reference's count. An id that names no template is refused.
  common::Error Append(TemplateId id, uint64_t repeat = 1);

  // Appends template `first + b` for each byte b of `bytes`, in order, keeping the bytes as
  // they are. Refused, with nothing appended, when `first + 255` names no template.
  common::Error AppendBytes(TemplateId first, std::span<const uint8_t> bytes);

  // Ticks, samples and bytes the recording expands to.
  uint64_t Ticks() const { return ticks_; }
  uint64_t SampleCount() const { return clock_.SampleAt(ticks_); }
  uint64_t ByteCount() const { return SampleCount() * static_cast<uint64_t>(width_.Bytes); }
  // Number of stored references (a run of one template counts once).
  size_t ReferenceCount() const { return closedCount_ + (hasOpen_ ? 1 : 0); }

  // Hands `prefix`, every byte of the expanded recording and `suffix`, in order, to `sink` in
  // pieces of exactly `pieceSize` bytes (only the last may be shorter; nothing at all gives
  // none), expanding through one page-aligned buffer of that size. Stops at the first error of
  // `sink` and returns it.
  common::Error Expand(size_t pieceSize, std::span<const uint8_t> prefix, const Sink& sink,
                       std::span<const uint8_t> suffix = {}) const;

 private:
  // Bytes per chunk of packed references.
  static constexpr size_t kChunkSize = 64 * 1024;

  struct Template {
    std::vector<SampleRun> runs;
    uint64_t ticks = 0;
  };

  // The samples of `t` when it starts at a tick of phase `phase`, stored in the width.
  void render(const Template& t, uint64_t phase, std::vector<uint8_t>& out) const;
  void pushByte(uint8_t b);
  void pushBytes(std::span<const uint8_t> bytes);
  void pushNumber(uint64_t v);
  // Packs the open reference into the chunks.
  void closeOpen();

  SampleClock clock_;
  SampleWidth width_;
  std::vector<Template> templates_;
  // Closed references, each a head number id * 4 + kind, seven bits per byte, least significant
  // first, the high bit set on all but the last byte. Kind 0: once; kind 1: the repeat follows;
  // kind 2: a run of data bytes, its length and then the bytes themselves follow.
  std::vector<std::vector<uint8_t>> chunks_;
  size_t closedCount_ = 0;
  // The last reference stays open, so that repeating its template only raises its count.
  bool hasOpen_ = false;
  TemplateId openId_ = 0;
  uint64_t openRepeat_ = 0;
  uint64_t ticks_ = 0;
};

}  // namespace sonotrack
