// Base64 (standard alphabet, padded) for YAML binary values: a text that is not valid UTF-8
// is written as `!!binary` and read back into the same bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace job::yaml {

std::string Base64Encode(std::string_view bytes);

// Decodes padded base64; blanks and line breaks between the characters are skipped, as a
// binary value may be folded over several lines. Nothing when the text is not base64.
std::optional<std::string> Base64Decode(std::string_view text);

}  // namespace job::yaml
