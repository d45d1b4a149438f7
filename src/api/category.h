// The release category ("TV" or "MOVIE" in canonical form) and its database form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/time.h"

namespace pomex::api {

inline constexpr std::string_view kCategoryTV = "TV";
inline constexpr std::string_view kCategoryMovie = "MOVIE";

// "TV" for the television words, "MOVIE" for the film words, else the trimmed text as given.
std::string NormalizeCategory(std::string_view text);

// A value read from a database column: NULL, an integer, a real, a boolean, text, bytes or a
// time, as a database driver hands them over.
using DBValue = std::variant<std::monostate, int64_t, double, bool, std::string, std::vector<uint8_t>, Time>;

struct Category {
  std::string value;

  Category() = default;
  Category(std::string v) : value(std::move(v)) {}  // NOLINT: a category is its text
  Category(const char* v) : value(v) {}              // NOLINT
  Category(std::string_view v) : value(v) {}         // NOLINT

  Category Canonical() const { return Category(NormalizeCategory(value)); }
  bool IsValid() const;
  // The stored text: the canonical form; an empty category is the empty text, never NULL.
  std::string Value() const { return NormalizeCategory(value); }
  // Reads a column: NULL is the empty category, text or bytes are trimmed (not normalised),
  // anything else fails.
  Status Scan(const DBValue& src);

  bool empty() const { return value.empty(); }
  const std::string& String() const { return value; }

  json::Value ToJSON() const;
  static pomex::Result<Category> FromJSON(const json::Value& v);

  friend bool operator==(const Category& a, const Category& b) = default;
  friend bool operator==(const Category& a, std::string_view b) { return a.value == b; }
  friend bool operator==(const Category& a, const std::string& b) { return a.value == b; }
  friend bool operator==(const Category& a, const char* b) { return a.value == b; }
};

// Scan into a destination that may be missing: "api: scan category: nil destination".
Status ScanCategory(Category* dest, const DBValue& src);

}  // namespace pomex::api
