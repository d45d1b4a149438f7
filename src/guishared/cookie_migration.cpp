/*
 * Brings the cookie encryption in line with the login material, then migrates the files of the
 * cookies directory, both on the caller's database handle. An unavailable auth helper ends neither
 * step as a failure: the first goes on to the second, and the second returns success. An
 * unresolved cookies directory is also just logged.
 */
#include "guishared/cookie_migration.h"

#include "base/format.h"
#include "cookies/encryption.h"
#include "cookies/migration.h"
#include "paths/dataroot.h"
#include "base/strings.h"
#include "trackers/impl/commonhttp/sites.h"

namespace pomex::guishared {

Status migrateLegacyCookies(const Context* ctx, std::shared_ptr<db::Handle> handle, std::string_view db_path,
                            api::Logger& logger, const config::Config& cfg) {
  if (!handle) return Unexpected(errors::New("database connection is required for cookie migration"));
  if (auto st = cookies::SyncCookieEncryptionWithAuth(ctx, handle, db_path); !st) {
    if (!errors::Is(st.error(), cookies::ErrAuthHelperUnavailable)) {
      return Unexpected(Errorf("cookies encryption sync: %w", st.error()));
    }
    logger.Debugf("core: cookie encryption sync skipped: web auth helper unavailable");
  }
  auto dir = paths::CookiePath(db_path, "");
  if (!dir) {
    logger.Debugf("core: failed to resolve cookies directory: %v", dir.error());
    return OkStatus();
  }
  // The host each tracker is reached at, from the settings the core runs with.
  auto siteHost = [trackers = cfg.Trackers.Trackers](std::string_view tracker) {
    std::string url;
    for (const auto& [id, t] : trackers) {
      // Ids are compared trimmed and without regard to case, so " btn " finds "BTN". Without a
      // match the URL stays empty and CookieHost gets just the tracker.
      if (strings::EqualFold(strings::TrimSpace(id), strings::TrimSpace(tracker))) url = t.URL;
    }
    return trackers::impl::commonhttp::CookieHost(tracker, url);
  };
  if (auto st = cookies::EnsureCookieMigration(ctx, handle, db_path, *dir, &logger, siteHost); !st) {
    if (errors::Is(st.error(), cookies::ErrAuthHelperUnavailable)) {
      logger.Debugf("core: cookie migration skipped: web auth helper unavailable");
      return OkStatus();
    }
    return Unexpected(Errorf("cookies migration: %w", st.error()));
  }
  return OkStatus();
}

}  // namespace pomex::guishared
