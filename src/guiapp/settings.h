// Helpers of the settings methods: the copy of the settings the settings screen receives, the
// check of the login material before a save, and the export file name.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "config/config.h"

namespace pomex::guiapp {

// Stands in for a secret that cannot be sealed for the front end; a save that gets it back keeps
// the stored value.
inline constexpr std::string_view kMaskedSecret = "[REDACTED]";
inline constexpr std::string_view kExportDefaultFileName = "config-export.yaml";
inline constexpr std::string_view kExportDefaultExtension = ".yaml";
// The text by which the window shell's dialogs say they were dismissed.
inline constexpr std::string_view kDialogCancelledText = "shellItem is nil";

// A deep copy through the JSON form.
Result<config::Config> cloneGUIConfigForExport(const config::Config& cfg);
// The copy with the embedded tracker defaults merged in and a blank database path filled.
Result<config::Config> normalizeGUIConfigForExport(const config::Config& cfg, std::string_view fallbackDBPath);
// The settings as JSON for the front end: secrets sealed under the login material; where no
// material can seal them, masked with kMaskedSecret so that none leaves in the clear.
Result<std::string> frontEndConfigJSON(const config::Config& cfg);
// Puts back the stored secret wherever the payload carries kMaskedSecret (blank when nothing is
// stored under that field).
void restoreMaskedSecrets(config::Config& payload, const config::Config& stored);
bool hasMaskedSecrets(const config::Config& cfg);
// Whether a plain secret is present that the login material beside the database cannot seal.
Result<bool> hasUnsealableSecrets(const config::Config& cfg);

bool isDialogCancelledErr(const Error& err);
// Nil, or the cookie-helper-unavailable sentinel when no usable material exists; other failures
// of reading the material otherwise.
Status validateCookieAuthMaterial(std::string_view dbPath);
// ".yaml" appended when the last element of the path has no extension; "/" alone separates.
std::string withExportExtension(std::string_view path);

}  // namespace pomex::guiapp
