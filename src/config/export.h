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

// Whether a plain secret is present that the login material beside the settings' database
// cannot seal.
Result<bool> HasUnsealableSecrets(const Config& cfg);

// Writes the settings as a YAML export file, as Export… does: secrets sealed under the
// login material beside cfg's database (made first when there is none, as before storing
// secrets), or in the clear where that material allows unencrypted exports. A plain secret that
// cannot be sealed refuses the export: it is never written in the clear instead.
Status WriteSettingsExport(const Config& cfg, const std::string& path);

inline constexpr std::string_view kExportExtension = ".yaml";
// The export an import keeps of the settings it replaces, in the data root:
// "config-before-import-<UTC time>.yaml" ("-2", "-3", … before the extension when taken).
inline constexpr std::string_view kImportBackupPrefix = "config-before-import-";
inline constexpr std::string_view kImportBackupTimeLayout = "20060102-150405";

// How many of those exports the data root keeps: the newest, by the time in their names.
inline constexpr size_t kImportBackupsKept = 10;

// Keeps the settings an import is about to replace with `replacing`: WriteSettingsExport of them
// into the data root of dbPath under a fresh backup name (the database path they carry is
// dbPath's when blank), then removes all but the newest kImportBackupsKept of those exports.
// Gives the file written; an import of it brings them back. An import that changes nothing
// stored writes nothing and gives "".
Result<std::string> KeepSettingsBeforeImport(const Config& stored, const Config& replacing, std::string_view dbPath);

// Whether two settings hold the same values, secrets compared as they are (not sealed), the
// database paths left out.
bool SameStoredSettings(const Config& a, const Config& b);

}  // namespace pomex::config
