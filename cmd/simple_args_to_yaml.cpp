#include "cmd/simple_args_to_yaml.h"

#include "job/output_format.h"
#include "cmd/output_format_options.h"
#include "job/utils.h"

namespace cmd {

common::Result<ConfigDef> SimpleArgsToYAMLData(const cli::Context& context) {
  auto load = ParseUInt16WithMultiBase(context.String("load-addr"));
  if (load.err) return {{}, common::Errorf("failed parse arg 'load-addr': %s", load.err)};

  ConfigItemTapeFile item;
  const std::string exec = context.String("exec-addr");
  if (!exec.empty()) {
    auto addr = ParseUInt16WithMultiBase(exec);
    if (addr.err) return {{}, common::Errorf("failed parse arg 'exec-addr': %s", addr.err)};
    item.ExecuteAfterLoad = true;
    item.ExecuteAddress = addr.value;
  }
  item.FileAttribute = context.String("file-attrib");
  item.FileName = context.String("file-name");
  item.LoadAddress = load.value;
  item.StringComment = context.String("comment");
  item.DateSource = "bin-file";
  item.FileDataSource = context.String("in");

  ConfigDef job;
  job.OutputWav = context.String("out");
  job.MachineType = context.String("machine");
  job.InvertPolarity = context.Bool("invert-polarity");
  if (auto err = ReadOutputFormatOptions(context, job)) return {{}, err};
  job.TapeFiles.push_back(std::move(item));
  return {std::move(job), {}};
}

}  // namespace cmd
