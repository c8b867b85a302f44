#include "job/data_source.h"

#include "common/file_io.h"
#include "job/processing.h"

namespace job {

namespace {

using common::Errorf;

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

common::Result<sonotrack::TapeImage> DS_MZFFile(const std::string& filename) {
  auto file = common::ReadFileUpTo(filename, MAX_IMAGE_SIZE);
  if (file.err) return {{}, Errorf("failed read image file: %s", file.err)};
  if (file.value.tooLong) {
    return {{}, Errorf("failed read image file: %s: file too long (%llu/%zu bytes)", filename,
                       static_cast<unsigned long long>(file.value.size), MAX_IMAGE_SIZE)};
  }
  auto image = sonotrack::ReadTapeImage(file.value.data);
  if (image.err) return {{}, Errorf("failed read image file: %s: %s", filename, image.err)};
  for (std::string& w : image.value.Warnings) w = filename + ": " + w;
  return {std::move(image.value), {}};
}

}  // namespace job
