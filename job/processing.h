// The conversion job runner: records every tape file of a job onto one WAV file, reporting
// progress on the stream it is given, and the loaders that produce a tape file's body.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "job/config.h"
#include "common/error.h"
#include "sonotrack/format/standard_file.h"
#include "sonotrack/format/tape_header.h"

namespace cmd {

// Runs `cfg`; prints progress (more with `verbose`) on `out`. Returns the first failure.
// With `playingTime`, the recording's length ("Playing Time:  m:ss", to the nearest second as
// verify reports it) is printed before "Done.".
common::Error ProcessingConvert(const ConfigDef& cfg, bool verbose, std::ostream& out,
                                bool playingTime = false);

// The tape file a body item (any data source but a tape image) describes, as the runner records
// it as tape file number `n`: header fields from the item's keys, comment and body loaded. With
// `verbose` prints "Processing File %d ..." and the item's settings on `out`. Fails with the
// runner's messages: "error @ Tape File %d ('%s'): %s", or "unsupport data source '%s'".
common::Result<sonotrack::StandardTapeFile> PrepareTapeFile(const ConfigItemTapeFile& item, int n, bool verbose,
                                                            std::ostream& out);

// The line that shows tape file number `n` by its header: name in ASCII, attribute, size,
// load and execution address.
void PrintTapeFileLine(int n, const sonotrack::TapeHeaderBytes& header, std::ostream& out);

// Body of a "raw" item: the list itself, or no bytes when it is absent.
std::vector<uint8_t> DS_Raw(const std::optional<std::vector<uint8_t>>& in);

// Body of a "bin-file" item. A file larger than a tape file's body can be is refused with
// "file too long (%d/%d bytes)" without being read whole.
common::Result<std::vector<uint8_t>> DS_BinFile(const std::string& filename);

// Body of an "ascii-text-file" item: the file converted to MZ-700 codes as it is read. A text
// whose converted body is larger than a tape file's body can be is refused with "file too long
// (%d/%d bytes)" without being kept: the first number is its converted size, counted to its end
// for a regular file, and 65536 for any other file (a device may never end).
common::Result<std::vector<uint8_t>> DS_ASCIITextFile(const std::string& filename, bool ign, bool icr);

}  // namespace cmd
