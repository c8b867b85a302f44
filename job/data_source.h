// The data sources of a job's tape file items: one row each (the data_source text, the key
// naming its input, the loader). Every source but a tape image delivers one body for the
// header the item's keys describe; a tape image delivers whole tape files, headers included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "job/config.h"
#include "common/error.h"
#include "sonotrack/format/tape_image.h"

namespace job {

// An image is read whole before its tape files are checked, so one larger than this is refused
// without being read, to bound the memory. It is more than any WAV file can hold the recording
// of (about 120 MB of tape files at the most compact format, 11025 Hz 8-bit fast on an
// MZ-80B): the limit on what is recorded is the recording's length, checked for the whole job.
inline constexpr size_t MAX_IMAGE_SIZE = 128 * 1024 * 1024;

// A data source has one of two loaders: a body source delivers the body of the tape file whose
// header the item's keys describe; an image source delivers whole tape files, read and checked
// before the output is opened, and the item's own header keys do not apply.
struct DataSource {
  std::string_view name;                        // the data_source text
  std::string_view key;                         // the key naming its input
  const std::string ConfigItemTapeFile::*path;  // the input file; null when the job holds the data
  common::Result<std::vector<uint8_t>> (*body)(const ConfigItemTapeFile& item);  // or null
  common::Result<sonotrack::TapeImage> (*image)(const ConfigItemTapeFile& item);  // or null
};

std::span<const DataSource> DataSources();

// The row for a data_source text (compared byte for byte), or null.
const DataSource* FindDataSource(std::string_view name);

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

// Every tape file of the image file `filename`. Errors and warnings name the file:
// "failed read image file: %s" around "open ...: <reason>" or "<file>: <what, at which byte>".
common::Result<sonotrack::TapeImage> DS_MZFFile(const std::string& filename);

}  // namespace job
