// How the writer puts a text into a job file so that reading gives the same text back:
// plain when YAML reads it unquoted as that very text, a literal block when it spans lines,
// base64 binary when it is not UTF-8, double quotes otherwise.
#pragma once

#include <string>
#include <string_view>

namespace job::yaml {

enum class TextStyle { Plain, DoubleQuoted, Literal };

struct TextForm {
  TextStyle style = TextStyle::Plain;
  bool binary = false;  // written with the !!binary tag; `value` is then base64
  std::string value;    // the scalar's text as handed to the emitter
};

TextForm ChooseTextForm(std::string_view text);

}  // namespace job::yaml
