// The check-yaml command: checks job files without recording them. For each job, one line per
// finding with the line of the key it is about, then what the recording would be (its playing
// time and WAV size) or why the runner would refuse the job. Exits 0 when every job would run.
#include <filesystem>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "cmd/app_tree.h"
#include "cmd/cli_entry.h"
#include "common/clock_text.h"
#include "common/format.h"
#include "common/file_io.h"
#include "job/yaml/job_lint.h"

namespace cmd {

using common::Error;

std::vector<cli::Flag> CheckYamlFlags() { return {}; }

Error CmdCheckYaml(const cli::Context& context) {
  const std::vector<std::string>& jobs = context.Args();
  if (jobs.empty()) return Error("no job file specified");
  if (auto err = CheckNoOptionAmongArgs(jobs, CheckYamlFlags(), "job files")) return err;
  std::error_code ec;
  const std::string cwd = std::filesystem::current_path(ec).string();
  std::ostream& out = context.Out();
  int failing = 0;
  for (size_t i = 0; i < jobs.size(); ++i) {
    if (i > 0) out << "\n";
    out << "Job File:  " << jobs[i] << "\n";
    auto text = common::ReadWholeFile(jobs[i]);
    if (text.err) {
      out << "failed read yaml file: " << text.err.Message() << "\n";
      ++failing;
      continue;
    }
    const std::string_view yaml(reinterpret_cast<const char*>(text.value.data()), text.value.size());
    const job::yaml::JobLint lint = job::yaml::LintJob(yaml, cwd);
    if (lint.ParseError) {
      out << "failed parse yaml: " << lint.ParseError.Message() << "\n";
      ++failing;
      continue;
    }
    for (const job::yaml::JobFinding& f : lint.Findings) {
      if (f.Line > 0) out << "line " << f.Line << ": ";
      out << f.Text << "\n";
    }
    if (!lint.WouldRun()) {
      out << "The job would fail:  " << lint.RunError.Message() << "\n";
      ++failing;
      continue;
    }
    out << common::Format("%d Tape file(s), Playing Time:  %s, WAV Size:  %llu bytes\n", lint.Size->TapeFiles,
                          common::FormatClock(lint.Size->Seconds(), 0),
                          static_cast<unsigned long long>(lint.Size->WavBytes));
  }
  if (failing == 0) return {};
  context.MarkFailureReported();
  return common::Errorf("%d of %zu job files would not run", failing, jobs.size());
}

}  // namespace cmd
