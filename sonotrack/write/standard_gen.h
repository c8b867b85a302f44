// The standard tape file writer: records whole Sharp MZ tape files (header block and body, with
// checksums, gaps and tape marks, in the copies of a tape layout) onto one pulse generator.
#pragma once

#include <functional>
#include <memory>
#include <span>

#include "common/error.h"
#include "sonotrack/format/machine.h"
#include "sonotrack/format/standard_file.h"
#include "sonotrack/format/tape_file.h"
#include "sonotrack/format/tape_header.h"
#include "sonotrack/format/tape_layout.h"
#include "sonotrack/format/turbo_format.h"
#include "sonotrack/write/output_stream.h"
#include "sonotrack/write/turbo_loader.h"
#include "sonotrack/write/wavegen.h"

namespace sonotrack {

class StandardTapeWaveGenerator {
 public:
  explicit StandardTapeWaveGenerator(std::unique_ptr<Sonotrack> gen,
                                     const TapeLayout& layout = STANDARD_LAYOUT,
                                     const TurboMachine* turbo = nullptr,
                                     int turboSpeed = DEFAULT_TURBO_SPEED)
      : InnerWaveGen(std::move(gen)), layout_(&layout), turbo_(turbo), turboSpeed_(turboSpeed) {}

  // Records one tape file, its header bytes as they stand. A body over 65535 bytes ("file too
  // long (%d/%d bytes)") or a header whose size field does not give the body's length is
  // refused before anything is recorded; the refusal is not kept, so a later correct tape file
  // records normally. In the turbo layout a program that leaves no room for the loader is
  // refused the same way ("no room for the turbo loader (...)").
  common::Error WriteTapeFile(const TapeFile& f);

  // Records the tape file that `f`'s fields and body make (StandardTapeFile::Build, whose
  // refusals it returns, recording nothing).
  common::Error WriteStandardFile(const StandardTapeFile& f);

  // One second of silence.
  void WriteSilent1Second();

  // Writes the WAV file and closes the output. Returns the WAV writer's error, else the pulse
  // generator's sticky error, else none.
  common::Error Close();

  std::unique_ptr<Sonotrack> InnerWaveGen;

 private:
  // One block: gap, tape mark, start pulse, then the layout's copies, each written by `copy`.
  void writeBlock(bool isHeader, const std::function<void()>& copy);
  // One copy of the 128-byte header block, field by field, then its checksum.
  void writeTapeHeader(const TapeHeader& header);
  // One copy of the body, then its checksum.
  void writeBody(std::span<const uint8_t> body, uint16_t checksum);
  // The loader in the machine's pulses, then the tape file in turbo pulses behind it.
  common::Error writeTurbo(const TapeHeaderBytes& header, std::span<const uint8_t> body);
  // One block of the turbo part: leader, tape mark, start pulse, bytes, checksum.
  void writeTurboBlock(bool isHeader, std::span<const uint8_t> bytes);

  const TapeLayout* layout_;
  const TurboMachine* turbo_;
  int turboSpeed_;
};

// Creates the pulse generator on `f` (none: a generator that only measures, see NewSonotrack).
// Only on success is `f` moved from; on failure (for
// instance "unsupported machine type") it stays the caller's, untouched. The turbo layout
// needs a machine with a turbo loader ("no turbo loader for this machine"), a speed of
// TURBO_SPEEDS ("unsupported turbo speed %d") and a rate that carries its pulses ("turbo speed
// %d needs a sample rate of at least %d Hz on this machine").
common::Result<std::unique_ptr<StandardTapeWaveGenerator>> NewStandardTapeWaveGenerator(
    std::unique_ptr<OutputStream>&& f, MachineType machineType, bool invertPolarity,
    const SignalFormat& format = {}, const TapeLayout& layout = STANDARD_LAYOUT,
    int turboSpeed = DEFAULT_TURBO_SPEED);

// The turbo layout's refusals of NewStandardTapeWaveGenerator, without a generator.
common::Error CheckTurbo(MachineType machineType, int sampleRate, int turboSpeed);

}  // namespace sonotrack
