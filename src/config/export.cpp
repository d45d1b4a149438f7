#include "config/export.h"

#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "authmaterial/authmaterial.h"
#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"
#include "base/time.h"
#include "config/internal.h"
#include "config/persistence.h"
#include "config/secrets.h"
#include "db/dataroot.h"

namespace pomex::config {

namespace {

enum class Format { kYAML, kJSON };

Result<Config> exportableConfig(const Config& cfg, bool seal) {
  if (!seal) return cloneConfig(cfg);
  auto sealed = EncryptConfigSecrets(&cfg);
  if (!sealed) return Unexpected(Errorf("config export: encrypt secrets: %w", sealed.error()));
  return sealed;
}

Result<std::string> EncodeJSON(const Config& cfg) {
  auto tree = ToJSON(cfg);
  if (!tree) return Unexpected(Errorf("config export: marshal json: %w", tree.error()));
  return json::MarshalIndent(*tree, "", "  ");
}

// Whether the login material beside the database lets exports carry secrets in the clear; no
// material, no database: never.
Result<bool> exportsMayBePlain(std::string_view dbPath) {
  if (strings::TrimSpace(dbPath).empty()) return false;
  Result<authmaterial::Material> material = authmaterial::LoadFromDBPath(dbPath);
  if (material) return material->AllowUnencryptedExport;
  if (errors::Is(material.error(), authmaterial::ErrMaterialUnavailable)) return false;
  return Unexpected(material.error());
}

Status exportToFile(const Config* cfg, const std::string& path, Format format, bool seal) {
  if (cfg == nullptr) return Unexpected(ErrInvalidInput);
  if (path.empty()) return Unexpected(errors::New("config export: empty path"));
  const auto dir = std::filesystem::path(path).parent_path();
  if (!dir.empty()) {
    if (auto st = files::MkdirAll(dir, kExportDirMode); !st) return Unexpected(Errorf("config export: mkdir: %w", st.error()));
  }
  POMEX_ASSIGN_OR_RETURN(Config copy, exportableConfig(*cfg, seal));
  std::string data;
  if (format == Format::kYAML) {
    auto text = MarshalYAML(copy);
    if (!text) return Unexpected(Errorf("config export: marshal yaml: %w", text.error()));
    data = std::move(*text);
  } else {
    POMEX_ASSIGN_OR_RETURN(data, EncodeJSON(copy));
  }
  // The file holds account secrets: it ends 0600 even when it replaces an older, wider file.
  if (auto st = files::WriteFileAtomic(path, data, kExportFileMode); !st) {
    return Unexpected(Errorf("config export: write file: %w", st.error()));
  }
  return {};
}

}  // namespace

Status ExportToYAML(const Config* cfg, const std::string& path) { return exportToFile(cfg, path, Format::kYAML, true); }
Status ExportToPlaintextYAML(const Config* cfg, const std::string& path) {
  return exportToFile(cfg, path, Format::kYAML, false);
}

Result<std::string> ExportToJSON(const Config* cfg) {
  if (cfg == nullptr) return Unexpected(ErrInvalidInput);
  POMEX_ASSIGN_OR_RETURN(Config copy, exportableConfig(*cfg, true));
  return EncodeJSON(copy);
}

Result<bool> HasUnsealableSecrets(const Config& cfg) {
  bool plain = false;
  Config copy = cloneConfig(cfg);
  (void)walkSecretFields(&copy, [&plain](const std::string&, std::string& v) -> Status {
    plain = plain || (!strings::TrimSpace(v).empty() && !IsSecretEnvelope(v));
    return {};
  });
  if (!plain) return false;
  Result<std::string> helper = resolveSecretHelper(&cfg);
  if (helper) return false;
  if (errors::Is(helper.error(), ErrSecretHelperUnavailable)) return true;
  return Unexpected(helper.error());
}

Status WriteSettingsExport(const Config& cfg, const std::string& path) {
  POMEX_ASSIGN_OR_RETURN(bool plain, exportsMayBePlain(cfg.MainSettings.DBPath));
  if (plain) return ExportToPlaintextYAML(&cfg, path);
  POMEX_RETURN_IF_ERROR(ensureSealingMaterial(cfg, cfg.MainSettings.DBPath));
  Result<bool> unsealable = HasUnsealableSecrets(cfg);
  if (!unsealable) return Unexpected(Errorf("config export: encrypt secrets: %w", unsealable.error()));
  if (*unsealable) return Unexpected(Errorf("config export: encrypt secrets: %w", ErrSecretHelperUnavailable));
  return ExportToYAML(&cfg, path);
}

Result<std::string> KeepSettingsBeforeImport(const Config& stored, std::string_view dbPath) {
  Result<std::string> root = db::RootDir(dbPath);
  if (!root) return Unexpected(Errorf("keep the settings before import: %w", root.error()));
  Config kept = cloneConfig(stored);
  if (strings::TrimSpace(kept.MainSettings.DBPath).empty()) kept.MainSettings.DBPath = std::string(dbPath);
  const std::string stamp = Time::Now().UTC().Format(kImportBackupTimeLayout);
  std::string target;
  for (int64_t n = 1;; ++n) {
    target = *root + "/" + std::string(kImportBackupPrefix) + stamp + (n == 1 ? "" : Sprintf("-%d", n)) +
             std::string(kExportExtension);
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0) break;
  }
  if (Status written = WriteSettingsExport(kept, target); !written) {
    return Unexpected(Errorf("keep the settings before import: %w", written.error()));
  }
  return target;
}

Result<Config> ImportFromJSONEncrypted(std::string_view text) {
  if (text.empty()) return Unexpected(errors::New("config import: empty json"));
  Config cfg;
  if (auto st = UnmarshalJSON(text, cfg); !st) return Unexpected(Errorf("config import: unmarshal json: %w", st.error()));
  auto opened = DecryptConfigSecrets(&cfg);
  if (!opened) return Unexpected(Errorf("config import: decrypt secrets: %w", opened.error()));
  HoldSettingsSecrets(*opened, kHeldImportedSettingsSource);
  return opened;
}

}  // namespace pomex::config
