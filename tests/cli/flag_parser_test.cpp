/*
 * Runs the option parser over tables of argument lists and checks the parsed values, the arguments
 * left over and the exact error texts. A small helper builds the same three options afresh for
 * each list, so no value carries over from one case to the next. The outcome holds an error, the
 * option states looked up by name, and the unconsumed rest. Naming one option in two ways is not a
 * parse error: the parsed part goes on to CheckTwoForms, which reports it.
 */
#include "cli/flag_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using cli::Flag;
using cli::FlagKind;
using Args = std::vector<std::string>;

// Only `in` has a default that is not empty, which lets the tests tell an untouched option from
// one set to "". `source` has two aliases because the two-forms cases need three names for one
// option.
std::vector<Flag> someFlags() {
  return {
      {"in", {"i"}, "Input", FlagKind::Text, "default.bin", false},
      {"verbose", {"v"}, "Verbose", FlagKind::Switch, "", false},
      {"source", {"s", "src"}, "Source", FlagKind::Text, "", false},
  };
}

cli::ParseOutcome parse(const Args& args) { return cli::ParseFlags(someFlags(), args); }

struct TextCase {
  Args args;
  std::string in;  // value of `in` afterwards
  // What the parser left alone, starting at the argument that stopped it.
  Args rest;
};

// Whatever the next argument is, it is the value.
TEST(ParseFlags, TextOptionTakesTheValueAfterEqualsOrTheNextArgument) {
  const TextCase cases[] = {
      {{"-in", "a.bin"}, "a.bin", {}},
      {{"--in", "a.bin"}, "a.bin", {}},
      {{"-i", "a.bin"}, "a.bin", {}},
      {{"--i", "a.bin"}, "a.bin", {}},
      {{"--in=a.bin"}, "a.bin", {}},
      {{"-i=a=b"}, "a=b", {}},  // split at the first "="
      {{"-in="}, "", {}},
      {{"-in", "-v"}, "-v", {}},
      {{"-in", "--"}, "--", {}},
      {{"-in", "a", "--in", "b", "-in=c"}, "c", {}},  // the last value wins
      {{"-in", "a", "b.bin", "-in", "c"}, "a", {"b.bin", "-in", "c"}},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    cli::ParseOutcome got = parse(c.args);
    ASSERT_FALSE(got.err) << got.err.Message();
    // Looked up by its main name even where the case wrote -i: the aliases share one state.
    const cli::FlagState* in = got.parsed.Find("in");
    EXPECT_EQ(in->text, c.in);
    EXPECT_TRUE(in->Given());
    EXPECT_EQ(got.rest, c.rest);
  }
}

TEST(ParseFlags, SwitchIsOnWhenNamedAloneOrSetByATruthValue) {
  const std::pair<Args, bool> cases[] = {
      {{"-v"}, true},         {{"--verbose"}, true},      {{"-v=1"}, true},        {{"-v=t"}, true},
      {{"-v=T"}, true},       {{"-v=TRUE"}, true},        {{"-v=true"}, true},     {{"-v=True"}, true},
      {{"-v=0"}, false},      {{"-v=f"}, false},          {{"-v=F"}, false},       {{"-v=FALSE"}, false},
      {{"-v=false"}, false},  {{"--verbose=False"}, false}, {{"-v", "-v=false"}, false},
      {{"-v=0", "-verbose"}, true},
  };
  for (const auto& [args, on] : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    cli::ParseOutcome got = parse(args);
    ASSERT_FALSE(got.err) << got.err.Message();
    EXPECT_EQ(got.parsed.Find("verbose")->on, on);
    // Given() is about being named, not about being on, so it holds for -v=false too. The alias
    // finds the state that --verbose set.
    EXPECT_TRUE(got.parsed.Find("v")->Given());
  }
}

TEST(ParseFlags, OptionsNotGivenKeepTheirDefaults) {
  cli::ParseOutcome got = parse({});
  ASSERT_FALSE(got.err);
  EXPECT_EQ(got.parsed.Find("in")->text, "default.bin");
  EXPECT_FALSE(got.parsed.Find("in")->Given());
  EXPECT_FALSE(got.parsed.Find("verbose")->on);
  // An undeclared name gives a null pointer, so only lookups of declared names may be dereferenced
  // unchecked as above.
  EXPECT_EQ(got.parsed.Find("unknown"), nullptr);
}

// Only the first double dash is consumed: {"--", "--"} leaves one "--" in the rest. An empty
// argument counts as a non-option and is kept.
TEST(ParseFlags, StopsAtTheFirstNonOptionOrALoneDashAndConsumesADoubleDash) {
  const std::pair<Args, Args> cases[] = {
      {{"x.bin", "-v"}, {"x.bin", "-v"}},
      {{"-", "-v"}, {"-", "-v"}},
      {{"--", "-v"}, {"-v"}},
      {{"--", "--"}, {"--"}},
      {{""}, {""}},
  };
  for (const auto& [args, rest] : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    cli::ParseOutcome got = parse(args);
    ASSERT_FALSE(got.err) << got.err.Message();
    EXPECT_EQ(got.rest, rest);
    EXPECT_FALSE(got.parsed.Find("verbose")->Given());
  }
}

// A syntax error repeats the argument whole, while the other messages show the name as typed
// behind a single dash: --zz=1 is reported as -zz, and --i as -i rather than -in. Rejected switch
// values are quoted with escapes.
TEST(ParseFlags, ReportsTheFirstSyntaxErrorExactly) {
  const std::pair<Args, std::string> cases[] = {
      {{"---in"}, "bad flag syntax: ---in"},
      {{"-=a"}, "bad flag syntax: -=a"},
      {{"--=a"}, "bad flag syntax: --=a"},
      {{"-z"}, "flag provided but not defined: -z"},
      {{"--zz=1"}, "flag provided but not defined: -zz"},
      {{"-in"}, "flag needs an argument: -in"},
      {{"-v", "--i"}, "flag needs an argument: -i"},
      {{"-v=yes"}, R"(invalid boolean value "yes" for -v: parse error)"},
      {{"--verbose="}, R"(invalid boolean value "" for -verbose: parse error)"},
      {{"-v=\"on\"\n"}, R"(invalid boolean value "\"on\"\n" for -v: parse error)"},
      {{"-z", "---in"}, "flag provided but not defined: -z"},  // the first error stops parsing
  };
  for (const auto& [args, message] : cases) {
    EXPECT_EQ(parse(args).err.Message(), message) << ::testing::PrintToString(args);
  }
}

// The names are walked as declared, not as typed, and the second one found in use ends the search.
// For `source` the order is source, s, src: with all three given, s follows source and the message
// is "s source"; with only s and src it is "src s".
TEST(CheckTwoForms, NamesTheLaterAndTheEarlierNameInTheOptionsOwnOrder) {
  const std::pair<Args, std::string> cases[] = {
      {{"--in", "a", "-i", "b"}, "Cannot use two forms of the same flag: i in"},
      {{"-i", "b", "--in", "a"}, "Cannot use two forms of the same flag: i in"},
      {{"-v", "--verbose=false"}, "Cannot use two forms of the same flag: v verbose"},
      {{"-src", "a", "-s", "b"}, "Cannot use two forms of the same flag: src s"},
      {{"-src", "a", "-s", "b", "-source", "c"}, "Cannot use two forms of the same flag: s source"},
  };
  for (const auto& [args, message] : cases) {
    cli::ParseOutcome got = parse(args);
    ASSERT_FALSE(got.err) << got.err.Message();
    EXPECT_EQ(cli::CheckTwoForms(got.parsed).Message(), message) << ::testing::PrintToString(args);
  }
}

TEST(CheckTwoForms, AcceptsOneNameRepeatedAndDifferentOptions) {
  for (const Args& args : {Args{"-in", "a", "-in", "b"}, Args{"-i", "a", "-v", "-s", "x"}, Args{}}) {
    cli::ParseOutcome got = parse(args);
    ASSERT_FALSE(got.err);
    EXPECT_FALSE(cli::CheckTwoForms(got.parsed)) << ::testing::PrintToString(args);
  }
}

}  // namespace
