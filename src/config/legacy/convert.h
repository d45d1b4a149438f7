// Conversion of an older configuration's three sections into complete settings, over the
// embedded defaults, with notes for what could not be placed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "config/config.h"
#include "config/legacy/parser.h"

namespace pomex::config::legacy {

// Largest older configuration file we read.
inline constexpr size_t kMaxLegacyFileBytes = 2 * 1024 * 1024;

struct Imported {
  config::Config settings;
  std::vector<std::string> notes;
};

Result<Imported> ImportFromFile(const std::string& path);
Result<Imported> importFromData(std::string_view content);
Result<Imported> Convert(const Config* parsed, const config::Config* tmpl);

// The coercions, exposed for tests.
bool coerceToBool(const json::Value& v);
int64_t coerceToInt(const json::Value& v, int64_t fallback);
double coerceToFloat(const json::Value& v, double fallback);
json::Value coerceToSlice(const json::Value& v);
std::vector<std::string> coerceToStringSlice(const json::Value& v);
std::vector<std::string> coerceToStringList(const json::Value& v);
json::Value coerceValue(const json::Value& v, const json::Value& tmpl);

}  // namespace pomex::config::legacy
