// Start-up settings: which database holds them and which settings the program runs with, and
// saving settings through a database path with the cookie key kept in line with the login
// material.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "config/config.h"
#include "db/repository.h"

namespace pomex::configstore {

using Validator = std::function<Status(const config::Config&)>;

struct BootstrapResult {
  config::Config settings;
  std::string db_path;
  // Why a -config file was not stored (it failed validation once merged); nil otherwise. The
  // program still starts, with the fallback settings.
  Error provided_config_error;
  // What storing a -config file emptied of the stored settings (each torrent client, tracker key
  // and image-host key that was set: names only), the export that keeps the settings it
  // replaced, and the warning that says both; all empty when it emptied nothing.
  std::vector<std::string> provided_config_cleared;
  std::string provided_config_backup;
  std::string provided_config_note;
  // Settings handed as stored, their sealed values still closed: nothing of them is held for
  // masking and the environment is not applied yet. They may be shown (sealed), never used;
  // OpenBootstrapSettings makes them the settings to run with.
  bool sealed = false;
};

// leave_sealed: settings that come stored from the default database and that the start writes
// nothing back for are handed sealed (BootstrapResult::sealed), so that their key derivations
// can run after the settings are readable; any other road hands them opened, as without it.
Result<BootstrapResult> BootstrapWithValidator(const Context& ctx, std::string_view config_path, bool explicit_path,
                                               bool persist, const Validator& validator, bool leave_sealed = false);
// Opens what a bootstrap left sealed, hands it to the masking layer and applies the environment:
// the settings are then those the bootstrap would have handed without leave_sealed. Nothing for
// settings already open; a value that does not open fails as the load would.
Status OpenBootstrapSettings(BootstrapResult& boot);
Result<BootstrapResult> Bootstrap(const Context& ctx, std::string_view config_path, bool explicit_path);

Result<std::string> DefaultYAMLPath();
Result<std::string> ResolveYAMLPath(std::string_view path, bool explicit_path);
Result<config::Config> LoadFromPathOrEmbedded(std::string_view path);
Result<config::Config> LoadFromDBPath(const Context& ctx, std::string_view db_path);
Status SaveToDBPath(const Context& ctx, const config::Config& cfg, std::string_view db_path);
Status SaveToRepository(const Context& ctx, const config::Config* cfg, db::SQLiteRepository* repo,
                        std::string_view db_path);

// Lays a YAML or JSON file's own content over the stored settings; other files replace them.
Result<config::Config> mergeProvidedConfig(const config::Config& stored, std::string_view path, std::string_view content,
                                           const config::Config& imported);

}  // namespace pomex::configstore
