#include "job/processing.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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
#include "sonotrack/wav/wav_format.h"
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

// Discards whatever is printed on it.
class NullBuffer final : public std::streambuf {
 protected:
  int overflow(int c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// The checks of every item that need none of its files: a known data source, the key naming
// its input given, and for an image item none of the keys its headers replace.
Error CheckItems(const ConfigDef& cfg) {
  for (size_t i = 0; i < cfg.TapeFiles.size(); ++i) {
    const ConfigItemTapeFile& item = cfg.TapeFiles[i];
    const DataSource* ds = FindDataSource(item.DateSource);
    if (!ds) return Errorf("tape_files item %zu: unsupport data source '%s'", i + 1, item.DateSource);
    if (ds->path && (item.*(ds->path)).empty()) {
      return Errorf("tape_files item %zu: no %s given for data source '%s'", i + 1, ds->key, ds->name);
    }
    if (!ds->image) continue;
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

std::string TapeFileName(const sonotrack::TapeHeaderBytes& header) {
  return sonotrack::TapeHeaderNameToASCII(sonotrack::DecodeTapeHeader(header));
}

// Whether an input of `item` is a device or a pipe: its content cannot be known without taking
// it, so it is read when its tape file is recorded. Such an input must be readable.
common::Result<bool> ReadWhenRecorded(const ConfigItemTapeFile& item, int n) {
  bool later = false;
  for (const ItemInput& in : ItemInputFiles(item)) {
    if (common::IsStandardStream(*in.path)) {
      later = true;
      continue;
    }
    struct stat st{};
    if (::stat(in.path->c_str(), &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) continue;
    if (::access(in.path->c_str(), R_OK) != 0) {
      return {false, TapeFileError(n, item.FileName, Errorf("open %s: %s", *in.path, std::strerror(errno)))};
    }
    later = true;
  }
  return {later, {}};
}

// What is known of a job before its output is opened: every item read and checked (but those
// read when recorded), and the number each item's first tape file has on the tape. The tape
// files are held until they are recorded; their total is bounded by what one WAV file can
// hold, since a job past that is refused.
struct PlannedItem {
  int firstNumber = 0;
  std::optional<sonotrack::TapeImage> image;    // an image item's tape files
  std::optional<sonotrack::TapeFile> tapeFile;  // a body item's tape file, unless read when recorded
};

struct JobPlan {
  std::vector<PlannedItem> items;
  int tapeFiles = 0;
  uint64_t samples = 0;  // the recording's length, measured (none read when recorded)
};

// Records tape file number `n`, as the runner's messages name it `name`, and the silence behind
// it; returns the message the job stops with, or none.
Error RecordTapeFile(sonotrack::StandardTapeWaveGenerator& gen, const sonotrack::TapeFile& f, int n,
                     const std::string& name) {
  if (auto err = gen.WriteTapeFile(f)) return TapeFileError(n, name, err);
  for (int s = 0; s < kSilenceAfterTapeFile; ++s) gen.WriteSilent1Second();
  return {};
}

// None, or why the recording made so far by `gen` (`bytesPerSample` each) cannot be a WAV file.
Error CheckRecordingLength(const sonotrack::StandardTapeWaveGenerator& gen, int bytesPerSample) {
  const uint64_t bytes = gen.InnerWaveGen->SampleCount() * static_cast<uint64_t>(bytesPerSample);
  return sonotrack::CheckWavDataSize(bytes + (bytes & 1));
}

// The recording a job's tape files are measured on before its output is opened.
struct Measuring {
  sonotrack::StandardTapeWaveGenerator* gen;
  int bytesPerSample;

  // Records `f`; the first tape file that makes the recording too long for a WAV file is
  // refused.
  Error Add(const sonotrack::TapeFile& f, int n, const std::string& name) const {
    if (!gen) return {};
    if (auto err = RecordTapeFile(*gen, f, n, name)) return err;
    if (auto err = CheckRecordingLength(*gen, bytesPerSample)) return TapeFileError(n, name, err);
    return {};
  }
};

// Reads and checks every item of `cfg` in order, measuring the recording on `measure` (when it
// has a generator) as it goes, so that a job too long for a WAV file stops at the tape file
// that makes it so, with no more than that read.
common::Result<JobPlan> PlanJob(const ConfigDef& cfg, const Measuring& measure) {
  NullBuffer discard;
  std::ostream quiet(&discard);
  JobPlan plan;
  int next = 1;
  for (const ConfigItemTapeFile& item : cfg.TapeFiles) {
    PlannedItem& planned = plan.items.emplace_back();
    planned.firstNumber = next;
    const DataSource* ds = FindDataSource(item.DateSource);
    if (ds->image) {
      auto image = ds->image(item);
      if (image.err) return {{}, image.err};
      const std::vector<sonotrack::TapeFile>& files = image.value.Files;
      const std::string first = files.empty() ? item.FileName : TapeFileName(files.front().Header);
      if (auto err = CheckOutputIsNoInput(item, cfg.OutputWav, {next, first})) return {{}, err};
      for (size_t i = 0; i < files.size(); ++i) {
        const int n = next + static_cast<int>(i);
        if (auto err = measure.Add(files[i], n, TapeFileName(files[i].Header))) return {{}, err};
      }
      next += static_cast<int>(files.size());
      planned.image = std::move(image.value);
      continue;
    }
    const int n = next++;
    if (auto err = CheckOutputIsNoInput(item, cfg.OutputWav, {n, item.FileName})) return {{}, err};
    auto attr = ParseFileAttrib(item.FileAttribute);
    if (attr.err) return {{}, TapeFileError(n, item.FileName, attr.err)};
    auto later = ReadWhenRecorded(item, n);
    if (later.err) return {{}, later.err};
    if (later.value) continue;
    auto tf = PrepareTapeFile(item, n, false, quiet);
    if (tf.err) return {{}, tf.err};
    if (auto err = measure.Add(tf.value, n, item.FileName)) return {{}, err};
    planned.tapeFile = std::move(tf.value);
  }
  plan.tapeFiles = next - 1;
  return {std::move(plan), {}};
}

// The checks of a job made before anything is read, then its plan, measured on a generator of
// `cfg`'s format that keeps nothing but the length.
common::Result<JobPlan> CheckAndPlanJob(const ConfigDef& cfg, const sonotrack::Machine& machine,
                                        const OutputFormat& format) {
  if (auto err = CheckFileNames(cfg)) return {{}, err};
  if (auto err = CheckItems(cfg)) return {{}, err};
  auto measuring = sonotrack::NewStandardTapeWaveGenerator(nullptr, machine.Type, cfg.InvertPolarity, format.Signal,
                                                           *format.Layout, format.TurboSpeed);
  if (measuring.err) return {{}, Errorf("failed create object StandardTapeWaveGenerator: %s", measuring.err)};
  auto plan = PlanJob(cfg, {measuring.value.get(), format.Signal.SampleBits / 8});
  if (!plan.err) plan.value.samples = measuring.value->InnerWaveGen->SampleCount();
  return plan;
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

// The verbose display of a body item's tape file number `n`, read before the output was opened:
// what PrepareTapeFile shows as it reads it.
void PrintHeldItem(const ConfigItemTapeFile& item, const sonotrack::TapeFile& held, int n, std::ostream& out) {
  out << Format("Processing File %d ...\n", n);
  PrintItemSettings(item, ParseFileAttrib(item.FileAttribute).value, out);
  PrintDataSettings(item, held.Body.size(), out);
}

// Records the tape file of a body item as number `n`: the one read before the output was opened,
// or, for an item read when recorded, read now.
Error RecordItem(sonotrack::StandardTapeWaveGenerator& gen, const ConfigItemTapeFile& item,
                 const std::optional<sonotrack::TapeFile>& held, int n, bool verbose, std::ostream& out) {
  if (!held) {
    auto tf = PrepareTapeFile(item, n, verbose, out);
    if (tf.err) return tf.err;
    return RecordTapeFile(gen, tf.value, n, item.FileName);
  }
  if (verbose) PrintHeldItem(item, *held, n, out);
  return RecordTapeFile(gen, *held, n, item.FileName);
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

// Records the items of `cfg` in order, as planned, letting each item's tape files go once they
// are recorded (the recording keeps its own copy of their bytes); returns the message the job
// stops with, and in `recorded` the number of items recorded before it.
Error RecordTapeFiles(sonotrack::StandardTapeWaveGenerator& gen, const ConfigDef& cfg, JobPlan& plan,
                      bool verbose, std::ostream& out, size_t* recorded = nullptr) {
  for (size_t i = 0; i < cfg.TapeFiles.size(); ++i) {
    PlannedItem& item = plan.items[i];
    Error err = item.image ? RecordImage(gen, cfg.TapeFiles[i], *item.image, item.firstNumber, verbose, out)
                           : RecordItem(gen, cfg.TapeFiles[i], item.tapeFile, item.firstNumber, verbose, out);
    item.image.reset();
    item.tapeFile.reset();
    if (err) return err;
    if (recorded) ++*recorded;
  }
  return {};
}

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

common::Result<RecordingSize> PlanRecording(const ConfigDef& cfg) {
  const sonotrack::Machine* machine = sonotrack::FindMachine(cfg.MachineType);
  if (!machine) return {{}, Errorf("invalid machine type %s", ShownText(cfg.MachineType))};
  auto format = CheckOutputFormat(cfg, SettingNames::Keys);
  if (format.err) return {{}, format.err};
  auto plan = CheckAndPlanJob(cfg, *machine, format.value);
  if (plan.err) return {{}, plan.err};
  RecordingSize size;
  size.Samples = plan.value.samples;
  size.SampleRate = format.value.Signal.SampleRate;
  size.TapeFiles = plan.value.tapeFiles;
  const uint64_t data = size.Samples * static_cast<uint64_t>(format.value.Signal.SampleBits / 8);
  size.WavBytes = sonotrack::WAV_HEADER_SIZE + data + (data & 1);
  return {size, {}};
}

common::Result<JobTapeFiles> CollectTapeFiles(const ConfigDef& cfg, bool verbose, std::ostream& out) {
  if (auto err = CheckFileNames(cfg)) return {{}, err};
  if (auto err = CheckItems(cfg)) return {{}, err};
  auto plan = PlanJob(cfg, {nullptr, 0});
  if (plan.err) return {{}, plan.err};
  JobTapeFiles files;
  for (size_t i = 0; i < cfg.TapeFiles.size(); ++i) {
    PlannedItem& item = plan.value.items[i];
    if (item.image) {
      files.Files.insert(files.Files.end(), item.image->Files.begin(), item.image->Files.end());
      files.Warnings.insert(files.Warnings.end(), item.image->Warnings.begin(), item.image->Warnings.end());
      continue;
    }
    // The loaders refuse a body or comment the writer would refuse; the header is the writer's.
    if (item.tapeFile) {
      if (verbose) PrintHeldItem(cfg.TapeFiles[i], *item.tapeFile, item.firstNumber, out);
      files.Files.push_back(std::move(*item.tapeFile));
      continue;
    }
    auto tf = PrepareTapeFile(cfg.TapeFiles[i], item.firstNumber, verbose, out);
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

  // Everything that needs no recording is checked before the output file is opened: the
  // machine type, the output format, the items with every file they read (but devices and
  // pipes, read when recorded) and the length of the recording they make. A refused job leaves
  // an existing file untouched.
  const sonotrack::Machine* machine = sonotrack::FindMachine(cfg.MachineType);
  if (!machine) return Errorf("invalid machine type %s", ShownText(cfg.MachineType));
  auto format = CheckOutputFormat(cfg, SettingNames::Keys);
  if (format.err) return format.err;
  auto plan = CheckAndPlanJob(cfg, *machine, format.value);
  if (plan.err) return plan.err;

  // The recording goes to a temporary file beside the output, put in its place by the close.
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
    if (auto err = gen.value->Close()) return Errorf("failed to close opened WAV file: %s", err);
    out << "End.\n";
    return {};
  }

  out << Format("%d Tape file(s) will be put into tape WAV.\n", plan.value.tapeFiles);
  size_t recorded = 0;
  Error result = RecordTapeFiles(*gen.value, cfg, plan.value, verbose, out, &recorded);
  // A device read when recorded may have made the recording too long after all. That, like
  // every fault of the machine, leaves the old file: the recording is dropped unwritten.
  if (Error tooLong = CheckRecordingLength(*gen.value, format.value.Signal.SampleBits / 8)) {
    return Errorf("failed close file '%s': %s", cfg.OutputWav, tooLong);
  }
  // A job refused at its first tape file has recorded nothing worth a file: the old one stays.
  if (result && recorded == 0) return result;
  if (!result) {
    if (playingTime) {
      const sonotrack::Sonotrack& g = *gen.value->InnerWaveGen;
      out << "Playing Time:  "
          << common::FormatClock(static_cast<double>(g.SampleCount()) / g.SampleRate(), 0) << "\n";
    }
    out << "Done.\n";
  }

  // The final close writes the WAV file and puts it in place. Its failure (a full disk, a write
  // error) leaves the old file as it was; it is the run's result unless the run has failed
  // already, in which case it is printed and the earlier error is kept.
  if (auto err = gen.value->Close()) {
    Error closeErr = Errorf("failed close file '%s': %s", cfg.OutputWav, err);
    if (!result) return closeErr;
    out << closeErr.Message() << "\n";
  }
  return result;
}

}  // namespace job
