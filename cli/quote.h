// The %q form of a text in the parser's messages: the text in double quotes, with a backslash
// before a double quote or backslash and control characters written as escapes. The same form
// that common::Format writes for %q.
#pragma once

#include "common/format.h"

namespace cli {

// "\"" + text + "\"" with \" \\ \n \t \r, other bytes below 0x20 and 0x7F as \xNN (lower-case
// hex); every other byte as it is.
using common::Quote;

}  // namespace cli
