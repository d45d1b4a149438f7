// The settings controller: the settings screen's read, save (which rebuilds the runtime and
// moves the log streams to the new logger), export and import, and the tables its forms need.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "config/config.h"
#include "guiapp/app.h"
#include "guiapp/app_internal.h"
#include "guiapp/run_cores.h"

namespace pomex::guiapp::internal {

class SettingsController : public AppController {
 public:
  SettingsController(App& app, RuntimeBuilder buildRuntime) : AppController(app), buildRuntime_(std::move(buildRuntime)) {}

  Result<std::string> GetConfig();
  Result<std::string> GetDefaultConfig();
  Status SaveConfig(const std::string& payload);
  Result<std::string> ExportConfig();
  Result<App::ImportResult> ImportConfig();
  Result<std::vector<std::string>> ListKnownTrackers();
  Result<json::Value> GetImageHostPolicyMetadata();
  void setSharedCookieMigrator(App::SharedCookieMigrator fn);

 private:
  // The stored settings (the running ones when nothing is stored), normalised for the front end.
  Result<config::Config> storedConfigForExport(const Context& ctx) const;
  Result<std::string> exportConfigToPath(const Context& ctx, const std::string& path);
  Result<bool> allowUnencryptedExport(std::string_view dbPath) const;
  Result<App::ImportResult> importConfigFromPath(const Context& ctx, const std::string& path);
  Status saveAndApplyConfig(const Context& ctx, config::Config stored, const std::string& dbPath,
                            config::Config effective);
  Status ensureSharedCookieMigrationForRuntime(const Context& ctx, std::string_view dbPath,
                                               std::shared_ptr<api::Logger> logger);
  Status ensureSharedCookieMigration(const Context& ctx, std::string_view dbPath, std::shared_ptr<api::Logger> logger);

  RuntimeBuilder buildRuntime_;
  std::mutex settingsMu_;
  App::SharedCookieMigrator sharedCookieMigrator_;
  // Held across a save's store and swap.
  std::mutex settingsCommitMu_;
};

}  // namespace pomex::guiapp::internal
