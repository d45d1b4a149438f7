/*
 * Maps free-form category text to the TV or movie constant and moves categories between database
 * values, JSON and the Category type. Scan stores the trimmed text without normalising it; IsValid
 * normalises a copy at the time of the check.
 */
#include "api/category.h"

#include <nlohmann/json.hpp>

#include "base/format.h"
#include "base/strings.h"

namespace pomex::api {

std::string NormalizeCategory(std::string_view text) {
  const std::string_view trimmed = strings::TrimSpace(text);
  if (trimmed.empty()) return "";
  const std::string upper = strings::ToUpper(trimmed);
  for (std::string_view word : {"TV", "SHOW", "SERIES", "TVSHOW", "EPISODE", "TV-SHOW"}) {
    if (upper == word) return std::string(kCategoryTV);
  }
  if (upper == "MOVIE" || upper == "FILM") return std::string(kCategoryMovie);
  // The film test comes first: "tv movie" is a movie.
  if (upper.find("MOVIE") != std::string::npos) return std::string(kCategoryMovie);
  // "SHOW" and "FILM" count only as whole texts: "web series" becomes TV, but "talk show" matches
  // nothing and is returned trimmed, in its own case.
  for (std::string_view word : {"TV", "SERIES", "EPISODE"}) {
    if (upper.find(word) != std::string::npos) return std::string(kCategoryTV);
  }
  return std::string(trimmed);
}

bool Category::IsValid() const {
  const std::string canonical = NormalizeCategory(value);
  return canonical == kCategoryTV || canonical == kCategoryMovie;
}

namespace {
const char* DBTypeName(const DBValue& src) {
  // The numbers are positions in the DBValue variant, so reordering its alternatives means
  // changing them too. Text and bytes need no name because Scan accepts both.
  switch (src.index()) {
    case 1: return "int64";
    case 2: return "float64";
    case 3: return "bool";
    case 6: return "time.Time";
    default: return "<nil>";
  }
}
}  // namespace

Status Category::Scan(const DBValue& src) {
  if (std::holds_alternative<std::monostate>(src)) {
    value.clear();
    return {};
  }
  if (const auto* text = std::get_if<std::string>(&src)) {
    value = std::string(strings::TrimSpace(*text));
    return {};
  }
  if (const auto* bytes = std::get_if<std::vector<uint8_t>>(&src)) {
    const std::string text(bytes->begin(), bytes->end());
    value = std::string(strings::TrimSpace(text));
    return {};
  }
  // The earlier value is left as it was when the type is refused.
  return Unexpected(Errorf("api: scan category: unsupported type %s", DBTypeName(src)));
}

Status ScanCategory(Category* dest, const DBValue& src) {
  if (dest == nullptr) return Unexpected(errors::New("api: scan category: nil destination"));
  return dest->Scan(src);
}

json::Value Category::ToJSON() const { return value; }

Result<Category> Category::FromJSON(const json::Value& v) {
  Category c;
  POMEX_RETURN_IF_ERROR(json::Decode(v, "Category", c.value));
  return c;
}

}  // namespace pomex::api
