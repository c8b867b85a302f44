/*
 * Turns a tape file item's data_source text into the loader that fetches its bytes, by way of a
 * fixed table. A caller finds the row by name and calls whichever of its two loaders is set; that
 * loader passes the item's fields on to a DS_ function. The functions that read files set a size
 * limit for the read and return either the result or an error, which the caller must test first.
 */
#include "job/data_source.h"

#include "common/file_io.h"
#include "sonotrack/format/ascii_convert.h"
#include "sonotrack/format/tape_layout.h"

namespace job {

namespace {

using common::Error;
using common::Errorf;

Error TooLong(uint64_t size) {
  return Errorf("file too long (%llu/%zu bytes)", static_cast<unsigned long long>(size),
                sonotrack::MAX_BODY_SIZE);
}

// Each row sets exactly one of the two loaders, so test for null before calling. A row with a path
// also has that file compared with the output by CheckOutputIsNoInput.
constexpr DataSource kDataSources[] = {
    {"raw", "raw_data", nullptr,
     [](const ConfigItemTapeFile& i) { return common::Result<std::vector<uint8_t>>{DS_Raw(i.RawData), {}}; },
     nullptr},
    {"bin-file", "binary_filename", &ConfigItemTapeFile::FileDataSource,
     [](const ConfigItemTapeFile& i) { return DS_BinFile(i.FileDataSource); }, nullptr},
    {"ascii-text-file", "ascii_text_filename", &ConfigItemTapeFile::ASCIITextFileDataSource,
     [](const ConfigItemTapeFile& i) {
       return DS_ASCIITextFile(i.ASCIITextFileDataSource, i.IgnoreNonDisplayChar, i.IgnoreCR);
     },
     nullptr},
    {"mzf-file", "mzf_filename", &ConfigItemTapeFile::MZFFileDataSource, nullptr,
     [](const ConfigItemTapeFile& i) { return DS_MZFFile(i.MZFFileDataSource); }},
};

}  // namespace

std::span<const DataSource> DataSources() { return kDataSources; }

const DataSource* FindDataSource(std::string_view name) {
  for (const DataSource& ds : kDataSources) {
    if (ds.name == name) return &ds;
  }
  return nullptr;
}

std::vector<uint8_t> DS_Raw(const std::optional<std::vector<uint8_t>>& in) {
  return in ? *in : std::vector<uint8_t>{};
}

common::Result<std::vector<uint8_t>> DS_BinFile(const std::string& filename) {
  auto r = common::ReadFileUpTo(filename, sonotrack::MAX_BODY_SIZE);
  if (r.err) return {{}, r.err};
  // Excess length is reported by a flag and not through err, so both must be tested before the
  // data is used.
  if (r.value.tooLong) return {{}, TooLong(r.value.size)};
  return {std::move(r.value.data), {}};
}

// The limit counts converted bytes, not the file's own. The callback carries nothing from one
// piece to the next.
common::Result<std::vector<uint8_t>> DS_ASCIITextFile(const std::string& filename, bool ign, bool icr) {
  // Converted as it is read: a text too long for a body is refused without being kept whole.
  auto r = common::ReadFileUpTo(filename, sonotrack::MAX_BODY_SIZE,
                        [&](std::span<const uint8_t> piece) { return sonotrack::_ASCII2MZ700(piece, ign, icr); });
  if (r.err) return {{}, r.err};
  if (r.value.tooLong) return {{}, TooLong(r.value.size)};
  return {std::move(r.value.data), {}};
}

common::Result<sonotrack::TapeImage> DS_MZFFile(const std::string& filename) {
  auto file = common::ReadFileUpTo(filename, MAX_IMAGE_SIZE);
  if (file.err) return {{}, Errorf("failed read image file: %s", file.err)};
  if (file.value.tooLong) {
    return {{}, Errorf("failed read image file: %s: file too long (%llu/%zu bytes)", filename,
                       static_cast<unsigned long long>(file.value.size), MAX_IMAGE_SIZE)};
  }
  auto image = sonotrack::ReadTapeImage(file.value.data);
  if (image.err) return {{}, Errorf("failed read image file: %s: %s", filename, image.err)};
  // A job can hold several images, so each warning is given its file name here.
  for (std::string& w : image.value.Warnings) w = filename + ": " + w;
  return {std::move(image.value), {}};
}

}  // namespace job
