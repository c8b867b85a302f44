// A small JSON writer for the program's machine-readable reports: objects, arrays, texts,
// numbers, true/false/null, indented two blanks per level. Texts are escaped so that any byte
// string becomes valid JSON: quotes, backslashes and control characters as escapes, bytes that
// are not well-formed UTF-8 as U+FFFD.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace verify {

// The text as a JSON string, quotes included.
std::string JsonString(std::string_view text);

// A number as JSON writes it: the shortest form that reads back as the same double, integers
// without a fraction; not-a-number and the infinities (which JSON has no form for) as null.
std::string JsonNumber(double value);

class JsonWriter {
 public:
  // Inside an object every value is preceded by Key.
  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  // An array whose values stay on one line ("[1, 2, 3]"), for long lists of numbers.
  JsonWriter& BeginInlineArray();
  JsonWriter& EndArray();
  JsonWriter& Key(std::string_view key);

  JsonWriter& String(std::string_view text);
  JsonWriter& Number(double value);
  JsonWriter& Integer(int64_t value);
  JsonWriter& Bool(bool value);
  JsonWriter& Null();

  // The document so far; complete once every object and array is closed. Ends with a line feed.
  std::string Text() const { return out_ + "\n"; }

 private:
  void beforeValue();
  void open(char bracket, bool oneLine);
  void close(char bracket);

  struct Level {
    bool empty = true;
    bool oneLine = false;
  };
  std::string out_;
  std::vector<Level> levels_;
  bool afterKey_ = false;
};

}  // namespace verify
