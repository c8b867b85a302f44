#include "verify/verified_recording.h"

#include <cmath>

#include "common/format.h"

#include "sonotrack/format/machine.h"
#include "sonotrack/format/tape_header.h"

namespace verify {

std::string_view MachineName(sonotrack::MachineType code) {
  for (const sonotrack::Machine& m : sonotrack::MACHINES) {
    if (m.Type == code) return m.Name;
  }
  return "";
}

std::optional<HeaderFields> RecoveredHeader(const sonotrack::TapeFileReport& file, sonotrack::MachineType machine) {
  const std::vector<uint8_t>& bytes = file.Header.Data;
  if (!file.Header.Recovered() || bytes.size() != sonotrack::TAPE_HEADER_SIZE) return std::nullopt;
  const sonotrack::TapeHeader h =
      sonotrack::DecodeTapeHeader(std::span<const uint8_t, sonotrack::TAPE_HEADER_SIZE>(bytes.data(), bytes.size()));
  HeaderFields fields{h.FileAttribute, sonotrack::TapeHeaderNameToASCII(h), h.Size, h.LoadAddress, h.ExecuteAddress,
                      sonotrack::HeaderCommentText(h), {}};
  if (auto past = sonotrack::BodyPastEndNote(h)) fields.Notes.push_back(*past);
  if (auto monitor = sonotrack::MonitorAreaNote(h, machine, MachineName(machine))) fields.Notes.push_back(*monitor);
  return fields;
}

bool OneCopyBlock(const sonotrack::TapeReport& report, const sonotrack::BlockReport& block) {
  if (!block.OneCopy) return false;
  for (const sonotrack::TapeFileReport& f : report.Files) {
    for (const sonotrack::BlockReport* b : {&f.Header, &f.Body}) {
      if (b->Copies[1].State != sonotrack::CopyState::Missing) return false;
    }
  }
  return true;
}

bool Recovered(const sonotrack::TapeFileReport& file) {
  return file.Header.Recovered() && file.Body.Recovered();
}

bool Extractable(const sonotrack::TapeFileReport& file) {
  return Recovered(file) && file.Kind != sonotrack::TapeFileKind::TurboLoader;
}

std::string TurboText(const sonotrack::TapeFileReport& file) {
  if (file.Kind == sonotrack::TapeFileKind::Plain) return "";
  return common::Format("turbo, %dx", file.TurboSpeed);
}

size_t TurboPartner(const sonotrack::TapeReport& report, size_t index) {
  const auto& files = report.Files;
  if (files[index].Kind == sonotrack::TapeFileKind::TurboLoader && index + 1 < files.size() &&
      files[index + 1].Kind == sonotrack::TapeFileKind::Turbo) {
    return index + 2;
  }
  if (files[index].Kind == sonotrack::TapeFileKind::Turbo && index > 0 &&
      files[index - 1].Kind == sonotrack::TapeFileKind::TurboLoader) {
    return index;
  }
  return 0;
}

size_t RecoveredCount(const sonotrack::TapeReport& report) {
  size_t n = 0;
  for (const auto& f : report.Files) n += Recovered(f) ? 1 : 0;
  return n;
}

namespace {

// How far from its own speed the machine's loader reads a tape: it samples the level a fixed
// time after each rising edge, so a tape much faster or slower puts long pulses below or short
// ones above that point. Roughly 0.68-1.16 load at all; outside 0.9-1.1 loading is a gamble on
// the machine's own tape drive. The first row the speed falls outside of gives the verdict.
struct SpeedLimit {
  double Low, High;
  const char* Verdict;
};
constexpr SpeedLimit kSpeedLimits[] = {
    {0.68, 1.16, "the machine cannot load it"},
    {0.9, 1.1, "the machine may not load it"},
};

// The tape's speed against the machine's timing, the one farthest from 1 among the block copies
// read; nothing when no copy was read.
std::optional<double> TapeSpeed(const sonotrack::TapeReport& report) {
  std::optional<double> worst;
  for (const sonotrack::TapeFileReport& f : report.Files) {
    for (const sonotrack::BlockReport* b : {&f.Header, &f.Body}) {
      for (const sonotrack::BlockCopyReport& c : b->Copies) {
        const double speed = c.Pulses.Speed;
        if (c.BytesRead == 0 || !(speed > 0) || !std::isfinite(speed)) continue;
        if (!worst || std::fabs(std::log(speed)) > std::fabs(std::log(*worst))) worst = speed;
      }
    }
  }
  return worst;
}

}  // namespace

std::string SpeedWarning(const sonotrack::TapeReport& report) {
  const std::optional<double> speed = TapeSpeed(report);
  if (!speed) return "";
  for (const SpeedLimit& limit : kSpeedLimits) {
    if (*speed < limit.Low || *speed > limit.High) {
      return common::Format("tape runs at %.2f times the machine's speed; %s", *speed, limit.Verdict);
    }
  }
  return "";
}

common::Error Verdict(const VerifiedRecording& recording) {
  const char* path = recording.Path.c_str();
  if (recording.ReadError) return recording.ReadError;
  const auto& files = recording.Report.Files;
  if (files.empty()) return common::Errorf("no tape file found on '%s'", path);
  const size_t recovered = RecoveredCount(recording.Report);
  if (recovered < files.size()) {
    return common::Errorf("%zu of %zu tape files on '%s' not recovered", files.size() - recovered,
                          files.size(), path);
  }
  for (size_t i = 0; i < recording.Images.size(); ++i) {
    const auto& image = recording.Images[i];
    if (image && !image->Error.empty()) {
      return common::Errorf("failed extract tape file %zu of '%s': %s", i + 1, path, image->Error.c_str());
    }
  }
  return {};
}

}  // namespace verify
