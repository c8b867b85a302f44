/*
 * Serialises a job configuration by walking the field tables and sending libyaml one event per
 * key, value and container boundary. The value overload picked by each field's type decides how it
 * is written, and the tape file list leads back into record for every item. Output collects in one
 * string, and the first error is kept while the walk runs on, so callers in between need no
 * checks. Events must nest properly: stream, document, mapping, then the matching ends.
 */
#include "job/yaml/encode.h"

#include <charconv>
#include <limits>
#include <string_view>
#include <type_traits>

#include "job/job_fields.h"
#include "job/yaml/libyaml_handles.h"
#include "job/yaml/text_style.h"

namespace job::yaml {
namespace {

constexpr char kBinaryTag[] = "tag:yaml.org,2002:binary";

// Returning 1 tells libyaml that the write succeeded.
int appendOutput(void* data, unsigned char* buffer, size_t size) {
  static_cast<std::string*>(data)->append(reinterpret_cast<const char*>(buffer), size);
  return 1;
}

yaml_char_t* chars(const char* text) {
  return reinterpret_cast<yaml_char_t*>(const_cast<char*>(text));
}

// Feeds events to libyaml's emitter; the first failure is kept and later events are dropped.
class Writer {
 public:
  Writer() {
    if (!emitter_.ok()) {
      err_ = common::Error("yaml: out of memory");
      return;
    }
    yaml_emitter_t* e = emitter_.get();
    // The emitter keeps this pointer to out_, so the Writer must stay where it is until writing
    // ends.
    yaml_emitter_set_output(e, appendOutput, &out_);
    yaml_emitter_set_unicode(e, 1);
    yaml_emitter_set_width(e, 80);
    yaml_emitter_set_indent(e, 2);
    yaml_emitter_set_break(e, YAML_LN_BREAK);
  }

  common::Result<std::string> Write(const ConfigDef& cfg) {
    yaml_event_t event;
    emit(yaml_stream_start_event_initialize(&event, YAML_UTF8_ENCODING), event);
    // The last argument makes the document start implicit, so no "---" line is written.
    emit(yaml_document_start_event_initialize(&event, nullptr, nullptr, nullptr, 1), event);
    record(cfg, kConfigFields);
    emit(yaml_document_end_event_initialize(&event, 1), event);
    emit(yaml_stream_end_event_initialize(&event), event);
    // After a failure out_ may hold part of a document, so an empty string is returned with the
    // error.
    if (err_) return {{}, err_};
    // libyaml closes a document with "..." when its last scalar is a block keeping its
    // trailing line feeds; the end of the text ends that block just as well.
    if (std::string_view(out_).ends_with("\n...\n")) out_.resize(out_.size() - 4);
    return {std::move(out_), {}};
  }

 private:
  // Callers initialise the event before this runs, even after an earlier failure; a dropped event
  // must therefore be deleted here or its memory leaks.
  void emit(int initialized, yaml_event_t& event) {
    if (err_) {
      if (initialized) yaml_event_delete(&event);
      return;
    }
    if (!initialized) {
      err_ = common::Error("yaml: out of memory");
      return;
    }
    // The emitter takes the event over, on failure too.
    if (!yaml_emitter_emit(emitter_.get(), &event)) {
      const char* problem = emitter_.get()->problem;
      err_ = common::Errorf("yaml: %s", problem ? problem : "emitter failed");
    }
  }

  // libyaml takes the length as an int, hence the size limit. Without a tag both implicit flags
  // are 1 and the type is left to the reader; with one they are 0, so the tag is written out.
  void scalar(std::string_view text, yaml_scalar_style_t style, const char* tag = nullptr) {
    if (text.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
      if (!err_) err_ = common::Error("yaml: text too long to write");
      return;
    }
    yaml_event_t event;
    const int implicit = tag ? 0 : 1;
    emit(yaml_scalar_event_initialize(&event, nullptr, tag ? chars(tag) : nullptr,
                                      reinterpret_cast<const yaml_char_t*>(text.data()),
                                      static_cast<int>(text.size()), implicit, implicit, style),
         event);
  }

  void plain(std::string_view text) { scalar(text, YAML_PLAIN_SCALAR_STYLE); }

  // Fields come out in table order. One marked UnlessDefault is skipped, key included, when it
  // equals the same member of a fresh Record; key and value must be sent as a pair, since libyaml
  // tells them apart only by position.
  template <class Record, size_t N>
  void record(const Record& rec, const std::array<FieldKey<Record>, N>& fields) {
    yaml_event_t event;
    emit(yaml_mapping_start_event_initialize(&event, nullptr, nullptr, 1, YAML_BLOCK_MAPPING_STYLE),
         event);
    for (const FieldKey<Record>& field : fields) {
      std::visit(
          [&](auto member) {
            const auto& v = rec.*member;
            if (field.written == Written::UnlessDefault && v == Record{}.*member) return;
            plain(field.key);
            value(v);
          },
          field.member);
    }
    emit(yaml_mapping_end_event_initialize(&event), event);
  }

  // Style, tag and text belong together, so form.value is written rather than the original text.
  void value(const std::string& text) {
    const TextForm form = ChooseTextForm(text);
    yaml_scalar_style_t style = YAML_DOUBLE_QUOTED_SCALAR_STYLE;
    if (form.style == TextStyle::Plain) style = YAML_PLAIN_SCALAR_STYLE;
    if (form.style == TextStyle::Literal) style = YAML_LITERAL_SCALAR_STYLE;
    scalar(form.value, style, form.binary ? kBinaryTag : nullptr);
  }

  void value(bool flag) { plain(flag ? "true" : "false"); }

  void value(uint16_t number) { plain(std::to_string(number)); }

  void value(int number) { plain(std::to_string(number)); }

  // The shortest text that reads back as the same number.
  void value(const std::optional<double>& number) {
    if (!number) return plain("null");
    char text[64];
    // The shortest form of a double needs at most 24 characters, so the buffer suffices and the
    // error code is not checked.
    const auto end = std::to_chars(text, text + sizeof text, *number).ptr;
    plain(std::string_view(text, static_cast<size_t>(end - text)));
  }

  // With no elements the start and end events meet, and libyaml writes "[]" despite the block
  // style.
  template <class Element, class Each>
  void sequence(const std::vector<Element>& elements, Each each) {
    yaml_event_t event;
    emit(yaml_sequence_start_event_initialize(&event, nullptr, nullptr, 1,
                                              YAML_BLOCK_SEQUENCE_STYLE),
         event);
    for (const Element& e : elements) each(e);
    emit(yaml_sequence_end_event_initialize(&event), event);
  }

  // An absent list becomes null and an empty one "[]", which keeps the two distinct.
  void value(const std::optional<std::vector<uint8_t>>& bytes) {
    if (!bytes) return plain("null");
    sequence(*bytes, [&](uint8_t b) { plain(std::to_string(b)); });
  }

  void value(const std::vector<ConfigItemTapeFile>& items) {
    sequence(items, [&](const ConfigItemTapeFile& item) { record(item, kTapeFileFields); });
  }

  EmitterHandle emitter_;
  std::string out_;
  common::Error err_;
};

}  // namespace

// Each call needs a new Writer, because Write ends the emitter's stream.
common::Result<std::string> EncodeConfig(const ConfigDef& cfg) { return Writer().Write(cfg); }

}  // namespace job::yaml
