// The conversion job runner: records every tape file of a job onto one WAV file, reporting
// progress on the stream it is given, and the loaders that produce a tape file's body.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "job/config.h"
#include "common/error.h"
#include "sonotrack/format/tape_file.h"
#include "sonotrack/format/tape_header.h"

namespace job {

// Runs `cfg`; prints progress (more with `verbose`) on `out`. Returns the first failure.
// With `playingTime`, the recording's length ("Playing Time:  m:ss", to the nearest second as
// verify reports it) is printed before "Done.".
common::Error ProcessingConvert(const ConfigDef& cfg, bool verbose, std::ostream& out,
                                bool playingTime = false);

// The recording a job makes: its length in samples and as a WAV file.
struct RecordingSize {
  uint64_t Samples = 0;
  int SampleRate = 0;
  uint64_t WavBytes = 0;  // the whole WAV file, header included
  int TapeFiles = 0;
  double Seconds() const { return SampleRate ? static_cast<double>(Samples) / SampleRate : 0; }
};

// The recording `cfg` would make, from the checks the runner makes before it opens its output:
// every item read and checked, the length measured from the tape files without a sample made.
// Nothing is opened for writing and nothing is printed. Fails with the runner's messages for a
// job it would refuse before recording.
common::Result<RecordingSize> PlanRecording(const ConfigDef& cfg);

// Every tape file a job records, in order, each as its header bytes and body, without recording.
struct JobTapeFiles {
  std::vector<sonotrack::TapeFile> Files;
  std::vector<std::string> Warnings;  // the images' warnings, as the runner prints them
};

// The tape files `cfg` records, byte for byte: an image item's as the image holds them, a body
// item's header formed as the writer forms it. Fails where the runner fails, with its messages
// (the output checked against the inputs as the runner checks it). Prints on `out` only with
// `verbose`, as the runner does.
common::Result<JobTapeFiles> CollectTapeFiles(const ConfigDef& cfg, bool verbose, std::ostream& out);

// The item keys that describe a tape file's header and are set in `item` (differ from their zero
// value), in key order. An image item brings its own headers, so the runner refuses one with any.
std::vector<std::string_view> SetHeaderKeys(const ConfigItemTapeFile& item);

// The tape file a body item (any data source but a tape image) describes, as the runner records
// it as tape file number `n`: the header built from the item's keys, comment and body loaded. With
// `verbose` prints "Processing File %d ..." and the item's settings on `out`. Fails with the
// runner's messages: "error @ Tape File %d ('%s'): %s", or "unsupport data source '%s'".
common::Result<sonotrack::TapeFile> PrepareTapeFile(const ConfigItemTapeFile& item, int n, bool verbose,
                                                    std::ostream& out);

// The line that shows tape file number `n` by its header: name in ASCII, attribute, size,
// load and execution address.
void PrintTapeFileLine(int n, const sonotrack::TapeHeaderBytes& header, std::ostream& out);

}  // namespace job
