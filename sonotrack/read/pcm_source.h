// A mono recording of 16-bit samples that can be read anywhere (a plain WAV file read with
// pread(2)): the tape reader's threads read each span of it where they work it.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace sonotrack {

// Reads 16-bit samples of a mono recording from sample `first` on into all of `out`; false when
// they could not all be read. Called on the reader's threads, several at once.
using PcmSource = std::function<bool(uint64_t first, std::span<int16_t> out)>;

}  // namespace sonotrack
