// The %q form of a text in the parser's messages: the text in double quotes, with a backslash
// before a double quote or backslash and control characters written as escapes.
#pragma once

#include <string>
#include <string_view>

namespace cli {

// "\"" + text + "\"" with \" \\ \n \t \r, other bytes below 0x20 and 0x7F as \xNN (lower-case
// hex); every other byte as it is.
std::string Quote(std::string_view text);

}  // namespace cli
