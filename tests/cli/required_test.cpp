/*
 * Pins which missing options cli::CheckRequired reports and under which name. Each case first
 * parses its arguments with cli::ParseFlags, since the check works on the parsed state.
 */
#include "cli/required.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/flag_parser.h"

namespace {

using cli::Flag;
using cli::FlagKind;
using Args = std::vector<std::string>;

Flag required(std::string name, std::vector<std::string> aliases) {
  return Flag{std::move(name), std::move(aliases), "", FlagKind::Text, "", true};
}

// A parse error fails the test but does not stop it, as a fatal assertion cannot be used in a
// function that returns a value.
common::Error check(const std::vector<Flag>& flags, const Args& args) {
  cli::ParseOutcome got = cli::ParseFlags(flags, args);
  EXPECT_FALSE(got.err) << got.err.Message();
  return cli::CheckRequired(got.parsed);
}

// Position decides, not length: of i, f, file and path it is "path", and a trailing one-letter
// alias such as "f" is skipped.
TEST(CheckRequired, NamesAMissingOptionByItsLastNameLongerThanOneCharacter) {
  const std::pair<Flag, std::string> cases[] = {
      {required("in", {"i"}), R"(Required flag "in" not set)"},
      {required("output-dir", {"od"}), R"(Required flag "od" not set)"},
      {required("input", {"i", "f", "file", "path"}), R"(Required flag "path" not set)"},
      {required("source", {"s", "src", "f"}), R"(Required flag "src" not set)"},
      {required("x", {"y"}), R"(Required flag "x" not set)"},  // no long name: its own name
  };
  for (const auto& [flag, message] : cases) EXPECT_EQ(check({flag}, {}).Message(), message);
}

// In the second call -ty and -i satisfy kind and in, which leaves title and grp. The optional
// "out" is not listed.
TEST(CheckRequired, JoinsSeveralMissingNamesInOptionOrderAndQuotesThemTogether) {
  const std::vector<Flag> flags = {required("title", {"t"}), required("kind", {"k", "ty"}),
                                   Flag{"out", {"o"}, "", FlagKind::Text, "a.out", false},
                                   required("group", {"g", "grp"}), required("in", {"i"})};
  EXPECT_EQ(check(flags, {}).Message(), R"(Required flags "title, ty, grp, in" not set)");
  EXPECT_EQ(check(flags, {"-ty", "X", "-i", "a"}).Message(), R"(Required flags "title, grp" not set)");
}

TEST(CheckRequired, CountsAnOptionGivenUnderAnyNameEvenWithAnEmptyValue) {
  const std::vector<Flag> flags = {required("in", {"i", "yaml"}), required("out", {"o"})};
  EXPECT_FALSE(check(flags, {"-yaml=", "-o", ""}));
  EXPECT_FALSE(check(flags, {"--in", "a", "--out=b"}));
}

}  // namespace
