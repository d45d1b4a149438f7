// Log levels, most severe first: a message is emitted when its level is at most the logger's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace pomex::logging {

enum class Level : int64_t {
  kError = 0,
  kWarn = 1,
  kInfo = 2,
  kDebug = 3,
  kTrace = 4,
};

// "error", "warn", "info", "debug", "trace"; "info" for any other value.
std::string String(Level level);
// The upper-case word that starts a log line: "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
std::string_view LineWord(Level level);

// A level word, trimmed and case-insensitive: "" means info and "warning" means warn. An unknown
// word fails with `logging: logging: unknown level "word"`.
Result<Level> ParseLevel(std::string_view word);

// The level a job's logger runs at: the requested word when given, else "debug" for a debug run,
// else the configured word (each trimmed).
std::string ResolveEffectiveLevel(std::string_view configured, std::string_view requested, bool debug);

}  // namespace pomex::logging
