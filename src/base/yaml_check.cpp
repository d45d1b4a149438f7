/*
 * Runs libyaml's event parser over a text without building a tree, and refuses it at the first
 * syntax error, second document or breach of a limit. CheckWellFormed pulls one event at a time
 * and hands it to a DocumentWalk, which keeps running totals, a stack of open collections and a
 * table of finished anchors. An alias is charged from that table with the cost of its whole
 * anchor, so expansion is measured without being carried out. CheckedText runs this check before
 * it rewrites the line breaks.
 */
#include "base/yaml_check.h"

#include <yaml.h>

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/format.h"

namespace pomex::yaml {
namespace {

// Frees an initialised parser on every way out.
struct ParserGuard {
  yaml_parser_t* parser;
  ~ParserGuard() { yaml_parser_delete(parser); }
};

// Frees a parsed event on every way out.
struct EventGuard {
  yaml_event_t* event;
  ~EventGuard() { yaml_event_delete(event); }
};

// The library's marks count lines and columns from zero, places from one.
Place placeOf(const yaml_mark_t& mark) { return Place{mark.line + 1, mark.column + 1}; }

// The parser's own words (fixed texts of the library, never the document's).
Error parserError(const yaml_parser_t& p, std::string_view text) {
  if (p.error == YAML_MEMORY_ERROR) return errors::New("yaml: out of memory");
  const std::string problem = p.problem ? p.problem : "invalid document";
  // A reader error arises while the bytes are decoded and carries a byte offset instead of a mark,
  // so the place is counted from the text itself.
  if (p.error == YAML_READER_ERROR) {
    return ErrorAt(text::PlaceOfOffset(text, p.problem_offset), problem);
  }
  std::string what = problem;
  if (p.context) {
    const Place begun = placeOf(p.context_mark);
    what += Sprintf(" %s begun at line %d, column %d", p.context, static_cast<int64_t>(begun.line),
                    static_cast<int64_t>(begun.column));
  }
  return ErrorAt(placeOf(p.problem_mark), std::move(what));
}

// Null when the node has no anchor. An alias event also gives null, since the name it carries is a
// reference and defines nothing.
const char* anchorOf(const yaml_event_t& e) {
  switch (e.type) {
    case YAML_SCALAR_EVENT: return reinterpret_cast<const char*>(e.data.scalar.anchor);
    case YAML_SEQUENCE_START_EVENT: return reinterpret_cast<const char*>(e.data.sequence_start.anchor);
    case YAML_MAPPING_START_EVENT: return reinterpret_cast<const char*>(e.data.mapping_start.anchor);
    default: return nullptr;
  }
}

// Compares by subtracting, because a signed sum that overflows is undefined. Holds for b of zero
// or more, as the counts here are. Aliases of aliases can multiply a total without a bound, so it
// stops at the maximum.
int64_t saturatingAdd(int64_t a, int64_t b) {
  return a > std::numeric_limits<int64_t>::max() - b ? std::numeric_limits<int64_t>::max() : a + b;
}

// What a node stands for once its aliases are expanded.
struct Extent {
  int64_t values = 0;
  int64_t bytes = 0;
  int height = 0;  // collections nested in it, itself included
};

// Walks the events of one document, keeping the running expansion and the collections open.
class DocumentWalk {
 public:
  explicit DocumentWalk(const Limits& limits) : limits_(limits) {}

  Status Take(const yaml_event_t& e) {
    const Place at = placeOf(e.start_mark);
    switch (e.type) {
      case YAML_SCALAR_EVENT: {
        POMEX_RETURN_IF_ERROR(Add(Extent{1, static_cast<int64_t>(e.data.scalar.length), 0}, at));
        // An anchor defined again replaces the earlier entry, so a later alias is charged for the
        // newest definition.
        if (const char* anchor = anchorOf(e)) anchors_[anchor] = Extent{1, static_cast<int64_t>(e.data.scalar.length), 0};
        return {};
      }
      case YAML_SEQUENCE_START_EVENT:
      case YAML_MAPPING_START_EVENT: {
        // Tested before the collection is pushed: with a limit of 64, the 64th open collection
        // passes and the 65th is refused at its own start.
        if (static_cast<int>(open_.size()) >= limits_.max_depth) return Unexpected(Deeper(at));
        POMEX_RETURN_IF_ERROR(Add(Extent{1, 0, 0}, at));
        const char* anchor = anchorOf(e);
        // Add has already counted the collection itself, so one is taken off to keep it inside its
        // own extent. In "a: &a [1, 2]" the total is 3 once the list opens, 2 is stored, and the
        // end at 5 gives the list 3 values.
        open_.push_back(Open{anchor ? anchor : "", values_ - 1, bytes_, 0});
        if (anchor) opening_.insert(anchor);
        return {};
      }
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT: {
        // The parser pairs each end with a start, so the stack is not empty here.
        const Open done = open_.back();
        open_.pop_back();
        const int height = done.inner_height + 1;
        if (!done.anchor.empty()) {
          opening_.erase(done.anchor);
          anchors_[done.anchor] = Extent{values_ - done.values_before, bytes_ - done.bytes_before, height};
        }
        Nested(height);
        return {};
      }
      case YAML_ALIAS_EVENT: {
        const std::string name = reinterpret_cast<const char*>(e.data.alias.anchor);
        const auto it = anchors_.find(name);
        // Names still open are tested first, since the table may hold an older, finished node of
        // the same name.
        if (opening_.contains(name)) return Unexpected(ErrorAt(at, "found an alias inside the node it names"));
        if (it == anchors_.end()) return Unexpected(ErrorAt(at, "found an alias of no anchor defined before it"));
        const Extent named = it->second;
        // The anchor's height counts as if written out here: height 54 inside 10 open collections
        // makes 64 and passes at a limit of 64, inside 11 it is refused.
        if (static_cast<int64_t>(open_.size()) + named.height > limits_.max_depth) return Unexpected(Deeper(at));
        POMEX_RETURN_IF_ERROR(Add(named, at));
        // Passes the height on, so that an anchor around this alias records the expanded depth.
        Nested(named.height);
        return {};
      }
      default:
        return {};
    }
  }

 private:
  // A collection not yet closed, with the totals from just before it; their difference from the
  // totals at its end is its extent.
  struct Open {
    std::string anchor;
    int64_t values_before;
    int64_t bytes_before;
    int inner_height;
  };

  Error Deeper(Place at) const { return ErrorAt(at, Sprintf("nesting deeper than %d levels", limits_.max_depth)); }

  // A total equal to its bound passes. With a bound of 35, "a: &a [1, 2, 3, 4, 5, 6, 7, 8, 9]" and
  // "b: [*a, *a, *a]" stand at 34 after the second alias, and the third is refused at 44.
  Status Add(const Extent& x, Place at) {
    values_ = saturatingAdd(values_, x.values);
    bytes_ = saturatingAdd(bytes_, x.bytes);
    if (limits_.max_values > 0 && values_ > limits_.max_values) {
      return Unexpected(ErrorAt(at, Sprintf("document expands to more than %d values", limits_.max_values)));
    }
    if (limits_.max_text_bytes > 0 && bytes_ > limits_.max_text_bytes) {
      return Unexpected(ErrorAt(at, Sprintf("document expands to more than %d bytes of text", limits_.max_text_bytes)));
    }
    return {};
  }

  // Raises the innermost open collection only; outer ones learn of the height as each inner one
  // closes.
  void Nested(int height) {
    if (!open_.empty()) open_.back().inner_height = std::max(open_.back().inner_height, height);
  }

  Limits limits_;
  int64_t values_ = 0;
  int64_t bytes_ = 0;
  std::vector<Open> open_;
  std::map<std::string, Extent> anchors_;
  std::set<std::string> opening_;
};

}  // namespace

std::string SyntaxError::Message() const {
  return Sprintf("line %d, column %d: %s", static_cast<int64_t>(at_.line), static_cast<int64_t>(at_.column), what_);
}

// Wrapped with %w so that callers can still find the SyntaxError, and its place, with errors::As.
Error ErrorAt(Place at, std::string what) { return Errorf("yaml: %w", errors::Make<SyntaxError>(at, std::move(what))); }

Status CheckWellFormed(std::string_view text, const Limits& limits) {
  yaml_parser_t parser;
  if (!yaml_parser_initialize(&parser)) return Unexpected(errors::New("yaml: out of memory"));
  ParserGuard guard{&parser};
  yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  // The readers take the first document and drop the rest unread: a second one is refused.
  bool document_seen = false;
  DocumentWalk walk(limits);
  for (;;) {
    yaml_event_t event;
    if (!yaml_parser_parse(&parser, &event)) return Unexpected(parserError(parser, text));
    // Set up after the parse has succeeded, and run at the end of each round. Anchor names die
    // with the event, which is why the walk keeps them as strings of its own.
    EventGuard freed{&event};
    // The one successful way out; a stream with no document at all reaches it too.
    if (event.type == YAML_STREAM_END_EVENT) return OkStatus();
    if (event.type == YAML_DOCUMENT_START_EVENT) {
      if (document_seen) {
        return Unexpected(ErrorAt(placeOf(event.start_mark), "found a second document; a file holds one"));
      }
      document_seen = true;
    }
    POMEX_RETURN_IF_ERROR(walk.Take(event));
  }
}

Result<std::string> CheckedText(std::string_view text, const Limits& limits) {
  POMEX_RETURN_IF_ERROR(CheckWellFormed(text, limits));
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out.push_back(text[i]);
      continue;
    }
    out.push_back('\n');
    // Skips the LF of a CR LF pair so that it yields one break: "x\r\ny\rz" becomes "x\ny\nz". The
    // bound check covers a CR that ends the text.
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  return out;
}

}  // namespace pomex::yaml
