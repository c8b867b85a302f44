#include "cli/help.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/quote.h"

namespace cli {
namespace {

constexpr std::size_t kWidth = 80;
constexpr std::string_view kIndent = "   ";
constexpr std::size_t kGap = 2;        // blanks between the two columns of a table
constexpr std::size_t kMinWrap = 20;   // below this many columns for the text, do not wrap
constexpr std::size_t kMaxNames = 32;  // the widest first column of a table

std::size_t width(std::string_view text) { return NameLength(text); }

// Words of one line, broken into lines of at most `room` columns (a longer word stands alone).
std::vector<std::string> wrap(std::string_view text, std::size_t room) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view word = text.substr(start, end - start);
    if (!word.empty()) {
      if (!line.empty() && width(line) + 1 + width(word) > room) {
        lines.push_back(std::move(line));
        line.clear();
      }
      if (!line.empty()) line += ' ';
      line += word;
    }
    start = end + 1;
  }
  lines.push_back(std::move(line));
  return lines;
}

// `text` after a first line prefix of `column` columns: a text of several lines as it stands,
// a single line too long for the terminal wrapped with its continuation lines indented to
// `column`.
void appendText(std::string& out, std::string_view text, std::size_t column) {
  if (text.find('\n') != std::string_view::npos || column + width(text) <= kWidth ||
      column + kMinWrap > kWidth) {
    out += text;
    out += '\n';
    return;
  }
  std::vector<std::string> lines = wrap(text, kWidth - column);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += std::string(column, ' ');
    out += lines[i];
    out += '\n';
  }
}

// A titled paragraph; each of its lines indented and wrapped on its own.
void appendSection(std::string& out, std::string_view title, std::string_view text) {
  if (!out.empty()) out += '\n';
  out += title;
  out += ":\n";
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    const std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
    if (!line.empty()) out += kIndent;
    appendText(out, line, kIndent.size());
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
}

using Row = std::pair<std::string, std::string>;

// Rows of two columns; the second column starts at the same place in every row. Names too
// long for the first column stand on a line of their own, their text below in the column.
void appendTable(std::string& out, std::string_view title, const std::vector<Row>& rows) {
  std::size_t left = 0;
  for (const Row& row : rows) {
    if (width(row.first) <= kMaxNames) left = std::max(left, width(row.first));
  }
  const std::size_t column = kIndent.size() + left + kGap;
  out += "\n";
  out += title;
  out += ":\n";
  for (const auto& [names, text] : rows) {
    out += kIndent;
    out += names;
    if (text.empty()) {
      out += '\n';
      continue;
    }
    if (width(names) > left) {
      out += '\n';
      out += std::string(column, ' ');
    } else {
      out += std::string(column - kIndent.size() - width(names), ' ');
    }
    appendText(out, text, column);
  }
}

std::vector<Row> commandRows(const Level& level) {
  std::vector<Row> rows;
  for (const Command& command : level.commands) {
    std::string names = command.name;
    for (const std::string& alias : command.aliases) names += ", " + alias;
    rows.emplace_back(std::move(names), command.usage);
  }
  return rows;
}

std::vector<Row> flagRows(const std::vector<Flag>& flags) {
  std::vector<Row> rows;
  for (const Flag& flag : flags) {
    std::string names;
    for (const std::string& name : FlagNames(flag)) {
      if (!names.empty()) names += ", ";
      names += Dashed(name);
      if (flag.kind == FlagKind::Text) names += " value";
    }
    std::string text = flag.usage;
    if (flag.kind == FlagKind::Text && !flag.defaultValue.empty()) {
      if (!text.empty()) text += ' ';
      text += "(default: " + Quote(flag.defaultValue) + ")";
    }
    rows.emplace_back(std::move(names), std::move(text));
  }
  return rows;
}

std::string nameLine(const std::string& name, const std::string& usage) {
  return usage.empty() ? name : name + " - " + usage;
}

}  // namespace

std::string AppHelp(const Application& app, const Level& level) {
  std::string out;
  appendSection(out, "NAME", nameLine(app.name, app.usage));
  appendSection(out, "USAGE", level.path + " [global options] command [command options] [arguments...]");
  if (!app.version.empty()) appendSection(out, "VERSION", app.version);
  if (!app.description.empty()) appendSection(out, "DESCRIPTION", app.description);
  appendTable(out, "COMMANDS", commandRows(level));
  appendTable(out, "GLOBAL OPTIONS", flagRows(level.flags));
  return out;
}

std::string GroupHelp(const Command& group, const Level& level) {
  std::string out;
  appendSection(out, "NAME", nameLine(level.path, group.usage));
  appendSection(out, "USAGE", level.path + " command [command options] [arguments...]");
  appendTable(out, "COMMANDS", commandRows(level));
  appendTable(out, "OPTIONS", flagRows(level.flags));
  return out;
}

std::string CommandHelp(const Level& parent, std::size_t index) {
  const Command& command = parent.commands[index];
  const std::string path = parent.path + " " + command.name;
  std::string out;
  appendSection(out, "NAME", nameLine(path, command.usage));
  appendSection(out, "USAGE", path + " [command options] " + ArgsUsage(parent, index));
  appendTable(out, "OPTIONS", flagRows(CommandFlags(command)));
  return out;
}

}  // namespace cli
