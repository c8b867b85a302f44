#include "cmd/processing.h"

#include <array>
#include <filesystem>
#include <string_view>

#include "cmd/ascii_conv.h"
#include "cmd/file_io.h"
#include "cmd/job_check.h"
#include "cmd/utils.h"
#include "sonotrack/machine.h"
#include "sonotrack/output_stream.h"
#include "sonotrack/standard_file.h"
#include "sonotrack/standard_gen.h"

namespace cmd {

namespace {

using common::Error;
using common::Errorf;
using common::Format;

struct MachineName {
  std::string_view text;
  sonotrack::MachineType code;
};

constexpr std::array<MachineName, 5> kMachineNames{{
    {"mz-700", sonotrack::MACHINE_MZ_700},
    {"mz-80k", sonotrack::MACHINE_MZ_80K},
    {"mz-80a", sonotrack::MACHINE_MZ_80A},
    {"mz-80b", sonotrack::MACHINE_MZ_80B},
    {"mz-800", sonotrack::MACHINE_MZ_800},
}};

std::optional<sonotrack::MachineType> LookUpMachine(std::string_view text) {
  for (const auto& m : kMachineNames) {
    if (m.text == text) return m.code;
  }
  return std::nullopt;
}

Error TooLong(uint64_t size) {
  return Errorf("file too long (%llu/%zu bytes)", static_cast<unsigned long long>(size),
                sonotrack::MAX_BODY_SIZE);
}

void DiscardPartialOutput(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_regular_file(path, ec)) std::filesystem::resize_file(path, 0, ec);
}

void PrintItemSettings(const ConfigItemTapeFile& item, const FileAttrib& attr, std::ostream& out) {
  out << Format("\tFile Attribute: 0x%02X (%s) \n", attr.code, attr.name);
  out << "\tFile Name:  " << item.FileName << "\n";
  out << Format("\tLoad Address: 0x%04X\n", item.LoadAddress);
  if (item.ExecuteAfterLoad) {
    out << Format("\tExecute Option:  Will Jump To 0x%04X After Load.\n", item.ExecuteAddress);
  } else {
    out << "\tExecute Option: Back to Monitor.\n";
  }
  if (item.UseRawCommentFromFile) {
    out << Format("\tComment Option: Raw from File '%s'\n", item.RawCommentFileName);
  } else {
    out << "\tComment Option: Text\n";
    out << "\t==== Comment ====\n";
    out << AddTabBeforeEachLine(item.StringComment) << "\n";
    out << "\t========\n";
  }
}

// Records tape file number `n`; returns the message the job stops with, or none.
Error RecordItem(sonotrack::StandardTapeWaveGenerator& gen, const ConfigItemTapeFile& item,
                 int n, bool verbose, std::ostream& out) {
  const std::string& name = item.FileName;
  auto fileError = [&](const Error& e) { return Errorf("error @ Tape File %d ('%s'): %s", n, name, e); };

  if (verbose) out << Format("Processing File %d ...\n", n);
  auto attr = ParseFileAttrib(item.FileAttribute);
  if (attr.err) return fileError(attr.err);
  if (verbose) PrintItemSettings(item, attr.value, out);

  sonotrack::StandardTapeFile tf;
  tf.FileAttribute = attr.value.code;
  tf.Filename = item.FileName;
  tf.LoadAddress = item.LoadAddress;
  tf.ExecuteAfterLoad = item.ExecuteAfterLoad;
  tf.ExecuteAddress = item.ExecuteAddress;
  tf.IsStringComment = !item.UseRawCommentFromFile;

  if (item.UseRawCommentFromFile) {
    // A comment file that cannot fit the header's comment field is not read whole.
    auto comment = ReadFileUpTo(item.RawCommentFileName, sonotrack::COMMENT_FIELD_SIZE);
    if (comment.err) {
      return Errorf("error @ Tape File %d ('%s'): raw comment file read: %s", n, name, comment.err);
    }
    if (comment.value.tooLong) return fileError(Error("comment too long"));
    tf.BinaryComment = std::move(comment.value.data);
  } else {
    tf.StringComment = item.StringComment;
  }

  if (item.DateSource == "raw") {
    tf.File = DS_Raw(item.RawData);
  } else if (item.DateSource == "bin-file") {
    auto body = DS_BinFile(item.FileDataSource);
    if (body.err) return fileError(body.err);
    tf.File = std::move(body.value);
  } else if (item.DateSource == "ascii-text-file") {
    auto body = DS_ASCIITextFile(item.ASCIITextFileDataSource, item.IgnoreNonDisplayChar, item.IgnoreCR);
    if (body.err) return fileError(body.err);
    tf.File = std::move(body.value);
  } else {
    return Errorf("unsupport data source '%s'", item.DateSource);
  }

  if (verbose) {
    out << "\tData Source Type:  " << item.DateSource << "\n";
    out << "\tData Length:  " << tf.File.size() << "\n";
  }

  if (auto err = gen.WriteStandardFile(tf)) return fileError(err);
  for (int i = 0; i < 3; ++i) gen.WriteSilent1Second();
  return {};
}

}  // namespace

std::vector<uint8_t> DS_Raw(const std::optional<std::vector<uint8_t>>& in) {
  return in ? *in : std::vector<uint8_t>{};
}

common::Result<std::vector<uint8_t>> DS_BinFile(const std::string& filename) {
  auto r = ReadFileUpTo(filename, sonotrack::MAX_BODY_SIZE);
  if (r.err) return {{}, r.err};
  if (r.value.tooLong) return {{}, TooLong(r.value.size)};
  return {std::move(r.value.data), {}};
}

common::Result<std::vector<uint8_t>> DS_ASCIITextFile(const std::string& filename, bool ign, bool icr) {
  // Converted as it is read: a text too long for a body is refused without being kept whole.
  auto r = ReadFileUpTo(filename, sonotrack::MAX_BODY_SIZE,
                        [&](std::span<const uint8_t> piece) { return _ASCII2MZ700(piece, ign, icr); });
  if (r.err) return {{}, r.err};
  if (r.value.tooLong) return {{}, TooLong(r.value.size)};
  return {std::move(r.value.data), {}};
}

common::Error ProcessingConvert(const ConfigDef& cfg, bool verbose, std::ostream& out) {
  out << "Output WAV File:  " << cfg.OutputWav << "\n";

  // The machine type is checked before the output file is opened, so a refused job leaves an
  // existing recording untouched.
  auto machine = LookUpMachine(cfg.MachineType);
  if (!machine) return Errorf("invalid machine type '%s'", cfg.MachineType);
  if (auto err = CheckJobFiles(cfg)) return err;

  auto file = sonotrack::OpenOutputFile(cfg.OutputWav);
  if (file.err) {
    return Errorf("failed open output file '%s': %s", cfg.OutputWav, file.err);
  }
  if (verbose) {
    out << "Output WAV file opened.\n";
    out << "Initializing SHARP MZ Tape WAV Generator object...\n";
  }
  out << "Target Machine Type:  " << cfg.MachineType << "\n";
  out << (cfg.InvertPolarity ? "Polarity: Inverted\n" : "Polarity: Normal\n");

  auto gen = sonotrack::NewStandardTapeWaveGenerator(std::move(file.value), *machine, cfg.InvertPolarity);
  if (gen.err) return Errorf("failed create object StandardTapeWaveGenerator: %s", gen.err);
  if (verbose) out << "Generator object initialization OK.\n";

  if (cfg.TapeFiles.empty()) {
    // Nothing is recorded: the output becomes a WAV file without samples, its header alone.
    out << "No tape file will be put into tape WAV.\n";
    if (auto err = gen.value->Close()) {
      gen.value.reset();
      DiscardPartialOutput(cfg.OutputWav);
      return Errorf("failed to close opened WAV file: %s", err);
    }
    out << "End.\n";
    return {};
  }

  out << Format("%zu Tape file(s) will be put into tape WAV.\n", cfg.TapeFiles.size());
  Error result;
  for (size_t i = 0; i < cfg.TapeFiles.size() && !result; ++i) {
    result = RecordItem(*gen.value, cfg.TapeFiles[i], static_cast<int>(i + 1), verbose, out);
  }
  if (!result) out << "Done.\n";

  // The final close writes the WAV file. Its failure is the run's result unless the run has
  // failed already, in which case it is printed and the earlier error is kept.
  if (auto err = gen.value->Close()) {
    // Whatever part of the WAV file reached the disk claims sizes its data does not have:
    // leave an empty file rather than a recording that looks complete but is cut short.
    gen.value.reset();
    DiscardPartialOutput(cfg.OutputWav);
    Error closeErr = Errorf("failed close file '%s': %s", cfg.OutputWav, err);
    if (!result) return closeErr;
    out << closeErr.Message() << "\n";
  }
  return result;
}

}  // namespace cmd
