/*
 * Turns libyaml's event stream into a flat vector of nodes that refer to each other by index, so
 * links survive the vector's growth. BuildNodeTree cuts the text to its first document, then pulls
 * one event at a time and hands it to TreeBuilder until the document ends. The builder keeps a
 * stack of open collections, whose top is the parent of the next node, and a map of finished
 * anchors from which aliases take their target.
 */
#include "job/yaml/node_tree.h"

#include <algorithm>
#include <unordered_map>

#include "job/yaml/first_document.h"
#include "job/yaml/libyaml_handles.h"

namespace job::yaml {
namespace {

// Copies the text, since it belongs to an event that is soon released. Null becomes empty, so an
// empty anchor means that there is none.
std::string charsOf(const yaml_char_t* text) {
  return text ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

common::Error parseError(yaml_parser_t* parser, std::string_view text) {
  if (parser->error == YAML_MEMORY_ERROR) return common::Error("yaml: out of memory");
  const std::string problem =
      parser->problem ? parser->problem : "unknown problem parsing YAML content";
  size_t line = 0;
  if (parser->error == YAML_READER_ERROR) {
    // The reader knows only the byte offset of the faulty input.
    const size_t end = std::min(parser->problem_offset, text.size());
    line = 1 + static_cast<size_t>(std::count(text.begin(), text.begin() + end, '\n'));
  } else {
    // libyaml counts lines from 0.
    line = parser->problem_mark.line + 1;
  }
  return common::Errorf("yaml: line %zu: %s", line, problem);
}

// The collections still open while their events arrive, with the anchor each will define.
struct OpenCollection {
  size_t index;
  std::string anchor;
};

class TreeBuilder {
 public:
  explicit TreeBuilder(NodeTree& tree) : tree_(tree) {}

  common::Error Add(const yaml_event_t& event) {
    switch (event.type) {
      case YAML_SCALAR_EVENT: {
        const auto& s = event.data.scalar;
        Node node = newNode(NodeKind::Scalar, event);
        // Copied by length, because an escape in a quoted scalar can put a zero byte into the
        // text.
        node.value.assign(reinterpret_cast<const char*>(s.value), s.length);
        node.plain = s.style == YAML_PLAIN_SCALAR_STYLE;
        node.tag = charsOf(s.tag);
        const size_t index = attach(std::move(node));
        // A repeated anchor name replaces the entry; aliases already built keep the index they
        // were given.
        if (s.anchor) anchors_[charsOf(s.anchor)] = index;
        return {};
      }
      case YAML_SEQUENCE_START_EVENT:
      case YAML_MAPPING_START_EVENT: {
        // Tested before the new collection is pushed: 1000 may be open at once, and the next start
        // is refused.
        if (open_.size() >= kMaxNestingDepth) {
          return common::Errorf("yaml: line %zu: document nested deeper than %zu levels",
                                event.start_mark.line + 1, kMaxNestingDepth);
        }
        const bool seq = event.type == YAML_SEQUENCE_START_EVENT;
        Node node = newNode(seq ? NodeKind::Sequence : NodeKind::Mapping, event);
        node.tag = charsOf(seq ? event.data.sequence_start.tag : event.data.mapping_start.tag);
        const yaml_char_t* anchor =
            seq ? event.data.sequence_start.anchor : event.data.mapping_start.anchor;
        // attach runs before the push, so the collection becomes a child of the one around it and
        // not of itself.
        open_.push_back({attach(std::move(node)), charsOf(anchor)});
        return {};
      }
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT: {
        // The anchor becomes usable only now that its node is complete, so an alias can
        // never point into a node that contains it.
        if (!open_.back().anchor.empty()) anchors_[open_.back().anchor] = open_.back().index;
        open_.pop_back();
        return {};
      }
      case YAML_ALIAS_EVENT: {
        const std::string name = charsOf(event.data.alias.anchor);
        const auto found = anchors_.find(name);
        if (found == anchors_.end()) {
          return common::Errorf("yaml: unknown anchor '%s' referenced", name);
        }
        Node node = newNode(NodeKind::Alias, event);
        // Anchors are recorded for scalars and collections only, so an alias never targets another
        // alias.
        node.target = found->second;
        attach(std::move(node));
        return {};
      }
      default:
        return {};
    }
  }

 private:
  static Node newNode(NodeKind kind, const yaml_event_t& event) {
    Node node;
    node.kind = kind;
    node.line = static_cast<int>(event.start_mark.line + 1);
    return node;
  }

  // Appends the node and links it to the innermost open collection, or makes it the root when none
  // is open. For "a: [1]" the mapping is 0, the key 1, the sequence 2 and the item 3, with
  // children {1, 2} and {3}.
  size_t attach(Node node) {
    const size_t index = tree_.nodes.size();
    tree_.nodes.push_back(std::move(node));
    if (open_.empty()) {
      tree_.root = index;
    } else {
      tree_.nodes[open_.back().index].children.push_back(index);
    }
    return index;
  }

  NodeTree& tree_;
  std::vector<OpenCollection> open_;
  std::unordered_map<std::string, size_t> anchors_;
};

}  // namespace

// Appends to `tree` without clearing it, so pass an empty one. After an error it holds the nodes
// built so far.
common::Error BuildNodeTree(std::string_view text, NodeTree& tree) {
  ParserHandle parser;
  if (!parser.ok()) return common::Error("yaml: out of memory");
  // The shortened text is a prefix of the whole, so offsets and lines in errors still fit the
  // file.
  text = FirstDocument(text);
  // The bytes of an empty file may point nowhere, which the parser does not accept.
  static constexpr unsigned char kNoBytes[1] = {0};
  const auto* bytes = text.empty() ? kNoBytes : reinterpret_cast<const unsigned char*>(text.data());
  yaml_parser_set_input_string(parser.get(), bytes, text.size());
  TreeBuilder builder(tree);
  for (;;) {
    // Declared inside the loop so that each event is released before the next is fetched.
    ParsedEvent event;
    if (!event.Parse(parser.get())) return parseError(parser.get(), text);
    const yaml_event_type_t type = event.get().type;
    // Only the first document counts; the parser is not even handed what follows it.
    if (type == YAML_DOCUMENT_END_EVENT || type == YAML_STREAM_END_EVENT) return {};
    if (common::Error err = builder.Add(event.get())) return err;
  }
}

}  // namespace job::yaml
