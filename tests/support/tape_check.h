// Reading a recording with the tape reader as a program would (in chunks), and checking that
// it gave back exactly the tape files that were recorded.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "sonotrack/format/standard_file.h"
#include "sonotrack/read/tape_reader.h"

namespace testing_support {

// Reads what the writer records straight into a tape reader, without keeping the recording:
// the tape files are recorded through a stream that takes the 44-byte WAV header for granted and
// pushes the 16-bit samples behind it into the reader as they come.
sonotrack::TapeReport RecordAndRead(const std::vector<sonotrack::StandardTapeFile>& files,
                                    sonotrack::MachineType machine, bool inverted,
                                    sonotrack::TapeReaderOptions options = {});

sonotrack::TapeReport ReadRecording(const std::vector<float>& interleaved, int rate, int channels = 1,
                                    sonotrack::TapeReaderOptions options = {}, size_t chunk = 4096);

// "" when the report holds exactly `files`, each header and body recovered with the bytes
// recorded; else what differs first.
std::string DifferenceFrom(const sonotrack::TapeReport& report,
                           const std::vector<sonotrack::StandardTapeFile>& files);

// The same for a turbo tape of `files` at `speed`: "" when the report holds, for each of them, a
// turbo loader at that speed recovered whole and behind it the tape file exactly, in turbo
// pulses at that speed.
std::string TurboDifferenceFrom(const sonotrack::TapeReport& report,
                                const std::vector<sonotrack::StandardTapeFile>& files, int speed);

}  // namespace testing_support
