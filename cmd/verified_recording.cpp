/*
 * Turns the report on a recording into header fields and a single verdict. RecoveredCount and
 * Verdict rest on Recovered, which asks for both header and body, whereas RecoveredHeader needs
 * the header alone.
 */
#include "cmd/verified_recording.h"

#include "sonotrack/mz700_ascii_convert_table.h"

namespace cmd {

std::optional<HeaderFields> RecoveredHeader(const sonotrack::TapeFileReport& file) {
  const std::vector<uint8_t>& h = file.Header.Data;
  if (!file.Header.Recovered() || h.size() != 128) return std::nullopt;
  HeaderFields f;
  f.Attribute = h[0];
  // The name is bytes 1 to 17, ended early by 0x0D: 41 42 0D gives "AB".
  for (size_t i = 1; i < 18 && h[i] != 0x0D; ++i) {
    uint8_t c = h[i];
    f.Name += static_cast<char>(c >= 0x20 && c <= 0x5D ? c : sonotrack::MZ700ToASCII(c));
  }
  // Low byte first: 0x34 then 0x12 gives 0x1234.
  f.Size = static_cast<uint16_t>(h[18] | h[19] << 8);
  f.LoadAddress = static_cast<uint16_t>(h[20] | h[21] << 8);
  f.ExecuteAddress = static_cast<uint16_t>(h[22] | h[23] << 8);
  return f;
}

bool Recovered(const sonotrack::TapeFileReport& file) {
  return file.Header.Recovered() && file.Body.Recovered();
}

size_t RecoveredCount(const sonotrack::TapeReport& report) {
  size_t n = 0;
  for (const auto& f : report.Files) n += Recovered(f) ? 1 : 0;
  return n;
}

common::Error Verdict(const VerifiedRecording& recording) {
  const char* path = recording.Path.c_str();
  if (recording.ReadError) return recording.ReadError;
  const auto& files = recording.Report.Files;
  // Needs its own test: with no files, 0 recovered of 0 would pass the comparison below as a
  // success.
  if (files.empty()) return common::Errorf("no tape file found on '%s'", path);
  const size_t recovered = RecoveredCount(recording.Report);
  if (recovered < files.size()) {
    return common::Errorf("%zu of %zu tape files on '%s' not recovered", files.size() - recovered,
                          files.size(), path);
  }
  for (size_t i = 0; i < recording.Images.size(); ++i) {
    const auto& image = recording.Images[i];
    // Entries without an image are skipped, yet still count in the number reported.
    if (image && !image->Error.empty()) {
      return common::Errorf("failed extract tape file %zu of '%s': %s", i + 1, path, image->Error.c_str());
    }
  }
  return {};
}

}  // namespace cmd
