/*
 * Reading goes in two steps, text to node tree and tree to ConfigDef; a failure in the first
 * leaves `out` untouched.
 */
#include "job/yaml_job.h"

#include "job/yaml/decode.h"
#include "job/yaml/encode.h"
#include "job/yaml/node_tree.h"

namespace job {

common::Error UnmarshalConfig(std::string_view text, ConfigDef& out) {
  yaml::NodeTree tree;
  if (common::Error err = yaml::BuildNodeTree(text, tree)) return err;
  return yaml::DecodeConfig(tree, out);
}

common::Result<std::string> MarshalConfig(const ConfigDef& cfg) { return yaml::EncodeConfig(cfg); }

}  // namespace job
