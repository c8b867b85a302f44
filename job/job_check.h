// Checks of a job made before its output file is opened, since opening the output empties it:
// file names that the system would cut at a NUL byte, and an output file that is also one of
// the job's input files, which would be lost (also when it does not exist yet, as a name or as
// the target of a symbolic link: the output would create it and the input read it empty).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "job/config.h"
#include "common/error.h"

namespace job {

// A file that a tape file item of a job reads, and the job key that names it.
struct ItemInput {
  std::string_view key;
  const std::string* path;
};

// The files `item` reads for the choices it makes, in the order it reads them: its raw comment
// file when it uses one, then the input of its data source (from the data source table).
std::vector<ItemInput> ItemInputFiles(const ConfigItemTapeFile& item);

// None, or "output_wav holds a NUL byte: %q", or "tape_files item %zu: %s holds a NUL byte:
// %q" with the item's position and the key. Nothing is opened.
common::Error CheckFileNames(const ConfigDef& cfg);

// Whether writing the file `output` would write into the file `input`: the same file under
// another name or through symbolic links, also when it does not exist yet. Empty names never.
bool WritesInto(const std::string& output, const std::string& input);

// How the runner's messages name an item's first tape file.
struct TapeFileLabel {
  int number;
  std::string name;
};

// None, or "output file '%s' is an input file of Tape File %d ('%s')" for the first item that
// reads the output, named by its label (one per item of `cfg`).
common::Error CheckOutputIsNoInput(const ConfigDef& cfg, const std::vector<TapeFileLabel>& labels);
// The same for one item, named by `label`, and the output file `output`.
common::Error CheckOutputIsNoInput(const ConfigItemTapeFile& item, const std::string& output,
                                   const TapeFileLabel& label);

}  // namespace job
