#include "job/yaml/first_document.h"

#include <cstddef>

namespace job::yaml {
namespace {

// The length of the line break at `at`: LF, CR LF or CR, NEL, LS and PS; 0 for none.
size_t breakLength(std::string_view text, size_t at) {
  const std::string_view rest = text.substr(at);
  if (rest.starts_with("\r\n")) return 2;
  if (rest.starts_with("\n") || rest.starts_with("\r")) return 1;
  if (rest.starts_with("\xC2\x85")) return 2;
  if (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9")) return 3;
  return 0;
}

bool blankBreakOrEnd(std::string_view text, size_t at) {
  return at >= text.size() || text[at] == ' ' || text[at] == '\t' || breakLength(text, at) > 0;
}

// The offset of the next line's first byte after the line starting at `at`.
size_t nextLine(std::string_view text, size_t at) {
  for (; at < text.size(); ++at) {
    if (size_t n = breakLength(text, at)) return at + n;
  }
  return text.size();
}

// Whether the line at `at` holds only blanks, a comment or a directive.
bool holdsNoContent(std::string_view text, size_t at) {
  if (at < text.size() && text[at] == '%') return true;  // a directive stands at column 0
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  return at >= text.size() || text[at] == '#' || breakLength(text, at) > 0;
}

}  // namespace

std::string_view FirstDocument(std::string_view text) {
  if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF")) return text;
  size_t line = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;  // a byte order mark is no column
  bool begun = false;
  for (; line < text.size(); line = nextLine(text, line)) {
    const std::string_view rest = text.substr(line);
    if ((rest.starts_with("---") || rest.starts_with("...")) && blankBreakOrEnd(text, line + 3)) {
      if (begun) return text.substr(0, line + 3);
      begun = true;
    } else if (!begun && !holdsNoContent(text, line)) {
      begun = true;
    }
  }
  return text;
}

}  // namespace job::yaml
