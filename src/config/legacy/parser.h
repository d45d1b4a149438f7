// The older configuration format: a script whose one meaningful statement assigns a dictionary
// literal to "config". The file is never run: the assignment is found and the literal read by a
// small recursive-descent parser of our own.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"

// The parsed values are generic trees; only the importer includes this header.
#include <nlohmann/json.hpp>

namespace pomex::config::legacy {

// Deepest nesting of values the parser accepts.
inline constexpr int kMaxNestingDepth = 64;

// The three sections the older format has; each an object (empty when absent).
struct Config {
  json::Value Default;
  json::Value Trackers;
  json::Value TorrentClients;
};

Result<Config> ParseLegacyConfig(std::string_view content);
// The text from the opening brace of the assigned dictionary to the end.
Result<std::string_view> extractConfigDict(std::string_view text);
// A parsed value's default text form: texts as they are, "true"/"false", "<nil>", decimal numbers,
// lists as "[a b]".
std::string DefaultText(const json::Value& v);

}  // namespace pomex::config::legacy
