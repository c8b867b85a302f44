#include "job/data_source.h"

#include "job/file_io.h"
#include "job/processing.h"
#include "sonotrack/format/tape_image.h"

namespace cmd {

namespace {

using common::Errorf;

common::Result<SourcedData> OneBody(common::Result<std::vector<uint8_t>> body) {
  if (body.err) return {{}, body.err};
  SourcedData data;
  data.files.push_back({std::nullopt, std::move(body.value)});
  return {std::move(data), {}};
}

constexpr DataSource kDataSources[] = {
    {"raw", "raw_data", nullptr, false,
     [](const ConfigItemTapeFile& i) { return OneBody({DS_Raw(i.RawData), {}}); }},
    {"bin-file", "binary_filename", &ConfigItemTapeFile::FileDataSource, false,
     [](const ConfigItemTapeFile& i) { return OneBody(DS_BinFile(i.FileDataSource)); }},
    {"ascii-text-file", "ascii_text_filename", &ConfigItemTapeFile::ASCIITextFileDataSource, false,
     [](const ConfigItemTapeFile& i) {
       return OneBody(DS_ASCIITextFile(i.ASCIITextFileDataSource, i.IgnoreNonDisplayChar, i.IgnoreCR));
     }},
    {"mzf-file", "mzf_filename", &ConfigItemTapeFile::MZFFileDataSource, true,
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

common::Result<SourcedData> DS_MZFFile(const std::string& filename) {
  auto file = ReadFileUpTo(filename, MAX_IMAGE_SIZE);
  if (file.err) return {{}, Errorf("failed read image file: %s", file.err)};
  if (file.value.tooLong) {
    return {{}, Errorf("failed read image file: %s: file too long (%llu/%zu bytes)", filename,
                       static_cast<unsigned long long>(file.value.size), MAX_IMAGE_SIZE)};
  }
  auto image = sonotrack::ReadTapeImage(file.value.data);
  if (image.err) return {{}, Errorf("failed read image file: %s: %s", filename, image.err)};
  SourcedData data;
  for (sonotrack::TapeImageFile& f : image.value.Files) data.files.push_back({f.Header, std::move(f.Body)});
  for (const std::string& w : image.value.Warnings) data.warnings.push_back(filename + ": " + w);
  return {std::move(data), {}};
}

}  // namespace cmd
