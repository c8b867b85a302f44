// A look inside a tape image without recording it: each tape file's header fields as a person
// reads them, the oddities the image rules let through (bytes ignored behind the last tape
// file, names without 0x0D, attributes without a name, bodies running past 0xFFFF), and how long
// the image plays, and how large its WAV file is, in every tape layout but turbo.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "job/config.h"
#include "job/processing.h"
#include "sonotrack/format/header_text.h"
#include "sonotrack/format/tape_header.h"

namespace job {

struct TapeFileContents {
  size_t Offset = 0;  // where its header starts in the image
  sonotrack::TapeHeader Header;
  std::string Name;  // in ASCII, as the runner's lines show it
  std::string_view AttributeName;
  sonotrack::CommentText Comment;
  std::vector<std::string> Oddities;
};

struct LayoutTime {
  std::string_view Layout;
  RecordingSize Size;
};

struct ImageContents {
  std::string Path;
  std::vector<TapeFileContents> Files;
  std::vector<std::string> Warnings;  // the image rules' warnings, without the file name
  std::vector<LayoutTime> Times;      // one per tape layout but turbo, in the table's order
};

// The contents of the image file `path`. The playing times are those of `from-mzf` recording it
// with the machine and signal settings of `settings` (its tape files and layout are not used).
// Fails as the runner does for an image it would not record ("failed read image file: ...").
common::Result<ImageContents> ReadImageContents(const std::string& path, const ConfigDef& settings);

// The contents as `info` prints them: "Image:  <path>", then a block per tape file ("Tape File
// 1:  'NAME'" and its fields, a tab before each), the notes, and a playing time line per layout.
std::string ImageContentsText(const ImageContents& contents);

}  // namespace job
