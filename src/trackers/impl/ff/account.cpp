// FF's session as the tracker accounts keep it: the stored cookies against the upload page,
// renewed by FF's login.
#include "base/strings.h"
#include "trackers/impl/commonhttp/account_session.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/impl/ff/adapter.h"
#include "web/url.h"

namespace pomex::trackers::impl::ff {

namespace {

namespace kit = commonhttp;

const kit::AccountSite& accountSite() {
  static const kit::AccountSite site{
      std::string(kTrackerID), "/upload.php",
      kit::PageProbe{{"takelogin.php"},
                     true,
                     [](std::string_view b) { return strings::Contains(strings::ToLower(b), "friends.php"); }},
      "trackers: FF login marker not found"};
  return site;
}

}  // namespace

Status ResolveSessionForTrackerAuthLogin(const Context& ctx, const config::TrackerConfig& tc, const std::string& dbPath,
                                         const api::TrackerAuthLoginRequest&) {
  const std::string base = kit::BaseURL(kTrackerID, tc.URL);
  auto u = web::ParseURL(base);
  std::string host = u ? u->host : std::string();
  // FF's cookies are kept for its www host.
  if (!strings::HasPrefix(host, "www.")) host = "www." + host;
  return kit::ResolveStoredSessionWithLogin(ctx, accountSite(), LoginRecipe(),
                                            {host, true, "cookies or username/password missing"}, dbPath, base,
                                            {tc.Username, tc.Password, ""});
}

}  // namespace pomex::trackers::impl::ff
