#include "base/yaml_check.h"

#include <yaml.h>

#include <set>
#include <string>

#include "base/format.h"

namespace pomex::yaml {
namespace {

// Frees an initialised parser on every way out.
struct ParserGuard {
  yaml_parser_t* parser;
  ~ParserGuard() { yaml_parser_delete(parser); }
};

Place placeOf(const yaml_mark_t& mark) { return Place{mark.line + 1, mark.column + 1}; }

Error syntaxError(Place at, std::string what) {
  return Errorf("yaml: %w", errors::Make<SyntaxError>(at, std::move(what)));
}

// The parser's own words (fixed texts of the library, never the document's).
Error parserError(const yaml_parser_t& p, std::string_view text) {
  if (p.error == YAML_MEMORY_ERROR) return errors::New("yaml: out of memory");
  const std::string problem = p.problem ? p.problem : "invalid document";
  if (p.error == YAML_READER_ERROR) {
    return syntaxError(text::PlaceOfOffset(text, p.problem_offset), problem);
  }
  std::string what = problem;
  if (p.context) {
    const Place begun = placeOf(p.context_mark);
    what += Sprintf(" %s begun at line %d, column %d", p.context, static_cast<int64_t>(begun.line),
                    static_cast<int64_t>(begun.column));
  }
  return syntaxError(placeOf(p.problem_mark), std::move(what));
}

const char* anchorOf(const yaml_event_t& e) {
  switch (e.type) {
    case YAML_SCALAR_EVENT: return reinterpret_cast<const char*>(e.data.scalar.anchor);
    case YAML_SEQUENCE_START_EVENT: return reinterpret_cast<const char*>(e.data.sequence_start.anchor);
    case YAML_MAPPING_START_EVENT: return reinterpret_cast<const char*>(e.data.mapping_start.anchor);
    default: return nullptr;
  }
}

}  // namespace

std::string SyntaxError::Message() const {
  return Sprintf("line %d, column %d: %s", static_cast<int64_t>(at_.line), static_cast<int64_t>(at_.column), what_);
}

Status CheckWellFormed(std::string_view text) {
  yaml_parser_t parser;
  if (!yaml_parser_initialize(&parser)) return Unexpected(errors::New("yaml: out of memory"));
  ParserGuard guard{&parser};
  yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  // Anchors live per document; an alias must name one defined before it.
  std::set<std::string> anchors;
  for (;;) {
    yaml_event_t event;
    if (!yaml_parser_parse(&parser, &event)) return Unexpected(parserError(parser, text));
    const yaml_event_type_t type = event.type;
    Status st;
    if (type == YAML_DOCUMENT_START_EVENT) {
      anchors.clear();
    } else if (type == YAML_ALIAS_EVENT) {
      if (!anchors.contains(reinterpret_cast<const char*>(event.data.alias.anchor))) {
        st = Unexpected(syntaxError(placeOf(event.start_mark), "found an alias of no anchor defined before it"));
      }
    } else if (const char* anchor = anchorOf(event)) {
      anchors.insert(anchor);
    }
    yaml_event_delete(&event);
    if (!st) return st;
    if (type == YAML_STREAM_END_EVENT) return OkStatus();
  }
}

}  // namespace pomex::yaml
