/*
 * Checks a job by decoding it and then walking the same node tree a second time, because the
 * decoded records hold values but no lines. LintJob ends early with ParseError when the text does
 * not parse or decode. Otherwise it collects the written keys and their lines, reporting unknown
 * ones on the way, and pairs them by index with the decoded tape file items. The later checks
 * append to the same findings list, which is sorted by line at the end. Whether the job would run
 * is settled separately by PlanRecording, so findings alone do not refuse a job.
 */
#include "job/yaml/job_lint.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>

#include "common/format.h"
#include "job/data_source.h"
#include "job/job_check.h"
#include "job/yaml/decode.h"
#include "job/job_fields.h"
#include "job/yaml/node_tree.h"
#include "job/yaml/resolve.h"
#include "sonotrack/format/machine.h"

namespace job::yaml {

namespace {

using common::Format;

template <class Record, size_t N>
std::vector<std::string_view> KeysOf(const std::array<FieldKey<Record>, N>& fields) {
  std::vector<std::string_view> keys;
  for (const auto& f : fields) keys.push_back(f.key);
  return keys;
}

// Levenshtein distance kept in a single row: after pass i, row[j] is the number of edits from the
// first i bytes of `a` to the first j bytes of `b`. From "ab" to "b" the row goes 0 1, then 1 1,
// then 2 1, which gives 1. Bytes are compared, so one changed non-ASCII letter may count as
// several edits.
size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      // The value from the previous pass has to be saved before it is overwritten: it is the
      // diagonal neighbour of the next column.
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The keys of one mapping of the document, each with its line.
using KeyLines = std::map<std::string, int, std::less<>>;

struct Walk {
  const NodeTree& tree;
  std::vector<JobFinding>& findings;

  // Follows aliases to the node they stand for. The hop limit ends the loop even on a cyclic tree;
  // the alias itself then comes back, and callers drop it by its kind. The reference points into
  // `tree.nodes`, so the tree must not grow while it is held.
  const Node& Resolve(size_t at) const {
    const Node* n = &tree.nodes[at];
    for (int hops = 0; n->kind == NodeKind::Alias && hops < 64; ++hops) n = &tree.nodes[n->target];
    return *n;
  }

  // The keys of the mapping at `at`; keys not in `known` are reported. Merge keys ("<<") are
  // the reader's own and count as known.
  KeyLines Keys(const Node& map, const std::vector<std::string_view>& known) const {
    KeyLines lines;
    for (size_t i = 0; i + 1 < map.children.size(); i += 2) {
      // The key is not resolved, so an alias used as a key is passed over, as is a key that is
      // itself a collection.
      const Node& key = tree.nodes[map.children[i]];
      if (key.kind != NodeKind::Scalar) continue;
      // Only an unquoted << merges; a quoted one is looked up like any other key.
      if (key.plain && key.value == "<<") continue;
      // emplace keeps the first entry, so a key given twice is listed with its first line.
      lines.emplace(key.value, key.line);
      if (std::find(known.begin(), known.end(), key.value) != known.end()) continue;
      std::string text = Format("unknown key '%s'", key.value);
      if (auto near = NearestKey(key.value, known)) text += Format(" (did you mean '%s'?)", *near);
      findings.push_back({key.line, std::move(text)});
    }
    return lines;
  }
};

int LineOf(const KeyLines& keys, std::string_view key, int otherwise) {
  auto it = keys.find(key);
  return it == keys.end() ? otherwise : it->second;
}

// Joins names for a message: three names a, b, c become "a, b or c", one name stands alone, and no
// names give an empty text.
std::string Names(const std::vector<std::string_view>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += i + 1 == names.size() ? " or " : ", ";
    out += names[i];
  }
  return out;
}

}  // namespace

std::optional<std::string_view> NearestKey(std::string_view key, const std::vector<std::string_view>& known) {
  std::optional<std::string_view> best;
  size_t bestDistance = 0;
  for (std::string_view k : known) {
    const size_t d = EditDistance(key, k);
    // Strictly less, so among equally near keys the one listed first wins.
    if (!best || d < bestDistance) {
      best = k;
      bestDistance = d;
    }
  }
  // A slip changes a few letters, or leaves a part of the key out.
  const size_t limit = std::max<size_t>(2, std::min(key.size(), best ? best->size() : 0) / 2);
  // For "output" against "output_wav" the distance is 4 and the limit max(2, 6 / 2) = 3, so
  // nothing is suggested; "outputwav" is 1 edit away with a limit of 4 and gets the suggestion.
  if (!best || bestDistance > limit) return std::nullopt;
  return best;
}

namespace {

// The lines of the job's own keys and of each tape file item's keys (the item's own line for
// keys it does not give), as the document holds them.
struct JobKeyLines {
  KeyLines top;
  // Runs parallel to itemLines and, once KeyLinesOf has resized both, to the decoded TapeFiles.
  std::vector<KeyLines> items;
  std::vector<int> itemLines;
};

// `itemCount` is the number of decoded items, so the job must be decoded first. Unknown keys are
// reported into the walk's findings as a side effect, which is why this runs once per job.
JobKeyLines KeyLinesOf(const NodeTree& tree, Walk& walk, size_t itemCount) {
  JobKeyLines lines;
  if (tree.root && walk.Resolve(*tree.root).kind == NodeKind::Mapping) {
    const Node& root = walk.Resolve(*tree.root);
    lines.top = walk.Keys(root, KeysOf(kConfigFields));
    for (size_t i = 0; i + 1 < root.children.size(); i += 2) {
      const Node& key = tree.nodes[root.children[i]];
      if (key.kind != NodeKind::Scalar || key.value != "tape_files") continue;
      const Node& list = walk.Resolve(root.children[i + 1]);
      if (list.kind != NodeKind::Sequence) continue;
      // When the key occurs twice, the later list replaces the earlier one instead of adding to
      // it.
      lines.items.clear();
      lines.itemLines.clear();
      for (size_t child : list.children) {
        const Node& item = walk.Resolve(child);
        // The line comes from the unresolved child, so an item given as an alias is placed where
        // the alias stands, while its keys keep the lines of the anchored mapping.
        lines.itemLines.push_back(tree.nodes[child].line);
        // An item that is no mapping still gets an empty entry, otherwise the indexes of the items
        // after it would shift.
        lines.items.push_back(item.kind == NodeKind::Mapping ? walk.Keys(item, KeysOf(kTapeFileFields)) : KeyLines{});
      }
    }
  }
  lines.items.resize(itemCount);
  lines.itemLines.resize(itemCount);
  return lines;
}

// What is wrong with tape file item `i` (0-based), its keys at `keys`, the item itself at line
// `at`.
void LintItem(size_t i, const ConfigItemTapeFile& item, const KeyLines& keys, int at,
              const std::string& workingFolder, std::vector<JobFinding>& found) {
  auto line = [&](std::string_view key) { return LineOf(keys, key, at); };
  const DataSource* ds = FindDataSource(item.DateSource);
  if (!ds) {
    std::vector<std::string_view> sources;
    for (const DataSource& d : DataSources()) sources.push_back(d.name);
    found.push_back({line("data_source"), Format("tape_files item %zu: data_source '%s' is none of %s", i + 1,
                                                 item.DateSource, Names(sources))});
    // The checks below read the data source's properties, so nothing more can be said about an
    // item without one.
    return;
  }
  // `path` is a pointer to member, null for a source that needs no such setting.
  if (ds->path && (item.*(ds->path)).empty()) {
    found.push_back({line("data_source"),
                     Format("tape_files item %zu: no %s given for data source '%s'", i + 1, ds->key, ds->name)});
  }
  if (ds->image) {
    for (std::string_view key : SetHeaderKeys(item)) {
      found.push_back({line(key), Format("tape_files item %zu: key '%s' does not apply to data source '%s' (the "
                                         "image's headers are recorded as they stand)",
                                         i + 1, key, ds->name)});
    }
  } else {
    // An address written as 0 counts as given because its key is there; a non-zero one counts even
    // when the key does not stand directly in the item.
    const bool execGiven = keys.contains("exec_addr") || item.ExecuteAddress != 0;
    if (execGiven && !item.ExecuteAfterLoad) {
      found.push_back({line("exec_addr"), Format("tape_files item %zu: exec_addr is set without exec_after_load: "
                                                 "the machine returns to its monitor after loading",
                                                 i + 1)});
    }
    if (item.ExecuteAfterLoad && !execGiven) {
      found.push_back({line("exec_after_load"),
                       Format("tape_files item %zu: exec_after_load is set without exec_addr: the machine "
                              "jumps to 0x0000 after loading",
                              i + 1)});
    }
  }
  for (const ItemInput& input : ItemInputFiles(item)) {
    // With an error code, exists does not throw; a path that cannot be examined is reported as
    // missing.
    std::error_code ec;
    if (input.path->empty() || std::filesystem::exists(*input.path, ec)) continue;
    // The folder only explains the message. The test above resolves relative paths against the
    // process's current directory, so `workingFolder` must name that same directory.
    std::string where = std::filesystem::path(*input.path).is_absolute()
                            ? std::string()
                            : Format(" (paths are taken from the working folder, %s)", workingFolder);
    found.push_back({line(input.key), Format("tape_files item %zu: %s '%s' does not exist%s", i + 1, input.key,
                                             *input.path, where)});
  }
}

}  // namespace

JobLint LintJob(std::string_view text, const std::string& workingFolder) {
  JobLint lint;
  NodeTree tree;
  if (common::Error err = BuildNodeTree(text, tree)) {
    lint.ParseError = err;
    return lint;
  }
  ConfigDef job;
  if (common::Error err = DecodeConfig(tree, job)) {
    lint.ParseError = err;
    return lint;
  }
  std::vector<JobFinding>& found = lint.Findings;
  Walk walk{tree, found};
  const JobKeyLines lines = KeyLinesOf(tree, walk, job.TapeFiles.size());

  if (job.OutputWav.empty()) found.push_back({LineOf(lines.top, "output_wav", 0), "output_wav is not set"});
  std::vector<std::string_view> machines;
  for (const sonotrack::Machine& m : sonotrack::MACHINES) machines.push_back(m.Name);
  if (job.MachineType.empty()) {
    found.push_back({LineOf(lines.top, "machine_type", 0), "machine_type is not set (" + Names(machines) + ")"});
  } else if (!sonotrack::FindMachine(job.MachineType)) {
    found.push_back({LineOf(lines.top, "machine_type", 0),
                     Format("machine_type '%s' is none of %s", job.MachineType, Names(machines))});
  }
  for (size_t i = 0; i < job.TapeFiles.size(); ++i) {
    LintItem(i, job.TapeFiles[i], lines.items[i], lines.itemLines[i], workingFolder, found);
  }
  std::stable_sort(found.begin(), found.end(), [](const JobFinding& a, const JobFinding& b) { return a.Line < b.Line; });

  auto size = PlanRecording(job);
  // A refusal from the plan takes precedence over the missing output file, and Size is set only
  // when neither applies.
  if (size.err) {
    lint.RunError = size.err;
  } else if (job.OutputWav.empty()) {
    lint.RunError = common::Error("no output_wav to write");
  } else {
    lint.Size = size.value;
  }
  return lint;
}

}  // namespace job::yaml
