/*
 * Turns parsed options into a job record or a pair of file names and hands that to the job,
 * sonotrack and common libraries. A job comes from single-file options, from a YAML file or from a
 * list of image files, and is then recorded, written out as YAML or collected into a tape image.
 * Between commands no state is kept here; what a step needs travels in the context and in local
 * values. Order matters in two places: lines are moved off standard output before the first of
 * them is printed, and where an output path is compared with the inputs, that happens before
 * anything is written to it.
 */
#include "cmd/cli_entry.h"

#include <filesystem>
#include <iostream>
#include <string_view>

#include "cli/flag.h"
#include "cmd/app_tree.h"
#include "sonotrack/format/ascii_convert.h"
#include "job/command_errors.h"
#include "common/file_io.h"
#include "job/job_check.h"
#include "job/output_format.h"
#include "cmd/output_format_options.h"
#include "job/processing.h"
#include "cmd/simple_args_to_yaml.h"
#include "job/yaml_job.h"
#include "sonotrack/format/tape_image.h"

namespace cmd {

namespace {

using common::Error;
using common::Errorf;

// The span borrows the string's storage, so it is valid only while that string lives unchanged.
std::span<const uint8_t> Bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Whether `arg` is one of `flags` as typed ("-o", "--out=x.wav", "-h").
bool IsOptionOf(const std::vector<cli::Flag>& flags, std::string_view arg) {
  // A lone "-" is too short to count as an option, so it stays usable as the name of a standard
  // stream.
  if (arg.size() < 2 || arg[0] != '-') return false;
  // One or two dashes are treated alike: "--out=x.wav" comes down to "out" and "-o" to "o".
  // Without an '=', find gives npos and substr keeps the whole name.
  arg.remove_prefix(arg.starts_with("--") ? 2 : 1);
  arg = arg.substr(0, arg.find('='));
  // The help names are tested apart from the list, so "-h" is recognised even for a command with
  // an empty one, such as check-yaml.
  return arg == "help" || arg == "h" || cli::FindName(flags, arg).has_value();
}

// A command whose WAV, image or text goes to standard output prints its lines on standard error.
void KeepStdoutFor(const cli::Context& context, const std::string& output) {
  if (common::IsStandardStream(output)) context.MoveLinesTo(std::cerr);
}

}  // namespace

Error CheckNoOptionAmongArgs(const std::vector<std::string>& args, const std::vector<cli::Flag>& flags,
                             const char* what) {
  for (const std::string& arg : args) {
    std::error_code ec;
    // A file that really is named like an option passes. The error_code overload keeps a failing
    // lookup from throwing; it then counts as no such file, and the argument is reported.
    if (IsOptionOf(flags, arg) && !std::filesystem::exists(arg, ec)) {
      return Errorf("'%s' stands after the %s, but options go before them", arg, what);
    }
  }
  return {};
}

// The options are first made into the same ConfigDef a YAML job is parsed into, so both commands
// record through ProcessingConvert.
Error CmdSimple(const cli::Context& context) {
  KeepStdoutFor(context, context.String("out"));
  auto job = SimpleArgsToYAMLData(context);
  if (job.err) return job::ArgsFailure(job.err);
  const bool verbose = context.Bool("verbose");
  std::ostream& out = context.Out();
  if (verbose) {
    // Marshalled before any line is printed, so a job that cannot be put into YAML ends with the
    // error alone.
    auto text = job::MarshalConfig(job.value);
    if (text.err) return Errorf("failed marshal yaml: %s", text.err);
    out << "==== Processing Config ====\n" << text.value << "\n";
  }
  out << "==== Starting Converting ====\n";
  if (auto err = job::ProcessingConvert(job.value, verbose, out)) return job::ConvertingFailure(err);
  return {};
}

Error CmdYamlConfig(const cli::Context& context) {
  const std::string in = context.String("in");
  if (in.empty()) return Error("no input file specified");
  auto text = common::ReadWholeFile(in);
  if (text.err) return Errorf("failed read yaml file: %s", text.err);
  job::ConfigDef job;
  std::string_view yaml(reinterpret_cast<const char*>(text.value.data()), text.value.size());
  if (auto err = job::UnmarshalConfig(yaml, job)) return Errorf("failed parse yaml: %s", err);
  // The job names its own output, so this can be tested only after parsing. Without it, the
  // recording could replace the job file it was made from.
  if (job::WritesInto(job.OutputWav, in)) return Errorf("output file '%s' is the job file '%s'", job.OutputWav, in);
  // Here the output name comes from the job and not from an option, so the lines can be redirected
  // no earlier than this.
  KeepStdoutFor(context, job.OutputWav);
  const bool verbose = context.Bool("verbose");
  context.Out() << "==== Starting Converting ====\n";
  if (auto err = job::ProcessingConvert(job, verbose, context.Out())) return job::ConvertingFailure(err);
  return {};
}

Error CmdExampleYaml(const cli::Context& context) {
  auto job = SimpleArgsToYAMLData(context);
  const std::string yamlFile = context.String("yaml");
  if (job.err) return job::ArgsFailure(job.err);
  auto text = job::MarshalConfig(job.value);
  if (text.err) return Errorf("failed marshal yaml: %s", text.err);
  // The YAML text was marshalled from job.value above, so changing the output name in this copy
  // affects the check below and not the text written. The call to front() relies on
  // SimpleArgsToYAMLData having supplied a tape file.
  job::ConfigDef written = job.value;  // the job file in place of the recording, which is not made
  written.OutputWav = yamlFile;
  if (auto err = job::CheckOutputIsNoInput(written, {{1, written.TapeFiles.front().FileName}})) {
    return Errorf("failed write out yaml file: %s", err);
  }
  std::ostream& out = context.Out();
  if (context.Bool("verbose")) out << "==== YAML Content ====\n" << text.value << "\n========\n";
  if (auto err = common::WriteWholeFile(yamlFile, Bytes(text.value))) return Errorf("failed write out yaml file: %s", err);
  out << "Output:  " << yamlFile << "\n";
  return {};
}

Error CmdFromMzf(const cli::Context& context) {
  const std::vector<std::string>& images = context.Args();
  if (images.empty()) return Error("no image file specified");
  KeepStdoutFor(context, context.String("out"));
  auto settings = job::JobFromSettingTexts(SettingTextsOf(context));
  if (settings.err) return job::ArgsFailure(settings.err);
  job::ConfigDef& job = settings.value;
  // Tested before the arguments become tape files, so that an option typed behind the images is
  // reported as misplaced and not taken for an image name.
  if (auto err = CheckNoOptionAmongArgs(images, FromMzfFlags(), "image files")) return err;
  // The tape files are appended in the order of the arguments, into the job that already holds the
  // settings.
  for (const std::string& image : images) job.TapeFiles.push_back(job::TapeFileFromImage(image));
  context.Out() << "==== Starting Converting ====\n";
  if (auto err = job::ProcessingConvert(job, context.Bool("verbose"), context.Out(), true)) {
    return job::ConvertingFailure(err);
  }
  return {};
}

namespace {

// to-mzf --yaml: every tape file the job records, into one image.
Error ToMzfFromJob(const cli::Context& context) {
  const std::string jobFile = context.String("yaml");
  const std::string path = context.String("out");
  KeepStdoutFor(context, path);
  // These options describe a single tape file, which the job does here, so giving one is an error
  // and it is not silently ignored.
  for (const char* option : {"file-attrib", "file-name", "load-addr", "exec-addr", "comment", "in"}) {
    if (context.IsSet(option)) return Errorf("--%s does not apply with --yaml: the job gives the tape files", option);
  }
  auto text = common::ReadWholeFile(jobFile);
  if (text.err) return Errorf("failed read yaml file: %s", text.err);
  job::ConfigDef job;
  std::string_view yaml(reinterpret_cast<const char*>(text.value.data()), text.value.size());
  if (auto err = job::UnmarshalConfig(yaml, job)) return Errorf("failed parse yaml: %s", err);
  if (job::WritesInto(path, jobFile)) return Errorf("output file '%s' is the job file '%s'", path, jobFile);
  // This must come before CollectTapeFiles, which learns the output path only through the job.
  job.OutputWav = path;  // the image in place of the recording, checked against the inputs alike
  std::ostream& out = context.Out();
  auto files = job::CollectTapeFiles(job, context.Bool("verbose"), out);
  if (files.err) return Errorf("failed make image: %s", files.err);
  // Refused before the image is built, so an empty job neither creates nor replaces a file at
  // `path`.
  if (files.value.Files.empty()) return Errorf("failed make image: the job '%s' has no tape files", jobFile);
  auto image = sonotrack::WriteTapeImage(files.value.Files);
  if (image.err) return Errorf("failed make image: %s", image.err);
  // Tape files are numbered from 1 in the printed lines: index 0 is shown as file 1.
  for (size_t i = 0; i < files.value.Files.size(); ++i) {
    job::PrintTapeFileLine(static_cast<int>(i + 1), files.value.Files[i].Header, out);
  }
  for (const std::string& w : files.value.Warnings) out << "Warning:  " << w << "\n";
  // The image is complete in memory by now, so a failure in an earlier step has written nothing to
  // the output.
  if (auto err = common::WriteWholeFile(path, image.value)) return Errorf("failed write out image file: %s", err);
  out << "Output:  " << path << "\n";
  return {};
}

}  // namespace

Error CmdToMzf(const cli::Context& context) {
  if (context.IsSet("yaml")) return ToMzfFromJob(context);
  KeepStdoutFor(context, context.String("out"));
  auto job = SimpleArgsToYAMLData(context);
  if (job.err) return job::ArgsFailure(job.err);
  std::ostream& out = context.Out();
  // Writing the image over the binary it is made of would lose that binary.
  const job::ConfigItemTapeFile& item = job.value.TapeFiles.front();
  if (auto err = job::CheckOutputIsNoInput(job.value, {{1, item.FileName}})) return Errorf("failed make image: %s", err);
  // The tape file exactly as `simple` records it, header formed the same way.
  auto tf = job::PrepareTapeFile(item, 1, context.Bool("verbose"), out);
  if (tf.err) return Errorf("failed make image: %s", tf.err);
  // WriteTapeImage takes a sequence, so the one tape file is passed as a span of length 1 over
  // tf.value, without copying it.
  auto image = sonotrack::WriteTapeImage(std::span(&tf.value, 1));
  if (image.err) return Errorf("failed make image: %s", image.err);
  job::PrintTapeFileLine(1, tf.value.Header, out);
  const std::string path = context.String("out");
  if (auto err = common::WriteWholeFile(path, image.value)) return Errorf("failed write out image file: %s", err);
  out << "Output:  " << path << "\n";
  return {};
}

// The two text commands share one routine and differ in its direction and in the option that
// supplies `rf`: ignore-return here, use-cr-lf for the way back.
Error CmdConvertASCII2MZ(const cli::Context& context) {
  return ConvertBetweenASCIIandMZ(context, true, context.Bool("ignore-return"));
}

Error CmdConvertMZ2ASCII(const cli::Context& context) {
  return ConvertBetweenASCIIandMZ(context, false, context.Bool("use-cr-lf"));
}

Error ConvertBetweenASCIIandMZ(const cli::Context& context, bool asc2mz, bool rf) {
  const std::string in = context.String("in");
  const std::string out = context.String("out");
  const bool ign = context.Bool("ignore-non-disp-char");
  KeepStdoutFor(context, out);
  // Converted piece by piece, in the same memory whatever the size; each byte converts alone.
  const common::TransformFailure failed = common::TransformFile(in, out, [&](std::span<const uint8_t> piece) {
    return asc2mz ? sonotrack::_ASCII2MZ700(piece, ign, rf) : sonotrack::_MZ7002ASCII(piece, ign, rf);
  });
  // The two failures come back separately, so the message can name the side that failed; a read
  // failure is reported first.
  if (failed.read) return Errorf("failed read input file: %s", failed.read);
  if (failed.write) return Errorf("failed write to output file: %s", failed.write);
  return {};
}

}  // namespace cmd
