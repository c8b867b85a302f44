// The output format of a job: sample rate, sample width, peak level and tape layout. One table
// names each setting as the job file (key) and the command line (option) spell it; the checks
// turn a job's settings into what the tape library records with, or one error line naming the
// setting and what it allows.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "job/config.h"
#include "common/error.h"
#include "sonotrack/format/tape_layout.h"
#include "sonotrack/write/wavegen.h"

namespace job {

inline constexpr int MIN_OUTPUT_RATE = 11025;
inline constexpr int MAX_OUTPUT_RATE = 192000;
inline constexpr double MIN_LEVEL_DB = -30;
inline constexpr double MAX_LEVEL_DB = 0;

// How the settings are named in an error line: by their job file keys or their options.
enum class SettingNames { Keys, Options };

struct OutputFormat {
  sonotrack::SignalFormat Signal;
  const sonotrack::TapeLayout* Layout = &sonotrack::STANDARD_LAYOUT;
  int TurboSpeed = DEFAULT_TURBO_SPEED;
};

// A text of the job as its messages show it: in single quotes as it stands, or, when it holds a
// NUL or another control byte, in its %q form ("fast\x00"), as file names are shown.
std::string ShownText(const std::string& text);

// The output format of `cfg`, or the first setting out of its range: "sample_rate 8000 is out
// of range (11025 to 192000)", "--bits 12 is not a sample width (8 or 16)", "level_db 3 is out
// of range (-30 to 0)", "tape_format 'quick' is not a tape format (standard, fast or turbo)",
// "turbo_speed 5 is not a turbo speed (2, 3 or 4)". The turbo format also needs a machine with
// a turbo loader ("tape_format turbo is not available for the mz-800 (...)") and a rate whose
// samples carry its pulses ("turbo_speed 4 needs sample_rate 44100 or more (...)"); an unknown
// machine is left to the caller.
common::Result<OutputFormat> CheckOutputFormat(const ConfigDef& cfg, SettingNames names);

// The text given for an option ("rate", "bits", "level", "format", "turbo-speed"), or nothing
// when it is not given.
using OptionText = std::function<std::optional<std::string>(std::string_view option)>;

// Reads the output format options of a command (those it has) into `job` and checks them. An
// option that is not given leaves its default. Fails with "failed parse arg 'rate': %s" for a
// number that does not read, or with the CheckOutputFormat error named by the option.
common::Error ReadOutputFormatTexts(const OptionText& given, ConfigDef& job);

}  // namespace job
