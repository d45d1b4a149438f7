// The settings screen's methods: read, save (rebuilding the runtime), export, import, and the
// tables its forms need.
#include "guiapp/settings_internal.h"

#include <sys/stat.h>

#include <cerrno>
#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <nlohmann/json.hpp>

#include "authmaterial/authmaterial.h"
#include "base/error.h"
#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"
#include "base/time.h"
#include "clients/service.h"
#include "config/export.h"
#include "config/importer/importer.h"
#include "config/persistence.h"
#include "config/secrets.h"
#include "config/tracker_defaults.h"
#include "configstore/configstore.h"
#include "cookies/encryption.h"
#include "cookies/migration.h"
#include "guishared/cookie_migration.h"
#include "filesystem/filesystem.h"
#include "guiapp/app.h"
#include "guiapp/bind_internal.h"
#include "guiapp/logs_internal.h"
#include "guiapp/release_steps_internal.h"
#include "guiapp/shown_text.h"
#include "guiapp/step_reads.h"
#include "imagehostpolicy/imagehostpolicy.h"
#include "paths/dataroot.h"
#include "pathutil/pathutil.h"
#include "trackers/catalog.h"

namespace pomex::guiapp::internal {

namespace {

const Error kErrRepoNotInitialized = errors::New("repository not initialized");
const Error kErrPayloadRequired = errors::New("config payload is required");
const Error kErrDBPathChange =
    errors::New("changing main_settings.db_path requires restart and is not supported in the GUI");
const Error kErrRuntimeBuilderMissing = errors::New("runtime builder not configured");
const Error kErrRuntimeIncomplete = errors::New("runtime builder returned no core or logger");
const Error kErrShellNotAttached = errors::New("window shell not attached");

constexpr std::string_view kExportDialogTitle = "Export configuration";
constexpr std::string_view kImportDialogTitle = "Import configuration";

// Gives an owned string, so the result does not depend on the lifetime of the text passed in.
std::string settingsTrimmed(std::string_view s) { return std::string(strings::TrimSpace(s)); }

bool isPlainSecret(const std::string& v) { return !strings::TrimSpace(v).empty() && !config::IsSecretEnvelope(v); }

// Maps the path of each secret field to its value, so that two settings records can be compared or
// filled field by field. It walks a copy because the walker hands out changeable values.
std::map<std::string, std::string> secretValues(const config::Config& cfg) {
  config::Config copy = cfg;
  std::map<std::string, std::string> out;
  (void)config::walkSecretFields(&copy, [&](const std::string& path, std::string& v) -> Status {
    out[path] = v;
    return OkStatus();
  });
  return out;
}

// The effective form: environment overrides over the stored form, on the database in use.
config::Config effectiveForm(const config::Config& stored, const std::string& dbPath) {
  // Works on a clone, so that the overrides stay out of the stored form: SaveConfig writes the
  // stored form to the database and runs on this one.
  config::Config effective = config::cloneConfig(stored);
  config::ApplyEnvOverrides(&effective);
  effective.MainSettings.DBPath = dbPath;
  return effective;
}

// A port typed as 0 would read as none and drop the stored port without a word: the screen's
// save is refused naming the field instead. A settings file may still say 0 for none.
Status refuseTypedZeroPorts(const std::string& payload) {
  // Parsing without exceptions turns broken JSON into a value that is not an object, which passes
  // here; the import that follows in SaveConfig reports it.
  const json::Value doc = json::Value::parse(payload, nullptr, false);
  if (!doc.is_object() || !doc.contains("TorrentClients") || !doc["TorrentClients"].is_object()) return OkStatus();
  for (const auto& [name, entry] : doc["TorrentClients"].items()) {
    if (!entry.is_object() || !entry.contains("QbitPort")) continue;
    const json::Value& port = entry["QbitPort"];
    // Compared as a double, so 0 and 0.0 are both caught. A port sent as the string "0" is not a
    // number and passes on to the import.
    if (port.is_number() && port.get<double>() == 0) {
      return Unexpected(Errorf("config: torrent_clients.%s.qbit_port must be between 1 and 65535", name));
    }
  }
  return OkStatus();
}

}  // namespace

// An empty answer means that the metadata step reads the same settings as before, which is the
// condition for keeping the prepared records.
std::vector<std::string> preparationInputsChanged(const config::Config& before, const config::Config& after) {
  // What the metadata step reads, by the same table and with secrets compared by digest as its
  // key: a save that moves the step drops the records it made, and one that leaves the step done
  // keeps them. A save knows no release, so every tracker's section counts.
  std::set<std::string> ids;
  // Takes the ids of both records, so that a tracker which the save adds or removes counts too.
  // Trimming and upper case make " blu" and "BLU" one entry of the set.
  for (const config::Config* c : {&before, &after})
    for (const auto& [id, _] : c->Trackers.Trackers) ids.insert(strings::ToUpper(strings::TrimSpace(id)));
  return stepSettingsChanged(kStepMetadata, settingsTreeForKeys(before), settingsTreeForKeys(after),
                             {ids.begin(), ids.end()});
}

// Works out what a save means for work already done. SaveConfig and the import reach it through
// saveAndApplyConfig, which then fills in seq and readiness and may still withdraw preparedKept.
settingsApplied compareAppliedSettings(const config::Config& before, const config::Config& after) {
  settingsApplied out;
  Result<json::Value> a = config::ToJSON(before);
  Result<json::Value> b = config::ToJSON(after);
  // If either record cannot be written as JSON, the settings count as changed: running a step
  // again costs less than missing a change.
  out.changed = !a || !b || *a != *b;
  out.preparationChanged = out.changed ? preparationInputsChanged(before, after) : std::vector<std::string>{};
  out.preparedKept = out.preparationChanged.empty();
  out.rerun = stepsToRunAgain(before, after, out.preparedKept);
  return out;
}

// With the records kept, only the steps whose own settings moved run again. Without them the
// metadata step joins, and with it whatever is built on its result, directly or through other
// steps.
std::vector<std::string> stepsToRunAgain(const config::Config& before, const config::Config& after, bool preparedKept) {
  std::vector<std::string> moved = stepsMovedBySettings(before, after);
  if (preparedKept) return moved;
  // A record made again moves the metadata step and every step built on it.
  std::set<std::string> again(moved.begin(), moved.end());
  again.insert(std::string(kStepMetadata));
  std::vector<std::string> out;
  // One pass is enough only while the table lists a step after the steps whose results it reads.
  // If B reads metadata and C reads B, metadata brings in B and B then brings in C; with C listed
  // before B, C would be missed. The answer comes out in table order.
  for (const StepReads& r : stepReadsTable()) {
    const bool built = std::ranges::any_of(r.results, [&](std::string_view on) { return again.contains(std::string(on)); });
    if (built) again.insert(std::string(r.step));
    if (again.contains(std::string(r.step))) out.emplace_back(r.step);
  }
  return out;
}

// Both digests get the same list of ids, gathered from both records, so a difference can come only
// from the settings themselves. The answer decides whether descriptions follow the prepared
// records to the new core.
bool descriptionInputsSame(const config::Config& before, const config::Config& after) {
  std::vector<std::string> ids;
  for (const config::Config* c : {&before, &after}) {
    for (const auto& [id, _] : c->Trackers.Trackers) ids.push_back(strings::ToUpper(id));
  }
  return stepSettingsDigest(kStepDescription, settingsTreeForKeys(before), ids) ==
         stepSettingsDigest(kStepDescription, settingsTreeForKeys(after), ids);
}

// "core" is empty when the core is ready and otherwise holds the reason why it is not, so an empty
// text is the good case. The client count comes from the running settings, overrides included.
json::Value readinessJSON(const AppRuntime& rt) {
  Status core = rt.requireCore();
  return json::Value{{"core", core ? std::string() : core.error().Message()},
                     {"torrentClients", static_cast<int64_t>(rt.currentConfig().TorrentClients.size())}};
}

json::Value settingsApplied::ToJSON() const {
  json::Value out{{"seq", seq},
                  {"changed", changed},
                  {"preparedKept", preparedKept},
                  {"preparationChanged", json::ToValue(preparationChanged)},
                  {"rerun", json::ToValue(rerun)},
                  {"readiness", readiness}};
  // Left out when empty, unlike the lists above, which are written even when they have no entries.
  if (!notes.empty()) out["notes"] = json::ToValue(notes);
  return out;
}

// Copies by writing JSON and reading it back, so the copy holds what the JSON form carries and can
// be changed without touching cfg. The error says which half failed.
Result<config::Config> cloneGUIConfigForExport(const config::Config& cfg) {
  Result<std::string> text = config::MarshalJSON(cfg);
  if (!text) return Unexpected(Errorf("gui: clone config for export: marshal: %w", text.error()));
  config::Config copy;
  if (Status st = config::UnmarshalJSON(*text, copy); !st) {
    return Unexpected(Errorf("gui: clone config for export: unmarshal: %w", st.error()));
  }
  return copy;
}

// Fills in what an older or partial record lacks: missing tracker defaults and, only if blank, the
// database path. A path already in the record is kept.
Result<config::Config> normalizeGUIConfigForExport(const config::Config& cfg, std::string_view fallbackDBPath) {
  POMEX_ASSIGN_OR_RETURN(config::Config copy, cloneGUIConfigForExport(cfg));
  Result<config::TrackerDefaultsMergeReport> merged = config::MergeMissingTrackerDefaultsWithReport(&copy);
  if (!merged) return Unexpected(wrapGUIError(merged.error()));
  if (strings::TrimSpace(copy.MainSettings.DBPath).empty()) copy.MainSettings.DBPath = std::string(fallbackDBPath);
  return copy;
}

// The text for the settings screen must not hold a readable secret. Where secrets can be sealed,
// the export does that; where they cannot, the plain ones are replaced by the mask, which
// SaveConfig later turns back into the stored value.
Result<std::string> frontEndConfigJSON(const config::Config& cfg) {
  config::Config copy = config::cloneConfig(cfg);
  Result<bool> unsealable = config::HasUnsealableSecrets(copy);
  if (!unsealable) return Unexpected(Errorf("config export: encrypt secrets: %w", unsealable.error()));
  if (*unsealable) {
    (void)config::walkSecretFields(&copy, [](const std::string&, std::string& v) -> Status {
      // Blank values stay blank, so the screen can tell a secret that is not set from one that is
      // hidden, and sealed values are left as they are.
      if (isPlainSecret(v)) v = std::string(kMaskedSecret);
      return OkStatus();
    });
  }
  return config::ExportToJSON(&copy);
}

// Tells SaveConfig whether it has to load the stored settings at all. Only a value equal to the
// whole mask counts.
bool hasMaskedSecrets(const config::Config& cfg) {
  for (const auto& [_, v] : secretValues(cfg))
    if (v == kMaskedSecret) return true;
  return false;
}

// A field that still shows the mask was not edited, so it takes back the stored value of the same
// path. A field with any other value, an empty one included, is the user's choice and stays.
void restoreMaskedSecrets(config::Config& payload, const config::Config& stored) {
  const std::map<std::string, std::string> kept = secretValues(stored);
  (void)config::walkSecretFields(&payload, [&](const std::string& path, std::string& v) -> Status {
    if (v != kMaskedSecret) return OkStatus();
    auto it = kept.find(path);
    // A mask with nothing stored behind it becomes empty, and so does one whose stored value is
    // itself the mask: the mask text must not end up in the store as if it were a secret.
    v = it == kept.end() || it->second == kMaskedSecret ? std::string() : it->second;
    return OkStatus();
  });
}

// A cancelled dialog arrives as an ordinary error and is known only by its text, wherever in the
// message that stands. No error at all gives false.
bool isDialogCancelledErr(const Error& err) {
  return err && err.Message().find(kDialogCancelledText) != std::string::npos;
}

// Checks that the key material beside the database can be loaded and yields a helper. Missing
// material, found at either step, becomes the one error ErrAuthHelperUnavailable, which a save
// lets pass; any other failure stops the save.
Status validateCookieAuthMaterial(std::string_view dbPath) {
  Result<authmaterial::Material> material = authmaterial::LoadFromDBPath(dbPath);
  if (!material) {
    if (errors::Is(material.error(), authmaterial::ErrMaterialUnavailable)) {
      return Unexpected(cookies::ErrAuthHelperUnavailable);
    }
    return Unexpected(Errorf("load auth helper: %w", material.error()));
  }
  Result<authmaterial::HelperResult> helper = material->PrimaryHelper();
  if (!helper) {
    if (errors::Is(helper.error(), authmaterial::ErrMaterialUnavailable)) {
      return Unexpected(cookies::ErrAuthHelperUnavailable);
    }
    return Unexpected(Errorf("derive auth helper: %w", helper.error()));
  }
  return OkStatus();
}

std::string withExportExtension(std::string_view path) {
  std::string out(path);
  size_t slash = out.rfind('/');
  size_t dot = out.rfind('.');
  // A dot counts only after the last slash. In "/my.dir/config" the dot is at 3 and the slash at
  // 7, so the extension is added; "/my.dir/config.yml" stays as it is. A second call therefore
  // changes nothing.
  bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  if (!hasExt) out += kExportDefaultExtension;
  return out;
}

SettingsController::SettingsController(AppRuntime& rt, RuntimeBuilder buildRuntime)
    : AppController(rt), buildRuntime_(std::move(buildRuntime)) {
  // Registers this controller as the one who stores settings that tracker code changes by itself.
  // The lambda holds a bare this, so the registration must not outlive the object. The first text
  // argument is ignored: the write goes to the runtime's own database.
  trackers::SetTrackerSettingsWriter([this](const Context& ctx, std::string_view, std::string_view tracker,
                                            const trackers::TrackerSettingsChange& change) {
    return storeTrackerSettings(ctx, tracker, change);
  });
}

// Takes the writer back, since it would otherwise call into a destroyed controller.
SettingsController::~SettingsController() { trackers::SetTrackerSettingsWriter(nullptr); }

namespace {

// The keys of one tracker entry whose values differ between two settings records, as the front
// end's settings document holds them ("Trackers" > "Trackers" > entry > field).
std::vector<std::string> changedTrackerKeys(const config::Config& before, const config::Config& after,
                                            const std::string& key) {
  // The plain form: the exported one seals secrets afresh each time, so every secret would differ.
  auto entryOf = [&key](const config::Config& cfg) {
    Result<std::string> text = config::MarshalJSON(cfg);
    if (!text) return nlohmann::json::object();
    nlohmann::json doc = nlohmann::json::parse(*text, nullptr, false);
    const nlohmann::json::json_pointer at("/Trackers/Trackers");
    if (!doc.is_object() || !doc.contains(at) || !doc[at].is_object()) return nlohmann::json::object();
    nlohmann::json& trackers = doc[at];
    // A missing entry reads as an empty object, so for an entry the change creates, all its fields
    // count as changed.
    return trackers.contains(key) && trackers[key].is_object() ? trackers[key] : nlohmann::json::object();
  };
  nlohmann::json a = entryOf(before), b = entryOf(after);
  std::vector<std::string> keys;
  for (const auto& [k, v] : b.items())
    if (!a.contains(k) || a[k] != v) keys.push_back(k);
  return keys;
}

}  // namespace

// Stores a change to one tracker's settings without rebuilding the runtime. Loading, changing and
// storing happen under the commit lock; the event goes out after it is released and names the
// changed fields, so that the front end can update just those.
Status SettingsController::storeTrackerSettings(const Context& ctx, std::string_view tracker,
                                                const trackers::TrackerSettingsChange& change) {
  if (!rt_.repository()) return Unexpected(errConfigRepoNotInitialized());
  const std::string dbPath = rt_.currentConfig().MainSettings.DBPath;
  std::string key;
  std::vector<std::string> changed;
  {
    // The same lock as in saveAndApplyConfig: no save can store its settings between the load and
    // the store here, which would then overwrite them with the older record.
    std::lock_guard commit(settingsCommitMu_);
    Result<std::pair<config::Config, bool>> loaded =
        config::LoadFromDatabaseWithDefaultBackfill(ctx, rt_.repository().get());
    config::Config stored;
    if (loaded) {
      stored = std::move(loaded->first);
    } else if (errors::Is(loaded.error(), ErrNotFound)) {
      // Nothing has been stored yet, so the running settings are the base for the change. Any
      // other load error ends the call, as storing on a guessed base could wipe settings.
      stored = rt_.currentConfig();
    } else {
      return Unexpected(
          trackers::StoredSettingsStepError(trackers::ErrStoredSettingsLoad, wrapGUIError(loaded.error())));
    }
    // Cloned first, because the change is applied to stored in place and the comparison needs the
    // state before it.
    config::Config before = config::cloneConfig(stored);
    key = trackers::ApplyTrackerSettingsChange(stored, tracker, change);
    changed = changedTrackerKeys(before, stored, key);
    // A change that changes nothing is neither stored nor told: the front end would read the
    // whole settings again for it.
    if (changed.empty()) return OkStatus();
    if (Status saved = configstore::SaveToRepository(ctx, &stored, rt_.repository().get(), dbPath); !saved)
      return Unexpected(wrapGUIError(saved.error()));
  }
  json::Value paths = json::Value::array();
  // Each path has four parts, the way down in the settings document: "Trackers", "Trackers", the
  // entry's key and the field's name.
  for (const std::string& k : changed) paths.push_back(json::Value::array({"Trackers", "Trackers", key, k}));
  rt_.emit(ctx, kEventTrackerSettingsStored, json::Value{{"paths", paths}});
  return OkStatus();
}

// Puts another migration in place of the built-in one. The lock pairs with the one in
// ensureSharedCookieMigrationForRuntime; an empty function brings the built-in one back.
void SettingsController::setSharedCookieMigrator(SharedCookieMigrator fn) {
  std::lock_guard lock(settingsMu_);
  sharedCookieMigrator_ = std::move(fn);
}

// Gives the stored settings, not the running ones, so environment overrides are not exported; the
// running ones serve only when nothing is stored yet. Callers check the repository first, as it is
// used here unchecked.
Result<config::Config> SettingsController::storedConfigForExport(const Context& ctx) const {
  appRuntimeSnapshot snap = rt_.runtimeSnapshot();
  config::Config cfg;
  Result<std::pair<config::Config, bool>> loaded =
      config::LoadFromDatabaseWithDefaultBackfill(ctx, rt_.repository().get());
  if (loaded) {
    cfg = std::move(loaded->first);
  } else if (errors::Is(loaded.error(), ErrNotFound)) {
    cfg = snap.cfg;
  } else {
    return Unexpected(wrapGUIError(loaded.error()));
  }
  return normalizeGUIConfigForExport(cfg, snap.cfg.MainSettings.DBPath);
}

Result<std::string> SettingsController::GetConfig() {
  // The screen shows a stored secret sealed, as the store keeps it: nothing is opened (or held
  // again) for it, so it answers while the start still opens the sealed values.
  storedSettingsView view = rt_.storedSettings();
  if (!view.repo) return Unexpected(errConfigRepoNotInitialized());
  // Kept aside because view.settings may be moved from below, while the path is still needed as
  // the fallback.
  const std::string dbPath = view.settings.MainSettings.DBPath;
  config::Config stored;
  Result<config::LoadedConfig> loaded = config::LoadSealedFromDatabaseWithRepairReport(rt_.runtimeContext(), view.repo.get());
  if (loaded) {
    stored = std::move(loaded->settings);
  } else if (errors::Is(loaded.error(), ErrNotFound)) {
    stored = std::move(view.settings);
  } else {
    return Unexpected(wrapGUIError(loaded.error()));
  }
  POMEX_ASSIGN_OR_RETURN(config::Config cfg, normalizeGUIConfigForExport(stored, dbPath));
  Result<std::string> text = frontEndConfigJSON(cfg);
  if (!text) return Unexpected(wrapGUIError(text.error()));
  return text;
}

// A login that fails is an entry with ok false and a message, not an error of the method. The
// clients come from the running settings, so changes on the screen count only after a save.
Result<json::Value> SettingsController::CheckTorrentClientLogins() {
  json::Value out = json::Value::array();
  for (const clients::ClientLoginCheck& c : clients::CheckClientLogins(rt_.runtimeContext(), rt_.currentConfig()))
    out.push_back(json::Value{{"client", c.Client}, {"ok", c.OK}, {"message", c.Message}});
  return out;
}

Result<std::string> SettingsController::GetDefaultConfig() {
  Result<config::Config> defaults = config::LoadEmbeddedDefaultConfig();
  if (!defaults) return Unexpected(wrapGUIError(defaults.error()));
  // The embedded defaults hold no user secret, so nothing needs masking here.
  Result<std::string> text = config::ExportToJSON(&*defaults);
  if (!text) return Unexpected(wrapGUIError(text.error()));
  return text;
}

// Checks everything that can be checked from the payload alone before it hands over to
// saveAndApplyConfig: decoding, defaults, database path, masked secrets and validity. A refusal up
// to there leaves the store and the runtime as they were.
Result<settingsApplied> SettingsController::SaveConfig(const std::string& payload) {
  if (!rt_.repository()) return Unexpected(errConfigRepoNotInitialized());
  if (strings::TrimSpace(payload).empty()) return Unexpected(kErrPayloadRequired);
  // Looks at the raw text, because after decoding a typed 0 can no longer be told from a port left
  // out.
  if (Status ports = refuseTypedZeroPorts(payload); !ports) return Unexpected(wrapGUIError(ports.error()));
  Result<config::Config> decoded = config::ImportFromJSONEncrypted(payload);
  if (!decoded) return Unexpected(wrapGUIError(decoded.error()));
  config::Config stored = std::move(*decoded);
  // Taken now, because stored is moved away below; they join the answer only if the save succeeds.
  std::vector<std::string> notes = internal::addressLoginMovedWords(stored.addressLoginMoves);
  if (auto merged = config::MergeMissingTrackerDefaultsWithReport(&stored); !merged) {
    return Unexpected(wrapGUIError(merged.error()));
  }
  const std::string currentPath = rt_.currentConfig().MainSettings.DBPath;
  if (strings::TrimSpace(stored.MainSettings.DBPath).empty()) stored.MainSettings.DBPath = currentPath;
  if (!pathutil::SamePath(stored.MainSettings.DBPath, currentPath)) return Unexpected(kErrDBPathChange);
  // SamePath accepts another spelling of the same path, so the spelling in use is put back and the
  // stored path does not drift.
  stored.MainSettings.DBPath = currentPath;

  const Context ctx = rt_.runtimeContext();
  // The masks have to go before validation and storing. The stored settings are loaded only when a
  // mask is present, and a load that fails ends the save rather than emptying the secrets.
  if (hasMaskedSecrets(stored)) {
    Result<std::pair<config::Config, bool>> kept =
        config::LoadFromDatabaseWithDefaultBackfill(ctx, rt_.repository().get());
    if (kept) {
      restoreMaskedSecrets(stored, kept->first);
    } else if (errors::Is(kept.error(), ErrNotFound)) {
      restoreMaskedSecrets(stored, rt_.currentConfig());
    } else {
      return Unexpected(wrapGUIError(kept.error()));
    }
  }

  if (Status valid = stored.Validate(); !valid) return Unexpected(wrapGUIError(valid.error()));
  config::Config effective = effectiveForm(stored, currentPath);
  // Both forms must be valid: the stored one because a later start reads it, the effective one
  // because the runtime is built from it. A bad environment override thus stops the save here.
  if (Status valid = effective.Validate(); !valid) return Unexpected(wrapGUIError(valid.error()));
  Result<settingsApplied> applied = saveAndApplyConfig(ctx, std::move(stored), currentPath, std::move(effective));
  if (applied) applied->notes = std::move(notes);
  return applied;
}

// Builds the new runtime first, then migrates cookies, stores, swaps, and closes the old runtime
// last. The order matters: a failure at any step up to the store returns with the old runtime
// still running, and nothing can fail the call once the swap is done.
Result<settingsApplied> SettingsController::saveAndApplyConfig(const Context& ctx, config::Config stored,
                                                               const std::string& dbPath, config::Config effective) {
  if (Status auth = validateCookieAuthMaterial(dbPath);
      !auth && !errors::Is(auth.error(), cookies::ErrAuthHelperUnavailable)) {
    return Unexpected(Errorf("gui: validate cookie auth before config save: %w", auth.error()));
  }
  if (!buildRuntime_) return Unexpected(wrapGUIError(kErrRuntimeBuilderMissing));
  // Done before the commit lock is taken, so a slow build does not hold up other saves. The
  // builder gets the effective settings, while the store gets the form without overrides.
  Result<RunCore> built = buildRuntime_(ctx, rt_.repository(), effective);
  if (!built) return Unexpected(wrapGUIError(built.error()));
  RunCore fresh = std::move(*built);
  // Until the swap the new runtime belongs to this call: every way out closes it.
  auto discard = [&fresh] {
    // Either part may be missing, as in the incomplete runtime below.
    if (fresh.core) (void)fresh.core->Close();
    if (fresh.logger) (void)fresh.logger->Close();
  };

  // A runtime without a core or logger would leave the object with neither a core nor a reason.
  if (!fresh.core || !fresh.logger) {
    discard();
    return Unexpected(wrapGUIError(kErrRuntimeIncomplete));
  }
  if (Status migrated = ensureSharedCookieMigrationForRuntime(ctx, dbPath, fresh.logger, effective); !migrated) {
    discard();
    return Unexpected(Errorf("gui: cookie migration failed: %w", migrated.error()));
  }
  std::shared_ptr<api::Core> oldCore;
  std::shared_ptr<logging::Logger> oldLogger;
  settingsApplied applied;
  {
    // Stores and swaps of concurrent saves happen in one order, so that the running settings
    // end equal to the stored ones.
    std::lock_guard commit(settingsCommitMu_);
    // Stored before the swap: if the write fails, the program goes on with its old settings and
    // the new runtime is discarded.
    if (Status saved = configstore::SaveToRepository(ctx, &stored, rt_.repository().get(), dbPath); !saved) {
      discard();
      return Unexpected(wrapGUIError(saved.error()));
    }
    // Read under the lock, since another save may have swapped the runtime while this one was
    // being built. Both sides carry the overrides, so an edit that an override hides does not
    // count as a change.
    const config::Config before = rt_.currentConfig();
    applied = compareAppliedSettings(before, effective);
    // Numbered under the lock, in the order of the swaps. The events go out after it is released
    // and may overtake each other, so the number tells which one is newer.
    applied.seq = ++appliedSeq_;
    // The session log takes the new logger's lines beside the old one's: the log streams follow
    // it, not a logger.
    std::tie(oldCore, oldLogger) = rt_.replaceRuntime(fresh.core, fresh.logger, effective);
    // After the swap, so that a record an earlier call was still storing on the old core comes
    // along too; one a preparation still running there stores later follows when it ends.
    const RecordsFollow follow{applied.preparationChanged.empty(), descriptionInputsSame(before, effective)};
    const api::PreparedRecordCarry carried = rt_.preparedRecords().replaced(oldCore, fresh.core, follow);
    // The settings would allow the prepared records to stay, but not all of them could be carried
    // to the new core. The answer then says so, and the list is made again with the metadata step
    // and what is built on it.
    if (applied.preparedKept && !carried.all()) {
      applied.preparedKept = false;
      applied.rerun = stepsToRunAgain(before, effective, false);
    }
    // Read after the swap, so it describes the new runtime.
    applied.readiness = readinessJSON(rt_);
  }
  // Closed outside the lock, and only if the new runtime does not use the same object, which would
  // otherwise be closed while in use.
  if (oldCore && oldCore != fresh.core) (void)oldCore->Close();
  if (oldLogger && oldLogger != fresh.logger) (void)oldLogger->Close();
  // The event carries no notes: SaveConfig adds them to the returned copy afterwards, so only the
  // caller sees them.
  rt_.emit(ctx, kEventSettingsApplied, applied.ToJSON());
  return applied;
}

Status SettingsController::ensureSharedCookieMigrationForRuntime(const Context& ctx, std::string_view dbPath,
                                                                 std::shared_ptr<api::Logger> logger,
                                                                 const config::Config& cfg) {
  SharedCookieMigrator migrator;
  {
    std::lock_guard lock(settingsMu_);
    // Copied under the lock and called without it, so a long migration does not block
    // setSharedCookieMigrator.
    migrator = sharedCookieMigrator_;
  }
  if (migrator) return migrator(ctx, dbPath, std::move(logger));
  return ensureSharedCookieMigration(ctx, dbPath, std::move(logger), cfg);
}

Status SettingsController::ensureSharedCookieMigration(const Context& ctx, std::string_view dbPath,
                                                       std::shared_ptr<api::Logger> logger, const config::Config& cfg) {
  std::shared_ptr<db::SQLiteRepository> repo = rt_.repository();
  if (!repo) return Unexpected(kErrRepoNotInitialized);
  // The migration takes the logger by reference and so needs an object even when nobody listens.
  if (!logger) logger = std::make_shared<api::NopLogger>();
  return guishared::migrateLegacyCookies(&ctx, repo->RawDB(), dbPath, *logger, cfg);
}

// Lets the user choose the file in the window's dialog. Cancelling, or an empty choice, gives an
// empty path and no error, so the caller has to read an empty answer as nothing written.
Result<std::string> SettingsController::ExportConfig() {
  if (!rt_.repository()) return Unexpected(errConfigRepoNotInitialized());
  POMEX_ASSIGN_OR_RETURN(Context ctx, rt_.readyRuntimeContext());
  std::shared_ptr<platform::Shell> shell = rt_.shell();
  if (!shell) return Unexpected(Errorf("gui: save config dialog: %w", kErrShellNotAttached));
  platform::SaveDialogOptions opts;
  opts.default_filename = std::string(kExportDefaultFileName);
  opts.title = std::string(kExportDialogTitle);
  opts.filters = {{"YAML files", "*.yaml;*.yml"}};
  Result<std::string> chosen = shell->SaveFileDialog(ctx, opts);
  if (!chosen) {
    if (isDialogCancelledErr(chosen.error())) return std::string();
    return Unexpected(Errorf("gui: save config dialog: %w", chosen.error()));
  }
  std::string path = settingsTrimmed(*chosen);
  if (path.empty()) return std::string();
  return exportConfigToPath(ctx, withExportExtension(path));
}

// The shared end of both exports. Trimming and adding the extension again changes nothing on a
// path already prepared. The answer is the path really written, which can differ from the chosen
// one by the extension.
Result<std::string> SettingsController::exportConfigToPath(const Context& ctx, const std::string& chosen) {
  std::string path = settingsTrimmed(chosen);
  if (path.empty()) return std::string();
  path = withExportExtension(path);
  POMEX_ASSIGN_OR_RETURN(config::Config cfg, storedConfigForExport(ctx));
  if (Status written = config::WriteSettingsExport(cfg, path); !written) return Unexpected(wrapGUIError(written.error()));
  return path;
}

// The import starts unconfirmed. If it would empty settings, the answer holds the path in Confirm
// and nothing is changed; calling ImportConfigFile with that path and confirmed set then carries
// it out.
Result<ImportResult> SettingsController::ImportConfig() {
  if (!rt_.repository()) return Unexpected(errConfigRepoNotInitialized());
  POMEX_ASSIGN_OR_RETURN(Context ctx, rt_.readyRuntimeContext());
  std::shared_ptr<platform::Shell> shell = rt_.shell();
  if (!shell) return Unexpected(Errorf("gui: import config dialog: %w", kErrShellNotAttached));
  platform::OpenDialogOptions opts;
  opts.title = std::string(kImportDialogTitle);
  opts.filters = {{"Config files", "*.py;*.yaml;*.yml;*.json"}, {"All files", "*.*"}};
  Result<std::string> chosen = shell->OpenFileDialog(ctx, opts);
  if (!chosen) {
    if (isDialogCancelledErr(chosen.error())) return ImportResult{};
    return Unexpected(Errorf("gui: import config dialog: %w", chosen.error()));
  }
  std::string path = settingsTrimmed(*chosen);
  if (path.empty()) return ImportResult{};
  return importConfigFromPath(ctx, path, false);
}

// Takes the path directly instead of from a dialog, for the confirmed second call or for a page
// that sends a name. A blank path gives an empty result, not an error.
Result<ImportResult> SettingsController::ImportConfigFile(const std::string& path, bool confirmed) {
  if (!rt_.repository()) return Unexpected(errConfigRepoNotInitialized());
  POMEX_ASSIGN_OR_RETURN(Context ctx, rt_.readyRuntimeContext());
  const std::string trimmed = settingsTrimmed(path);
  if (trimmed.empty()) return ImportResult{};
  return importConfigFromPath(ctx, trimmed, confirmed);
}

// Reads and validates the file, compares it with what is stored, asks if settings would be lost,
// keeps a backup and only then saves through the same path as SaveConfig.
Result<ImportResult> SettingsController::importConfigFromPath(const Context& ctx, const std::string& path,
                                                              bool confirmed) {
  // A name typed or sent by the page may be a pipe or a device, whose read would never end.
  if (struct stat st {}; ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    // A link to a regular file passes, since stat follows it. A path that stat cannot read passes
    // as well and is left to the importer to report.
    return Unexpected(wrapGUIError(Errorf("import config: %s is not a regular file", pathutil::Base(path))));
  }
  Result<config::importer::Imported> imported = config::importer::ImportFromFile(path);
  if (!imported) return Unexpected(wrapGUIError(imported.error()));
  const std::string currentPath = rt_.currentConfig().MainSettings.DBPath;
  config::Config stored = std::move(imported->settings);
  // The file's own database path is dropped without an error, unlike in SaveConfig: a file from
  // another machine usually names a path that does not fit here.
  stored.MainSettings.DBPath = currentPath;
  if (Status valid = stored.Validate(); !valid) return Unexpected(Errorf("validate imported config: %w", valid.error()));
  config::Config effective = effectiveForm(stored, currentPath);
  if (Status valid = effective.Validate(); !valid) {
    return Unexpected(Errorf("validate imported config: %w", valid.error()));
  }
  // The import takes torrent clients from the file alone and the rest from the defaults, so
  // what the file leaves out is emptied: that is said, and asked first.
  POMEX_ASSIGN_OR_RETURN(config::Config previous, storedConfigForExport(ctx));
  ImportResult out;
  out.Cleared = config::ClearedSettings(previous, stored);
  // Returns before the backup and the save. Confirm holds the path to send back, and Cleared tells
  // the user what would be emptied.
  if (!out.Cleared.empty() && !confirmed) {
    out.Confirm = path;
    return out;
  }
  // Only an import that changes something stored keeps what it replaces.
  Result<std::string> backup = config::KeepSettingsBeforeImport(previous, stored, currentPath);
  // Without a backup there is no import: the error returns while the old settings are still in
  // place.
  if (!backup) return Unexpected(wrapGUIError(backup.error()));
  out.Backup = std::move(*backup);
  // Copied because stored is moved into the save on the next line, and the words are wanted only
  // once that has succeeded.
  const std::vector<config::AddressLoginMove> moved = stored.addressLoginMoves;
  POMEX_ASSIGN_OR_RETURN(out.Applied, saveAndApplyConfig(ctx, std::move(stored), currentPath, std::move(effective)));
  out.Message = "imported config from " + pathutil::Base(path);
  out.Warnings = std::move(imported->notes);
  for (std::string& words : internal::addressLoginMovedWords(moved)) out.Warnings.push_back(std::move(words));
  // Counted after both kinds of notes are in, for instance "imported config from a.yaml (2
  // warnings)".
  if (!out.Warnings.empty()) out.Message += Sprintf(" (%d warnings)", static_cast<int64_t>(out.Warnings.size()));
  return out;
}

// Joins folder and name to an absolute path and refuses a name that could lead elsewhere. The set
// of forbidden characters is given with its length of 2, as the NUL in it would otherwise end the
// text and go unchecked.
Result<std::string> exportTargetInFolder(std::string_view folder, std::string_view name) {
  const std::string dir = settingsTrimmed(folder);
  if (dir.empty()) return Unexpected(errors::New("export config: a folder is required"));
  Result<std::string> abs = filesystem::AbsolutePath(dir);
  if (!abs) return Unexpected(Errorf("export config: %w", abs.error()));
  struct stat st {};
  if (::stat(abs->c_str(), &st) != 0) return Unexpected(Errorf("export config: %w", files::MakePathError("stat", *abs, errno)));
  // The folder has to exist already; none is created here.
  if (!S_ISDIR(st.st_mode)) return Unexpected(Errorf("export config: %s is not a folder", *abs));
  std::string file = settingsTrimmed(name);
  if (file.empty()) file = std::string(kExportDefaultFileName);
  // The name is one file in the chosen folder: nothing reaches past it.
  if (file == "." || file == ".." || file.find_first_of(std::string_view("/\0", 2)) != std::string::npos ||
      !strings::ValidUTF8(file)) {
    return Unexpected(errors::New("export config: the file name must be a plain name in the folder"));
  }
  file = withExportExtension(file);
  // Only the root folder ends in a slash, or a folder given that way, and it must not get a second
  // one.
  return (abs->back() == '/' ? *abs : *abs + "/") + file;
}

// Works in up to two calls. If the file exists and replace is false, nothing is written and the
// answer names the file in its second value; after asking, the caller repeats the call with
// replace set. A new name is written at once.
Result<ExportAnswer> SettingsController::ExportConfigTo(const std::string& folder, const std::string& name,
                                                        bool replace) {
  if (!rt_.repository()) return Unexpected(errConfigRepoNotInitialized());
  POMEX_ASSIGN_OR_RETURN(Context ctx, rt_.readyRuntimeContext());
  Result<std::string> target = exportTargetInFolder(folder, name);
  if (!target) return Unexpected(wrapGUIError(target.error()));
  if (struct stat st {}; ::lstat(target->c_str(), &st) == 0) {
    // Only a file is replaced, never a folder, a link or a device.
    if (!S_ISREG(st.st_mode)) return Unexpected(wrapGUIError(Errorf("export config: %s is not a file", *target)));
    // Reached only for an existing regular file. lstat looks at the name itself, so a link was
    // refused above even if it points to a file.
    if (!replace) return ExportAnswer{"", *target};
  }
  POMEX_ASSIGN_OR_RETURN(std::string written, exportConfigToPath(ctx, *target));
  return ExportAnswer{written, ""};
}

Result<std::vector<std::string>> SettingsController::ListKnownTrackers() { return trackers::KnownTrackers(); }

// The same values as in the answer to a save, for a page that opens without having saved.
Result<json::Value> SettingsController::GetReadiness() { return readinessJSON(rt_); }

Result<std::vector<std::string>> SettingsController::ListSealedSettingFields() { return config::SealedSettingPaths(); }

Result<json::Value> SettingsController::GetImageHostPolicyMetadata() {
  imagehostpolicy::Metadata m = imagehostpolicy::PolicyMetadata();
  json::Value v = json::Value::object();
  v["UploadHosts"] = json::ToValue(m.UploadHosts);
  v["TrackerUploadHosts"] = json::ToValue(m.TrackerUploadHosts);
  v["OwnedHosts"] = json::ToValue(m.OwnedHosts);
  return v;
}

// The texts are the names the front end calls, so renaming a method here breaks its callers even
// though the code still builds.
void SettingsController::bindMethods(MethodTable& t) {
  // Text answers travel as "" beside an error, as the front end expects of them.
  t.add("GetConfig", *this, &SettingsController::GetConfig, bind::Answer{.zeroOnError = true, .storedSettingsSuffice = true});
  t.add("GetDefaultConfig", *this, &SettingsController::GetDefaultConfig, bind::kZeroOnError);
  t.add("SaveConfig", *this, &SettingsController::SaveConfig);
  t.add("ExportConfig", *this, &SettingsController::ExportConfig, bind::kZeroOnError);
  t.add("ImportConfig", *this, &SettingsController::ImportConfig, bind::kZeroOnError);
  t.add("ImportConfigFile", *this, &SettingsController::ImportConfigFile, bind::kZeroOnError);
  t.add("ExportConfigTo", *this, &SettingsController::ExportConfigTo, bind::kZeroOnError);
  t.add("ListKnownTrackers", *this, &SettingsController::ListKnownTrackers);
  t.add("GetReadiness", *this, &SettingsController::GetReadiness);
  t.add("ListSealedSettingFields", *this, &SettingsController::ListSealedSettingFields);
  t.add("GetImageHostPolicyMetadata", *this, &SettingsController::GetImageHostPolicyMetadata);
  t.add("CheckTorrentClientLogins", *this, &SettingsController::CheckTorrentClientLogins);
}

}  // namespace pomex::guiapp::internal

namespace pomex::guiapp {

// "warnings" is there in every answer, as null when there are none, whereas the keys below appear
// only when they have something to say. "confirm" and "applied" do not come together: an import
// that waits for an answer has applied nothing.
json::Value internal::ImportResult::ToJSON() const {
  json::Value v = json::Value::object();
  v["message"] = Message;
  v["warnings"] = Warnings.empty() ? json::Value(nullptr) : json::ToValue(Warnings);
  if (!Cleared.empty()) v["cleared"] = json::ToValue(Cleared);
  if (!Backup.empty()) v["backup"] = Backup;
  if (Applied) v["applied"] = Applied->ToJSON();
  if (!Confirm.empty()) v["confirm"] = Confirm;
  return v;
}

// Both keys are written each time and one of them is empty: "path" after a write, "replaces" when
// the caller still has to agree.
json::Value internal::ExportAnswer::ToJSON() const {
  json::Value v = json::Value::object();
  v["path"] = Path;
  v["replaces"] = Replaces;
  return v;
}

}  // namespace pomex::guiapp
