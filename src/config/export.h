// Settings written out as YAML or JSON files and texts, secrets sealed or in plain text, and
// settings read back from a JSON text.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "config/config.h"

namespace pomex::config {

inline constexpr mode_t kExportFileMode = 0600;
inline constexpr mode_t kExportDirMode = 0755;

// The shared "invalid input" sentinel: a missing settings value.

Status ExportToYAML(const Config* cfg, const std::string& path);
Status ExportToPlaintextYAML(const Config* cfg, const std::string& path);
Result<std::string> ExportToJSON(const Config* cfg);
Result<Config> ImportFromJSONEncrypted(std::string_view text);

}  // namespace pomex::config
