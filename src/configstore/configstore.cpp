/*
 * Decides which settings a start runs with, and loads, merges and stores them in the SQLite
 * database. Loading repairs the stored settings, fills in tracker defaults and turns off
 * unsupported image rehosts, writing back only the sections that changed. A provided file is
 * imported first, then either replaces the stored settings or is merged over them, with a backup
 * of anything it would clear. Without one, the default database is tried, then a YAML file or the
 * embedded defaults seed a new one. Environment overrides go onto the settings after the writes,
 * so that stored values stay the user's own.
 */
#include "configstore/configstore.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <nlohmann/json.hpp>

#include "base/error.h"
#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"
#include "config/export.h"
#include "config/importer/importer.h"
#include "config/internal.h"
#include "config/persistence.h"
#include "config/secrets.h"
#include "cookies/encryption.h"
#include "db/dataroot.h"

namespace pomex::configstore {
namespace {

using config::Config;
using config::fields::Form;
using Value = json::Value;

std::string Trim(std::string_view s) { return std::string(strings::TrimSpace(s)); }

// Closes the repository on every way out of a function, early error returns included. The result
// of Close is dropped since a destructor has nobody to return it to. Do not copy a filled holder:
// each copy would close the same repository.
struct OpenDB {
  std::shared_ptr<db::SQLiteRepository> repo;
  ~OpenDB() {
    if (repo) (void)repo->Close();
  }
};

Status Open(const Context& ctx, std::string_view path, OpenDB& db) {
  auto repo = db::OpenContext(ctx, path);
  if (!repo) return Unexpected(Errorf("config store: %w", repo.error()));
  // The handle is passed to the holder before migrating, so a failed migration still gets the
  // database closed when the caller returns.
  db.repo = *repo;
  if (auto st = db.repo->MigrateContext(ctx); !st) return Unexpected(Errorf("config store: %w", st.error()));
  return {};
}

// The overrides go onto a copy: the environment may choose the database, but the caller's settings
// stay as they were. A path that is blank after trimming falls back to the default one.
Result<std::string> resolveDBPath(const Config& cfg) {
  Config copy = cfg;
  config::ApplyEnvOverrides(&copy);
  if (std::string p = Trim(copy.MainSettings.DBPath); !p.empty()) return p;
  auto def = db::DefaultPath();
  if (!def) return Unexpected(Errorf("default db path: %w", def.error()));
  return def;
}

// Three steps may alter what was stored: the repair, the tracker defaults and the rehost switch.
// Each adds the sections it touched to one list, and the database is written only if at least one
// of them changed something.
Result<Config> loadFromDBPath(const Context& ctx, std::string_view db_path, bool apply_env) {
  OpenDB db;
  POMEX_RETURN_IF_ERROR(Open(ctx, db_path, db));
  auto loaded = config::LoadFromDatabaseWithRepairReport(ctx, db.repo.get());
  if (!loaded) return Unexpected(Errorf("config store: %w", loaded.error()));
  Config cfg = std::move(loaded->settings);
  std::vector<std::string> sections = loaded->report.Sections;
  bool write_back = loaded->report.Repaired;
  auto merge = config::MergeMissingTrackerDefaultsWithReport(&cfg);
  if (!merge) return Unexpected(Errorf("config store: %w", merge.error()));
  sections.insert(sections.end(), merge->ChangedSections.begin(), merge->ChangedSections.end());
  write_back = write_back || merge->Changed;
  // This call changes cfg and returns what it turned off. It gives no section report, so the
  // section is named by hand; without that the change would not be among the sections saved.
  if (!config::DisableUnsupportedTrackerImageRehosts(&cfg).empty()) {
    sections.push_back("Trackers");
    write_back = true;
  }
  if (write_back) {
    if (auto st = config::SaveSectionsToDatabase(ctx, &cfg, sections, db.repo.get()); !st) {
      return Unexpected(Errorf("config store: %w", st.error()));
    }
  }
  // Overrides come after the write-back, so they reach the caller but not the database. Callers
  // that mean to save the result pass false.
  if (apply_env) config::ApplyEnvOverrides(&cfg);
  return cfg;
}

// The stored settings with their sealed values still closed, when loading them changes nothing
// (no repair, no tracker default, no rehost to turn off): what the full load would store back
// needs them opened first. None otherwise. Those steps look at whether a secret is set, never at
// its value, so the sealed settings decide them as the opened ones would.
Result<std::optional<Config>> loadSealedIfUnchanged(const Context& ctx, std::string_view db_path) {
  OpenDB db;
  POMEX_RETURN_IF_ERROR(Open(ctx, db_path, db));
  auto loaded = config::LoadSealedFromDatabaseWithRepairReport(ctx, db.repo.get());
  if (!loaded) return Unexpected(Errorf("config store: %w", loaded.error()));
  // An empty optional is not a failure: it sends the caller on to the full load, which can store
  // the repair. A real failure comes back as an error.
  if (loaded->report.Repaired) return std::optional<Config>();
  Config cfg = std::move(loaded->settings);
  auto merge = config::MergeMissingTrackerDefaultsWithReport(&cfg);
  if (!merge) return Unexpected(Errorf("config store: %w", merge.error()));
  // The defaults and the rehost switch are tried on the local copy only to learn whether they
  // would change it. If they would, the copy is dropped.
  if (merge->Changed || !config::DisableUnsupportedTrackerImageRehosts(&cfg).empty()) return std::optional<Config>();
  return std::optional<Config>(std::move(cfg));
}

// Reads the settings a provided file will be compared with or merged into. Tracker defaults and
// the rehost switch are applied to the returned copy without saving it here, and no environment
// overrides are added.
Result<Config> loadStoredConfigForProvidedMerge(const Context& ctx, const std::string& db_path) {
  struct stat st {};
  // The file is looked for before opening, so that a database that does not exist yet is told as
  // ErrNotFound, which callers take as having nothing stored.
  if (::stat(db_path.c_str(), &st) != 0) {
    if (errno == ENOENT) return Unexpected(ErrNotFound);
    return Unexpected(Errorf("config store: stat database: %w", files::MakePathError("stat", db_path, errno)));
  }
  OpenDB db;
  POMEX_RETURN_IF_ERROR(Open(ctx, db_path, db));
  auto cfg = config::LoadFromDatabase(ctx, db.repo.get());
  if (!cfg) return Unexpected(Errorf("config store: %w", cfg.error()));
  if (auto st = config::MergeMissingTrackerDefaults(&*cfg); !st) return Unexpected(Errorf("config store: %w", st.error()));
  config::DisableUnsupportedTrackerImageRehosts(&*cfg);
  return cfg;
}

// Builds a client whose known fields are all present but null, which lets the merge tell a known
// field from a misspelled one. The names follow the form of the tree: the YAML names under
// "torrent_clients", the field names otherwise.
Value torrentClientSchemaMap(const std::string& path) {
  Value out = Value::object();
  for (const auto& f : config::fields::TorrentClient()) out[std::string(path == "torrent_clients" ? f.yaml : f.name)] = nullptr;
  return out;
}

// Lays overlay over base, with the keys already in base serving as the list of what is allowed.
// For an overlay holding only main_settings.tmdb_api, it descends into the stored main_settings
// object, replaces that one value and leaves its neighbours alone. An error can leave base half
// merged, so the caller must then discard it.
Status mergeConfigMapAt(Value& base, const Value& overlay, const std::string& path) {
  for (const auto& [key, value] : overlay.items()) {
    const std::string at = path.empty() ? key : path + "." + key;
    if (base.contains(key) && base[key].is_object()) {
      // A section written with nothing under it reads as null and keeps what is stored, rather
      // than wiping the whole object.
      if (value.is_null()) continue;
      if (!value.is_object()) return Unexpected(Errorf("cannot replace config object %q with %s", at, config::KindOf(value)));
      POMEX_RETURN_IF_ERROR(mergeConfigMapAt(base[key], value, at));
    } else if (base.contains(key)) {
      // Anything that is not an object in base is replaced whole: lists are not joined, and a null
      // does overwrite a stored value here.
      base[key] = value;
    } else if (path.empty()) {
      return Unexpected(Errorf("unknown config section %q", key));
    } else if (path == "trackers" || path == "Trackers.Trackers" || path == "torrent_clients" || path == "TorrentClients") {
      if (value.is_null()) continue;
      if (!value.is_object()) return Unexpected(Errorf("cannot replace config object %q with %s", at, config::KindOf(value)));
      // A new tracker or client given as null or as an empty object adds no entry.
      if (value.empty()) continue;
      if (path == "torrent_clients" || path == "TorrentClients") {
        // A new client is merged into the null skeleton instead of being copied, so an unknown
        // field inside it is refused with its full path, just as in a client already stored.
        Value fresh = torrentClientSchemaMap(path);
        POMEX_RETURN_IF_ERROR(mergeConfigMapAt(fresh, value, at));
        base[key] = std::move(fresh);
      } else {
        base[key] = value;
      }
    } else if (strings::HasPrefix(path, "trackers.") || strings::HasPrefix(path, "Trackers.Trackers.")) {
      // Inside a tracker, keys that base lacks are accepted without a check, at any depth, because
      // the prefix test also matches longer paths.
      base[key] = value;
    } else {
      return Unexpected(Errorf("unknown config field %q", at));
    }
  }
  return {};
}

// Turns the stored settings into a tree of the same form as the file, merges the file over it and
// reads the result back. Both sides must use one form, since the merge matches keys by name and
// YAML and JSON name them differently.
Result<Config> mergeForm(const Config& stored, std::string_view content, Form form) {
  auto base = config::ConfigToTree(stored, form);
  if (!base) return Unexpected(Errorf("config store: marshal stored config: %w", base.error()));
  config::TreePlaces places;
  Result<Value> overlay = form == Form::kYAML ? config::ParseYAMLTree(content, &places) : config::ParseJSONTree(content);
  if (!overlay) return Unexpected(Errorf("config store: unmarshal provided config: %w", overlay.error()));
  // A document that is not an object, such as an empty YAML file that reads as null, merges
  // nothing and leaves the stored settings in effect.
  if (overlay->is_object()) {
    if (auto st = mergeConfigMapAt(*base, *overlay, ""); !st) return Unexpected(Errorf("config store: merge provided config: %w", st.error()));
  }
  Config merged;
  // Places are noted for YAML only; for JSON the map is passed empty.
  if (auto st = config::ConfigFromTree(*base, form, merged, &places); !st) {
    return Unexpected(Errorf("config store: unmarshal merged config: %w", st.error()));
  }
  auto opened = config::DecryptImportedConfigSecrets(&merged);
  if (!opened) return Unexpected(Errorf("config store: decrypt merged config: %w", opened.error()));
  if (auto r = config::MergeMissingTrackerDefaultsWithReport(&*opened); !r) {
    return Unexpected(Errorf("config store: merge tracker defaults: %w", r.error()));
  }
  config::DisableUnsupportedTrackerImageRehosts(&*opened);
  return opened;
}

// Storing a -config file can empty a torrent client or a key the user had set (a file read
// whole names only what it holds). Start cannot ask, so the stored settings are first kept as an
// export in the data root and the start says what went and where they are; when they cannot be
// kept, the file is not stored.
Status keepWhatTheProvidedConfigClears(const Config& stored, const Config& replacing, std::string_view path,
                                       const std::string& db_path, BootstrapResult& out) {
  // Must run before the new settings are saved. With nothing cleared, no export is made and out is
  // left untouched.
  std::vector<std::string> cleared = config::ClearedSettings(stored, replacing);
  if (cleared.empty()) return {};
  const std::string names = strings::Join(cleared, ", ");
  Result<std::string> backup = config::KeepSettingsBeforeImport(stored, replacing, db_path);
  if (!backup) {
    return Unexpected(Errorf("config store: provided config %s not stored: it would clear %s, and %w", path, names,
                             backup.error()));
  }
  // The log hides local paths: the file's name in the data root still tells where it is.
  out.provided_config_note =
      Sprintf("config store: provided config %s cleared %s; the settings it replaced are kept in %s (%s in the data "
              "root): import that file to bring them back",
              path, names, *backup, std::filesystem::path(*backup).filename().string());
  // The moves come last because the note above still reads the backup path.
  out.provided_config_cleared = std::move(cleared);
  out.provided_config_backup = std::move(*backup);
  return {};
}

}  // namespace

// The extension picks the form to merge in. For any other extension there is no merge, and the
// imported settings are returned as they are.
Result<Config> mergeProvidedConfig(const Config& stored, std::string_view path, std::string_view content, const Config& imported) {
  const std::string ext = config::importer::fileExtension(path);
  if (ext == ".yml" || ext == ".yaml") return mergeForm(stored, content, Form::kYAML);
  if (ext == ".json") return mergeForm(stored, content, Form::kJSON);
  return imported;
}

// The file sits beside the default database: for a database at /data/x.db this gives
// /data/config.yaml.
Result<std::string> DefaultYAMLPath() {
  auto def = db::DefaultPath();
  if (!def) return Unexpected(Errorf("default db path: %w", def.error()));
  return (std::filesystem::path(*def).parent_path() / "config.yaml").string();
}

// Without the explicit flag the path argument is ignored. With it, a blank path is refused, but
// any other is returned untrimmed, so spaces that belong to a file name survive.
Result<std::string> ResolveYAMLPath(std::string_view path, bool explicit_path) {
  if (!explicit_path) return DefaultYAMLPath();
  if (Trim(path).empty()) return Unexpected(errors::New("config path is required when --config is provided"));
  return std::string(path);
}

Result<Config> LoadFromPathOrEmbedded(std::string_view path) {
  const std::string p = Trim(path);
  if (!p.empty()) {
    struct stat st {};
    // Only a blank path or a missing file leads to the embedded defaults. A file that is there but
    // cannot be imported is an error, so a user's broken file is not silently replaced by
    // defaults.
    if (::stat(p.c_str(), &st) == 0) {
      auto imported = config::importer::ImportFromFile(p);
      if (!imported) return Unexpected(Errorf("load config from yaml: %w", imported.error()));
      return std::move(imported->settings);
    }
    if (errno != ENOENT) return Unexpected(Errorf("check config: %w", files::MakePathError("stat", p, errno)));
  }
  auto cfg = config::LoadEmbeddedDefaultConfig();
  if (!cfg) return Unexpected(Errorf("load embedded config: %w", cfg.error()));
  return cfg;
}

// The result carries environment overrides, so saving it would store them as well.
Result<Config> LoadFromDBPath(const Context& ctx, std::string_view db_path) { return loadFromDBPath(ctx, db_path, true); }

// Seals the secrets in a copy, turns that copy into JSON and stores it, while the caller's
// settings stay as they were. The caller keeps ownership of the repository and has to have it
// open.
Status SaveToRepository(const Context& ctx, const Config* cfg, db::SQLiteRepository* repo, std::string_view db_path) {
  if (cfg == nullptr) return Unexpected(ErrInvalidInput);
  if (repo == nullptr) return Unexpected(errors::New("config save: nil repository"));
  auto sealed = config::encryptConfigSecretsWithDBDir(*cfg, std::string(db_path),
                                                     "config save to database: encrypt secrets: %w");
  if (!sealed) return Unexpected(sealed.error());
  auto tree = config::ToJSON(*sealed);
  if (!tree) return Unexpected(Errorf("config save to database: %w", tree.error()));
  const std::string path(db_path);
  // The cookie encryption is synced on the same transaction handle as the save. An unavailable
  // auth helper is tolerated; any other error is handed back to the save.
  auto st = repo->SaveFullConfigWithPreSave(ctx, *tree, [&](const Context& c, db::Tx& tx) -> Status {
    auto synced = cookies::SyncCookieEncryptionWithAuthTx(&c, &tx, path);
    if (synced || errors::Is(synced.error(), cookies::ErrAuthHelperUnavailable)) return {};
    return Unexpected(Errorf("cookie encryption sync before config save: %w",
                             Errorf("sync cookie encryption with auth: %w", synced.error())));
  });
  if (!st) return Unexpected(Errorf("config save to database: %w", st.error()));
  // This receives the caller's settings, not the sealed copy, and is reached only once the save
  // has succeeded.
  config::HoldSettingsSecrets(*cfg);
  return {};
}

Status SaveToDBPath(const Context& ctx, const Config& cfg, std::string_view db_path) {
  OpenDB db;
  POMEX_RETURN_IF_ERROR(Open(ctx, db_path, db));
  if (auto st = SaveToRepository(ctx, &cfg, db.repo.get(), db_path); !st) return Unexpected(Errorf("config store: %w", st.error()));
  return {};
}

// An explicit file takes the first branch and never reaches the later ones; leave_sealed has no
// effect there. With persist off, such a file is used for this run without being checked by
// Validate or stored.
Result<BootstrapResult> BootstrapWithValidator(const Context& ctx, std::string_view config_path, bool explicit_path,
                                               bool persist, const Validator& validator, bool leave_sealed) {
  BootstrapResult out;
  if (explicit_path) {
    POMEX_ASSIGN_OR_RETURN(std::string path, ResolveYAMLPath(config_path, true));
    auto content = config::importer::ReadImportFile(path);
    if (!content) return Unexpected(Errorf("config store: read provided config: %w", content.error()));
    auto imported = config::importer::ImportFromContent(path, *content);
    if (!imported) return Unexpected(Errorf("config store: %w", imported.error()));
    POMEX_ASSIGN_OR_RETURN(std::string d, resolveDBPath(imported->settings));
    Config use = std::move(imported->settings);
    use.MainSettings.DBPath = d;
    // With a validator the file replaces the stored settings whole, and a refusal ends the start.
    // Without one, the branch below merges and carries on even when the result is refused.
    if (persist && validator) {
      if (auto st = validator(config::cloneConfig(use)); !st) {
        return Unexpected(Errorf("config store: validate provided config: %w", st.error()));
      }
      auto stored = loadStoredConfigForProvidedMerge(ctx, d);
      // ErrNotFound only means there is nothing to compare with yet; other failures stop before
      // anything is overwritten.
      if (!stored && !errors::Is(stored.error(), ErrNotFound)) return Unexpected(stored.error());
      if (stored) POMEX_RETURN_IF_ERROR(keepWhatTheProvidedConfigClears(*stored, use, path, d, out));
      POMEX_RETURN_IF_ERROR(SaveToDBPath(ctx, use, d));
    } else if (persist) {
      auto stored = loadStoredConfigForProvidedMerge(ctx, d);
      if (!stored && !errors::Is(stored.error(), ErrNotFound)) return Unexpected(stored.error());
      Config merged = use;
      if (stored) {
        POMEX_ASSIGN_OR_RETURN(merged, mergeProvidedConfig(*stored, path, *content, use));
      }
      // The merged tree may carry another path, so it is set to the database it is about to be
      // stored in.
      merged.MainSettings.DBPath = d;
      if (auto st = merged.Validate(); st) {
        if (stored) POMEX_RETURN_IF_ERROR(keepWhatTheProvidedConfigClears(*stored, merged, path, d, out));
        POMEX_RETURN_IF_ERROR(SaveToDBPath(ctx, merged, d));
        use = std::move(merged);
      } else {
        // A merged result that fails validation is reported in out instead of returned as an
        // error. The start goes on with the stored settings, or with the file's own when none are
        // stored.
        out.provided_config_error = Errorf("config store: provided config %s not stored: %w", path, st.error());
        use = stored ? *stored : merged;
      }
    }
    config::ApplyEnvOverrides(&use);
    // The overrides just applied may have touched the path, so it is set back to the one resolved
    // above.
    use.MainSettings.DBPath = d;
    out.settings = std::move(use);
    out.db_path = d;
    return out;
  }
  auto def = db::DefaultPath();
  if (!def) return Unexpected(Errorf("default db path: %w", def.error()));
  const std::string p = *def;
  if (leave_sealed) {
    auto sealed = loadSealedIfUnchanged(ctx, p);
    if (!sealed && !errors::Is(sealed.error(), ErrNotFound)) return Unexpected(sealed.error());
    // Settings an older build stored with a password in an address are written back below.
    if (sealed && *sealed && (*sealed)->MainSettings.DBPath == p && (*sealed)->addressLoginMoves.empty()) {
      out.settings = std::move(**sealed);
      out.db_path = p;
      out.sealed = true;
      return out;
    }
  }
  // Overrides are left off here because the settings may be saved again just below.
  auto loaded = loadFromDBPath(ctx, p, false);
  if (loaded) {
    // The path stored inside can differ from the file it was read from, for instance after the
    // database was moved. The path actually opened wins and is stored.
    if (Trim(loaded->MainSettings.DBPath).empty() || loaded->MainSettings.DBPath != p) {
      loaded->MainSettings.DBPath = p;
      POMEX_RETURN_IF_ERROR(SaveToDBPath(ctx, *loaded, p));
    } else if (persist && !loaded->addressLoginMoves.empty()) {
      // A password an older build stored inside an address is stored sealed, the address without
      // it. A write that fails leaves them as they were: the start still says it was found.
      (void)SaveToDBPath(ctx, *loaded, p);
    }
    config::ApplyEnvOverrides(&*loaded);
    loaded->MainSettings.DBPath = p;
    out.settings = std::move(*loaded);
    out.db_path = p;
    return out;
  }
  // Only a missing configuration leads on to seeding. Any other failure is returned, so settings
  // that could not be read are not overwritten by defaults.
  if (!errors::Is(loaded.error(), ErrNotFound)) return Unexpected(loaded.error());
  POMEX_ASSIGN_OR_RETURN(std::string yaml_path, DefaultYAMLPath());
  POMEX_ASSIGN_OR_RETURN(Config seed, LoadFromPathOrEmbedded(yaml_path));
  POMEX_ASSIGN_OR_RETURN(std::string t, resolveDBPath(seed));
  if (Trim(t).empty()) t = p;
  // The seed may name another database. If that one already holds settings, they are used and the
  // seed is dropped; if it holds none, the seed is stored there.
  if (t != p) {
    auto there = LoadFromDBPath(ctx, t);
    if (there) {
      out.settings = std::move(*there);
      out.db_path = t;
      return out;
    }
    if (!errors::Is(there.error(), ErrNotFound)) return Unexpected(there.error());
  }
  seed.MainSettings.DBPath = t;
  // Saving comes before the overrides, so the new database starts with the seed's own values.
  if (persist) POMEX_RETURN_IF_ERROR(SaveToDBPath(ctx, seed, t));
  config::ApplyEnvOverrides(&seed);
  seed.MainSettings.DBPath = t;
  out.settings = std::move(seed);
  out.db_path = t;
  return out;
}

// Needed before using secrets from a start that returned sealed settings. Calling it again does
// nothing, as the flag is cleared at the end. On failure boot is unchanged and still marked
// sealed, since it is written only after opening succeeds.
Status OpenBootstrapSettings(BootstrapResult& boot) {
  if (!boot.sealed) return {};
  auto opened = config::OpenStoredSecrets(boot.settings, boot.db_path);
  if (!opened) return Unexpected(Errorf("config store: %w", opened.error()));
  config::ApplyEnvOverrides(&*opened);
  opened->MainSettings.DBPath = boot.db_path;
  boot.settings = std::move(*opened);
  boot.sealed = false;
  return {};
}

Result<BootstrapResult> Bootstrap(const Context& ctx, std::string_view config_path, bool explicit_path) {
  // The null validator selects the merging branch, so a provided file that fails validation does
  // not stop the start.
  return BootstrapWithValidator(ctx, config_path, explicit_path, true, nullptr);
}

}  // namespace pomex::configstore
