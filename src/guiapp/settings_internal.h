// The settings controller: the settings screen's read, save (which rebuilds the runtime and
// moves the log streams to the new logger), export and import, and the tables its forms need;
// and its helpers: the copy of the settings the settings screen receives, the check of the login
// material before a save, and the export file name.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "config/config.h"
#include "config/export.h"
#include "guiapp/app.h"
#include "guiapp/app_internal.h"
#include "guiapp/run_cores.h"
#include "trackers/settings_writer.h"

namespace pomex::guiapp::internal {

// Stands in for a secret that cannot be sealed for the front end; a save that gets it back keeps
// the stored value.
inline constexpr std::string_view kMaskedSecret = "[REDACTED]";
inline constexpr std::string_view kExportDefaultFileName = "config-export.yaml";
inline constexpr std::string_view kExportDefaultExtension = config::kExportExtension;
// The text by which the window shell's dialogs say they were dismissed.
inline constexpr std::string_view kDialogCancelledText = "shellItem is nil";
// {"paths": [["Trackers", "Trackers", <entry key>, <field>], ...]}: settings-document paths
// whose stored values an adapter changed.
inline constexpr std::string_view kEventTrackerSettingsStored = "settings:tracker-stored";

// What a save or an import applied (settingsApplied), for the front ends of other tabs: the
// page that saved acts on the method's answer, which carries the same.
inline constexpr std::string_view kEventSettingsApplied = "settings:applied";

struct settingsApplied {
  // Counts the saves and imports applied since the start: a page that gets one both as an
  // answer and as an event acts once.
  int64_t seq = 0;
  // Anything of the running settings differs.
  bool changed = false;
  // The settings the metadata step prepares a release from that differ ("Metadata",
  // "MainSettings.TMDBAPI"); with any, the prepared records are not carried to the new core.
  std::vector<std::string> preparationChanged;
  // Every release prepared on the replaced core is prepared on the new one.
  bool preparedKept = true;
  // The release steps ("metadata", "description", …) whose outcome may not hold under the new
  // settings: those that read what changed, and with preparedKept false every step on the
  // prepared record.
  std::vector<std::string> rerun;
  // readinessJSON after the save.
  json::Value readiness;
  // What the save changed of what was given, in the screen's words (a password taken out of a
  // client's address); "notes" only when there are any.
  std::vector<std::string> notes;
  json::Value ToJSON() const;
};
std::vector<std::string> preparationInputsChanged(const config::Config& before, const config::Config& after);
std::vector<std::string> stepsToRunAgain(const config::Config& before, const config::Config& after, bool preparedKept);
settingsApplied compareAppliedSettings(const config::Config& before, const config::Config& after);
// Nothing the descriptions of a release are built from differs.
bool descriptionInputsSame(const config::Config& before, const config::Config& after);
// Whether releases can be worked on, and with what: {"core": why the core is unavailable ("" when
// it runs), "torrentClients": how many clients an upload's torrent can go to}.
json::Value readinessJSON(const AppRuntime& rt);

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

bool isDialogCancelledErr(const Error& err);
// Nil, or the cookie-helper-unavailable sentinel when no usable material exists; other failures
// of reading the material otherwise.
Status validateCookieAuthMaterial(std::string_view dbPath);
// ".yaml" appended when the last element of the path has no extension; "/" alone separates.
std::string withExportExtension(std::string_view path);

struct ImportResult {
  std::string Message;
  // What the import applied ("applied", only when it imported).
  std::optional<settingsApplied> Applied;
  std::vector<std::string> Warnings;  // null in JSON when there are none
  // Each torrent client, key and password the import emptied (YAML key paths); while the
  // import waits to be confirmed, what it would empty. "cleared", only when there are some.
  std::vector<std::string> Cleared;
  // The export of the settings the import replaced ("backup", only when written).
  std::string Backup;
  // Set, with nothing imported, when the import would clear something: the file to import again
  // with the user's agreement ("confirm").
  std::string Confirm;
  json::Value ToJSON() const;
};

// The answer of an export to a folder chosen in the page: the path written, or, with nothing
// written, the existing file it would replace ("replaces").
struct ExportAnswer {
  std::string Path;
  std::string Replaces;
  json::Value ToJSON() const;
};

// The file an export to folder/name writes: name with the extension rule, which must be a
// plain file name; the folder must exist.
Result<std::string> exportTargetInFolder(std::string_view folder, std::string_view name);

// Replaces the built-in cookie migration of a settings save (tests only).
using SharedCookieMigrator =
    std::function<Status(const Context&, std::string_view dbPath, std::shared_ptr<api::Logger>)>;

class SettingsController : public AppController {
 public:
  // Installs itself as the writer of adapters' changes to stored tracker settings.
  SettingsController(AppRuntime& rt, RuntimeBuilder buildRuntime);
  ~SettingsController() override;

  Result<std::string> GetConfig();
  Result<std::string> GetDefaultConfig();
  // Answers what the save applied.
  Result<settingsApplied> SaveConfig(const std::string& payload);
  Result<std::string> ExportConfig();
  Result<ImportResult> ImportConfig();
  // Imports a file named by the page (the in-app chooser, or the window's Import… once the
  // user agreed to what it clears). Without confirmed, an import that would clear a client or
  // a key imports nothing and answers what it would clear.
  Result<ImportResult> ImportConfigFile(const std::string& path, bool confirmed);
  // Exports into a folder chosen in the page under the given file name; an existing file is
  // replaced only with replace.
  Result<ExportAnswer> ExportConfigTo(const std::string& folder, const std::string& name, bool replace);
  Result<std::vector<std::string>> ListKnownTrackers();
  // readinessJSON: the banner above every screen reads it at start.
  Result<json::Value> GetReadiness();
  // The settings fields the store seals, as key paths ("TorrentClients.*.QbitUser"): the front end
  // hides each of them as a secret.
  Result<std::vector<std::string>> ListSealedSettingFields();
  // Logs in to each qBittorrent client of the running settings (call it after a save, or from a
  // button beside the client's settings): [{"client", "ok", "message"}], in name order.
  Result<json::Value> CheckTorrentClientLogins();
  Result<json::Value> GetImageHostPolicyMetadata();
  void setSharedCookieMigrator(SharedCookieMigrator fn);
  void bindMethods(MethodTable& t) override;
  // An adapter's change to one tracker's stored entry (a refreshed token): stored under the
  // commit lock, in order with settings saves, then kEventTrackerSettingsStored tells the front
  // end which fields of which entry changed so its copy takes them.
  Status storeTrackerSettings(const Context& ctx, std::string_view tracker, const trackers::TrackerSettingsChange& change);

 private:
  // The stored settings (the running ones when nothing is stored), normalised for the front end.
  Result<config::Config> storedConfigForExport(const Context& ctx) const;
  Result<std::string> exportConfigToPath(const Context& ctx, const std::string& path);
  Result<ImportResult> importConfigFromPath(const Context& ctx, const std::string& path, bool confirmed);
  Result<settingsApplied> saveAndApplyConfig(const Context& ctx, config::Config stored, const std::string& dbPath,
                                             config::Config effective);
  Status ensureSharedCookieMigrationForRuntime(const Context& ctx, std::string_view dbPath,
                                               std::shared_ptr<api::Logger> logger, const config::Config& cfg);
  Status ensureSharedCookieMigration(const Context& ctx, std::string_view dbPath, std::shared_ptr<api::Logger> logger,
                                     const config::Config& cfg);

  RuntimeBuilder buildRuntime_;
  std::mutex settingsMu_;
  SharedCookieMigrator sharedCookieMigrator_;
  // Held across a save's store and swap.
  std::mutex settingsCommitMu_;
  int64_t appliedSeq_ = 0;  // under settingsCommitMu_
};

}  // namespace pomex::guiapp::internal
