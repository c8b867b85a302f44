#include "job/yaml/text_style.h"

#include "job/yaml/base64.h"
#include "job/yaml/resolve.h"
#include "common/utf8.h"

namespace job::yaml {
namespace {

// Characters libyaml writes as they are; any other character forces double quotes with an
// escape (tab, CR, other control characters, the byte order mark, code points above U+FFFF).
bool isPrintable(char32_t c) {
  return c == '\n' || (c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD && c != 0xFEFF);
}

bool isLineBreak(char32_t c) {
  return c == '\n' || c == '\r' || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isBlankOrEnd(std::string_view text, size_t pos) {
  return pos >= text.size() || text[pos] == ' ';
}

// Longer binary values go into a literal block of lines this long.
constexpr size_t kBase64LineLength = 76;

// True when `text` may stand unquoted as a block-context value and reads back unchanged.
bool CanWritePlain(std::string_view text) {
  if (text.empty() || text.front() == ' ' || text.back() == ' ') return false;
  if (text.starts_with("---") || text.starts_with("...")) return false;
  // Indicators that cannot open a plain scalar; '-', '?' and ':' only before a blank.
  constexpr std::string_view kLeading = "#,[]{}&*!|>'\"%@`";
  const char first = text.front();
  if (kLeading.find(first) != std::string_view::npos) return false;
  if ((first == '-' || first == '?' || first == ':') && isBlankOrEnd(text, 1)) return false;
  for (size_t pos = 0; pos < text.size();) {
    const size_t at = pos;
    const auto c = common::NextCodePoint(text, pos);
    if (!c || !isPrintable(*c) || isLineBreak(*c)) return false;
    if (*c == ':' && isBlankOrEnd(text, pos)) return false;    // would start a mapping value
    if (*c == '#' && at > 0 && text[at - 1] == ' ') return false;  // would start a comment
  }
  return ResolvePlain(text) == ScalarType::Str;
}

}  // namespace

TextForm ChooseTextForm(std::string_view text) {
  if (!common::IsValidUtf8(text)) {
    TextForm form{TextStyle::Plain, true, Base64Encode(text)};
    if (form.value.size() > kBase64LineLength) {
      std::string lines;
      for (size_t i = 0; i < form.value.size(); i += kBase64LineLength) {
        lines.append(form.value, i, kBase64LineLength);
        lines += '\n';
      }
      form = {TextStyle::Literal, true, std::move(lines)};
    }
    return form;
  }
  if (CanWritePlain(text)) return {TextStyle::Plain, false, std::string(text)};
  // libyaml falls back to double quotes itself where a literal block cannot hold the text
  // (a blank before a line break, characters it must escape). Line breaks other than LF
  // would be read back as LF from a block, so they always go into quotes as escapes.
  bool lineFeed = false;
  for (size_t pos = 0; pos < text.size();) {
    const char32_t c = *common::NextCodePoint(text, pos);
    if (c == '\n') {
      lineFeed = true;
    } else if (isLineBreak(c)) {
      return {TextStyle::DoubleQuoted, false, std::string(text)};
    }
  }
  return {lineFeed ? TextStyle::Literal : TextStyle::DoubleQuoted, false, std::string(text)};
}

}  // namespace job::yaml
