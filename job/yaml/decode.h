// Filling the job records from a document's node tree: keys matched exactly, unknown keys
// skipped, merge keys applied, type errors collected with their lines, and aliases followed
// only within a budget so that a small document cannot expand without bound.
#pragma once

#include <cstddef>

#include "job/config.h"
#include "job/yaml/node_tree.h"
#include "common/error.h"

namespace job::yaml {

// What aliases may make of a document beyond its own nodes. A job needs at most what one WAV
// file can hold, about 54 tape files of 65535 body bytes, each byte a node: the node budget
// lets 64 such bodies through aliases, on top of the document's own nodes. Scalars reached
// through aliases are read again and texts copied, and type errors there are repeated, so the
// bytes of those scalars and of those errors' messages have a budget too. A document beyond
// either is refused at once: an alias bomb costs at most these amounts of work and memory.
inline constexpr size_t kAliasNodeBudget = 64 * 65536;
inline constexpr size_t kAliasTextBudget = 64 << 20;

// Fills `out` (all-zero on entry) from the document. A null or empty document leaves it
// zero. Type errors come back together as "yaml: unmarshal errors:" with one line each, in
// document order; excessive aliasing ends decoding at once.
common::Error DecodeConfig(const NodeTree& tree, ConfigDef& out);

}  // namespace job::yaml
