// FL's session as the tracker accounts keep it: the stored cookies against the index page,
// renewed by FL's login.
#include "base/strings.h"
#include "trackers/impl/commonhttp/account_session.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/impl/fl/adapter.h"

namespace pomex::trackers::impl::fl {

namespace {

namespace kit = commonhttp;

const kit::AccountSite& accountSite() {
  static const kit::AccountSite site{
      std::string(kTrackerID), "/index.php",
      kit::PageProbe{
          {"login.php"}, true, [](std::string_view b) { return strings::Contains(strings::ToLower(b), "logout"); }},
      "trackers: FL logout marker not found"};
  return site;
}

}  // namespace

Status ResolveSessionForTrackerAuthLogin(const Context& ctx, const config::TrackerConfig& tc, const std::string& dbPath,
                                         const api::TrackerAuthLoginRequest&) {
  const std::string base = kit::BaseURL(kTrackerID, tc.URL);
  // FL's cookies are kept for its whole domain.
  const std::string host = cookieDomain(base);
  return kit::ResolveStoredSessionWithLogin(ctx, accountSite(), LoginRecipe(),
                                            {host, true, "cookies or username/password missing"}, dbPath, base,
                                            {tc.Username, tc.Password, ""});
}

}  // namespace pomex::trackers::impl::fl
