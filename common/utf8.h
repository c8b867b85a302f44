// UTF-8 checks: whether a text is well-formed UTF-8 (a YAML text, a JSON string), and
// walking a text code point by code point (for cutting values in messages).
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace common {

// The code point starting at `pos`, advancing `pos` past it; nothing (and `pos` unchanged)
// when the bytes there are not a well-formed UTF-8 sequence (overlong forms, surrogates and
// values above U+10FFFF are not well formed).
std::optional<char32_t> NextCodePoint(std::string_view text, size_t& pos);

// True when the whole text is well-formed UTF-8.
bool IsValidUtf8(std::string_view text);

}  // namespace common
