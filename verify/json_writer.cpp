/*
 * Builds a JSON document by appending to one string as the calls come in. Each key and value first
 * passes through beforeValue, which writes the comma, line break and indent the innermost open
 * level needs. The stack of levels remembers whether a level has an entry yet and whether it stays
 * on one line. The caller must pair every Begin with its End and follow each key with exactly one
 * value.
 */
#include "verify/json_writer.h"

#include <cmath>

#include "common/utf8.h"
#include "common/error.h"
#include "common/float_chars.h"

namespace verify {

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t start = pos;
    const auto c = static_cast<unsigned char>(text[pos]);
    if (c < 0x80) {
      ++pos;
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          if (c < 0x20 || c == 0x7F) {
            out += common::Format("\\u%04x", c);
          } else {
            out += static_cast<char>(c);
          }
      }
      continue;
    }
    if (common::NextCodePoint(text, pos)) {
      out.append(text.substr(start, pos - start));
    } else {
      out += "\\ufffd";  // one replacement character for each byte that is not well formed
      ++pos;
    }
  }
  out += '"';
  return out;
}

std::string JsonNumber(double value) {
  if (!std::isfinite(value)) return "null";
  if (value == 0) return "0";  // also -0
  return common::ShortestDouble(value);
}

// A value right after its key needs no separator, since Key has already written one for the pair.
// A value outside all levels is the document itself and gets none either.
void JsonWriter::beforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (levels_.empty()) return;
  Level& level = levels_.back();
  if (!level.empty) out_ += level.oneLine ? ", " : ",";
  if (!level.oneLine) {
    out_ += '\n';
    out_.append(levels_.size() * 2, ' ');
  }
  level.empty = false;
}

void JsonWriter::open(char bracket, bool oneLine) {
  beforeValue();
  out_ += bracket;
  levels_.push_back({true, oneLine});
}

void JsonWriter::close(char bracket) {
  // The level is popped before the indent is written, so the bracket lines up with the line that
  // opened it. An empty level closes at once, as {} or []. A level must be open here.
  const Level level = levels_.back();
  levels_.pop_back();
  if (!level.empty && !level.oneLine) {
    out_ += '\n';
    out_.append(levels_.size() * 2, ' ');
  }
  out_ += bracket;
}

JsonWriter& JsonWriter::BeginObject() {
  open('{', false);
  return *this;
}
JsonWriter& JsonWriter::EndObject() {
  close('}');
  return *this;
}
JsonWriter& JsonWriter::BeginArray() {
  open('[', false);
  return *this;
}
JsonWriter& JsonWriter::BeginInlineArray() {
  open('[', true);
  return *this;
}
JsonWriter& JsonWriter::EndArray() {
  close(']');
  return *this;
}

JsonWriter& JsonWriter::Key(std::string_view key) {
  beforeValue();
  out_ += JsonString(key);
  out_ += ": ";
  afterKey_ = true;
  return *this;
}

JsonWriter& JsonWriter::String(std::string_view text) {
  beforeValue();
  out_ += JsonString(text);
  return *this;
}
JsonWriter& JsonWriter::Number(double value) {
  beforeValue();
  out_ += JsonNumber(value);
  return *this;
}
JsonWriter& JsonWriter::Integer(int64_t value) {
  beforeValue();
  out_ += std::to_string(value);
  return *this;
}
JsonWriter& JsonWriter::Bool(bool value) {
  beforeValue();
  out_ += value ? "true" : "false";
  return *this;
}
JsonWriter& JsonWriter::Null() {
  beforeValue();
  out_ += "null";
  return *this;
}

}  // namespace verify
