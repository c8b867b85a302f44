// A recording job built from the texts a person types: the command line's options of `simple`,
// `from-mzf` and `to-mzf`, and the page's form. Both hand the same texts to the same functions,
// so they read them alike and fail with the same error lines.
#pragma once

#include <string>

#include "common/error.h"
#include "job/config.h"
#include "job/output_format.h"

namespace job {

// The recording's settings: the output file, the machine, the polarity and the output format
// options ("rate", "bits", "level", "format"; an option not given keeps its default).
struct SettingTexts {
  std::string Output;
  std::string Machine;
  bool InvertPolarity = false;
  OptionText OutputFormat;
};

// The job with these settings and no tape file yet. Fails with the error of
// ReadOutputFormatTexts.
common::Result<ConfigDef> JobFromSettingTexts(const SettingTexts& texts);

// A tape image, every tape file of it recorded as it stands.
ConfigItemTapeFile TapeFileFromImage(const std::string& path);

// One tape file made of a binary file: the attribute in hexadecimal, the name, the load address,
// the execution address ("" when the program is not started), the comment and the binary's
// file name.
struct BinaryFileTexts {
  std::string Attribute;
  std::string Name;
  std::string LoadAddress;
  std::string ExecuteAddress;
  std::string Comment;
  std::string Input;
};

// The tape file of a binary file. Fails with "failed parse arg 'load-addr': %s" or "failed
// parse arg 'exec-addr': %s" for an address that does not read; the attribute and the name are
// checked when the job is run.
common::Result<ConfigItemTapeFile> TapeFileFromBinaryTexts(const BinaryFileTexts& texts);

// The job of one binary file with these settings: its tape file read first, then the settings.
common::Result<ConfigDef> JobFromBinaryTexts(const SettingTexts& settings, const BinaryFileTexts& file);

}  // namespace job
