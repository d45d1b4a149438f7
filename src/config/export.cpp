#include "config/export.h"

#include <filesystem>
#include <nlohmann/json.hpp>

#include "base/files.h"
#include "base/format.h"
#include "config/internal.h"
#include "config/secrets.h"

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
