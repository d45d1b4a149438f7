/*
 * Loads settings from the database and saves them back, keeping secrets sealed while stored. A
 * load overlays the stored tree on the embedded defaults with Merge, which records what was filled
 * in or dropped, then decodes the result and opens its secrets. A save seals a copy first and
 * turns that into a tree; saving chosen sections also carries over stored fields that the settings
 * lack. Tracker ids and fields get special care throughout, since stored keys may differ in letter
 * case from those the model uses. Sealing and opening both depend on the database path, so
 * functions swap it temporarily and restore it.
 */
#include "config/persistence.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "base/format.h"
#include "base/strings.h"
#include "config/internal.h"
#include "config/secrets.h"
#include "base/error.h"

namespace pomex::config {
namespace {

using Value = json::Value;

// The vectors hold dotted paths such as "Trackers.Trackers.BLU", while the sets hold just the
// top-level section names.
struct MergeReport {
  std::vector<std::string> backfilled, dropped;
  std::set<std::string> changed, invalid;
};

std::string PathJoin(const std::string& path, const std::string& key) { return path.empty() ? key : path + "." + key; }
// Without a dot, find returns npos and substr yields the whole path.
std::string RootOf(const std::string& path) { return path.substr(0, path.find('.')); }

// 18 is the length of "Trackers.Trackers.", so the search for another dot starts at the tracker
// id. "Trackers.Trackers.BLU" qualifies; a field below it, or an id that itself contains a dot,
// does not.
bool IsTrackerEntryPath(const std::string& path) {
  return strings::HasPrefix(path, "Trackers.Trackers.") && path.find('.', 18) == std::string::npos;
}

void MarkChanged(MergeReport& report, const std::string& path) {
  if (const std::string root = RootOf(path); !root.empty()) report.changed.insert(root);
}

// The key of obj that key folds onto under ASCII case folding (an exact key wins), or "" when none.
Result<std::string> FoldedLookup(const Value& obj, const std::string& key, const char* ambiguous_format) {
  if (obj.contains(key)) return key;
  std::vector<std::string> matches;
  for (const auto& [k, _] : obj.items()) {
    if (k.size() == key.size() && k != key && asciiEqualFold(k, key)) matches.push_back(k);
  }
  // Sorted so that the error text does not depend on the tree's order.
  std::sort(matches.begin(), matches.end());
  // Ambiguity arises only without an exact match, which has already returned above.
  if (matches.size() > 1) return Unexpected(Errorf(ambiguous_format, key, matches));
  return matches.empty() ? "" : matches.front();
}

Result<std::string> asciiConfigMapKey(const Value& obj, const std::string& key) {
  return FoldedLookup(obj, key, "ambiguous case-folded config key %q matches %v");
}

Result<std::string> trackerFieldConfigMapKey(const Value& obj, const std::string& key) {
  return FoldedLookup(obj, key, "ambiguous tracker field %q matches %v");
}

bool IsTruthy(const Value& v) {
  if (v.is_null()) return false;
  if (v.is_string()) return !v.get<std::string>().empty();
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) return v.get<double>() != 0;
  return true;  // lists and objects count, even empty ones
}

// A stored field dropped because the tracker only allows its case-folded twin (APIKey vs ApiKey),
// and the twin holds a value or there is no allowed twin at all.
bool shouldDiscardStoredTrackerField(const std::string& path, const std::string& key, const Value& stored) {
  if (!IsTrackerEntryPath(path)) return false;
  const auto allowed = trackerAllowedJSONKeys(path.substr(std::string_view("Trackers.Trackers.").size()));
  // Without a list of allowed fields there is nothing to judge by, so the field is kept.
  if (!allowed || allowed->empty()) return false;
  const KeySet& names = trackerJSONNames();
  // Fields the model does not know are kept, as are allowed ones.
  if (!names.contains(key) || allowed->contains(key)) return false;
  bool has_twin = false;
  for (const auto& twin : names) {
    if (twin == key || twin.size() != key.size() || !asciiEqualFold(twin, key)) continue;
    has_twin = true;
    // If the allowed spelling is missing or empty, the stored field is kept so that its value can
    // be carried over. With APIKey allowed, {"APIKey": "", "ApiKey": "k"} keeps ApiKey, but a
    // filled APIKey makes ApiKey disposable.
    if (allowed->contains(twin)) return stored.contains(twin) && IsTruthy(stored[twin]);
  }
  return has_twin;
}

// Two spellings of a field may stand side by side when exactly one of them is allowed for this
// tracker; the validation below then does not count them as duplicates.
bool isRetainedStoredTrackerFieldAlias(const std::string& path, const std::string& a, const std::string& b) {
  if (!IsTrackerEntryPath(path)) return false;
  const KeySet& names = trackerJSONNames();
  if (!names.contains(a) || !names.contains(b)) return false;
  const auto allowed = trackerAllowedJSONKeys(path.substr(std::string_view("Trackers.Trackers.").size()));
  if (!allowed) return false;
  return allowed->contains(a) != allowed->contains(b);
}

// Rejects stored keys that would land on the same target, where one would silently overwrite the
// other. Paths other than the tracker map and its entries pass unchecked.
Status validateStoredOverlayKeys(const Value& defaults, const std::vector<std::string>& keys, const std::string& path) {
  const bool ids = path == "Trackers.Trackers";
  if (!ids && !IsTrackerEntryPath(path)) return {};
  std::map<std::string, std::string> seen;  // folded form -> first key
  for (const auto& key : keys) {
    std::string folded;
    if (ids) {
      POMEX_ASSIGN_OR_RETURN(folded, asciiConfigMapKey(defaults, key));
      // Ids new to the defaults are compared in lowercase, so "New" and "new" collide. Unknown
      // fields, in the branch below, keep their exact spelling and may differ by case alone.
      if (folded.empty()) folded = asciiLower(key);
    } else {
      POMEX_ASSIGN_OR_RETURN(folded, trackerFieldConfigMapKey(defaults, key));
      if (folded.empty()) folded = key;
    }
    auto [it, fresh] = seen.emplace(folded, key);
    if (!fresh && !isRetainedStoredTrackerFieldAlias(path, it->second, key)) {
      return Unexpected(Errorf("duplicate folded config keys %q and %q at %q", it->second, key, path));
    }
  }
  return {};
}

// Declared ahead because Merge and MergeDynamic call each other.
Status Merge(Value& defaults, const Value& stored, const std::string& path, MergeReport& report);

// written: the tracker fields already set from a stored key of either spelling, so an empty twin of
// the same field does not wipe the value carried over.
Status MergeDynamic(Value& defaults, const std::string& key, const Value& s, const std::string& path,
                    MergeReport& report, std::set<std::string>& written) {
  // Merge calls this only when the defaults lack the exact key, so a match found here has a
  // different spelling. The default's spelling is the one that stays.
  if (path == "Trackers.Trackers") {
    POMEX_ASSIGN_OR_RETURN(std::string k, asciiConfigMapKey(defaults, key));
    if (!k.empty()) {
      Value& d = defaults[k];
      if (d.is_object() && s.is_object()) return Merge(d, s, PathJoin(path, k), report);
      if (!d.is_object() && s.is_object()) {
        d = s;
        MarkChanged(report, PathJoin(path, k));
      }
      // A stored value that is not an object cannot stand for a tracker and is ignored.
      return {};
    }
  } else if (IsTrackerEntryPath(path)) {
    POMEX_ASSIGN_OR_RETURN(std::string k, trackerFieldConfigMapKey(defaults, key));
    if (!k.empty()) {
      // The stored spelling differs, so the section must be written back.
      MarkChanged(report, PathJoin(path, k));
      // An empty second spelling must not wipe a value that the first one just supplied.
      if (written.contains(k) && IsTruthy(defaults[k]) && !IsTruthy(s)) return {};
      defaults[k] = s;
      written.insert(k);
      return {};
    }
    defaults[key] = s;  // a tracker field the model lacks survives
    return {};
  }
  if (s.is_object()) defaults[key] = s;  // a new tracker or client entry
  return {};
}

// Overlays stored on defaults in place, one object level per call. On an error the defaults may
// already be partly changed, so the caller must not use them.
Status Merge(Value& defaults, const Value& stored, const std::string& path, MergeReport& report) {
  // Keys are compared exactly here, so a tracker field stored under another spelling counts as
  // filled in, even though its value is carried over below.
  for (const auto& [k, _] : defaults.items()) {
    if (!stored.contains(k)) {
      report.backfilled.push_back(PathJoin(path, k));
      MarkChanged(report, PathJoin(path, k));
    }
  }
  // Sorted by key, which fixes the order of the overlay. The pointers refer into stored, which
  // must stay unchanged until the loop below ends.
  std::map<std::string, const Value*> kept;
  for (const auto& [k, v] : stored.items()) {
    if (shouldDiscardStoredTrackerField(path, k, stored)) {
      report.dropped.push_back(PathJoin(path, k));
      MarkChanged(report, PathJoin(path, k));
    } else {
      kept[k] = &v;
    }
  }
  std::vector<std::string> keys;
  for (const auto& [k, _] : kept) keys.push_back(k);
  // Runs after the discarding, so a spelling already dropped cannot cause a duplicate error.
  POMEX_RETURN_IF_ERROR(validateStoredOverlayKeys(defaults, keys, path));
  // Only at these paths may stored keys that the defaults lack be added.
  const bool dynamic = path == "Trackers.Trackers" || path == "TorrentClients" || IsTrackerEntryPath(path);
  // Suppose ApiKey is in the defaults and {"APIKey": "k", "ApiKey": ""} is stored and kept. APIKey
  // sorts first and fills ApiKey with "k"; the record here then stops the empty ApiKey from
  // replacing it.
  std::set<std::string> written;
  for (const auto& [key, s] : kept) {
    const std::string p = PathJoin(path, key);
    if (defaults.contains(key)) {
      Value& d = defaults[key];
      // Anything but an object is replaced whole, lists included, without a type check; a mismatch
      // would surface later, in decoding.
      if (!d.is_object()) {
        // An empty twin never replaces the value its other spelling carried over.
        if (!written.contains(key) || !IsTruthy(d) || IsTruthy(*s)) d = *s;
        written.insert(key);
      } else if (s->is_object()) {
        POMEX_RETURN_IF_ERROR(Merge(d, *s, p, report));
      } else {
        // A plain value cannot replace an object, so the defaults stay and the section is marked
        // invalid.
        report.dropped.push_back(p);
        report.invalid.insert(RootOf(p));
      }
    } else if (dynamic) {
      POMEX_RETURN_IF_ERROR(MergeDynamic(defaults, key, *s, path, report, written));
    }
    // Anything else is not a settings value (other named rows) and is left out.
  }
  return {};
}

// Tries the path in the settings first, then the path of the open database. If both attempts fail,
// the two errors are returned joined.
Result<Config> OpenSecrets(const Config& cfg, const std::string& repo_path) {
  auto opened = DecryptConfigSecrets(&cfg);
  if (opened) return opened;
  const std::string db = std::string(strings::TrimSpace(repo_path));
  // No second path to try, so the first failure stands.
  if (db.empty() || db == strings::TrimSpace(cfg.MainSettings.DBPath)) return opened;
  // The login material that keys the secrets lies beside the database actually in use.
  Config retry = cloneConfig(cfg);
  retry.MainSettings.DBPath = db;
  auto second = DecryptConfigSecrets(&retry);
  if (!second) {
    return Unexpected(errors::Join({opened.error(), Errorf("runtime db path decrypt retry: %w", second.error())}));
  }
  // The swapped path served only to open the secrets; the caller gets back the one from the
  // settings.
  second->MainSettings.DBPath = cfg.MainSettings.DBPath;
  return second;
}

}  // namespace

// The path in the settings comes first, with repo_path as the fallback. Nothing is created unless
// a secret is still in plain text.
Status ensureSealingMaterial(const Config& cfg, const std::string& repo_path) {
  std::string db(strings::TrimSpace(cfg.MainSettings.DBPath));
  if (db.empty()) db = std::string(strings::TrimSpace(repo_path));
  if (db.empty()) return {};  // an in-memory database keeps nothing on disk
  bool has_plain_secret = false;
  // walkSecretFields takes a mutable configuration, so it is given a copy even though the callback
  // just looks.
  Config copy = cfg;
  (void)walkSecretFields(&copy, [&](const std::string&, std::string& v) -> Status {
    has_plain_secret = has_plain_secret || (!strings::TrimSpace(v).empty() && !IsSecretEnvelope(v));
    return {};
  });
  if (!has_plain_secret) return {};
  // Secrets never go into the database in the clear: without a login file, make one.
  if (auto st = makeSealingMaterial(db); !st) return Unexpected(Errorf("config save to database: %w", st.error()));
  return {};
}

// Secrets stay sealed in the result; OpenStoredSecrets is the step that opens them. The report
// tells whether the stored data had to be completed or trimmed.
Result<LoadedConfig> LoadSealedFromDatabaseWithRepairReport(const Context& ctx, db::SQLiteRepository* repo) {
  if (repo == nullptr) return Unexpected(errors::New("config load: nil repository"));
  auto defaults = LoadEmbeddedDefaultConfig();
  if (!defaults) return Unexpected(Errorf("config load from database: load defaults: %w", defaults.error()));
  // Otherwise the clients in the embedded defaults would be added to the user's settings as
  // missing entries.
  defaults->TorrentClients.clear();
  auto map = ToJSON(*defaults);
  if (!map) return Unexpected(Errorf("config load from database: marshal defaults: %w", map.error()));
  Value stored;
  LoadedConfig out;
  // A failed read as one tree is not final: a second read decodes straight into a copy of the
  // defaults. Only when that fails too does the load return an error.
  if (auto st = repo->LoadFullConfig(ctx, stored); !st) {
    // Decode the rows straight over the defaults; the result carries no merge detail.
    Config raw = cloneConfig(*defaults);
    auto st2 = repo->LoadFullConfig(ctx, [&raw](const Value& v) { return FromJSON(v, raw); });
    if (!st2) return Unexpected(Errorf("config load from database: %w", st2.error()));
    out.report = StoredConfigRepairReport{.Repaired = true, .Sections = {}, .Dropped = {"raw-config"}};
    out.settings = std::move(raw);
    return out;
  }
  MergeReport report;
  if (auto st = Merge(*map, stored, "", report); !st) {
    return Unexpected(Errorf("config load from database: merge stored config: %w", st.error()));
  }
  if (auto st = FromJSON(*map, out.settings); !st) {
    return Unexpected(Errorf("config load from database: unmarshal merged defaults: %w", st.error()));
  }
  // Repaired also covers dropped values, so it can be true while Sections is empty.
  out.report.Repaired = !report.backfilled.empty() || !report.dropped.empty();
  for (const auto& root : report.changed) {
    // A section with a value of the wrong shape is left out here, though its path still appears in
    // Dropped.
    if (!report.invalid.contains(root)) out.report.Sections.push_back(root);
  }
  out.report.Dropped = report.dropped;
  return out;
}

Result<Config> OpenStoredSecrets(const Config& cfg, const std::string& repo_path) {
  auto opened = OpenSecrets(cfg, repo_path);
  if (!opened) return Unexpected(Errorf("config load from database: decrypt secrets: %w", opened.error()));
  HoldSettingsSecrets(*opened);
  return opened;
}

// The sealed load rejects a null repository, so the use of repo->DBPath() after it is reached only
// with a valid pointer.
Result<LoadedConfig> LoadFromDatabaseWithRepairReport(const Context& ctx, db::SQLiteRepository* repo) {
  POMEX_ASSIGN_OR_RETURN(LoadedConfig out, LoadSealedFromDatabaseWithRepairReport(ctx, repo));
  POMEX_ASSIGN_OR_RETURN(out.settings, OpenStoredSecrets(out.settings, repo->DBPath()));
  return out;
}

// The flag is true when the stored data lacked something or had something dropped, meaning that
// the returned settings differ from what is stored.
Result<std::pair<Config, bool>> LoadFromDatabaseWithDefaultBackfill(const Context& ctx, db::SQLiteRepository* repo) {
  POMEX_ASSIGN_OR_RETURN(LoadedConfig loaded, LoadFromDatabaseWithRepairReport(ctx, repo));
  return std::pair<Config, bool>{std::move(loaded.settings), loaded.report.Repaired};
}

// The value goes to the repository as given, with no sealing here, so secret fields have to be
// sealed before the call.
Status SaveSectionToDatabase(const Context& ctx, const std::string& name, const json::Value* value,
                             db::SQLiteRepository* repo) {
  if (name.empty()) return Unexpected(errors::New("config save section: empty section name"));
  if (value == nullptr) return Unexpected(ErrInvalidInput);
  if (repo == nullptr) return Unexpected(errors::New("config save section: nil repository"));
  if (auto st = repo->SaveConfigSection(ctx, name, *value); !st) {
    return Unexpected(Errorf("config save section %s to database: %w", name, st.error()));
  }
  return {};
}

// Hands back the stored section as it is: no defaults are merged in and no secrets are opened.
Status LoadSectionFromDatabase(const Context& ctx, const std::string& name, json::Value* dest,
                               db::SQLiteRepository* repo) {
  if (name.empty()) return Unexpected(errors::New("config load section: empty section name"));
  if (dest == nullptr) return Unexpected(ErrInvalidInput);
  if (repo == nullptr) return Unexpected(errors::New("config load section: nil repository"));
  if (auto st = repo->LoadConfigSection(ctx, name, *dest); !st) {
    return Unexpected(Errorf("config load section %s from database: %w", name, st.error()));
  }
  return {};
}

Result<Config> LoadFromDatabase(const Context& ctx, db::SQLiteRepository* repo) {
  POMEX_ASSIGN_OR_RETURN(LoadedConfig loaded, LoadFromDatabaseWithRepairReport(ctx, repo));
  return std::move(loaded.settings);
}

// Seals with the path of the database in use, even if the settings name another one.
// encryptFailure is a format string that must take the error.
Result<Config> encryptConfigSecretsWithDBDir(const Config& cfg, const std::string& repo_path,
                                             std::string_view encryptFailure) {
  const std::string db(strings::TrimSpace(repo_path));
  const bool switched = !db.empty() && db != strings::TrimSpace(cfg.MainSettings.DBPath);
  // Filled only when the paths differ. It has to outlive the reference taken below, which points
  // either to it or to cfg.
  std::optional<Config> copy;
  if (switched) {
    copy = cloneConfig(cfg);
    copy->MainSettings.DBPath = db;
  }
  const Config& sealing = copy ? *copy : cfg;
  // Must come before the encryption, which needs the material in place when there are plain
  // secrets.
  POMEX_RETURN_IF_ERROR(ensureSealingMaterial(sealing, db));
  auto sealed = EncryptConfigSecrets(&sealing);
  if (!sealed) return Unexpected(Errorf(encryptFailure, sealed.error()));
  // Puts back the path from the settings, so that the swap is not saved.
  sealed->MainSettings.DBPath = cfg.MainSettings.DBPath;
  return sealed;
}

namespace {

// A copy holding only the secrets of the chosen sections, sealed by the database's path; it asks
// for sealing again only when the settings did and a chosen secret is set.
Result<Config> encryptConfigSecretsForSectionsWithDBDir(const Config& cfg, const std::set<std::string>& sections,
                                                        const std::string& repo_path) {
  Config copy = cloneConfig(cfg);
  bool pending = false;
  (void)walkSecretFields(&copy, [&](const std::string& path, std::string& v) -> Status {
    // The section name ends at the first dot or bracket, so a path like TorrentClients[qb] belongs
    // to TorrentClients.
    const std::string root = path.substr(0, path.find_first_of(".["));
    if (!sections.contains(root)) {
      // Blanked secrets need no sealing, and their sections are not among the rows the caller
      // writes, so nothing stored is lost.
      v.clear();
    } else if (!strings::TrimSpace(v).empty()) {
      pending = pending || cfg.secretReencryptionRequired;
    }
    return {};
  });
  copy.secretReencryptionRequired = pending;
  return encryptConfigSecretsWithDBDir(copy, repo_path, "config save sections to database: encrypt secrets: %w");
}

}  // namespace

// Writes the whole tree without reading what is stored first, unlike SaveSectionsToDatabase, which
// merges stored fields in.
Status SaveToDatabase(const Context& ctx, const Config* cfg, db::SQLiteRepository* repo) {
  if (cfg == nullptr) return Unexpected(ErrInvalidInput);
  if (repo == nullptr) return Unexpected(errors::New("config save: nil repository"));
  auto sealed = encryptConfigSecretsWithDBDir(*cfg, repo->DBPath(), "config save to database: encrypt secrets: %w");
  if (!sealed) return Unexpected(sealed.error());
  auto tree = ToJSON(*sealed);
  if (!tree) return Unexpected(Errorf("config save to database: %w", tree.error()));
  if (auto st = repo->SaveFullConfig(ctx, *tree); !st) return Unexpected(Errorf("config save to database: %w", st.error()));
  // Reached only once the write has succeeded, and given the unsealed settings, not the sealed
  // copy.
  HoldSettingsSecrets(*cfg);
  return {};
}

namespace {

// Keeps stored keys the target lacks (fields the model does not know, entries not in memory);
// stored keys match the target's under the same case folding the load uses.
Status mergeStoredUnknown(Value& target, const Value& stored, const std::string& path) {
  // Where either side is a plain value or a list, the target's value stands, so new settings win
  // over stored ones.
  if (!target.is_object() || !stored.is_object()) return {};
  for (const auto& [k, v] : stored.items()) {
    // A discarded spelling must not return through the save after the load would have dropped it.
    if (shouldDiscardStoredTrackerField(path, k, stored)) continue;
    std::string match = target.contains(k) ? k : "";
    if (match.empty() && path == "Trackers.Trackers") {
      POMEX_ASSIGN_OR_RETURN(match, asciiConfigMapKey(target, k));
    } else if (match.empty() && IsTrackerEntryPath(path)) {
      POMEX_ASSIGN_OR_RETURN(match, trackerFieldConfigMapKey(target, k));
    }
    if (match.empty()) {
      target[k] = v;
    } else {
      // Continues under the target's spelling, so a stored "blu" merges into "BLU" instead of
      // being added beside it.
      POMEX_RETURN_IF_ERROR(mergeStoredUnknown(target[match], v, PathJoin(path, match)));
    }
  }
  return {};
}

}  // namespace

// Names may be given in either of a section's two forms and may repeat. They are all checked
// before anything is sealed or written, so one unknown name fails the whole call.
Status SaveSectionsToDatabase(const Context& ctx, const Config* cfg, const std::vector<std::string>& names,
                              db::SQLiteRepository* repo) {
  if (cfg == nullptr) return Unexpected(ErrInvalidInput);
  if (repo == nullptr) return Unexpected(errors::New("config save sections: nil repository"));
  std::set<std::string> wanted;
  for (const auto& raw : names) {
    const std::string name(strings::TrimSpace(raw));
    if (name.empty()) continue;
    std::string canonical;
    for (const auto& s : fields::Sections()) {
      if (name == s.name || name == s.yaml) canonical = std::string(s.name);
    }
    if (canonical.empty()) return Unexpected(Errorf("config save sections to database: %w", Errorf("unknown section %q", name)));
    wanted.insert(canonical);
  }
  // Nothing but blank names, or none at all, counts as success and leaves the database untouched.
  if (wanted.empty()) return {};
  auto sealed = encryptConfigSecretsForSectionsWithDBDir(*cfg, wanted, repo->DBPath());
  if (!sealed) return Unexpected(sealed.error());
  auto tree = ToJSON(*sealed);
  if (!tree) return Unexpected(Errorf("config save sections to database: section map: %w", tree.error()));
  Value stored;
  // Having nothing stored yet is normal. Other read errors stop the save, because writing without
  // the stored tree would lose the fields it alone holds.
  if (auto st = repo->LoadFullConfig(ctx, stored); !st && !errors::Is(st.error(), ErrNotFound)) {
    return Unexpected(Errorf("config save sections to database: preserve stored fields: %w",
                             Errorf("load stored sections: %w", st.error())));
  }
  std::map<std::string, Value> rows;
  for (const auto& name : wanted) {
    Value section = SortedKeys((*tree)[name]);
    if (stored.is_object() && stored.contains(name)) {
      if (auto st = mergeStoredUnknown(section, stored[name], name); !st) {
        return Unexpected(Errorf("config save sections to database: preserve stored fields: %w", st.error()));
      }
    }
    // Sorted again, since the merge may have added stored keys.
    rows[name] = SortedKeys(section);
  }
  // The rows go to the repository in one call, after every section has merged without error.
  if (auto st = repo->SaveConfigSections(ctx, rows); !st) return Unexpected(Errorf("config save sections to database: %w", st.error()));
  HoldSettingsSecrets(*cfg);
  return {};
}

}  // namespace pomex::config
