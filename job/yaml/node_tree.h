// The node tree of one YAML document, built from libyaml's parser events: scalars with their
// text, style, tag and line, sequences, mappings and aliases pointing at their anchored node.
// The decoder walks it to fill the job records.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace job::yaml {

enum class NodeKind { Scalar, Sequence, Mapping, Alias };

struct Node {
  NodeKind kind = NodeKind::Scalar;
  int line = 0;              // line of the node's first character, counted from 1
  bool plain = false;        // a scalar written without quotes and not as a block
  std::string tag;           // the explicit tag as the parser expands it; empty when none
  std::string value;         // a scalar's text
  std::vector<size_t> children;  // sequence items; mapping keys and values alternating
  size_t target = 0;         // an alias: index of the node its anchor names
};

struct NodeTree {
  std::vector<Node> nodes;     // every node of the document; children refer by index
  std::optional<size_t> root;  // none for an empty stream
};

// Nesting deeper than this is refused: no job file comes near it, and libyaml's scanner slows
// down with the square of the nesting depth of flow collections.
inline constexpr size_t kMaxNestingDepth = 1000;

// Parses the first document of `text` into a tree. Errors: syntax errors ("yaml: line %d:
// %s"), an alias of an anchor that is not (completely) defined, nesting beyond the limit.
common::Error BuildNodeTree(std::string_view text, NodeTree& tree);

}  // namespace job::yaml
