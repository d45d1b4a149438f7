// Moves the older per-tracker cookie files of the data root's "cookies" folder into the encrypted
// store, then deletes the files that were moved.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "api/logger.h"
#include "cookies/store.h"

namespace pomex::cookies {

struct FailedCookie {
  std::string TrackerID;
  std::string CookieName;
};

struct MigrationResult {
  int64_t stored = 0;
  std::vector<FailedCookie> failed;
  // File names whose cookies were all read and stored; only these may be deleted.
  std::set<std::string> migrated_files;
};

// The host a tracker's site is reached at: a file's cookies are kept only for it (the rule of
// web::CookieDomainBelongsToHost); a file with none of its cookies is left where it is.
using SiteHostOf = std::function<std::string(std::string_view tracker)>;

Status EnsureCookieMigration(const Context* ctx, std::shared_ptr<db::Handle> handle, std::string_view db_path,
                             const std::string& cookies_dir, api::Logger* logger, const SiteHostOf& siteHost);
Result<MigrationResult> MigrateFromFilesToDB(const Context* ctx, const std::string& cookies_dir, CookieStore& store,
                                             const Bytes& key, api::Logger& logger, const SiteHostOf& siteHost);
bool hasLegacyCookieFiles(const std::string& cookies_dir);

}  // namespace pomex::cookies
