/*
 * Converts between values in memory and the text kept in database columns. Times go out as RFC
 * 3339 text and come back leniently, with unreadable text turning into the zero time, while
 * instantKey builds SQL that compares such texts by instant. Lists are stored as JSON arrays of
 * strings; both decoders share ToList for the type checks and differ in how they treat text after
 * the first value. The functions keep no state, so they can be called in any order.
 */
#include "db/time_text.h"

#include <nlohmann/json.hpp>

#include "base/format.h"
#include "base/json.h"
#include "base/strings.h"
#include "redaction/control_text.h"
#include "redaction/redaction.h"

namespace pomex::db {
namespace {

// Null counts as an empty list. A single element that is not a string fails the whole list, so
// callers never get a partial one.
Result<std::vector<std::string>> ToList(const json::Value& v) {
  std::vector<std::string> out;
  if (v.is_null()) return out;
  if (!v.is_array()) {
    return Unexpected(Errorf("json: cannot unmarshal %s into Go value of type []string", json::KindName(v)));
  }
  for (const auto& element : v) {
    if (!element.is_string()) {
      return Unexpected(Errorf("json: cannot unmarshal %s into Go value of type string", json::KindName(element)));
    }
    out.push_back(element.get<std::string>());
  }
  return out;
}

}  // namespace

std::string timeTextOrNow(const Time& t) {
  // Only the substituted current time is turned into UTC here; a given time is formatted as it
  // stands.
  return (t.IsZero() ? Time::Now().UTC() : t).FormatRFC3339Nano();
}

Time parseTimeText(std::string_view text) {
  if (text.empty()) return Time();
  auto parsed = Time::ParseRFC3339(text);
  return parsed ? *parsed : Time();
}

// For '2024-01-01T00:00:00.5Z' the length is 22 and the dot is at 20, so 22 - 20 - 1 = 1 digit is
// cut out; "5" is padded to "500000000" and added as nanoseconds. Without the padding .5 would
// count as less than .25. The column name is pasted into the SQL rather than bound, so it must
// never come from input.
std::string instantKey(std::string_view c) {
  // Whole seconds from the date functions (they honour the offset), plus the fraction padded to
  // nine digits; the zone suffix is "Z" or six characters of ±hh:mm.
  return Sprintf(
      "(unixepoch(%s) * 1000000000 + CASE WHEN instr(%s, '.') > 0 THEN CAST(substr(substr(%s, instr(%s, '.') + 1, "
      "length(%s) - instr(%s, '.') - CASE WHEN upper(substr(%s, -1)) = 'Z' THEN 1 ELSE 6 END) || '000000000', 1, 9) "
      "AS INTEGER) ELSE 0 END)",
      c, c, c, c, c, c, c);
}

std::string encodeStringList(const std::vector<std::string>& items) {
  if (items.empty()) return "[]";
  json::Value array = json::Value::array();
  for (const auto& s : items) array.push_back(s);
  auto text = json::MarshalChecked(array);
  // A list that cannot be written as JSON is stored as an empty one, and the caller is not told.
  return text ? *text : "[]";
}

std::string encodeFileList(const std::vector<std::string>& items) { return encodeStringList(items); }

Result<std::vector<std::string>> decodeFileList(std::string_view text) {
  if (strings::TrimSpace(text).empty()) return std::vector<std::string>{};
  auto parsed = json::Parse(text);
  if (!parsed) return Unexpected(Errorf("db: decode file list: %w", parsed.error()));
  auto list = ToList(*parsed);
  if (!list) return Unexpected(Errorf("db: decode file list: %w", list.error()));
  return list;
}

Result<std::vector<std::string>> decodeStringList(std::string_view text) {
  const std::string_view trimmed = strings::TrimSpace(text);
  if (trimmed.empty() || trimmed == "null") return std::vector<std::string>{};
  // Only the first value counts: an array ends at its matching bracket.
  size_t end = trimmed.size();
  // Finds the bracket that closes the first array. For ["a]"] x the bracket inside the quotes is
  // ignored, the one at index 5 brings depth back to 0, and end becomes 6, which drops the
  // trailing x.
  if (trimmed.front() == '[') {
    int depth = 0;
    bool in_string = false;
    for (size_t i = 0; i < trimmed.size(); ++i) {
      const char c = trimmed[i];
      if (in_string) {
        if (c == '\\') {
          // Skips the escaped character, so that \" does not end the string.
          ++i;
        } else if (c == '"') {
          in_string = false;
        }
      } else if (c == '"') {
        in_string = true;
      } else if (c == '[' || c == '{') {
        ++depth;
      } else if ((c == ']' || c == '}') && --depth == 0) {
        end = i + 1;
        break;
      }
    }
  }
  // If the array never closes, end is still the full length and the parser gets the whole text to
  // judge.
  auto parsed = json::Parse(trimmed.substr(0, end));
  if (!parsed) return Unexpected(Errorf("db: decode string list: %w", parsed.error()));
  auto list = ToList(*parsed);
  if (!list) return Unexpected(Errorf("db: decode string list: %w", list.error()));
  return list;
}

std::string trimmedText(std::string_view s) { return std::string(strings::TrimSpace(s)); }

std::string diagnosticText(std::string_view s) {
  // Masking runs before escaping, so it sees the text as it was written and not with escapes put
  // into it.
  return redaction::EscapeControlCharacters(redaction::RedactValue(strings::TrimSpace(s)));
}

bool isBlankText(std::string_view s) { return strings::TrimSpace(s).empty(); }

// Unlike timeTextOrNow, a zero time stays visible as "" and a set time is converted to UTC.
std::string uploadedTimeText(const Time& t) { return t.IsZero() ? std::string() : t.UTC().FormatRFC3339Nano(); }

}  // namespace pomex::db
