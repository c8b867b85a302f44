// A job file checked without recording it: the keys the reader does not know (it skips them),
// each with the known key nearest to it, settings that are missing or contradict each other,
// input files that do not exist, and what the recording would be: its playing time and the
// size of its WAV file, or the reason the runner would refuse the job. Nothing is opened for
// writing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "job/processing.h"

namespace job::yaml {

struct JobFinding {
  int Line = 0;  // of the key it is about; 0 for a key that is missing
  std::string Text;
};

struct JobLint {
  common::Error ParseError;          // the job file does not read as a job at all
  std::vector<JobFinding> Findings;  // in line order, those without a line first
  // What the runner would do: the recording's size, or its refusal.
  std::optional<RecordingSize> Size;
  common::Error RunError;
  bool WouldRun() const { return !ParseError && !RunError; }
};

// Checks the job file `text`. Relative input paths are judged from the working folder
// `workingFolder`, as the runner takes them.
JobLint LintJob(std::string_view text, const std::string& workingFolder);

// The key of `known` nearest to `key` by edits (a letter added, dropped or changed), if it is near
// enough to be a likely slip; none otherwise.
std::optional<std::string_view> NearestKey(std::string_view key, const std::vector<std::string_view>& known);

}  // namespace job::yaml
