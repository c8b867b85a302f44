#include "job/yaml/decode.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "job/yaml/base64.h"
#include "job/job_fields.h"
#include "job/yaml/resolve.h"
#include "common/utf8.h"

namespace job::yaml {
namespace {

// A node as the decoder reaches it: an alias replaced by its anchored node, and whether the
// way to it led through an alias.
struct Reached {
  const Node* node;
  bool viaAlias;
};

struct TypeError {
  int line;
  std::string text;
};

ScalarType typeOf(const Node& n) {
  if (!n.tag.empty()) return TypeOfTag(n.tag);
  return n.plain ? ResolvePlain(n.value) : ScalarType::Str;
}

bool isNull(const Node& n) { return n.kind == NodeKind::Scalar && typeOf(n) == ScalarType::Null; }

std::string tagName(const Node& n) {
  if (n.kind == NodeKind::Sequence) return "!!seq";
  if (n.kind == NodeKind::Mapping) return "!!map";
  const ScalarType type = typeOf(n);
  if (type != ScalarType::Other) return std::string(ShortTag(type));
  constexpr std::string_view kPrefix = "tag:yaml.org,2002:";
  if (std::string_view(n.tag).starts_with(kPrefix)) return "!!" + n.tag.substr(kPrefix.size());
  return n.tag;
}

// A value as messages show it: texts of 11 characters or more are cut to their first 7.
std::string shownValue(const std::string& value) {
  size_t count = 0;
  size_t cut = 0;
  for (size_t pos = 0; pos < value.size(); ++count) {
    if (count == 7) cut = pos;
    if (!common::NextCodePoint(value, pos)) ++pos;  // a stray byte counts as one character
  }
  return count >= 11 ? value.substr(0, cut) + "..." : value;
}

class Decoder {
 public:
  explicit Decoder(const NodeTree& tree)
      : tree_(tree), nodeBudget_(kAliasNodeBudget + tree.nodes.size()) {}

  common::Error Run(ConfigDef& out) {
    if (tree_.root) {
      if (auto root = reach(*tree_.root, false)) decodeRecord(*root, out, "ConfigDef");
    }
    if (fatal_) return fatal_;
    if (errors_.empty()) return {};
    // Merged values are decoded after the mapping's own; the message follows the document.
    std::stable_sort(errors_.begin(), errors_.end(),
                     [](const TypeError& a, const TypeError& b) { return a.line < b.line; });
    std::string message = "yaml: unmarshal errors:";
    for (const TypeError& e : errors_) message += "\n  " + e.text;
    return common::Error(std::move(message));
  }

 private:
  // Follows an alias and counts every node reached through one, and the bytes of its text;
  // nothing once a budget is spent (decoding then stops with the aliasing error).
  std::optional<Reached> reach(size_t index, bool viaAlias) {
    if (fatal_) return std::nullopt;
    const Node* node = &tree_.nodes[index];
    if (node->kind == NodeKind::Alias) {
      node = &tree_.nodes[node->target];
      viaAlias = true;
    }
    if (viaAlias && !spend(1, node->value.size())) return std::nullopt;
    return Reached{node, viaAlias};
  }

  // Counts what an alias costs; false, with the aliasing error set, once it is too much.
  bool spend(size_t nodes, size_t textBytes) {
    aliasedNodes_ += nodes;
    aliasedText_ += textBytes;
    if (aliasedNodes_ <= nodeBudget_ && aliasedText_ <= kAliasTextBudget) return true;
    fatal_ = common::Error("yaml: document contains excessive aliasing");
    return false;
  }

  void typeError(Reached at, std::string_view target) {
    const Node& n = *at.node;
    std::string text = common::Format("line %d: cannot unmarshal %s", n.line, tagName(n));
    if (n.kind == NodeKind::Scalar) text += " `" + shownValue(n.value) + "`";
    text += " into ";
    text += target;
    // A type error met through an alias is repeated with every alias: its message is kept, and
    // joined into the result, at the cost of its bytes and of the record holding it.
    if (at.viaAlias && !spend(0, 2 * text.size() + sizeof(TypeError))) return;
    errors_.push_back({n.line, std::move(text)});
  }

  // --- records -----------------------------------------------------------------------------

  template <class Record, size_t N>
  void decodeRecord(Reached at, Record& out, std::string_view name,
                    const std::array<FieldKey<Record>, N>& fields) {
    const Node& n = *at.node;
    if (isNull(n)) {
      out = Record{};
      return;
    }
    if (n.kind != NodeKind::Mapping) return typeError(at, name);
    forEachPair(at, name, [&](const std::string& key, size_t value, bool viaAlias) {
      for (const FieldKey<Record>& field : fields) {
        if (field.key != key) continue;
        if (auto v = reach(value, viaAlias)) {
          std::visit(
              [&](auto member) {
                if (isNull(*v->node)) {
                  out.*member = Record{}.*member;  // null leaves the field's default
                } else {
                  decodeValue(*v, out.*member);
                }
              },
              field.member);
        }
        return;
      }
    });
  }

  void decodeRecord(Reached at, ConfigDef& out, std::string_view name) {
    decodeRecord(at, out, name, kConfigFields);
  }

  // Calls `onPair` for the key/value pairs that count in a mapping: its own pairs (all of
  // them in order, so a repeated key ends with its later value), then those of the mappings
  // it merges with "<<" whose keys are not set yet, the first merged mapping before the
  // next. Merged mappings may merge again; they are walked with a list, not by recursion.
  template <class OnPair>
  void forEachPair(Reached top, std::string_view recordName, OnPair onPair) {
    std::unordered_set<std::string> taken;
    std::vector<Reached> pending{top};
    std::vector<std::pair<std::string, size_t>> pairs;
    while (!pending.empty()) {
      const Reached map = pending.back();
      pending.pop_back();
      const std::vector<size_t>& kids = map.node->children;
      std::optional<size_t> mergeValue;
      pairs.clear();
      for (size_t i = 0; i + 1 < kids.size(); i += 2) {
        const auto key = reach(kids[i], map.viaAlias);
        if (!key) return;
        if (key->node->kind != NodeKind::Scalar) continue;  // a collection names no field
        // "<<" merges when written as a key; an alias of such a scalar is a plain key.
        const bool written = tree_.nodes[kids[i]].kind != NodeKind::Alias;
        if (written && typeOf(*key->node) == ScalarType::Merge) {
          mergeValue = kids[i + 1];  // a repeated merge key, too, takes the later value
          continue;
        }
        pairs.emplace_back(key->node->value, kids[i + 1]);
      }
      for (const auto& [key, value] : pairs) {
        if (!taken.contains(key)) onPair(key, value, map.viaAlias);
        if (fatal_) return;
      }
      for (const auto& pair : pairs) taken.insert(pair.first);
      if (mergeValue) addMergeSources(*mergeValue, map.viaAlias, recordName, pending);
      if (fatal_) return;
    }
  }

  // The value of a merge key: a mapping, a list of mappings, or null for none.
  void addMergeSources(size_t index, bool viaAlias, std::string_view recordName,
                       std::vector<Reached>& pending) {
    const auto value = reach(index, viaAlias);
    if (!value) return;
    const Node& n = *value->node;
    if (n.kind == NodeKind::Mapping) {
      pending.push_back(*value);
    } else if (n.kind == NodeKind::Sequence) {
      std::vector<Reached> sources;
      for (size_t child : n.children) {
        const auto source = reach(child, value->viaAlias);
        if (!source) return;
        if (source->node->kind == NodeKind::Mapping) {
          sources.push_back(*source);
        } else {
          typeError(*source, recordName);
        }
      }
      // The list is a stack: the first source must come out first.
      pending.insert(pending.end(), sources.rbegin(), sources.rend());
    } else if (!isNull(n)) {
      typeError(*value, recordName);
    }
  }

  // --- values ------------------------------------------------------------------------------

  void decodeValue(Reached at, std::string& out) {
    const Node& n = *at.node;
    if (n.kind != NodeKind::Scalar) return typeError(at, "string");
    switch (typeOf(n)) {
      case ScalarType::Null:
        out.clear();
        return;
      case ScalarType::Binary:
        if (auto bytes = Base64Decode(n.value)) {
          out = std::move(*bytes);
        } else {
          typeError(at, "string");
        }
        return;
      default:
        out = n.value;  // any other scalar is taken as written
    }
  }

  void decodeValue(Reached at, bool& out) {
    const Node& n = *at.node;
    if (isNull(n)) {
      out = false;
      return;
    }
    std::optional<bool> value;
    if (n.kind == NodeKind::Scalar && typeOf(n) == ScalarType::Bool) value = ParseBool(n.value);
    if (!value) return typeError(at, "bool");
    out = *value;
  }

  void decodeValue(Reached at, uint16_t& out) {
    if (isNull(*at.node)) {
      out = 0;
    } else if (auto value = unsignedValue(at, 0xFFFF, "uint16")) {
      out = static_cast<uint16_t>(*value);
    }
  }

  void decodeValue(Reached at, int& out) {
    const Node& n = *at.node;
    if (n.kind == NodeKind::Scalar) {
      const ScalarType type = typeOf(n);
      if (type == ScalarType::Int) {
        const auto v = ParseInt(n.value);
        constexpr uint64_t kMax = std::numeric_limits<int>::max();
        if (v && !v->overflow && v->magnitude <= kMax + (v->negative ? 1 : 0)) {
          out = v->negative ? static_cast<int>(-static_cast<int64_t>(v->magnitude))
                            : static_cast<int>(v->magnitude);
          return;
        }
      } else if (type == ScalarType::Float) {
        // The whole numbers of the output format (rate, width, speed): a fraction is refused
        // rather than cut off.
        const auto v = ParseFloat(n.value);
        if (v && std::trunc(*v) == *v && *v >= std::numeric_limits<int>::min() &&
            *v <= std::numeric_limits<int>::max()) {
          out = static_cast<int>(*v);
          return;
        }
      }
    }
    typeError(at, "int");
  }

  void decodeValue(Reached at, std::optional<double>& out) {
    const Node& n = *at.node;
    if (n.kind == NodeKind::Scalar) {
      const ScalarType type = typeOf(n);
      if (type == ScalarType::Int) {
        if (const auto v = ParseInt(n.value); v && !v->overflow) {
          const auto magnitude = static_cast<double>(v->magnitude);
          out = v->negative ? -magnitude : magnitude;
          return;
        }
      } else if (type == ScalarType::Float) {
        if (const auto v = ParseFloat(n.value)) {
          out = *v;
          return;
        }
      }
    }
    typeError(at, "float64");
  }

  void decodeValue(Reached at, std::optional<std::vector<uint8_t>>& out) {
    const Node& n = *at.node;
    if (isNull(n)) {
      out.reset();
      return;
    }
    if (n.kind != NodeKind::Sequence) return typeError(at, "[]uint8");
    std::vector<uint8_t> bytes;
    for (size_t child : n.children) {
      const auto element = reach(child, at.viaAlias);
      if (!element) return;
      // An element that is not a byte is reported and left out.
      if (auto value = unsignedValue(*element, 0xFF, "uint8")) {
        bytes.push_back(static_cast<uint8_t>(*value));
      }
    }
    out = std::move(bytes);
  }

  void decodeValue(Reached at, std::vector<ConfigItemTapeFile>& out) {
    const Node& n = *at.node;
    if (isNull(n)) {
      out.clear();
      return;
    }
    if (n.kind != NodeKind::Sequence) return typeError(at, "[]ConfigItemTapeFile");
    std::vector<ConfigItemTapeFile> items;
    for (size_t child : n.children) {
      const auto element = reach(child, at.viaAlias);
      if (!element) return;
      const Node& e = *element->node;
      if (e.kind != NodeKind::Mapping && !isNull(e)) {
        typeError(*element, "ConfigItemTapeFile");  // and left out
        if (fatal_) return;
        continue;
      }
      ConfigItemTapeFile item;
      decodeRecord(*element, item, "ConfigItemTapeFile", kTapeFileFields);
      if (fatal_) return;
      items.push_back(std::move(item));
    }
    out = std::move(items);
  }

  // An integer (or a float, cut to its integer part) from 0 to `max`; anything else,
  // null included, is a type error.
  std::optional<uint64_t> unsignedValue(Reached at, uint64_t max, std::string_view target) {
    const Node& n = *at.node;
    if (n.kind == NodeKind::Scalar) {
      const ScalarType type = typeOf(n);
      if (type == ScalarType::Int) {
        const auto v = ParseInt(n.value);
        if (v && !v->overflow && (!v->negative || v->magnitude == 0) && v->magnitude <= max) {
          return v->magnitude;
        }
      } else if (type == ScalarType::Float) {
        const auto v = ParseFloat(n.value);
        if (v && *v >= 0 && *v < static_cast<double>(max) + 1) {
          return static_cast<uint64_t>(std::trunc(*v));
        }
      }
    }
    typeError(at, target);
    return std::nullopt;
  }

  const NodeTree& tree_;
  const size_t nodeBudget_;
  size_t aliasedNodes_ = 0;
  size_t aliasedText_ = 0;
  common::Error fatal_;
  std::vector<TypeError> errors_;
};

}  // namespace

common::Error DecodeConfig(const NodeTree& tree, ConfigDef& out) { return Decoder(tree).Run(out); }

}  // namespace job::yaml
