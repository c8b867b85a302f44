/*
 * Connects the command line to the job's setting texts in both directions. OutputFormatFlags
 * declares the options, with limits and defaults in the help taken from the job and sonotrack
 * constants, and attaches the values to offer for them. After parsing, SettingTextsOf hands over
 * what was given. Values stay text here; turning them into numbers is left to the job code.
 */
#include "cmd/output_format_options.h"

#include <optional>
#include <string>

#include "common/format.h"
#include "job/output_format.h"
#include "sonotrack/format/tape_layout.h"
#include "sonotrack/format/turbo_format.h"

namespace cmd {

job::SettingTexts SettingTextsOf(const cli::Context& context) {
  job::SettingTexts texts;
  texts.Output = context.String("out");
  texts.Machine = context.String("machine");
  texts.InvertPolarity = context.Bool("invert-polarity");
  // Tells an option that was not given (nullopt) from one given with an empty text. The function
  // holds a reference to the context, so the returned texts must not be used after the context is
  // gone.
  texts.OutputFormat = [&context](std::string_view option) -> std::optional<std::string> {
    if (!context.IsSet(option)) return std::nullopt;
    return context.String(option);
  };
  return texts;
}

std::vector<std::string> CommonRates() {
  return {"11025", "22050", "32000", "44100", "48000", "88200", "96000", "192000"};
}

std::vector<std::string> LayoutNames() {
  std::vector<std::string> names;
  for (const sonotrack::TapeLayout& l : sonotrack::TAPE_LAYOUTS) names.emplace_back(l.Name);
  return names;
}

// Takes in the whole table, while the help text in OutputFormatFlags names entries 0 to 2 by
// index: a change to the table's length needs that text changed too.
std::vector<std::string> TurboSpeedNames() {
  std::vector<std::string> names;
  for (int speed : sonotrack::TURBO_SPEEDS) names.push_back(std::to_string(speed));
  return names;
}

std::vector<cli::Flag> OutputFormatFlags() {
  using cli::Flag;
  using cli::FlagKind;
  std::vector<Flag> flags = {
      Flag{"rate", {"r"},
           common::Format("Sample rate of the wav file in Hz, %d to %d. Default value: %d",
                          job::MIN_OUTPUT_RATE, job::MAX_OUTPUT_RATE, job::DEFAULT_SAMPLE_RATE),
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
                          sonotrack::TURBO_SPEEDS[2], job::DEFAULT_TURBO_SPEED),
           FlagKind::Text, "", false},
  };
  // The indices follow the order of the list above, so a flag inserted or moved there shifts them.
  // Index 2, the level, is skipped: it takes a value from a range and has no list to offer.
  flags[0].values = CommonRates();
  flags[1].values = {"8", "16"};
  flags[3].values = LayoutNames();
  flags[4].values = TurboSpeedNames();
  return flags;
}

}  // namespace cmd
