// The keys of the job records, in field order, each with the field it stands for. The YAML
// reader looks keys up here and the writer writes the fields in this order; a key given a null
// value leaves its field at the default a fresh record holds. The runner names a tape file's
// header keys from here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "job/config.h"

namespace job {

template <class Record>
using FieldMember = std::variant<std::string Record::*, bool Record::*, uint16_t Record::*,
                                 int Record::*, std::optional<double> Record::*,
                                 std::optional<std::vector<uint8_t>> Record::*,
                                 std::vector<ConfigItemTapeFile> Record::*>;

// How a field is written: always, or only when it differs from its default (a key added after
// job files were in use, so that every job without it is written as before).
enum class Written { Always, UnlessDefault };

template <class Record>
struct FieldKey {
  std::string_view key;
  FieldMember<Record> member;
  Written written = Written::Always;
};

// The first kHeaderFieldCount keys describe the tape file's header (attribute, name, addresses,
// comment); a tape image item, which brings its own headers, has none of them.
inline constexpr size_t kHeaderFieldCount = 8;
inline constexpr std::array<FieldKey<ConfigItemTapeFile>, 15> kTapeFileFields{{
    {"file_attrib", &ConfigItemTapeFile::FileAttribute},
    {"filename", &ConfigItemTapeFile::FileName},
    {"load_addr", &ConfigItemTapeFile::LoadAddress},
    {"exec_after_load", &ConfigItemTapeFile::ExecuteAfterLoad},
    {"exec_addr", &ConfigItemTapeFile::ExecuteAddress},
    {"use_raw_comment_from_file", &ConfigItemTapeFile::UseRawCommentFromFile},
    {"comment_from_filename", &ConfigItemTapeFile::RawCommentFileName},
    {"text_comment", &ConfigItemTapeFile::StringComment},
    {"data_source", &ConfigItemTapeFile::DateSource},
    {"binary_filename", &ConfigItemTapeFile::FileDataSource},
    {"ascii_text_filename", &ConfigItemTapeFile::ASCIITextFileDataSource},
    {"mzf_filename", &ConfigItemTapeFile::MZFFileDataSource, Written::UnlessDefault},
    {"ignore_non_disp_char", &ConfigItemTapeFile::IgnoreNonDisplayChar},
    {"ignore_cr", &ConfigItemTapeFile::IgnoreCR},
    {"raw_data", &ConfigItemTapeFile::RawData},
}};

inline constexpr std::array<FieldKey<ConfigDef>, 9> kConfigFields{{
    {"output_wav", &ConfigDef::OutputWav},
    {"machine_type", &ConfigDef::MachineType},
    {"invert_polarity", &ConfigDef::InvertPolarity},
    {"sample_rate", &ConfigDef::SampleRate, Written::UnlessDefault},
    {"sample_bits", &ConfigDef::SampleBits, Written::UnlessDefault},
    {"level_db", &ConfigDef::LevelDb, Written::UnlessDefault},
    {"tape_format", &ConfigDef::TapeFormat, Written::UnlessDefault},
    {"turbo_speed", &ConfigDef::TurboSpeed, Written::UnlessDefault},
    {"tape_files", &ConfigDef::TapeFiles},
}};

}  // namespace job
