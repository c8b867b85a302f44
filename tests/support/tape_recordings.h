// Recordings for reading tests, made by the project's own writer: tape files with random bodies
// of a fixed seed, the reference two-file recording the robustness tests degrade, and the other
// layout in use (each copy closed by a long pulse, the second copy directly behind the 256 short
// pulses), put together from the pulse generator's elements.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sonotrack/format/machine.h"
#include "sonotrack/format/standard_file.h"
#include "sonotrack/format/tape_layout.h"

namespace testing_support {

// `n` random bytes from a fixed seed (the same on every platform).
std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed);

// A binary tape file named `name` with `body`.
sonotrack::StandardTapeFile TapeFileWithBody(const std::string& name, std::vector<uint8_t> body);

// The 128 header bytes of `f` as the writer records them.
std::vector<uint8_t> HeaderBlock(const sonotrack::StandardTapeFile& f);

// The writer's recording of `files` in `layout` (the turbo layout at `turboSpeed`), each
// followed by `silenceSeconds` of silence, as samples scaled to [-1, 1) (16-bit value / 32768).
std::vector<float> RecordTapeFiles(const std::vector<sonotrack::StandardTapeFile>& files,
                                   sonotrack::MachineType machine = sonotrack::MACHINE_MZ_700,
                                   bool inverted = false, int silenceSeconds = 1,
                                   const sonotrack::TapeLayout& layout = sonotrack::STANDARD_LAYOUT,
                                   int turboSpeed = 3);

// The same tape files in the layout whose copies each end with a long pulse of their own and
// whose second copy follows the 256 short pulses directly.
std::vector<float> RecordClosedCopyLayout(const std::vector<sonotrack::StandardTapeFile>& files,
                                          sonotrack::MachineType machine = sonotrack::MACHINE_MZ_700,
                                          bool inverted = false);

// The same tape files (MZ-700 timing) as some other tools record them: each tape mark of 40 (20
// before a body) long pulses, one short pulse more than as many short ones and a long one, and
// byte 0 directly behind it, with no start pulse; the second copy as the writer records it.
std::vector<float> RecordMarkWithoutStartPulse(const std::vector<sonotrack::StandardTapeFile>& files);

// The same tape files (MZ-700, the writer's layout) with each body's checksum recorded one more
// than its bytes give, in both copies: a tape whose checksum is wrong, every pulse of it clear.
std::vector<float> RecordWrongBodyChecksum(const std::vector<sonotrack::StandardTapeFile>& files);

// The reference recording: two MZ-700 tape files with 4096 and 300 random bytes.
const std::vector<sonotrack::StandardTapeFile>& ReferenceTapeFiles();
const std::vector<float>& ReferenceRecording();

// Where the copies of the reference recording's blocks lie: samples of their first and last
// sample, as the exact test decoder finds them. [file][block: 0 header, 1 body][copy].
struct SampleRange {
  size_t first = 0, last = 0;
};
const std::vector<std::array<std::array<SampleRange, 2>, 2>>& ReferenceCopies();
// The sample `at` (0 to 1) of the way through a copy of the reference recording.
size_t PointInCopy(size_t file, size_t block, size_t copy, double at);

}  // namespace testing_support
