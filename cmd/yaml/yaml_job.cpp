/*
 * Reads a job in two stages, node tree then config, and passes writing straight to the encoder.
 */
#include "cmd/yaml_job.h"

#include "cmd/yaml/decode.h"
#include "cmd/yaml/encode.h"
#include "cmd/yaml/node_tree.h"

namespace cmd {

common::Error UnmarshalConfig(std::string_view text, ConfigDef& out) {
  yaml::NodeTree tree;
  // On failure here `out` is still untouched.
  if (common::Error err = yaml::BuildNodeTree(text, tree)) return err;
  return yaml::DecodeConfig(tree, out);
}

common::Result<std::string> MarshalConfig(const ConfigDef& cfg) { return yaml::EncodeConfig(cfg); }

}  // namespace cmd
