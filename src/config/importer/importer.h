// Turns a settings file (YAML, JSON or the older format) into complete settings and notes for the
// user. What a YAML or JSON file leaves out comes from the embedded defaults, except torrent
// clients, which come from the file alone. Nothing is validated or stored here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "config/config.h"

namespace pomex::config::importer {

// Largest settings file accepted.
inline constexpr size_t kMaxImportBytes = 2 * 1024 * 1024;

struct Imported {
  Config settings;
  std::vector<std::string> notes;
};

Result<Imported> ImportFromFile(const std::string& path);
// A settings file's content; a file larger than kMaxImportBytes is refused with its size.
Result<std::string> ReadImportFile(const std::string& path);
Result<Imported> ImportFromContent(std::string_view name, std::string_view content);

// The lower-cased extension: from the last "." when no "/" or "\" follows it, else "".
std::string fileExtension(std::string_view name);
bool isLegacyConfigFile(std::string_view name);
// Merges overlay into base in place; keys compared exactly.
Status mergeConfigMapAt(json::Value& base, const json::Value& overlay, const std::string& path);

}  // namespace pomex::config::importer
