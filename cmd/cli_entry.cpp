#include "cmd/cli_entry.h"

#include <filesystem>
#include <string_view>

#include "cli/flag.h"
#include "cmd/app_tree.h"
#include "job/ascii_conv.h"
#include "job/command_errors.h"
#include "job/file_io.h"
#include "job/job_check.h"
#include "job/output_format.h"
#include "cmd/output_format_options.h"
#include "job/processing.h"
#include "cmd/simple_args_to_yaml.h"
#include "job/yaml_job.h"
#include "sonotrack/format/tape_header.h"
#include "sonotrack/format/tape_image.h"

namespace cmd {

namespace {

using common::Error;
using common::Errorf;

std::span<const uint8_t> Bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Whether `arg` is one of `flags` as typed ("-o", "--out=x.wav", "-h").
bool IsOptionOf(const std::vector<cli::Flag>& flags, std::string_view arg) {
  if (arg.size() < 2 || arg[0] != '-') return false;
  arg.remove_prefix(arg.starts_with("--") ? 2 : 1);
  arg = arg.substr(0, arg.find('='));
  return arg == "help" || arg == "h" || cli::FindName(flags, arg).has_value();
}

}  // namespace

Error CheckNoOptionAmongArgs(const std::vector<std::string>& args, const std::vector<cli::Flag>& flags,
                             const char* what) {
  for (const std::string& arg : args) {
    std::error_code ec;
    if (IsOptionOf(flags, arg) && !std::filesystem::exists(arg, ec)) {
      return Errorf("'%s' stands after the %s, but options go before them", arg, what);
    }
  }
  return {};
}

Error CmdSimple(const cli::Context& context) {
  auto job = SimpleArgsToYAMLData(context);
  if (job.err) return ArgsFailure(job.err);
  const bool verbose = context.Bool("verbose");
  std::ostream& out = context.Out();
  if (verbose) {
    auto text = MarshalConfig(job.value);
    if (text.err) return Errorf("failed marshal yaml: %s", text.err);
    out << "==== Processing Config ====\n" << text.value << "\n";
  }
  out << "==== Starting Converting ====\n";
  if (auto err = ProcessingConvert(job.value, verbose, out)) return ConvertingFailure(err);
  return {};
}

Error CmdYamlConfig(const cli::Context& context) {
  const std::string in = context.String("in");
  if (in.empty()) return Error("no input file specified");
  auto text = ReadWholeFile(in);
  if (text.err) return Errorf("failed read yaml file: %s", text.err);
  ConfigDef job;
  std::string_view yaml(reinterpret_cast<const char*>(text.value.data()), text.value.size());
  if (auto err = UnmarshalConfig(yaml, job)) return Errorf("failed parse yaml: %s", err);
  if (WritesInto(job.OutputWav, in)) return Errorf("output file '%s' is the job file '%s'", job.OutputWav, in);
  const bool verbose = context.Bool("verbose");
  context.Out() << "==== Starting Converting ====\n";
  if (auto err = ProcessingConvert(job, verbose, context.Out())) return ConvertingFailure(err);
  return {};
}

Error CmdExampleYaml(const cli::Context& context) {
  auto job = SimpleArgsToYAMLData(context);
  const std::string yamlFile = context.String("yaml");
  if (job.err) return ArgsFailure(job.err);
  auto text = MarshalConfig(job.value);
  if (text.err) return Errorf("failed marshal yaml: %s", text.err);
  ConfigDef written = job.value;  // the job file in place of the recording, which is not made
  written.OutputWav = yamlFile;
  if (auto err = CheckOutputIsNoInput(written, {{1, written.TapeFiles.front().FileName}})) {
    return Errorf("failed write out yaml file: %s", err);
  }
  std::ostream& out = context.Out();
  if (context.Bool("verbose")) out << "==== YAML Content ====\n" << text.value << "\n========\n";
  if (auto err = WriteWholeFile(yamlFile, Bytes(text.value))) return Errorf("failed write out yaml file: %s", err);
  out << "Output:  " << yamlFile << "\n";
  return {};
}

Error CmdFromMzf(const cli::Context& context) {
  const std::vector<std::string>& images = context.Args();
  if (images.empty()) return Error("no image file specified");
  ConfigDef job;
  job.OutputWav = context.String("out");
  job.MachineType = context.String("machine");
  job.InvertPolarity = context.Bool("invert-polarity");
  if (auto err = ReadOutputFormatOptions(context, job)) return Errorf("failed parse args: %s", err.c_str());
  if (auto err = CheckNoOptionAmongArgs(images, FromMzfFlags(), "image files")) return err;
  for (const std::string& image : images) {
    ConfigItemTapeFile item;
    item.DateSource = "mzf-file";
    item.MZFFileDataSource = image;
    job.TapeFiles.push_back(std::move(item));
  }
  context.Out() << "==== Starting Converting ====\n";
  if (auto err = ProcessingConvert(job, context.Bool("verbose"), context.Out(), true)) {
    return ConvertingFailure(err);
  }
  return {};
}

Error CmdToMzf(const cli::Context& context) {
  auto job = SimpleArgsToYAMLData(context);
  if (job.err) return ArgsFailure(job.err);
  std::ostream& out = context.Out();
  // Writing the image over the binary it is made of would lose that binary.
  const ConfigItemTapeFile& item = job.value.TapeFiles.front();
  if (auto err = CheckOutputIsNoInput(job.value, {{1, item.FileName}})) return Errorf("failed make image: %s", err);
  // The tape file exactly as `simple` records it, header formed the same way.
  auto tf = PrepareTapeFile(item, 1, context.Bool("verbose"), out);
  if (tf.err) return Errorf("failed make image: %s", tf.err);
  sonotrack::TapeImageFile file;
  file.Header = sonotrack::EncodeTapeHeader(sonotrack::TapeHeaderFromFile(tf.value));
  file.Body = std::move(tf.value.File);
  auto image = sonotrack::WriteTapeImage(std::span(&file, 1));
  if (image.err) return Errorf("failed make image: %s", image.err);
  PrintTapeFileLine(1, file.Header, out);
  const std::string path = context.String("out");
  if (auto err = WriteWholeFile(path, image.value)) return Errorf("failed write out image file: %s", err);
  out << "Output:  " << path << "\n";
  return {};
}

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
  // Converted piece by piece, in the same memory whatever the size; each byte converts alone.
  const TransformFailure failed = TransformFile(in, out, [&](std::span<const uint8_t> piece) {
    return asc2mz ? _ASCII2MZ700(piece, ign, rf) : _MZ7002ASCII(piece, ign, rf);
  });
  if (failed.read) return Errorf("failed read input file: %s", failed.read);
  if (failed.write) return Errorf("failed write to output file: %s", failed.write);
  return {};
}

}  // namespace cmd
