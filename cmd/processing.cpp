#include "cmd/processing.h"

#include <filesystem>
#include <string_view>

#include "cmd/ascii_conv.h"
#include "cmd/file_io.h"
#include "cmd/utils.h"
#include "sonotrack/machine.h"
#include "sonotrack/standard_file.h"
#include "sonotrack/standard_gen.h"

namespace cmd {

namespace {

using common::Error;
using common::Errorf;
using common::Format;

Error TooLong(uint64_t size) {
  return Errorf("file too long (%llu/%zu bytes)", static_cast<unsigned long long>(size),
                sonotrack::MAX_BODY_SIZE);
}

// Opening the output empties it, so an output that is also one of the job's input files would
// be recorded as an empty body and the input lost: such a job is refused up front.
Error CheckOutputIsNoInput(const ConfigDef& cfg) {
  std::error_code ec;
  if (!std::filesystem::exists(cfg.OutputWav, ec)) return {};
  for (size_t i = 0; i < cfg.TapeFiles.size(); ++i) {
    const ConfigItemTapeFile& item = cfg.TapeFiles[i];
    const std::string* inputs[] = {
        item.UseRawCommentFromFile ? &item.RawCommentFileName : nullptr,
        item.DateSource == "bin-file" ? &item.FileDataSource : nullptr,
        item.DateSource == "ascii-text-file" ? &item.ASCIITextFileDataSource : nullptr,
    };
    for (const std::string* in : inputs) {
      if (in && std::filesystem::equivalent(cfg.OutputWav, *in, ec)) {
        return Errorf("output file '%s' is an input file of Tape File %zu ('%s')", cfg.OutputWav.c_str(),
                      i + 1, item.FileName.c_str());
      }
    }
  }
  return {};
}

void DiscardPartialOutput(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_regular_file(path, ec)) std::filesystem::resize_file(path, 0, ec);
}

void PrintItemSettings(const ConfigItemTapeFile& item, const FileAttrib& attr, std::ostream& out) {
  out << Format("\tFile Attribute: 0x%02X (%s) \n", attr.code, attr.name.c_str());
  out << "\tFile Name:  " << item.FileName << "\n";
  out << Format("\tLoad Address: 0x%04X\n", item.LoadAddress);
  if (item.ExecuteAfterLoad) {
    out << Format("\tExecute Option:  Will Jump To 0x%04X After Load.\n", item.ExecuteAddress);
  } else {
    out << "\tExecute Option: Back to Monitor.\n";
  }
  if (item.UseRawCommentFromFile) {
    out << Format("\tComment Option: Raw from File '%s'\n", item.RawCommentFileName.c_str());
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
  const char* name = item.FileName.c_str();
  auto fileError = [&](const Error& e) { return Errorf("error @ Tape File %d ('%s'): %s", n, name, e.c_str()); };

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
      return Errorf("error @ Tape File %d ('%s'): raw comment file read: %s", n, name, comment.err.c_str());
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
    return Errorf("unsupport data source '%s'", item.DateSource.c_str());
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
  auto r = ReadWholeFile(filename);
  if (r.err) return {{}, r.err};
  return {_ASCII2MZ700(r.value, ign, icr), {}};
}

common::Error ProcessingConvert(const ConfigDef& cfg, bool verbose, std::ostream& out) {
  out << "Output WAV File:  " << cfg.OutputWav << "\n";

  // The machine type is checked before the output file is opened, so a refused job leaves an
  // existing recording untouched.
  const sonotrack::Machine* machine = sonotrack::FindMachine(cfg.MachineType);
  if (!machine) return Errorf("invalid machine type '%s'", cfg.MachineType.c_str());
  if (auto err = CheckOutputIsNoInput(cfg)) return err;

  auto file = OpenOutputFile(cfg.OutputWav);
  if (file.err) {
    return Errorf("failed open output file '%s': %s", cfg.OutputWav.c_str(), file.err.c_str());
  }
  if (verbose) {
    out << "Output WAV file opened.\n";
    out << "Initializing SHARP MZ Tape WAV Generator object...\n";
  }
  out << "Target Machine Type:  " << cfg.MachineType << "\n";
  out << (cfg.InvertPolarity ? "Polarity: Inverted\n" : "Polarity: Normal\n");

  if (cfg.TapeFiles.empty()) {
    // Nothing is recorded: the output is left as an empty file, without a WAV header.
    if (verbose) out << "Generator object initialization OK.\n";
    out << "No tape file will be put into tape WAV.\n";
    if (auto err = file.value->Close()) return Errorf("failed to close opened WAV file: %s", err.c_str());
    out << "End.\n";
    return {};
  }

  auto gen = sonotrack::NewStandardTapeWaveGenerator(std::move(file.value), machine->Type, cfg.InvertPolarity);
  if (gen.err) return Errorf("failed create object StandardTapeWaveGenerator: %s", gen.err.c_str());
  if (verbose) out << "Generator object initialization OK.\n";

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
    Error closeErr = Errorf("failed close file '%s': %s", cfg.OutputWav.c_str(), err.c_str());
    if (!result) return closeErr;
    out << closeErr.Message() << "\n";
  }
  return result;
}

}  // namespace cmd
