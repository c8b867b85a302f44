// Filling the job records from a document's node tree: keys matched exactly, unknown keys
// skipped, merge keys applied, type errors collected with their lines, and aliases followed
// only within a budget so that a small document cannot expand without bound.
#pragma once

#include <cstddef>

#include "cmd/config.h"
#include "cmd/yaml/node_tree.h"
#include "common/error.h"

namespace cmd::yaml {

// Nodes reached through aliases may exceed the document's own node count by this much.
inline constexpr size_t kAliasBudget = 10000;

// Fills `out` (all-zero on entry) from the document. A null or empty document leaves it
// zero. Type errors come back together as "yaml: unmarshal errors:" with one line each, in
// document order; excessive aliasing ends decoding at once.
common::Error DecodeConfig(const NodeTree& tree, ConfigDef& out);

}  // namespace cmd::yaml
