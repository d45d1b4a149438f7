#include "config/persistence.h"

#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "base/format.h"
#include "base/strings.h"
#include "config/internal.h"
#include "authmaterial/authmaterial.h"
#include "config/secrets.h"
#include "services/db/errors.h"

namespace pomex::config {
namespace {

using Value = json::Value;

struct MergeReport {
  std::vector<std::string> backfilled, dropped;
  std::set<std::string> changed, invalid;
};

std::string PathJoin(const std::string& path, const std::string& key) { return path.empty() ? key : path + "." + key; }
std::string RootOf(const std::string& path) { return path.substr(0, path.find('.')); }

bool IsTrackerEntryPath(const std::string& path) {
  return strings::HasPrefix(path, "Trackers.Trackers.") && path.find('.', 18) == std::string::npos;
}

// The defaults' key that a stored tracker id folds onto, or "" when none.
Result<std::string> FoldedKey(const Value& defaults, const std::string& key) {
  if (defaults.contains(key)) return key;
  std::vector<std::string> matches;
  for (const auto& [k, _] : defaults.items()) {
    if (asciiEqualFold(k, key)) matches.push_back(k);
  }
  std::sort(matches.begin(), matches.end());
  if (matches.size() > 1) return Unexpected(Errorf("ambiguous case-folded config key %q matches %v", key, matches));
  return matches.empty() ? "" : matches.front();
}

Status Merge(Value& defaults, const Value& stored, const std::string& path, MergeReport& report) {
  for (const auto& [k, _] : defaults.items()) {
    if (!stored.contains(k)) {
      report.backfilled.push_back(PathJoin(path, k));
      if (!RootOf(PathJoin(path, k)).empty()) report.changed.insert(RootOf(PathJoin(path, k)));
    }
  }
  std::map<std::string, const Value*> sorted;
  for (const auto& [k, v] : stored.items()) sorted[k] = &v;
  std::map<std::string, std::string> folded_seen;
  for (const auto& [key, s] : sorted) {
    const std::string p = PathJoin(path, key);
    std::string target = key;
    if (path == "Trackers.Trackers") {
      POMEX_ASSIGN_OR_RETURN(std::string folded, FoldedKey(defaults, key));
      const std::string fold_form = folded.empty() ? asciiLower(key) : folded;
      if (auto it = folded_seen.find(fold_form); it != folded_seen.end()) {
        return Unexpected(Errorf("duplicate folded config keys %q and %q at %q", it->second, key, path));
      }
      folded_seen[fold_form] = key;
      if (!folded.empty()) target = folded;
    }
    if (defaults.contains(target)) {
      Value& d = defaults[target];
      if (!d.is_object()) {
        d = *s;
      } else if (s->is_object()) {
        POMEX_RETURN_IF_ERROR(Merge(d, *s, PathJoin(path, target), report));
      } else {
        report.dropped.push_back(p);
        report.invalid.insert(RootOf(p));
      }
      continue;
    }
    // Entries the defaults lack: new trackers and clients, and tracker fields the model lacks.
    if ((path == "Trackers.Trackers" || path == "TorrentClients") && s->is_object()) {
      defaults[key] = *s;
    } else if (IsTrackerEntryPath(path)) {
      defaults[key] = *s;
    }
  }
  return {};
}

Result<Config> OpenSecrets(const Config& cfg, const std::string& repo_path) {
  auto opened = DecryptConfigSecrets(&cfg);
  if (opened) return opened;
  const std::string db = std::string(strings::TrimSpace(repo_path));
  if (db.empty() || db == strings::TrimSpace(cfg.MainSettings.DBPath)) return opened;
  // The login material that keys the secrets lies beside the database actually in use.
  Config retry = cloneConfig(cfg);
  retry.MainSettings.DBPath = db;
  auto second = DecryptConfigSecrets(&retry);
  if (!second) {
    return Unexpected(errors::Join({opened.error(), Errorf("runtime db path decrypt retry: %w", second.error())}));
  }
  second->MainSettings.DBPath = cfg.MainSettings.DBPath;
  return second;
}

}  // namespace

Status ensureSealingMaterial(const Config& cfg, const std::string& repo_path) {
  std::string db(strings::TrimSpace(cfg.MainSettings.DBPath));
  if (db.empty()) db = std::string(strings::TrimSpace(repo_path));
  if (db.empty()) return {};  // an in-memory database keeps nothing on disk
  bool has_plain_secret = false;
  Config copy = cfg;
  (void)walkSecretFields(&copy, [&](const std::string&, std::string& v) -> Status {
    has_plain_secret = has_plain_secret || (!strings::TrimSpace(v).empty() && !IsSecretEnvelope(v));
    return {};
  });
  if (!has_plain_secret) return {};
  // Secrets never go into the database in the clear: without a login file, make one.
  if (auto st = authmaterial::EnsureGeneratedMaterial(db); !st) {
    return Unexpected(Errorf("config save to database: create login material: %w", st.error()));
  }
  return {};
}

Result<LoadedConfig> LoadFromDatabaseWithRepairReport(const Context& ctx, services::db::SQLiteRepository* repo) {
  if (repo == nullptr) return Unexpected(errors::New("config load: nil repository"));
  auto defaults = LoadEmbeddedDefaultConfig();
  if (!defaults) return Unexpected(Errorf("config load from database: load defaults: %w", defaults.error()));
  defaults->TorrentClients.clear();
  auto map = ToJSON(*defaults);
  if (!map) return Unexpected(Errorf("config load from database: marshal defaults: %w", map.error()));
  Value stored;
  LoadedConfig out;
  if (auto st = repo->LoadFullConfig(ctx, stored); !st) return Unexpected(Errorf("config load from database: %w", st.error()));
  MergeReport report;
  if (auto st = Merge(*map, stored, "", report); !st) {
    return Unexpected(Errorf("config load from database: merge stored config: %w", st.error()));
  }
  Config merged;
  if (auto st = FromJSON(*map, merged); !st) {
    return Unexpected(Errorf("config load from database: unmarshal merged defaults: %w", st.error()));
  }
  out.report.Repaired = !report.backfilled.empty() || !report.dropped.empty();
  for (const auto& root : report.changed) {
    if (!report.invalid.contains(root)) out.report.Sections.push_back(root);
  }
  out.report.Dropped = report.dropped;
  auto opened = OpenSecrets(merged, repo->DBPath());
  if (!opened) return Unexpected(Errorf("config load from database: decrypt secrets: %w", opened.error()));
  out.settings = std::move(*opened);
  return out;
}

Result<Config> LoadFromDatabase(const Context& ctx, services::db::SQLiteRepository* repo) {
  POMEX_ASSIGN_OR_RETURN(LoadedConfig loaded, LoadFromDatabaseWithRepairReport(ctx, repo));
  return std::move(loaded.settings);
}

Status SaveToDatabase(const Context& ctx, const Config* cfg, services::db::SQLiteRepository* repo) {
  if (cfg == nullptr) return Unexpected(services::db::ErrInvalidInput);
  if (repo == nullptr) return Unexpected(errors::New("config save: nil repository"));
  POMEX_RETURN_IF_ERROR(ensureSealingMaterial(*cfg, repo->DBPath()));
  auto sealed = EncryptConfigSecrets(cfg);
  if (!sealed) return Unexpected(Errorf("config save to database: encrypt secrets: %w", sealed.error()));
  auto tree = ToJSON(*sealed);
  if (!tree) return Unexpected(Errorf("config save to database: %w", tree.error()));
  if (auto st = repo->SaveFullConfig(ctx, *tree); !st) return Unexpected(Errorf("config save to database: %w", st.error()));
  return {};
}

namespace {

// Keeps stored keys the target lacks (fields the model does not know, entries not in memory).
void mergeStoredUnknown(Value& target, const Value& stored) {
  if (!target.is_object() || !stored.is_object()) return;
  for (const auto& [k, v] : stored.items()) {
    if (target.contains(k)) {
      mergeStoredUnknown(target[k], v);
    } else {
      target[k] = v;
    }
  }
}

}  // namespace

Status SaveSectionsToDatabase(const Context& ctx, const Config* cfg, const std::vector<std::string>& names,
                              services::db::SQLiteRepository* repo) {
  if (cfg == nullptr) return Unexpected(services::db::ErrInvalidInput);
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
  if (wanted.empty()) return {};
  // Seal only the secrets of the chosen sections.
  Config copy = cloneConfig(*cfg);
  bool pending = false;
  (void)walkSecretFields(&copy, [&](const std::string& path, std::string& v) -> Status {
    const std::string root = path.substr(0, path.find_first_of(".["));
    if (!wanted.contains(root)) {
      v.clear();
    } else if (!strings::TrimSpace(v).empty()) {
      pending = pending || cfg->secretReencryptionRequired;
    }
    return {};
  });
  copy.secretReencryptionRequired = pending;
  POMEX_RETURN_IF_ERROR(ensureSealingMaterial(copy, repo->DBPath()));
  auto sealed = EncryptConfigSecrets(&copy);
  if (!sealed) return Unexpected(Errorf("config save sections to database: encrypt secrets: %w", sealed.error()));
  auto tree = ToJSON(*sealed);
  if (!tree) return Unexpected(Errorf("config save sections to database: section map: %w", tree.error()));
  Value stored;
  if (auto st = repo->LoadFullConfig(ctx, stored); !st && !errors::Is(st.error(), services::db::ErrNotFound)) {
    return Unexpected(Errorf("config save sections to database: preserve stored fields: %w",
                             Errorf("load stored sections: %w", st.error())));
  }
  std::map<std::string, Value> rows;
  for (const auto& name : wanted) {
    Value section = SortedKeys((*tree)[name]);
    if (stored.is_object() && stored.contains(name)) mergeStoredUnknown(section, stored[name]);
    rows[name] = SortedKeys(section);
  }
  if (auto st = repo->SaveConfigSections(ctx, rows); !st) return Unexpected(Errorf("config save sections to database: %w", st.error()));
  return {};
}

}  // namespace pomex::config
