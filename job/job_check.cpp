#include "job/job_check.h"

#include <filesystem>
#include <system_error>

#include "job/data_source.h"
#include "common/file_io.h"

namespace job {

namespace {

namespace fs = std::filesystem;

// Symbolic links followed in one path before giving up, as the system does.
constexpr int kMaxLinks = 40;

// `path` absolute and normal, its symbolic links followed as far as they lead, also a last
// link whose target does not exist (yet), which the system would create on opening it.
fs::path ResolvedPath(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::absolute(path, ec);
  if (ec) return fs::path(path).lexically_normal();
  for (int links = 0; links < kMaxLinks; ++links) {
    if (!fs::is_symlink(fs::symlink_status(p, ec))) break;
    const fs::path target = fs::read_symlink(p, ec);
    if (ec) break;
    p = target.is_absolute() ? target : p.parent_path() / target;
  }
  fs::path resolved = fs::weakly_canonical(p, ec);
  return ec ? p.lexically_normal() : resolved;
}

bool HoldsNul(const std::string& path) { return path.find('\0') != std::string::npos; }

}  // namespace

std::vector<ItemInput> ItemInputFiles(const ConfigItemTapeFile& item) {
  std::vector<ItemInput> inputs;
  if (item.UseRawCommentFromFile) inputs.push_back({"comment_from_filename", &item.RawCommentFileName});
  const DataSource* ds = FindDataSource(item.DateSource);
  if (ds && ds->path) inputs.push_back({ds->key, &(item.*(ds->path))});
  return inputs;
}

common::Error CheckFileNames(const ConfigDef& cfg) {
  if (HoldsNul(cfg.OutputWav)) return common::Errorf("output_wav holds a NUL byte: %q", cfg.OutputWav);
  for (size_t i = 0; i < cfg.TapeFiles.size(); ++i) {
    for (const ItemInput& in : ItemInputFiles(cfg.TapeFiles[i])) {
      if (HoldsNul(*in.path)) return common::Errorf("tape_files item %zu: %s holds a NUL byte: %q", i + 1, in.key, *in.path);
    }
  }
  return {};
}

bool WritesInto(const std::string& output, const std::string& input) {
  if (output.empty() || input.empty()) return false;  // an empty name opens nothing
  // "-" writes standard output and reads standard input: never the same file by name.
  if (common::IsStandardStream(output) || common::IsStandardStream(input)) return false;
  std::error_code ec;
  return fs::equivalent(output, input, ec) || ResolvedPath(input) == ResolvedPath(output);
}

common::Error CheckOutputIsNoInput(const ConfigItemTapeFile& item, const std::string& output,
                                   const TapeFileLabel& label) {
  for (const ItemInput& in : ItemInputFiles(item)) {
    if (WritesInto(output, *in.path)) {
      return common::Errorf("output file '%s' is an input file of Tape File %d ('%s')", output, label.number,
                            label.name);
    }
  }
  return {};
}

common::Error CheckOutputIsNoInput(const ConfigDef& cfg, const std::vector<TapeFileLabel>& labels) {
  for (size_t i = 0; i < cfg.TapeFiles.size(); ++i) {
    if (auto err = CheckOutputIsNoInput(cfg.TapeFiles[i], cfg.OutputWav, labels[i])) return err;
  }
  return {};
}

}  // namespace job
