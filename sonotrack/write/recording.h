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
#include <memory>
#include <span>
#include <vector>

#include "common/error.h"
#include "sonotrack/wav/pcm_sample.h"
#include "sonotrack/write/sample_clock.h"

namespace sonotrack {

// `Ticks` ticks at one sample value.
struct SampleRun {
  int16_t Value;
  uint32_t Ticks;
};

class Recording {
 public:
  using TemplateId = uint32_t;
  // A recording placed on `rate` samples per second, each stored in `width`. Without
  // `keepReferences` it only measures: appends count towards its length but are not kept, so
  // it cannot be expanded, and it costs no memory whatever its length.
  explicit Recording(uint32_t rate = TICKS_PER_SECOND, const SampleWidth& width = PCM_16_BIT,
                     bool keepReferences = true);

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

  class Expansion;
  // The expanded recording, read from its start: `prefix`, every byte of the recording, then
  // `suffix`. The recording and both spans must stay unchanged while it is read.
  Expansion Expand(std::span<const uint8_t> prefix, std::span<const uint8_t> suffix = {}) const;

 private:
  // Bytes per chunk of packed references.
  static constexpr size_t kChunkSize = 64 * 1024;

  struct Template {
    std::vector<SampleRun> runs;
    uint64_t ticks = 0;
  };

  void pushByte(uint8_t b);
  void pushBytes(std::span<const uint8_t> bytes);
  void pushNumber(uint64_t v);
  // Packs the open reference into the chunks.
  void closeOpen();

  SampleClock clock_;
  SampleWidth width_;
  bool keepReferences_;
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

// A recording expanded into samples, read in pieces of any size. It keeps the templates it has
// rendered, at every phase where they fit a budget, so that each is rendered once. All its
// memory is taken when it is made: reading allocates nothing.
class Recording::Expansion {
 public:
  // Bytes not read yet.
  uint64_t Left() const { return left_; }
  // Expands the next min(n, Left()) bytes into `dst` and returns how many that is.
  size_t Read(uint8_t* dst, size_t n);

 private:
  friend class Recording;
  Expansion(const Recording& recording, std::span<const uint8_t> prefix,
            std::span<const uint8_t> suffix);

  // Stores the samples of template `id`, when it starts at a tick of phase `phase`, in the
  // width at `out` and returns how many bytes they take: at most slotBytes_[id].
  size_t render(TemplateId id, uint64_t phase, uint8_t* out) const;
  // The samples of template `id` starting at a tick of phase `phase`.
  std::span<const uint8_t> samplesOf(TemplateId id, uint64_t phase);
  // Makes the 256 templates from `first` on ready at every phase, for runs of data bytes.
  void prepareBytes(TemplateId first);
  // Reads the next stored reference into the current one; false when none is left.
  bool nextReference();
  uint8_t nextByte();
  uint64_t nextNumber();
  // Expands the current reference, a template repeated, into [*out, end).
  void expandRepeat(uint8_t*& out, uint8_t* end);
  // Expands the current reference, a run of data bytes, into [*out, end).
  void expandBytes(uint8_t*& out, uint8_t* end);
  // Copies `samples` to *out when they fit before `end`; else what fits, keeping the rest
  // for the next read. False when they did not fit.
  bool put(std::span<const uint8_t> samples, uint8_t*& out, uint8_t* end);

  const Recording* recording_;
  std::span<const uint8_t> suffix_;
  uint64_t left_;
  uint64_t period_;

  // The runs of every template, in order (template `id` has runs runStart_[id] to
  // runStart_[id + 1] - 1), ready for rendering: each run's sample in the width, repeated to
  // fill 8 bytes, and its length at the rate, ticks * rate = samples * TICKS_PER_SECOND + rest.
  struct Run {
    uint64_t pattern;
    uint64_t samples;
    uint64_t rest;
  };
  std::vector<Run> runs_;
  std::vector<size_t> runStart_;

  // Rendered templates. With `cached_`, each template has a slot in `store_` for each phase
  // (from slotStart_[id] on, slotBytes_[id] apart), rendered when first used: slots_[id *
  // period + phase] then holds its samples (until then no data). Without, `store_` holds one
  // template, rendered afresh for each occurrence.
  bool cached_;
  std::unique_ptr<uint8_t[]> store_;
  std::vector<uint64_t> slotStart_;
  std::vector<uint64_t> slotBytes_;
  std::vector<std::span<const uint8_t>> slots_;
  // For runs of data bytes (with the cache): per byte value and phase its samples, and per
  // byte value the phase its template moves the next one on by.
  std::vector<std::span<const uint8_t>> ready_;
  std::vector<uint32_t> phaseStep_;
  bool readyMade_ = false;
  TemplateId readyFirst_ = 0;

  // Where the reading stands: the packed references not read yet, the current reference
  // (`repeatLeft_` copies of template `id_`, or `bytesLeft_` data bytes selecting templates
  // from `id_` on), the phase of the tick the next template starts at, and the rest of a piece
  // that did not fit the last read.
  size_t chunk_ = 0, at_ = 0;
  size_t closedLeft_;
  bool openLeft_;
  bool suffixLeft_ = true;
  TemplateId id_ = 0;
  uint64_t repeatLeft_ = 0;
  uint64_t bytesLeft_ = 0;
  uint64_t phase_ = 0;
  std::span<const uint8_t> pending_;
};

}  // namespace sonotrack
