/*
 * Walks the arguments once from the left, applying each option to the state that Defaults
 * prepared, until a non-option, a lone --, the end or the first error. What was not consumed goes
 * to rest, so a caller can carry on from there. CheckTwoForms is a separate pass over the recorded
 * names, which ParseFlags does not run itself.
 */
#include "cli/flag_parser.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>


namespace cli {
namespace {

// The truth values a switch accepts after "=".
std::optional<bool> parseTruth(std::string_view text) {
  static constexpr std::array<std::string_view, 6> kTrue{"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::array<std::string_view, 6> kFalse{"0", "f", "F", "FALSE", "false", "False"};
  for (std::string_view t : kTrue) {
    if (text == t) return true;
  }
  for (std::string_view f : kFalse) {
    if (text == f) return false;
  }
  return std::nullopt;
}

}  // namespace

ParseOutcome ParseFlags(std::vector<Flag> flags, const std::vector<std::string>& args) {
  ParseOutcome out;
  out.parsed = Defaults(std::move(flags));
  std::size_t i = 0;
  // Where i stands decides what rest holds: bad syntax is raised before i moves on, so that
  // argument stays first in rest, while the later errors leave the failing option out.
  auto fail = [&](common::Error err) {
    out.err = std::move(err);
    out.rest.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
    return std::move(out);
  };

  while (i < args.size()) {
    const std::string& arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;  // a non-option, or "-" alone: kept
    std::size_t dashes = 1;
    if (arg[1] == '-') {
      if (arg.size() == 2) {  // "--" ends the options and is consumed
        ++i;
        break;
      }
      dashes = 2;
    }
    std::string_view body = std::string_view(arg).substr(dashes);
    if (body.empty() || body[0] == '-' || body[0] == '=') {
      return fail(common::Errorf("bad flag syntax: %s", arg));
    }
    ++i;

    std::string name(body);
    std::optional<std::string> value;
    // Splits at the first equals sign: for a text option, -o=a=b gives the value a=b, and -o=
    // gives an empty value without taking the next argument.
    if (auto eq = body.find('='); eq != std::string_view::npos) {
      name = std::string(body.substr(0, eq));
      value = std::string(body.substr(eq + 1));
    }
    std::optional<NameRef> ref = FindName(out.parsed.flags, name);
    if (!ref) return fail(common::Errorf("flag provided but not defined: -%s", name));
    const Flag& flag = out.parsed.flags[ref->flag];
    FlagState& state = out.parsed.states[ref->flag];

    if (flag.kind == FlagKind::Switch) {
      bool on = true;
      if (value) {
        std::optional<bool> truth = parseTruth(*value);
        if (!truth) {
          return fail(common::Errorf("invalid boolean value %q for -%s: parse error",
                                     *value, name));
        }
        on = *truth;
      }
      state.on = on;
    } else {
      if (!value) {
        if (i == args.size()) return fail(common::Errorf("flag needs an argument: -%s", name));
        value = args[i++];  // the next argument, even when it begins with a dash
      }
      state.text = std::move(*value);
    }
    // Reached only once the value has been accepted, so a failed attempt does not mark the option
    // as given.
    state.namesGiven[ref->name] = true;
  }
  out.rest.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return out;
}

// Goes by the order of names in the definition, not on the line: with the names output and o,
// giving both reports "o output" whichever came first.
common::Error CheckTwoForms(const ParsedFlags& parsed) {
  for (std::size_t f = 0; f < parsed.flags.size(); ++f) {
    const std::vector<std::string> names = FlagNames(parsed.flags[f]);
    const std::vector<bool>& given = parsed.states[f].namesGiven;
    const std::string* first = nullptr;
    for (std::size_t n = 0; n < names.size(); ++n) {
      if (!given[n]) continue;
      if (first) {
        return common::Error("Cannot use two forms of the same flag: " + names[n] + " " + *first);
      }
      first = &names[n];
    }
  }
  return {};
}

}  // namespace cli
