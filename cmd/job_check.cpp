#include "cmd/job_check.h"

#include <filesystem>
#include <system_error>

namespace cmd {

namespace {

namespace fs = std::filesystem;

// Where an item names a file it reads: one row per choice that reads one.
struct InputRow {
  std::string_view key;
  bool (*used)(const ConfigItemTapeFile&);
  std::string ConfigItemTapeFile::*path;
};

constexpr InputRow kInputRows[] = {
    {"comment_from_filename", [](const ConfigItemTapeFile& i) { return i.UseRawCommentFromFile; },
     &ConfigItemTapeFile::RawCommentFileName},
    {"binary_filename", [](const ConfigItemTapeFile& i) { return i.DateSource == "bin-file"; },
     &ConfigItemTapeFile::FileDataSource},
    {"ascii_text_filename", [](const ConfigItemTapeFile& i) { return i.DateSource == "ascii-text-file"; },
     &ConfigItemTapeFile::ASCIITextFileDataSource},
};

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

bool SameFile(const std::string& output, const fs::path& resolvedOutput, const std::string& input) {
  if (output.empty() || input.empty()) return false;  // an empty name opens nothing
  std::error_code ec;
  return fs::equivalent(output, input, ec) || ResolvedPath(input) == resolvedOutput;
}

common::Error NulInName(std::string_view key, const std::string& path) {
  return common::Errorf("%s holds a NUL byte: %q", key, path);
}

}  // namespace

std::vector<ItemInput> ItemInputFiles(const ConfigItemTapeFile& item) {
  std::vector<ItemInput> inputs;
  for (const InputRow& row : kInputRows) {
    if (row.used(item)) inputs.push_back({row.key, &(item.*row.path)});
  }
  return inputs;
}

common::Error CheckJobFiles(const ConfigDef& cfg) {
  if (cfg.OutputWav.find('\0') != std::string::npos) return NulInName("output_wav", cfg.OutputWav);
  const fs::path output = cfg.OutputWav.empty() ? fs::path() : ResolvedPath(cfg.OutputWav);
  for (size_t i = 0; i < cfg.TapeFiles.size(); ++i) {
    const ConfigItemTapeFile& item = cfg.TapeFiles[i];
    for (const ItemInput& in : ItemInputFiles(item)) {
      if (in.path->find('\0') != std::string::npos) {
        return common::Errorf("error @ Tape File %zu ('%s'): %s", i + 1, item.FileName, NulInName(in.key, *in.path));
      }
      if (SameFile(cfg.OutputWav, output, *in.path)) {
        return common::Errorf("output file '%s' is an input file of Tape File %zu ('%s')", cfg.OutputWav, i + 1,
                              item.FileName);
      }
    }
  }
  return {};
}

}  // namespace cmd
