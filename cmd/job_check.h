// Checks of a job made before its output file is opened, since opening the output empties it:
// file names that the system would cut at a NUL byte, and an output file that is also one of
// the job's input files, which would be lost (also when it does not exist yet, as a name or as
// the target of a symbolic link: the output would create it and the input read it empty).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cmd/config.h"
#include "common/error.h"

namespace cmd {

// A file that a tape file of a job reads, and the job key that names it.
struct ItemInput {
  std::string_view key;
  const std::string* path;
};

// The files `item` reads for the choices it makes (its raw comment file when it uses one, the
// file of its data source), in the order it reads them.
std::vector<ItemInput> ItemInputFiles(const ConfigItemTapeFile& item);

// None, or the first fault: "output_wav holds a NUL byte: %q", then per tape file
// "error @ Tape File %d ('%s'): %s holds a NUL byte: %q" (with the key) and "output file '%s'
// is an input file of Tape File %d ('%s')".
common::Error CheckJobFiles(const ConfigDef& cfg);

}  // namespace cmd
