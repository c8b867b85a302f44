// The YAML form of a conversion job: reading a job file into a ConfigDef and writing a
// ConfigDef back as YAML text.
#pragma once

#include <string>
#include <string_view>

#include "job/config.h"
#include "common/error.h"

namespace job {

// Reads the first YAML document of `text` into `out`, which the caller starts all-zero. Type
// errors are collected and reported together ("yaml: unmarshal errors:" and a line each);
// syntax errors begin "yaml: ". An empty text is a valid empty job.
common::Error UnmarshalConfig(std::string_view text, ConfigDef& out);

// Writes `cfg` as YAML text ending in a line feed, every field in field order.
common::Result<std::string> MarshalConfig(const ConfigDef& cfg);

}  // namespace job
