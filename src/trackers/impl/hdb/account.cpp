// HDB's session as the tracker accounts check it: stored cookies only, against the upload page.
#include "base/strings.h"
#include "cookies/store.h"
#include "trackers/impl/commonhttp/account_session.h"
#include "trackers/impl/commonhttp/errors.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/impl/hdb/adapter.h"
#include "web/url.h"

namespace pomex::trackers::impl::hdb {

namespace {

namespace kit = commonhttp;

// Built on the first call and kept for the rest of the run, so callers may hold the reference.
const kit::AccountSite& accountSite() {
  static const kit::AccountSite site{std::string(kTrackerID), "/upload/upload",
                                     kit::PageProbe{{"login.php"}, true, LooksLikeUploadPage},
                                     "trackers: HDB upload marker not found"};
  return site;
}

}  // namespace

// Takes a page as the upload form only when it has two signs: a form action that leads to the
// upload path, and a file or category field. The body is lowercased first, so the texts searched
// for must be lowercase too.
bool LooksLikeUploadPage(std::string_view body) {
  std::string l = strings::ToLower(body);
  bool action = false;
  // The closing quote is left out, so an action with a query after the path still matches.
  for (std::string_view a :
       {"action=\"/upload/upload", "action='/upload/upload", "action=\"upload/upload", "action='upload/upload"}) {
    action = action || strings::Contains(l, a);
  }
  if (!action) return false;
  for (std::string_view n : {"name=\"file\"", "name='file'", "name=\"category\"", "name='category'"}) {
    if (strings::Contains(l, n)) return true;
  }
  return false;
}

// Checks the configured username and passkey first, then the stored cookies, and only then
// validates the session. Each missing piece is reported as an authentication requirement with its
// own reason.
Status ResolveSessionForTrackerAuthLogin(const Context& ctx, const config::TrackerConfig& tc, const std::string& dbPath,
                                         const api::TrackerAuthLoginRequest&) {
  if (strings::TrimSpace(tc.Username).empty() || strings::TrimSpace(tc.Passkey).empty()) {
    return Unexpected(kit::NewAuthRequired(std::string(kTrackerID), "username/passkey missing",
                                           errors::New("trackers: HDB missing username/passkey")));
  }
  std::string base = kit::BaseURL(kTrackerID, tc.URL);
  auto u = web::ParseURL(base);
  // An address that does not parse gives an empty host and does not stop the check here.
  auto loaded = kit::LoadAccountCookies(ctx, dbPath, std::string(kTrackerID), u ? u->host : std::string());
  if (!loaded || loaded->empty()) {
    Error loadErr = loaded ? Error() : loaded.error();
    // Having no stored cookies is an expected state, so that error is cleared and reported like an
    // empty set; other load errors are kept and wrapped in the message.
    if (loadErr && errors::Is(loadErr, cookies::ErrTrackerCookiesNotFound)) loadErr = Error();
    return Unexpected(kit::NewAuthRequired(
        std::string(kTrackerID), "cookies missing",
        loadErr ? Errorf("trackers: HDB load cookies: %w", loadErr) : errors::New("trackers: HDB cookies not found")));
  }
  return kit::ValidateStoredCookies(ctx, accountSite(), base, *loaded);
}

}  // namespace pomex::trackers::impl::hdb
