/*
 * Binds a tracker's search function to the settings, HTTP client, logger and cookie loader it runs
 * with. newSiteHandler builds that environment once and keeps it in the handler, so a later search
 * needs only a context and the release.
 */
#include "trackers/dupechecking/azfamily_env.h"

#include "base/format.h"
#include "trackers/dupechecking/common.h"
#include "trackers/impl/commonhttp/search_requests.h"
#include "trackers/impl/commonhttp/sites.h"

namespace pomex::trackers::dupechecking {

siteSearchEnv siteEnvFromDeps(const HandlerDeps& deps) {
  siteSearchEnv env{deps.cfg, deps.http, nullptr, deps.logger};
  // The loader holds its own copy of the settings, so it can still be called after deps is gone.
  env.cookies = [cfg = deps.cfg](const Context& ctx, const std::string& tracker, const std::string& host) {
    return commonhttp::LoadSearchCookies(ctx, cfg.MainSettings.DBPath, tracker, host);
  };
  return env;
}

Result<std::vector<web::Cookie>> siteCookies(const Context& ctx, const siteSearchEnv& env, std::string_view tracker,
                                             std::string_view base) {
  // Calling an empty std::function would throw, so an env without a loader gives an error instead.
  if (!env.cookies) return Unexpected(Errorf("dupechecking: load tracker cookies: %s", "no cookie store"));
  return env.cookies(ctx, std::string(tracker), commonhttp::HostOr(base, commonhttp::BaseURL(tracker, "")));
}

// Pads to seven digits: 4242 gives tt0004242, and longer ids keep all their digits.
std::string siteIMDbText(int64_t id) { return id == 0 ? "" : Sprintf("tt%07d", id); }

HandlerPtr newSiteHandler(const HandlerDeps& deps, siteSearchFn fn) {
  siteSearchEnv env = siteEnvFromDeps(deps);
  return std::make_shared<fnSiteHandler>(
      [env, fn](const Context& ctx, const api::PreparedMetadata& m, const std::string&) { return fn(ctx, env, m); });
}

}  // namespace pomex::trackers::dupechecking
