#include "cmd/output_format_options.h"

#include <optional>
#include <string>

#include "common/format.h"
#include "job/output_format.h"
#include "sonotrack/format/turbo_format.h"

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
           "\twithout a second copy the machine cannot retry a block it misread.\n"
           "\tturbo: a loader in the fast format, which the machine loads and starts\n"
           "\tby itself; it reads the tape file behind it at --turbo-speed.\n"
           "\tNot for the mz-800.",
           FlagKind::Text, "", false},
      Flag{"turbo-speed", {},
           common::Format("Speed of the turbo format: %d, %d or %d times the standard speed. "
                          "Default value: %d",
                          sonotrack::TURBO_SPEEDS[0], sonotrack::TURBO_SPEEDS[1],
                          sonotrack::TURBO_SPEEDS[2], DEFAULT_TURBO_SPEED),
           FlagKind::Text, "", false},
  };
}

}  // namespace cmd
