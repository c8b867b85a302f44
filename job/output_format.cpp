#include "job/output_format.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string>

#include "job/field_text.h"
#include "common/float_chars.h"
#include "sonotrack/format/turbo_format.h"
#include "sonotrack/wav/pcm_sample.h"
#include "sonotrack/write/turbo_loader.h"

namespace job {

namespace {

using common::Error;
using common::Errorf;

struct SettingName {
  const char* key;
  const char* option;
};

constexpr SettingName kRate{"sample_rate", "rate"};
constexpr SettingName kBits{"sample_bits", "bits"};
constexpr SettingName kLevel{"level_db", "level"};
constexpr SettingName kFormat{"tape_format", "format"};
constexpr SettingName kTurboSpeed{"turbo_speed", "turbo-speed"};

std::string nameOf(const SettingName& s, SettingNames names) {
  return names == SettingNames::Keys ? s.key : std::string("--") + s.option;
}

// "8 or 16", "standard or fast": the rows of a table, the last behind "or".
template <class Rows, class Text>
std::string alternatives(const Rows& rows, Text text) {
  std::string out;
  for (size_t i = 0; i < std::size(rows); ++i) {
    if (i > 0) out += i + 1 == std::size(rows) ? " or " : ", ";
    out += text(rows[i]);
  }
  return out;
}

// A decimal number as the command line writes it: an optional sign, digits, an optional
// fraction. Fails as the other number readers do: `parsing "<text>": invalid syntax`.
common::Result<double> parseDecimal(std::string_view text) {
  double v = 0;
  const std::string_view unsigned_ = !text.empty() && text[0] == '+' ? text.substr(1) : text;
  if (text.empty() || !common::ParseFixedDouble(unsigned_, v)) {
    return {0, Errorf("parsing \"%s\": invalid syntax", std::string(text).c_str())};
  }
  return {v, {}};
}

// A number as a person writes it: the shortest fixed-point text that reads back as `value`
// ("-30.0000001", "0.0001"), for the values a level can be given as.
std::string ShownNumber(double value) {
#if COMMON_FLOAT_CHARCONV
  if (std::isfinite(value) && std::fabs(value) < 1e15) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    if (r.ec == std::errc()) return std::string(buf, r.ptr);
  }
#endif
  return common::ShortestDouble(value);
}

}  // namespace

std::string ShownText(const std::string& text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return common::Quote(text);
  }
  return "'" + text + "'";
}

common::Result<OutputFormat> CheckOutputFormat(const ConfigDef& cfg, SettingNames names) {
  OutputFormat f;
  if (cfg.SampleRate < MIN_OUTPUT_RATE || cfg.SampleRate > MAX_OUTPUT_RATE) {
    return {{}, Errorf("%s %d is out of range (%d to %d)", nameOf(kRate, names).c_str(),
                       cfg.SampleRate, MIN_OUTPUT_RATE, MAX_OUTPUT_RATE)};
  }
  if (!sonotrack::FindSampleWidth(cfg.SampleBits)) {
    const std::string widths = alternatives(
        sonotrack::SAMPLE_WIDTHS, [](const sonotrack::SampleWidth& w) { return std::to_string(w.Bits); });
    return {{}, Errorf("%s %d is not a sample width (%s)", nameOf(kBits, names).c_str(),
                       cfg.SampleBits, widths.c_str())};
  }
  if (cfg.LevelDb && !(*cfg.LevelDb >= MIN_LEVEL_DB && *cfg.LevelDb <= MAX_LEVEL_DB)) {
    // The value as given (its shortest exact form), not rounded into the range it misses.
    return {{}, Errorf("%s %s is out of range (%g to %g)", nameOf(kLevel, names).c_str(),
                       ShownNumber(*cfg.LevelDb), MIN_LEVEL_DB, MAX_LEVEL_DB)};
  }
  f.Layout = sonotrack::FindTapeLayout(cfg.TapeFormat);
  if (!f.Layout) {
    const std::string layouts = alternatives(
        sonotrack::TAPE_LAYOUTS, [](const sonotrack::TapeLayout& l) { return std::string(l.Name); });
    return {{}, Errorf("%s %s is not a tape format (%s)", nameOf(kFormat, names).c_str(),
                       ShownText(cfg.TapeFormat), layouts.c_str())};
  }
  if (!sonotrack::IsTurboSpeed(cfg.TurboSpeed)) {
    const std::string speeds =
        alternatives(sonotrack::TURBO_SPEEDS, [](int s) { return std::to_string(s); });
    return {{}, Errorf("%s %d is not a turbo speed (%s)", nameOf(kTurboSpeed, names).c_str(),
                       cfg.TurboSpeed, speeds.c_str())};
  }
  const sonotrack::Machine* machine = sonotrack::FindMachine(cfg.MachineType);
  if (f.Layout->Turbo && machine) {
    if (!sonotrack::FindTurboMachine(machine->Type)) {
      return {{}, Errorf("%s turbo is not available for the %s (no turbo loader: its tape "
                         "hardware in its own mode is not established)",
                         nameOf(kFormat, names).c_str(), std::string(machine->Name).c_str())};
    }
    const int least = sonotrack::TurboMinSampleRate(
        sonotrack::TurboProfile(machine->Profile, cfg.TurboSpeed));
    if (cfg.SampleRate < least) {
      return {{}, Errorf("%s %d needs %s %d or more on the %s (a part of a pulse would last "
                         "fewer than %d samples)",
                         nameOf(kTurboSpeed, names).c_str(), cfg.TurboSpeed,
                         nameOf(kRate, names).c_str(), least, std::string(machine->Name).c_str(),
                         sonotrack::TURBO_MIN_PART_SAMPLES)};
    }
  }
  f.Signal.SampleRate = cfg.SampleRate;
  f.Signal.SampleBits = cfg.SampleBits;
  f.Signal.LevelDb = cfg.LevelDb;
  f.TurboSpeed = cfg.TurboSpeed;
  return {f, {}};
}

common::Error ReadOutputFormatTexts(const OptionText& given, ConfigDef& job) {
  // A whole number, also a negative one, which the range check then names with its range.
  auto number = [&](const SettingName& s, int& out) -> Error {
    const std::optional<std::string> given_ = given(s.option);
    if (!given_) return {};
    const std::string& text = *given_;
    const bool negative = text.size() > 1 && text[0] == '-';
    auto v = ParseUnsigned(std::string_view(text).substr(negative ? 1 : 0), 10, 31);
    if (v.err && negative) {
      // Named as typed, sign included: digits alone can only be too many.
      const bool digits = text.find_first_not_of("0123456789", 1) == std::string::npos;
      v.err = Errorf("parsing %q: %s", text, digits ? "value out of range" : "invalid syntax");
    }
    if (v.err) return Errorf("failed parse arg '%s': %s", s.option, v.err.c_str());
    out = negative ? -static_cast<int>(v.value) : static_cast<int>(v.value);
    return {};
  };
  if (Error err = number(kRate, job.SampleRate)) return err;
  if (Error err = number(kBits, job.SampleBits)) return err;
  if (Error err = number(kTurboSpeed, job.TurboSpeed)) return err;
  if (const std::optional<std::string> level = given(kLevel.option)) {
    auto v = parseDecimal(*level);
    if (v.err) return Errorf("failed parse arg '%s': %s", kLevel.option, v.err.c_str());
    job.LevelDb = v.value;
  }
  if (const std::optional<std::string> format = given(kFormat.option)) job.TapeFormat = *format;
  return CheckOutputFormat(job, SettingNames::Options).err;
}

}  // namespace job
