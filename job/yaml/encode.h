// Writing the job records as YAML text through libyaml's emitter: block mappings in field
// order, tape files as a list at the key's column, each text in the form that reads back.
#pragma once

#include <string>

#include "job/config.h"
#include "common/error.h"

namespace job::yaml {

common::Result<std::string> EncodeConfig(const ConfigDef& cfg);

}  // namespace job::yaml
