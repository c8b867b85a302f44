#include "job/processing.h"

#include <filesystem>
#include <memory>
#include <streambuf>
#include <string_view>

#include "job/data_source.h"
#include "job/job_fields.h"
#include "common/file_io.h"
#include "job/output_file.h"
#include "job/job_check.h"
#include "job/output_format.h"
#include "job/field_text.h"
#include "common/clock_text.h"
#include "sonotrack/format/ascii_convert.h"
#include "sonotrack/format/machine.h"
#include "sonotrack/format/standard_file.h"
#include "sonotrack/format/tape_file.h"
#include "sonotrack/format/tape_header.h"
#include "sonotrack/write/standard_gen.h"

namespace job {

namespace {

using common::Error;
using common::Errorf;
using common::Format;

// A tape file's recording is followed by this many seconds of silence.
constexpr int kSilenceAfterTapeFile = 3;

// The runner's failure of tape file number `n`, which its messages name `name`.
Error TapeFileError(int n, const std::string& name, const Error& err) {
  return Errorf("error @ Tape File %d ('%s'): %s", n, name, err);
}

const DataSource* ImageSource(const ConfigItemTapeFile& item) {
  const DataSource* ds = FindDataSource(item.DateSource);
  return ds && ds->image ? ds : nullptr;
}

Error CheckImageItems(const ConfigDef& cfg) {
  for (size_t i = 0; i < cfg.TapeFiles.size(); ++i) {
    const ConfigItemTapeFile& item = cfg.TapeFiles[i];
    const DataSource* ds = ImageSource(item);
    if (!ds) continue;
    if (ds->path && (item.*(ds->path)).empty()) {
      return Errorf("tape_files item %zu: no %s given for data source '%s'", i + 1, ds->key, ds->name);
    }
    // A tape image brings its own headers: header keys set beside it are refused rather than
    // silently ignored.
    const std::vector<std::string_view> keys = SetHeaderKeys(item);
    if (!keys.empty()) {
      return Errorf("tape_files item %zu: key '%s' does not apply to data source '%s' (the image's "
                    "headers are recorded as they stand)",
                    i + 1, keys.front(), ds->name);
    }
  }
  return {};
}

// What is known of a job before its output is opened: the tape files of its image items, read
// and checked, and the number each item's first tape file has on the tape.
struct JobPlan {
  std::vector<std::optional<sonotrack::TapeImage>> images;  // per item; set for image items
  std::vector<int> firstNumber;                    // per item
  int tapeFiles = 0;
};

common::Result<JobPlan> PlanJob(const ConfigDef& cfg) {
  JobPlan plan;
  int next = 1;
  for (const ConfigItemTapeFile& item : cfg.TapeFiles) {
    plan.firstNumber.push_back(next);
    if (const DataSource* ds = ImageSource(item)) {
      auto data = ds->image(item);
      if (data.err) return {{}, data.err};
      next += static_cast<int>(data.value.Files.size());
      plan.images.emplace_back(std::move(data.value));
    } else {
      next += 1;
      plan.images.emplace_back();
    }
  }
  plan.tapeFiles = next - 1;
  return {std::move(plan), {}};
}

std::string TapeFileName(const sonotrack::TapeHeaderBytes& header) {
  return sonotrack::TapeHeaderNameToASCII(sonotrack::DecodeTapeHeader(header));
}

// How the runner's messages name each item's first tape file: its number on the tape and the
// name in its header (an image's own, for an image item).
std::vector<TapeFileLabel> TapeFileLabels(const ConfigDef& cfg, const JobPlan& plan) {
  std::vector<TapeFileLabel> labels;
  for (size_t i = 0; i < cfg.TapeFiles.size(); ++i) {
    const auto& image = plan.images[i];
    labels.push_back({plan.firstNumber[i], image && !image->Files.empty() ? TapeFileName(image->Files.front().Header)
                                                                            : cfg.TapeFiles[i].FileName});
  }
  return labels;
}

void DiscardPartialOutput(const std::string& path) {
  if (common::IsStandardStream(path)) return;  // what went down the pipe is gone
  std::error_code ec;
  if (std::filesystem::is_regular_file(path, ec)) std::filesystem::resize_file(path, 0, ec);
}

// The first lines of a tape file's verbose display: the header fields.
void PrintHeaderSettings(uint8_t attr, const std::string& name, uint16_t load, bool jump, uint16_t exec,
                         std::ostream& out) {
  out << Format("\tFile Attribute: 0x%02X (%s) \n", attr, FileAttributeName(attr));
  out << "\tFile Name:  " << name << "\n";
  out << Format("\tLoad Address: 0x%04X\n", load);
  if (jump) {
    out << Format("\tExecute Option:  Will Jump To 0x%04X After Load.\n", exec);
  } else {
    out << "\tExecute Option: Back to Monitor.\n";
  }
}

void PrintItemSettings(const ConfigItemTapeFile& item, const FileAttrib& attr, std::ostream& out) {
  PrintHeaderSettings(attr.code, item.FileName, item.LoadAddress, item.ExecuteAfterLoad, item.ExecuteAddress, out);
  if (item.UseRawCommentFromFile) {
    out << Format("\tComment Option: Raw from File '%s'\n", item.RawCommentFileName);
  } else {
    out << "\tComment Option: Text\n";
    out << "\t==== Comment ====\n";
    out << AddTabBeforeEachLine(item.StringComment) << "\n";
    out << "\t========\n";
  }
}

void PrintDataSettings(const ConfigItemTapeFile& item, size_t length, std::ostream& out) {
  out << "\tData Source Type:  " << item.DateSource << "\n";
  out << "\tData Length:  " << length << "\n";
}

// Records tape file number `n`, as the runner's messages name it `name`, and the silence behind
// it; returns the message the job stops with, or none.
Error RecordTapeFile(sonotrack::StandardTapeWaveGenerator& gen, const sonotrack::TapeFile& f, int n,
                     const std::string& name) {
  if (auto err = gen.WriteTapeFile(f)) return TapeFileError(n, name, err);
  for (int s = 0; s < kSilenceAfterTapeFile; ++s) gen.WriteSilent1Second();
  return {};
}

// Records the tape file of a body item as number `n`.
Error RecordItem(sonotrack::StandardTapeWaveGenerator& gen, const ConfigItemTapeFile& item,
                 int n, bool verbose, std::ostream& out) {
  auto tf = PrepareTapeFile(item, n, verbose, out);
  if (tf.err) return tf.err;
  return RecordTapeFile(gen, tf.value, n, item.FileName);
}

// Records the tape files of an image item, numbered from `first`, each with its header as the
// image holds it; then shows the image's warnings.
Error RecordImage(sonotrack::StandardTapeWaveGenerator& gen, const ConfigItemTapeFile& item,
                  const sonotrack::TapeImage& image, int first, bool verbose, std::ostream& out) {
  for (size_t i = 0; i < image.Files.size(); ++i) {
    const int n = first + static_cast<int>(i);
    const sonotrack::TapeFile& f = image.Files[i];
    const sonotrack::TapeHeader h = sonotrack::DecodeTapeHeader(f.Header);
    const std::string name = sonotrack::TapeHeaderNameToASCII(h);
    if (verbose) {
      out << Format("Processing File %d ...\n", n);
      PrintHeaderSettings(h.FileAttribute, name, h.LoadAddress,
                          h.ExecuteAddress != sonotrack::NO_EXECUTE_ADDRESS, h.ExecuteAddress, out);
      out << Format("\tComment Option: Raw from Image '%s'\n", item.MZFFileDataSource);
      PrintDataSettings(item, f.Body.size(), out);
    }
    PrintTapeFileLine(n, f.Header, out);
    if (auto err = RecordTapeFile(gen, f, n, name)) return err;
  }
  for (const std::string& w : image.Warnings) out << "Warning:  " << w << "\n";
  return {};
}

// Records the items of `cfg` in order, as planned; returns the message the job stops with.
Error RecordTapeFiles(sonotrack::StandardTapeWaveGenerator& gen, const ConfigDef& cfg, const JobPlan& plan,
                      bool verbose, std::ostream& out) {
  for (size_t i = 0; i < cfg.TapeFiles.size(); ++i) {
    const int n = plan.firstNumber[i];
    Error err = plan.images[i] ? RecordImage(gen, cfg.TapeFiles[i], *plan.images[i], n, verbose, out)
                               : RecordItem(gen, cfg.TapeFiles[i], n, verbose, out);
    if (err) return err;
  }
  return {};
}

// A sink that keeps nothing and counts the bytes it is given.
class CountingStream final : public sonotrack::OutputStream {
 public:
  explicit CountingStream(uint64_t& count) : count_(&count) {}
  Error Write(const uint8_t*, size_t n) override {
    *count_ += n;
    return {};
  }
  Error Close() override { return {}; }

 private:
  uint64_t* count_;
};

// Discards whatever is printed on it.
class NullBuffer final : public std::streambuf {
 protected:
  int overflow(int c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

}  // namespace

std::vector<std::string_view> SetHeaderKeys(const ConfigItemTapeFile& item) {
  static const ConfigItemTapeFile kFresh{};
  std::vector<std::string_view> keys;
  for (size_t i = 0; i < kHeaderFieldCount; ++i) {
    const FieldKey<ConfigItemTapeFile>& field = kTapeFileFields[i];
    const bool set = std::visit([&](auto member) {
      if constexpr (std::is_same_v<decltype(member), std::vector<ConfigItemTapeFile> ConfigItemTapeFile::*>) {
        return false;  // no tape file holds tape files
      } else {
        return item.*member != kFresh.*member;
      }
    }, field.member);
    if (set) keys.emplace_back(field.key);
  }
  return keys;
}

common::Result<RecordingSize> MeasureRecording(const ConfigDef& cfg) {
  const sonotrack::Machine* machine = sonotrack::FindMachine(cfg.MachineType);
  if (!machine) return {{}, Errorf("invalid machine type '%s'", cfg.MachineType)};
  auto format = CheckOutputFormat(cfg, SettingNames::Keys);
  if (format.err) return {{}, format.err};
  if (auto err = CheckFileNames(cfg)) return {{}, err};
  if (auto err = CheckImageItems(cfg)) return {{}, err};
  auto plan = PlanJob(cfg);
  if (plan.err) return {{}, plan.err};
  if (auto err = CheckOutputIsNoInput(cfg, TapeFileLabels(cfg, plan.value))) return {{}, err};
  RecordingSize size;
  auto gen = sonotrack::NewStandardTapeWaveGenerator(std::make_unique<CountingStream>(size.WavBytes), machine->Type,
                                                     cfg.InvertPolarity, format.value.Signal, *format.value.Layout);
  if (gen.err) return {{}, gen.err};
  NullBuffer discard;
  std::ostream quiet(&discard);
  if (auto err = RecordTapeFiles(*gen.value, cfg, plan.value, false, quiet)) return {{}, err};
  size.Samples = gen.value->InnerWaveGen->SampleCount();
  size.SampleRate = gen.value->InnerWaveGen->SampleRate();
  size.TapeFiles = plan.value.tapeFiles;
  if (auto err = gen.value->Close()) return {{}, err};
  return {size, {}};
}

common::Result<JobTapeFiles> CollectTapeFiles(const ConfigDef& cfg, bool verbose, std::ostream& out) {
  if (auto err = CheckFileNames(cfg)) return {{}, err};
  if (auto err = CheckImageItems(cfg)) return {{}, err};
  auto plan = PlanJob(cfg);
  if (plan.err) return {{}, plan.err};
  if (auto err = CheckOutputIsNoInput(cfg, TapeFileLabels(cfg, plan.value))) return {{}, err};
  JobTapeFiles files;
  for (size_t i = 0; i < cfg.TapeFiles.size(); ++i) {
    if (const auto& image = plan.value.images[i]) {
      files.Files.insert(files.Files.end(), image->Files.begin(), image->Files.end());
      files.Warnings.insert(files.Warnings.end(), image->Warnings.begin(), image->Warnings.end());
      continue;
    }
    // The loaders refuse a body or comment the writer would refuse; the header is the writer's.
    auto tf = PrepareTapeFile(cfg.TapeFiles[i], plan.value.firstNumber[i], verbose, out);
    if (tf.err) return {{}, tf.err};
    files.Files.push_back(std::move(tf.value));
  }
  return {std::move(files), {}};
}

void PrintTapeFileLine(int n, const sonotrack::TapeHeaderBytes& header, std::ostream& out) {
  const sonotrack::TapeHeader h = sonotrack::DecodeTapeHeader(header);
  out << Format("Tape File %d: '%s', %s, %u bytes, load 0x%04X, exec 0x%04X\n", n,
                sonotrack::TapeHeaderNameToASCII(h), FileAttributeName(h.FileAttribute),
                static_cast<unsigned>(h.Size), h.LoadAddress, h.ExecuteAddress);
}

common::Result<sonotrack::TapeFile> PrepareTapeFile(const ConfigItemTapeFile& item, int n, bool verbose,
                                                    std::ostream& out) {
  const std::string& name = item.FileName;
  auto fileError = [&](const Error& e) {
    return common::Result<sonotrack::TapeFile>{{}, TapeFileError(n, name, e)};
  };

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
    auto comment = common::ReadFileUpTo(item.RawCommentFileName, sonotrack::COMMENT_FIELD_SIZE);
    if (comment.err) {
      return fileError(Errorf("raw comment file read: %s", comment.err));
    }
    if (comment.value.tooLong) return fileError(Error("comment too long"));
    tf.BinaryComment = std::move(comment.value.data);
  } else {
    tf.StringComment = item.StringComment;
  }

  // A tape image item brings its own headers and is recorded by the runner before it gets here.
  const DataSource* ds = FindDataSource(item.DateSource);
  if (!ds || !ds->body) return {{}, Errorf("unsupport data source '%s'", item.DateSource)};
  auto body = ds->body(item);
  if (body.err) return fileError(body.err);
  tf.File = std::move(body.value);

  if (verbose) PrintDataSettings(item, tf.File.size(), out);
  auto file = std::move(tf).Build();
  if (file.err) return fileError(file.err);
  return file;
}

common::Error ProcessingConvert(const ConfigDef& cfg, bool verbose, std::ostream& out, bool playingTime) {
  out << "Output WAV File:  " << cfg.OutputWav << "\n";

  // The machine type, the image items and the images themselves are checked before the output
  // file is opened, so a refused job leaves an existing recording untouched.
  const sonotrack::Machine* machine = sonotrack::FindMachine(cfg.MachineType);
  if (!machine) return Errorf("invalid machine type '%s'", cfg.MachineType);
  auto format = CheckOutputFormat(cfg, SettingNames::Keys);
  if (format.err) return format.err;
  if (auto err = CheckFileNames(cfg)) return err;
  if (auto err = CheckImageItems(cfg)) return err;
  auto plan = PlanJob(cfg);
  if (plan.err) return plan.err;
  if (auto err = CheckOutputIsNoInput(cfg, TapeFileLabels(cfg, plan.value))) return err;

  auto file = OpenOutputFile(cfg.OutputWav);
  if (file.err) {
    return Errorf("failed open output file '%s': %s", cfg.OutputWav, file.err);
  }
  if (verbose) {
    out << "Output WAV file opened.\n";
    out << "Initializing SHARP MZ Tape WAV Generator object...\n";
  }
  out << "Target Machine Type:  " << cfg.MachineType << "\n";
  out << (cfg.InvertPolarity ? "Polarity: Inverted\n" : "Polarity: Normal\n");

  auto gen = sonotrack::NewStandardTapeWaveGenerator(std::move(file.value), machine->Type, cfg.InvertPolarity,
                                                     format.value.Signal, *format.value.Layout,
                                                     format.value.TurboSpeed);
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

  out << Format("%d Tape file(s) will be put into tape WAV.\n", plan.value.tapeFiles);
  Error result = RecordTapeFiles(*gen.value, cfg, plan.value, verbose, out);
  if (!result) {
    if (playingTime) {
      const sonotrack::Sonotrack& g = *gen.value->InnerWaveGen;
      out << "Playing Time:  "
          << common::FormatClock(static_cast<double>(g.SampleCount()) / g.SampleRate(), 0) << "\n";
    }
    out << "Done.\n";
  }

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

}  // namespace job
