/*
 * Copies the options, still as text, into the settings and the fields of one binary file;
 * JobFromBinaryTexts makes the job, and its result, job or error, is returned unchanged.
 */
#include "cmd/simple_args_to_yaml.h"

#include "cmd/output_format_options.h"
#include "job/job_from_texts.h"

namespace cmd {

common::Result<job::ConfigDef> SimpleArgsToYAMLData(const cli::Context& context) {
  job::BinaryFileTexts file;
  file.Attribute = context.String("file-attrib");
  file.Name = context.String("file-name");
  file.LoadAddress = context.String("load-addr");
  file.ExecuteAddress = context.String("exec-addr");
  file.Comment = context.String("comment");
  file.Input = context.String("in");
  return job::JobFromBinaryTexts(SettingTextsOf(context), file);
}

}  // namespace cmd
