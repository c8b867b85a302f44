/*
 * Queries go through ParsedFlags::Find, so every name of an option reads the same state, and a
 * null result becomes an empty or false answer.
 */
#include <utility>

#include "cli/app.h"

namespace cli {

// Keeps the stream's address, so the stream must outlive this object.
Context::Context(ParsedFlags flags, std::vector<std::string> args, std::ostream& out)
    : flags_(std::move(flags)), args_(std::move(args)), out_(&out) {}

std::string Context::String(std::string_view name) const {
  const FlagState* state = flags_.Find(name);
  return state ? state->text : std::string();
}

bool Context::Bool(std::string_view name) const {
  const FlagState* state = flags_.Find(name);
  return state && state->on;
}

bool Context::IsSet(std::string_view name) const {
  const FlagState* state = flags_.Find(name);
  return state && state->Given();
}

}  // namespace cli
