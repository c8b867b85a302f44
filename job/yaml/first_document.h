// The bytes of a job file's first YAML document. Only that document is read, and the parser
// reads ahead of what it has parsed: handed the whole file, it could fail on bytes after the
// first document's end (a second document that is not valid UTF-8, say) depending on how far
// ahead it happened to read. Handed only these bytes, what follows cannot matter.
#pragma once

#include <string_view>

namespace job::yaml {

// `text` up to and including the marker that ends its first document: the first line, after
// the document has begun, that starts with "---" or "..." followed by a blank, a line break or
// the end. The document begins with its first line of content or its first marker (a "---"
// start marker; a "...", which the parser refuses there); blank lines, comments and directives
// before it are not content. The parser sees the ending marker itself, so the first document
// ends exactly as it does in the whole text. `text` unchanged when no such marker follows, or
// when the text is UTF-16 (which only the parser decodes).
std::string_view FirstDocument(std::string_view text);

}  // namespace job::yaml
