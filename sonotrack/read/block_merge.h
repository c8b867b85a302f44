// From two framed copies of a block to the block: each copy checked against the checksum
// recorded behind it, the first good copy taken, and where both are damaged in different places
// the two merged byte by byte, which counts only when the merged bytes match the checksum. A copy
// whose checksum holds but which read some pulses in doubt where the other copy read them
// clearly gives way to the merge.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "sonotrack/read/block_framing.h"
#include "sonotrack/read/tape_report.h"

namespace sonotrack {

// One copy as found: its framing (the block's bytes and the two checksum bytes behind them) or
// nothing when no pulse of it was seen.
struct CopyReading {
  bool Present = false;
  FramedCopy Framing;  // Framing.RanOut: the copy's pulses ended before its last byte
};

// The state of a copy, its checksums and counts, and the reason when it is not Ok. `size`: the
// block's bytes without the checksum.
void CheckCopy(const CopyReading& copy, size_t size, BlockCopyReport& report);

// Source and data of a block from its two copies, whose reports CheckCopy filled. Data holds the
// best bytes there are also when Source is None (for a person to look at, or to mend), with the
// bytes in it that no frame read soundly in Uncertain; empty when no copy was framed at all.
void ChooseBlock(const CopyReading& first, const CopyReading& second, size_t size,
                 BlockReport& block);

}  // namespace sonotrack
