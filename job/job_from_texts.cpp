#include "job/job_from_texts.h"

#include "job/field_text.h"

namespace job {

common::Result<ConfigDef> JobFromSettingTexts(const SettingTexts& texts) {
  ConfigDef job;
  job.OutputWav = texts.Output;
  job.MachineType = texts.Machine;
  job.InvertPolarity = texts.InvertPolarity;
  if (auto err = ReadOutputFormatTexts(texts.OutputFormat, job)) return {{}, err};
  return {std::move(job), {}};
}

ConfigItemTapeFile TapeFileFromImage(const std::string& path) {
  ConfigItemTapeFile item;
  item.DateSource = "mzf-file";
  item.MZFFileDataSource = path;
  return item;
}

common::Result<ConfigItemTapeFile> TapeFileFromBinaryTexts(const BinaryFileTexts& texts) {
  auto load = ParseUInt16WithMultiBase(texts.LoadAddress);
  if (load.err) return {{}, common::Errorf("failed parse arg 'load-addr': %s", load.err)};
  ConfigItemTapeFile item;
  if (!texts.ExecuteAddress.empty()) {
    auto addr = ParseUInt16WithMultiBase(texts.ExecuteAddress);
    if (addr.err) return {{}, common::Errorf("failed parse arg 'exec-addr': %s", addr.err)};
    item.ExecuteAfterLoad = true;
    item.ExecuteAddress = addr.value;
  }
  item.FileAttribute = texts.Attribute;
  item.FileName = texts.Name;
  item.LoadAddress = load.value;
  item.StringComment = texts.Comment;
  item.DateSource = "bin-file";
  item.FileDataSource = texts.Input;
  return {std::move(item), {}};
}

common::Result<ConfigDef> JobFromBinaryTexts(const SettingTexts& settings, const BinaryFileTexts& file) {
  auto item = TapeFileFromBinaryTexts(file);
  if (item.err) return {{}, item.err};
  auto job = JobFromSettingTexts(settings);
  if (job.err) return job;
  job.value.TapeFiles.push_back(std::move(item.value));
  return job;
}

}  // namespace job
