/*
 * Writes a configuration out as YAML or JSON, with its secrets sealed or readable, and reads JSON
 * back into a decrypted configuration. File exports meet in exportToFile, which clones or seals
 * the settings, encodes them and then replaces the target atomically. WriteSettingsExport chooses
 * between the two YAML forms by the login material beside the database. KeepSettingsBeforeImport
 * builds on it to save the settings an import replaces under a time-stamped name, and prunes older
 * backups only once that write has succeeded.
 */
#include "config/export.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>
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

// Hands the encoders a Config of their own, so the caller's settings stay as they were. A sealing
// failure comes back as an error, with no fallback to the readable clone.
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
  // Absent material is an ordinary "no", which leads the caller to sealing. Other load failures
  // are passed on, so unreadable material is not mistaken for a refusal.
  if (errors::Is(material.error(), authmaterial::ErrMaterialUnavailable)) return false;
  return Unexpected(material.error());
}

Status exportToFile(const Config* cfg, const std::string& path, Format format, bool seal) {
  if (cfg == nullptr) return Unexpected(ErrInvalidInput);
  if (path.empty()) return Unexpected(errors::New("config export: empty path"));
  const auto dir = std::filesystem::path(path).parent_path();
  // A bare file name such as "settings.yaml" has no parent path, so there is no directory to make.
  if (!dir.empty()) {
    if (auto st = files::MkdirAll(dir, kExportDirMode); !st) return Unexpected(Errorf("config export: mkdir: %w", st.error()));
  }
  // Sealing and encoding both finish before the write, so a failure in either leaves an existing
  // file at path untouched.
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

// Looks for a plain secret first and asks for the helper only if there is one, so settings without
// plain secrets give false even when no helper is available. A helper failure other than
// "unavailable" is an error, not an answer.
Result<bool> HasUnsealableSecrets(const Config& cfg) {
  bool plain = false;
  // The walk hands out mutable strings, hence the copy; the callback itself only reads them.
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
  // Reached only when plain exports are not allowed. The material is ensured before the check
  // below, so that missing material is created rather than reported as a reason to refuse.
  POMEX_RETURN_IF_ERROR(ensureSealingMaterial(cfg, cfg.MainSettings.DBPath));
  Result<bool> unsealable = HasUnsealableSecrets(cfg);
  if (!unsealable) return Unexpected(Errorf("config export: encrypt secrets: %w", unsealable.error()));
  if (*unsealable) return Unexpected(Errorf("config export: encrypt secrets: %w", ErrSecretHelperUnavailable));
  return ExportToYAML(&cfg, path);
}

// A failed conversion on either side counts as "different", so KeepSettingsBeforeImport then goes
// on to write a backup instead of skipping it.
bool SameStoredSettings(const Config& a, const Config& b) {
  Config x = cloneConfig(a);
  Config y = cloneConfig(b);
  x.MainSettings.DBPath.clear();
  y.MainSettings.DBPath.clear();
  Result<json::Value> tx = ToJSON(x);
  Result<json::Value> ty = ToJSON(y);
  return tx && ty && *tx == *ty;
}

namespace {

// The order of a backup's name: its UTC time, then the number taken when that time was; none
// for a name that is no backup's.
std::optional<std::pair<std::string, int64_t>> importBackupOrder(std::string_view name) {
  if (!strings::HasPrefix(name, kImportBackupPrefix) || !strings::HasSuffix(name, kExportExtension)) return std::nullopt;
  // The prefix ends in "-" and the extension has none, so the two cannot overlap in a name and the
  // subtraction cannot go below zero.
  std::string_view rest = name.substr(kImportBackupPrefix.size(), name.size() - kImportBackupPrefix.size() - kExportExtension.size());
  constexpr size_t kStampLen = kImportBackupTimeLayout.size();
  if (rest.size() < kStampLen) return std::nullopt;
  std::string_view stamp = rest.substr(0, kStampLen);
  for (size_t i = 0; i < kStampLen; ++i) {
    const bool digit = stamp[i] >= '0' && stamp[i] <= '9';
    // Position 8 is the dash between date and time, as in "20200101-000000"; the other positions
    // must be digits. Only the shape is checked, not whether the date exists. Fixed width makes
    // text order the same as time order.
    if (i == 8 ? stamp[i] != '-' : !digit) return std::nullopt;
  }
  std::string_view suffix = rest.substr(kStampLen);
  int64_t n = 1;
  if (!suffix.empty()) {
    // A dash and one to nine digits, so n stays at or below 999999999 and cannot overflow.
    if (suffix.size() < 2 || suffix.size() > 10 || suffix[0] != '-') return std::nullopt;
    n = 0;
    for (char c : suffix.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
    }
    // The name without a number already stands for 1, so "-1" is not a backup name and "-2" is the
    // first numbered one.
    if (n < 2) return std::nullopt;
  }
  return std::make_pair(std::string(stamp), n);
}

using importBackup = std::pair<std::pair<std::string, int64_t>, std::string>;  // (order, path)

// The backups in the data root: plain files under a backup's name only, never a link or a
// folder of that name.
std::vector<importBackup> listImportBackups(const std::string& root) {
  namespace fs = std::filesystem;
  std::vector<importBackup> found;
  std::error_code ec;
  // An iteration error ends the loop quietly, and the entries found so far are still returned.
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    std::optional<std::pair<std::string, int64_t>> order = importBackupOrder(it->path().filename().string());
    if (!order) continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    found.emplace_back(std::move(*order), it->path().string());
  }
  // Newest first. Numbers compare as integers, so "-10" of one second ranks above "-2", which
  // plain name order would reverse.
  std::sort(found.begin(), found.end(), [](const importBackup& a, const importBackup& b) { return a.first > b.first; });
  return found;
}

// Removes the oldest backups beyond kImportBackupsKept; the one just written always stays. A
// backup that cannot be removed is left: the import it kept is done.
void pruneImportBackups(const std::string& root, const std::string& written) {
  size_t kept = 1;  // the one just written
  for (const auto& [order, path] : listImportBackups(root)) {
    // Already counted in kept. With a limit of 10, the nine newest others stay and the rest are
    // removed, even if the clock went back and the new file is not the newest by name. Paths are
    // compared as text.
    if (path == written) continue;
    if (kept < kImportBackupsKept) {
      ++kept;
      continue;
    }
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
}

}  // namespace

Result<std::string> KeepSettingsBeforeImport(const Config& stored, const Config& replacing, std::string_view dbPath) {
  if (SameStoredSettings(stored, replacing)) return std::string();
  Result<std::string> root = db::RootDir(dbPath);
  if (!root) return Unexpected(Errorf("keep the settings before import: %w", root.error()));
  Config kept = cloneConfig(stored);
  // WriteSettingsExport finds the login material through this path, and a blank one would rule out
  // a plain export.
  if (strings::TrimSpace(kept.MainSettings.DBPath).empty()) kept.MainSettings.DBPath = std::string(dbPath);
  const std::string stamp = Time::Now().UTC().Format(kImportBackupTimeLayout);
  // Past every backup of the same second, so that the name of the newest sorts last.
  int64_t n = 1;
  for (const auto& [order, path] : listImportBackups(*root)) {
    // One past the highest number, not the first gap: with the plain name and "-3" present, n
    // becomes 4.
    if (order.first == stamp) n = std::max(n, order.second + 1);
  }
  std::string target;
  // The listing leaves out folders and links, so the name itself is probed too. lstat also sees a
  // dangling link.
  for (;; ++n) {
    target = *root + "/" + std::string(kImportBackupPrefix) + stamp + (n == 1 ? "" : Sprintf("-%d", n)) +
             std::string(kExportExtension);
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0) break;
  }
  if (Status written = WriteSettingsExport(kept, target); !written) {
    return Unexpected(Errorf("keep the settings before import: %w", written.error()));
  }
  pruneImportBackups(*root, target);
  return target;
}

Result<Config> ImportFromJSONEncrypted(std::string_view text) {
  if (text.empty()) return Unexpected(errors::New("config import: empty json"));
  Config cfg;
  if (auto st = UnmarshalJSON(text, cfg); !st) return Unexpected(Errorf("config import: unmarshal json: %w", st.error()));
  // Parsing leaves sealed secrets sealed; they are opened here, and a failure rejects the whole
  // import instead of returning partly opened settings.
  auto opened = DecryptConfigSecrets(&cfg);
  if (!opened) return Unexpected(Errorf("config import: decrypt secrets: %w", opened.error()));
  HoldSettingsSecrets(*opened, kHeldImportedSettingsSource);
  return opened;
}

}  // namespace pomex::config
