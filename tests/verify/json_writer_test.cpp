// The JSON writer: string escaping of any byte string, number forms, and the exact layout of
// nested objects and arrays.
#include "verify/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "tests/support/run_binary.h"

namespace {

using verify::JsonNumber;
using verify::JsonString;
using verify::JsonWriter;

TEST(JsonString, EscapesQuotesBackslashesAndControlCharacters) {
  // The explicit length 8 keeps the bytes after the embedded NUL, where a plain literal would end
  // at "nul". DEL (0x7f) is escaped like the control characters below 0x20, though JSON would
  // accept it raw, while the slash stays bare.
  const std::pair<std::string, std::string> cases[] = {
      {"", "\"\""},
      {"plain text", "\"plain text\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\tapes", "\"C:\\\\tapes\""},
      {"a\nb\tc\rd\be\ff", "\"a\\nb\\tc\\rd\\be\\ff\""},
      {std::string("nul\0here", 8), "\"nul\\u0000here\""},
      {"\x01\x1f\x7f", "\"\\u0001\\u001f\\u007f\""},
      {"/ stays", "\"/ stays\""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(JsonString(in), out) << in;
}

TEST(JsonString, KeepsWellFormedUtf8AndReplacesEveryOtherByte) {
  const std::pair<std::string, std::string> cases[] = {
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},                         // é
      {"\xe2\x82\xac \xf0\x9f\x93\xbc", "\"\xe2\x82\xac \xf0\x9f\x93\xbc\""},  // euro sign, cassette
      {"\xff", "\"\\ufffd\""},                                    // never a UTF-8 byte
      {"\xc3", "\"\\ufffd\""},                                    // a sequence cut short
      {"\xc0\xaf", "\"\\ufffd\\ufffd\""},                         // an overlong slash
      {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},              // a surrogate
      {"a\x80z", "\"a\\ufffdz\""},                                // a lone continuation byte
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(JsonString(in), out) << in;
}

TEST(JsonString, AnyByteStringReadsBackAsJson) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  const std::string doc = JsonString(all);
  const auto r = testing_support::RunPython(
      "import json, sys; s = json.loads(sys.argv[1]); print(len(s), ord(s[0]), ord(s[127]), ord(s[200]))", {doc});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "256 0 127 65533\n");
}

TEST(JsonNumber, WritesTheShortestFormAndNullWhereJsonHasNone) {
  // Negative zero loses its sign, and whole values carry no fraction. An exponent keeps two digits
  // (1.5e-07), which JSON allows.
  const std::pair<double, const char*> cases[] = {
      {0, "0"},          {-0.0, "0"},     {1, "1"},        {-42, "-42"},      {0.1, "0.1"},
      {249.4, "249.4"},  {1e21, "1e+21"}, {1.5e-7, "1.5e-07"}, {65535, "65535"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(JsonNumber(value), text) << value;
}

TEST(JsonWriter, IndentsNestedValuesTwoBlanksPerLevel) {
  JsonWriter w;
  w.BeginObject();
  w.Key("name").String("HELLO");
  w.Key("ok").Bool(true);
  w.Key("error").Null();
  w.Key("empty").BeginArray().EndArray();
  w.Key("none").BeginObject().EndObject();
  // The inline array stays on one line inside an indented object, yet it is closed by the same
  // EndArray as the indented "files" array.
  w.Key("counts").BeginInlineArray().Integer(1).Integer(-2).Number(0.5).EndArray();
  w.Key("files").BeginArray();
  w.BeginObject().Key("n").Integer(1).EndObject();
  w.BeginObject().Key("n").Integer(2).Key("bad").Bool(false).EndObject();
  w.EndArray();
  w.EndObject();
  // The calls above never ask for a comma or a line break, so the writer must place them from the
  // nesting alone. Empty containers close on their own line as [] and {}, and a newline follows
  // the outermost brace.
  EXPECT_EQ(w.Text(),
            "{\n"
            "  \"name\": \"HELLO\",\n"
            "  \"ok\": true,\n"
            "  \"error\": null,\n"
            "  \"empty\": [],\n"
            "  \"none\": {},\n"
            "  \"counts\": [1, -2, 0.5],\n"
            "  \"files\": [\n"
            "    {\n"
            "      \"n\": 1\n"
            "    },\n"
            "    {\n"
            "      \"n\": 2,\n"
            "      \"bad\": false\n"
            "    }\n"
            "  ]\n"
            "}\n");
}

}  // namespace
