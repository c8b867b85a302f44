/*
 * Reads a tape image, decodes each header into display fields and works out how long the image
 * would play in each layout that is not turbo. ReadImageContents gathers everything into one
 * ImageContents, or fails as a whole, and ImageContentsText turns that into text without touching
 * the file. The times come from PlanRecording, run on a made-up job that holds just this image.
 */
#include "job/image_contents.h"

#include "common/clock_text.h"
#include "common/format.h"
#include "job/data_source.h"
#include "common/file_io.h"
#include "sonotrack/format/file_attr.h"
#include "sonotrack/format/tape_image.h"
#include "sonotrack/format/tape_layout.h"

namespace job {

common::Result<ImageContents> ReadImageContents(const std::string& path, const ConfigDef& settings) {
  auto file = common::ReadFileUpTo(path, MAX_IMAGE_SIZE);
  // These error texts match those of DS_MZFFile, so an image is refused in the same words here and
  // in a job; change both together.
  if (file.err) return {{}, common::Errorf("failed read image file: %s", file.err)};
  if (file.value.tooLong) {
    return {{}, common::Errorf("failed read image file: %s: file too long (%llu/%zu bytes)", path,
                               static_cast<unsigned long long>(file.value.size), MAX_IMAGE_SIZE)};
  }
  auto image = sonotrack::ReadTapeImage(file.value.data);
  if (image.err) return {{}, common::Errorf("failed read image file: %s: %s", path, image.err)};

  ImageContents contents;
  contents.Path = path;
  // Kept without the file name, unlike in DS_MZFFile, because the printed text already opens with
  // the path.
  contents.Warnings = image.value.Warnings;
  for (size_t i = 0; i < image.value.Files.size(); ++i) {
    const sonotrack::TapeFile& f = image.value.Files[i];
    TapeFileContents c;
    // Offsets runs parallel to Files: entry i is where the header of file i starts.
    c.Offset = image.value.Offsets[i];
    c.Header = sonotrack::DecodeTapeHeader(f.Header);
    c.Name = sonotrack::TapeHeaderNameToASCII(c.Header);
    c.AttributeName = sonotrack::FileAttributeName(c.Header.FileAttribute);
    c.Comment = sonotrack::HeaderCommentText(c.Header);
    c.Oddities = sonotrack::HeaderOddities(c.Header);
    contents.Files.push_back(std::move(c));
  }

  // Works on a copy, so the caller's settings stay unchanged. Machine and signal settings carry
  // over, while the tape files are replaced by one item naming the image.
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
    auto size = PlanRecording(job);
    // One layout that cannot be planned fails the whole call, so Times is never returned with a
    // gap.
    if (size.err) return {{}, size.err};
    contents.Times.push_back({layout.Name, size.value});
  }
  return {std::move(contents), {}};
}

std::string ImageContentsText(const ImageContents& c) {
  using common::Format;
  std::string out = "Image:  " + c.Path + "\n";
  for (size_t i = 0; i < c.Files.size(); ++i) {
    const TapeFileContents& f = c.Files[i];
    const sonotrack::TapeHeader& h = f.Header;
    // Counted from 1 for the reader: index 0 prints as "Tape File 1".
    out += Format("Tape File %zu:  '%s'\n", i + 1, f.Name);
    out += Format("\tAt Byte:  %zu\n", f.Offset);
    out += Format("\tAttribute:  0x%02X (%s)\n", h.FileAttribute, std::string(f.AttributeName));
    out += Format("\tSize:  %u bytes\n", static_cast<unsigned>(h.Size));
    out += Format("\tLoad Address:  0x%04X\n", h.LoadAddress);
    out += Format("\tExecute Address:  0x%04X\n", h.ExecuteAddress);
    out += "\tComment:  " + f.Comment.Text + "\n";
    // The hex line appears only when the comment's bytes are not plain text, where the Comment
    // line alone would not show them faithfully.
    if (!f.Comment.IsText) out += "\tComment Bytes:  " + f.Comment.Hex + "\n";
    for (const std::string& note : f.Oddities) out += "\tNote:  " + note + "\n";
  }
  for (const std::string& w : c.Warnings) out += "Note:  " + w + "\n";
  for (const LayoutTime& t : c.Times) {
    out += Format("Playing Time (%s):  %s, WAV %llu bytes\n", std::string(t.Layout), common::FormatClock(t.Size.Seconds(), 0),
                  static_cast<unsigned long long>(t.Size.WavBytes));
  }
  return out;
}

}  // namespace job
