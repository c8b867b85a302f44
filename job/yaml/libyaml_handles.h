// Owning wrappers for libyaml's parser, event and emitter structs: each is initialised by its
// constructor and released by its destructor, so no early return leaks one.
#pragma once

#include <yaml.h>

namespace job::yaml {

class ParserHandle {
 public:
  ParserHandle() : ok_(yaml_parser_initialize(&parser_) != 0) {}
  ~ParserHandle() {
    if (ok_) yaml_parser_delete(&parser_);
  }
  ParserHandle(const ParserHandle&) = delete;
  ParserHandle& operator=(const ParserHandle&) = delete;

  bool ok() const { return ok_; }
  yaml_parser_t* get() { return &parser_; }

 private:
  yaml_parser_t parser_{};
  bool ok_;
};

// An event filled by yaml_parser_parse. It owns the event's strings once filled.
class ParsedEvent {
 public:
  ParsedEvent() = default;
  ~ParsedEvent() {
    if (filled_) yaml_event_delete(&event_);
  }
  ParsedEvent(const ParsedEvent&) = delete;
  ParsedEvent& operator=(const ParsedEvent&) = delete;

  // Fetches the next event; false on a parse error (the parser then describes it).
  bool Parse(yaml_parser_t* parser) {
    filled_ = yaml_parser_parse(parser, &event_) != 0;
    return filled_;
  }
  const yaml_event_t& get() const { return event_; }

 private:
  yaml_event_t event_{};
  bool filled_ = false;
};

class EmitterHandle {
 public:
  EmitterHandle() : ok_(yaml_emitter_initialize(&emitter_) != 0) {}
  ~EmitterHandle() {
    if (ok_) yaml_emitter_delete(&emitter_);
  }
  EmitterHandle(const EmitterHandle&) = delete;
  EmitterHandle& operator=(const EmitterHandle&) = delete;

  bool ok() const { return ok_; }
  yaml_emitter_t* get() { return &emitter_; }

 private:
  yaml_emitter_t emitter_{};
  bool ok_;
};

}  // namespace job::yaml
