// Fuzz target for the YAML job layer: any bytes are read as a job file; a job that reads
// without error must write, read back as the same job and write the same text again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "job/yaml_job.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s\n%s\n", what, detail.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  job::ConfigDef cfg;
  if (job::UnmarshalConfig(text, cfg)) return 0;

  const auto written = job::MarshalConfig(cfg);
  if (written.err) fail("writing a job that was read failed:", written.err.Message());
  job::ConfigDef back;
  if (const common::Error err = job::UnmarshalConfig(written.value, back)) {
    fail("reading a written job failed:", err.Message() + "\n--- written:\n" + written.value);
  }
  const auto again = job::MarshalConfig(back);
  if (!(back == cfg)) {
    fail("a written job read back differently:",
         "--- written:\n" + written.value + "--- read back and written again:\n" + again.value);
  }
  if (again.value != written.value) {
    fail("writing the same job twice gave different texts:", written.value + "---\n" + again.value);
  }
  return 0;
}
