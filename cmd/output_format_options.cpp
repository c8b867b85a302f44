#include "cmd/output_format_options.h"

#include <optional>
#include <string>

#include "common/format.h"
#include "job/output_format.h"

namespace cmd {

common::Error ReadOutputFormatOptions(const cli::Context& context, ConfigDef& job) {
  return ReadOutputFormatTexts(
      [&](std::string_view option) -> std::optional<std::string> {
        if (!context.IsSet(option)) return std::nullopt;
        return context.String(option);
      },
      job);
}

std::vector<cli::Flag> OutputFormatFlags() {
  using cli::Flag;
  using cli::FlagKind;
  return {
      Flag{"rate", {"r"},
           common::Format("Sample rate of the wav file in Hz, %d to %d. Default value: %d",
                          MIN_OUTPUT_RATE, MAX_OUTPUT_RATE, DEFAULT_SAMPLE_RATE),
           FlagKind::Text, "", false},
      Flag{"bits", {}, "Bits per sample: 8 (unsigned) or 16. Default value: 16", FlagKind::Text, "", false},
      Flag{"level", {}, "Peak level in dBFS, -30 to 0. If not specified, about -6 (16383 and -16384).",
           FlagKind::Text, "", false},
      Flag{"format", {"f"},
           "Tape format. Default value: 'standard'.\n"
           "\tstandard: each block twice, behind the machine's own gaps.\n"
           "\tfast: each block once, behind gaps of 3 seconds. Much shorter, but\n"
           "\twithout a second copy the machine cannot retry a block it misread.",
           FlagKind::Text, "", false},
  };
}

}  // namespace cmd
