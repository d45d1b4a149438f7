// The settings in the database: one row per root section, loaded over the embedded defaults with a
// repair report, and saved whole with every secret sealed first.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "config/config.h"
#include "db/repository.h"

namespace pomex::config {

struct StoredConfigRepairReport {
  bool Repaired = false;
  std::vector<std::string> Sections;  // sections to write back, sorted
  std::vector<std::string> Dropped;   // paths of stored values not taken over
};

struct LoadedConfig {
  Config settings;
  StoredConfigRepairReport report;
};

Result<LoadedConfig> LoadFromDatabaseWithRepairReport(const Context& ctx, db::SQLiteRepository* repo);
// The same load with the sealed values left closed and nothing handed to the masking layer: what
// is stored, for showing it sealed (no key derivation) or for opening it later.
Result<LoadedConfig> LoadSealedFromDatabaseWithRepairReport(const Context& ctx, db::SQLiteRepository* repo);
// Opens the sealed values of settings loaded from the database at repo_path (its login material
// keys them) and hands them to the masking layer: the second half of LoadFromDatabaseWithRepairReport.
Result<Config> OpenStoredSecrets(const Config& cfg, const std::string& repo_path);
// The settings and whether the load had to repair the stored form.
Result<std::pair<Config, bool>> LoadFromDatabaseWithDefaultBackfill(const Context& ctx, db::SQLiteRepository* repo);
Result<Config> LoadFromDatabase(const Context& ctx, db::SQLiteRepository* repo);
// One named row as it is (no sealing, no alias mapping); a missing row is ErrNotFound.
Status SaveSectionToDatabase(const Context& ctx, const std::string& name, const json::Value* value,
                             db::SQLiteRepository* repo);
Status LoadSectionFromDatabase(const Context& ctx, const std::string& name, json::Value* dest,
                               db::SQLiteRepository* repo);
// Makes generated login material beside the database when the settings hold a secret to store
// and no login file exists, so that nothing is stored unsealed.
Status ensureSealingMaterial(const Config& cfg, const std::string& repo_path);
// The settings sealed for the database at repo_path: with the login material beside it (made when
// missing) whenever the settings name no database or another one, so no secret is written there
// in the clear. The copy keeps the settings' own database path; a sealing failure is worded by
// encryptFailure ("%w").
Result<Config> encryptConfigSecretsWithDBDir(const Config& cfg, const std::string& repo_path,
                                             std::string_view encryptFailure);
// Saves only the named sections (field names or YAML keys), sealing only their secrets, in one
// transaction; stored values the model does not know are kept.
Status SaveSectionsToDatabase(const Context& ctx, const Config* cfg, const std::vector<std::string>& names,
                              db::SQLiteRepository* repo);
Status SaveToDatabase(const Context& ctx, const Config* cfg, db::SQLiteRepository* repo);

}  // namespace pomex::config
