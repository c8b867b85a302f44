// The help of the commands that the manual page describes option by option (from-mzf, to-mzf,
// verify, info, check-yaml) says what the manual page says: the command's line is the first
// sentence of its section, and each option's help is how its paragraph begins, so neither
// tells a user something the other contradicts. The manual page is read from its source,
// its markup taken off; the help from the built program.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_binary.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::ReadText;

// Runs of blanks and line breaks as one blank, none at the ends.
std::string Squeezed(const std::string& text) {
  std::string out;
  for (char c : text) {
    const bool blank = c == ' ' || c == '\n' || c == '\t';
    if (blank) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// One line of roff source as the reader sees it: escapes resolved, and the font macros'
// arguments (quoted or not) run together, as .B/.BR/.RB/.I/.IR/.BI print them.
std::string Plain(const std::string& line) {
  std::string text = line;
  if (text.starts_with(".")) {
    const size_t space = text.find(' ');
    const std::string macro = text.substr(0, space);
    if (macro != ".B" && macro != ".BR" && macro != ".RB" && macro != ".I" && macro != ".IR" && macro != ".BI" &&
        macro != ".RI") {
      return "";
    }
    // .B and .I print their arguments with blanks between; the others alternate fonts and
    // run their arguments together.
    const bool spaced = macro == ".B" || macro == ".I";
    std::string args = space == std::string::npos ? "" : text.substr(space + 1);
    text.clear();
    bool quoted = false;
    for (char c : args) {
      if (c == '"') {
        quoted = !quoted;
      } else if (c != ' ' || quoted || spaced) {
        text += c;
      }
    }
  }
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char e = text[++i];
    if (e == '-') {
      out += '-';
    } else if (e == 'e') {
      out += '\\';
    } else if (e == '&') {
    } else if (e == 'f') {
      ++i;  // a font change
    } else if (e == '(' && text.compare(i + 1, 2, "aq") == 0) {
      out += '\'';
      i += 2;
    } else {
      out += '\\';
      out += e;
    }
  }
  return out;
}

struct Section {
  std::string opening;                         // the text before the first option
  std::map<std::string, std::string> options;  // by the option's first name, "--out"
};

// The section of `command` in the manual page source.
Section ManualSection(const std::string& manual, const std::string& command) {
  std::string escaped;
  for (char c : command) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
  Section section;
  std::istringstream in(manual);
  std::string line;
  bool inside = false, opening = false;
  std::string* text = nullptr;
  bool namesNext = false;
  while (std::getline(in, line)) {
    if (line.starts_with(".SS ") || line.starts_with(".SH ")) {
      if (inside) break;
      inside = line.starts_with(".SS " + escaped + " (");
      opening = inside;
      text = inside ? &section.opening : nullptr;
      continue;
    }
    if (!inside) continue;
    if (line == ".TP") {
      namesNext = true;
      opening = false;
      continue;
    }
    if (line == ".PP" || line == ".") {
      text = nullptr;
      opening = false;
      continue;
    }
    if (namesNext) {
      namesNext = false;
      std::string names = Plain(line);
      const std::string first = names.substr(0, names.find_first_of(", "));
      text = &section.options[first];
      continue;
    }
    if (text) *text += Plain(line) + "\n";
  }
  (void)opening;
  for (auto& [name, t] : section.options) t = Squeezed(t);
  section.opening = Squeezed(section.opening);
  return section;
}

struct Help {
  std::string usage;
  std::map<std::string, std::string> options;
};

// The command's line and its options' texts from its help.
Help ParseHelp(const std::string& help) {
  Help h;
  std::istringstream in(help);
  std::string line, part;
  std::string* text = nullptr;
  size_t column = 0;
  while (std::getline(in, line)) {
    if (line == "NAME:" || line == "USAGE:" || line == "OPTIONS:" || line.empty()) {
      part = line.empty() ? part : line;
      text = nullptr;
      continue;
    }
    if (part == "NAME:") {
      // The first line is "path - usage", the rest the usage wrapped.
      const size_t dash = h.usage.empty() ? line.find(" - ") : std::string::npos;
      h.usage += (dash == std::string::npos ? line : line.substr(dash + 3)) + "\n";
    } else if (part == "OPTIONS:") {
      if (line.starts_with("   -")) {
        const size_t gap = line.find("  ", 3);
        const std::string names = line.substr(3, gap - 3);
        column = line.find_first_not_of(' ', gap);
        std::string first = names.substr(0, names.find_first_of(", "));
        text = &h.options[first];
        if (column != std::string::npos) *text += line.substr(column) + "\n";
      } else if (text) {
        *text += line.substr(std::min(column, line.find_first_not_of(' '))) + "\n";
      }
    }
  }
  h.usage = Squeezed(h.usage);
  for (auto& [name, t] : h.options) t = Squeezed(t);
  h.options.erase("--help");
  return h;
}

TEST(HelpAndManual, EachOptionsHelpIsHowItsManualParagraphBegins) {
  const std::string manual = ReadText(REELCAST_SOURCE_DIR "/doc/reelcast.1");
  for (const char* command : {"from-mzf", "to-mzf", "verify", "info", "check-yaml"}) {
    SCOPED_TRACE(command);
    auto r = testing_support::RunProcess(REELCAST_BIN, {command, "--help"}, "");
    ASSERT_EQ(r.status, 0);
    const Help help = ParseHelp(r.out);
    const Section section = ManualSection(manual, command);
    ASSERT_FALSE(section.opening.empty()) << "no section for " << command;
    EXPECT_TRUE(section.opening.starts_with(help.usage + "."))
        << "help: " << help.usage << "\nmanual: " << section.opening;
    std::vector<std::string> helpNames, manualNames;
    for (const auto& [name, text] : help.options) helpNames.push_back(name);
    for (const auto& [name, text] : section.options) manualNames.push_back(name);
    EXPECT_EQ(helpNames, manualNames);
    for (const auto& [name, text] : help.options) {
      auto it = section.options.find(name);
      if (it == section.options.end()) continue;
      EXPECT_TRUE(it->second.starts_with(text)) << name << "\nhelp:   " << text << "\nmanual: " << it->second;
    }
  }
}

TEST(HelpAndManual, TheHelpOfTheseCommandsStatesEachDefaultOnce) {
  for (const char* command : {"from-mzf", "to-mzf", "verify", "info", "check-yaml"}) {
    auto r = testing_support::RunProcess(REELCAST_BIN, {command, "--help"}, "");
    const Help help = ParseHelp(r.out);
    for (const auto& [name, text] : help.options) {
      size_t count = 0;
      for (const char* word : {"default", "Default"}) {
        for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++count;
      }
      EXPECT_LE(count, 1u) << command << " " << name << ": " << text;
    }
  }
}

}  // namespace
