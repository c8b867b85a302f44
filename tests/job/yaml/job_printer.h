// Lets GoogleTest show jobs in failure messages as the YAML the writer makes of them.
#pragma once

#include <ostream>

#include "job/config.h"
#include "job/yaml_job.h"

namespace job {

inline void PrintTo(const ConfigDef& cfg, std::ostream* os) {
  auto written = MarshalConfig(cfg);
  *os << "\n" << (written.err ? written.err.Message() : written.value);
}

inline void PrintTo(const ConfigItemTapeFile& item, std::ostream* os) {
  ConfigDef cfg;
  cfg.TapeFiles.push_back(item);
  PrintTo(cfg, os);
}

}  // namespace job
