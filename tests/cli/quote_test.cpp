/*
 * Checks that cli::Quote turns a text into one double-quoted, escaped literal, by comparing exact
 * bytes.
 */
#include "cli/quote.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct QuoteCase {
  std::string text;
  std::string quoted;
};

TEST(Quote, WrapsInDoubleQuotesAndEscapesQuotesBackslashesAndControlCharacters) {
  // The NUL needs an explicit length, because a string built from the bare literal would end
  // before it and be empty.
  const QuoteCase cases[] = {
      {"", R"("")"},
      {"name, url", R"("name, url")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(C:\dir\)", R"("C:\\dir\\")"},
      {"a\nb\tc\rd", R"("a\nb\tc\rd")"},
      {std::string("\0", 1) + "\x01\x1b\x1f", R"("\x00\x01\x1b\x1f")"},
      {"del\x7f", R"("del\x7f")"},
      {" ~", R"(" ~")"},
      {"caf\xc3\xa9 \xff", "\"caf\xc3\xa9 \xff\""},  // bytes from 0x80 up stay as they are
  };
  for (const QuoteCase& c : cases) EXPECT_EQ(cli::Quote(c.text), c.quoted) << c.quoted;
}

}  // namespace
