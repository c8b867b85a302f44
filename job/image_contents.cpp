#include "job/image_contents.h"

#include "job/data_source.h"
#include "common/file_io.h"
#include "sonotrack/format/file_attr.h"
#include "sonotrack/format/tape_image.h"
#include "sonotrack/format/tape_layout.h"

namespace job {

common::Result<ImageContents> ReadImageContents(const std::string& path, const ConfigDef& settings) {
  auto file = common::ReadFileUpTo(path, MAX_IMAGE_SIZE);
  if (file.err) return {{}, common::Errorf("failed read image file: %s", file.err)};
  if (file.value.tooLong) {
    return {{}, common::Errorf("failed read image file: %s: file too long (%llu/%zu bytes)", path,
                               static_cast<unsigned long long>(file.value.size), MAX_IMAGE_SIZE)};
  }
  auto image = sonotrack::ReadTapeImage(file.value.data);
  if (image.err) return {{}, common::Errorf("failed read image file: %s: %s", path, image.err)};

  ImageContents contents;
  contents.Path = path;
  contents.Warnings = image.value.Warnings;
  for (size_t i = 0; i < image.value.Files.size(); ++i) {
    const sonotrack::TapeFile& f = image.value.Files[i];
    TapeFileContents c;
    c.Offset = image.value.Offsets[i];
    c.Header = sonotrack::DecodeTapeHeader(f.Header);
    c.Name = sonotrack::TapeHeaderNameToASCII(c.Header);
    c.AttributeName = sonotrack::FileAttributeName(c.Header.FileAttribute);
    c.Comment = sonotrack::HeaderCommentText(c.Header);
    c.Oddities = sonotrack::HeaderOddities(c.Header);
    contents.Files.push_back(std::move(c));
  }

  ConfigDef job = settings;
  job.TapeFiles.clear();
  ConfigItemTapeFile item;
  item.DateSource = "mzf-file";
  item.MZFFileDataSource = path;
  job.TapeFiles.push_back(std::move(item));
  for (const sonotrack::TapeLayout& layout : sonotrack::TAPE_LAYOUTS) {
    // A turbo recording's length depends on its speed and on room for its loader: not shown.
    if (layout.Turbo) continue;
    job.TapeFormat = std::string(layout.Name);
    auto size = MeasureRecording(job);
    if (size.err) return {{}, size.err};
    contents.Times.push_back({layout.Name, size.value});
  }
  return {std::move(contents), {}};
}

}  // namespace job
