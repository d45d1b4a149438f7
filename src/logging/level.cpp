/*
 * Converts between level words and Level values, and picks the word a job runs at.
 */
#include "logging/level.h"

#include "api/helpers.h"
#include "base/format.h"
#include "base/strings.h"

namespace pomex::logging {

std::string String(Level level) {
  switch (level) {
    case Level::kError: return "error";
    case Level::kWarn: return "warn";
    case Level::kInfo: return "info";
    case Level::kDebug: return "debug";
    case Level::kTrace: return "trace";
  }
  // Reached only by a number outside the enum, such as a cast 9.
  return "info";
}

std::string_view LineWord(Level level) {
  switch (level) {
    case Level::kError: return "ERROR";
    case Level::kWarn: return "WARN";
    case Level::kInfo: return "INFO";
    case Level::kDebug: return "DEBUG";
    case Level::kTrace: return "TRACE";
  }
  return "INFO";
}

Result<Level> ParseLevel(std::string_view word) {
  auto normalized = api::ParseLogLevel(word);
  // The inner error already starts with "logging: ", so the prefix appears twice.
  if (!normalized) return Unexpected(Errorf("logging: %w", normalized.error()));
  const std::string& w = *normalized;
  if (w == "error") return Level::kError;
  if (w == "warn") return Level::kWarn;
  if (w == "debug") return Level::kDebug;
  if (w == "trace") return Level::kTrace;
  // Any other accepted word means info, the empty one included.
  return Level::kInfo;
}

// The chosen word is not checked here; an unknown one fails only in ParseLevel. A requested
// "trace" wins over the debug flag.
std::string ResolveEffectiveLevel(std::string_view configured, std::string_view requested, bool debug) {
  std::string_view req = strings::TrimSpace(requested);
  if (!req.empty()) return std::string(req);
  if (debug) return "debug";
  return std::string(strings::TrimSpace(configured));
}

}  // namespace pomex::logging
