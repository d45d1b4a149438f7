// AR's session as the tracker accounts keep it: cookies only (the auth key is the adapter's).
#include "base/regex.h"
#include "base/strings.h"
#include "trackers/impl/ar/session.h"
#include "trackers/impl/commonhttp/account_session.h"
#include "trackers/impl/commonhttp/sites.h"
#include "web/url.h"

namespace pomex::trackers::impl::ar {

namespace {

namespace kit = commonhttp;

// Built once and shared by both uses below, so fresh cookies and stored ones are checked against
// the same page with the same LooksLoggedIn test.
const kit::AccountSite& accountSite() {
  static const kit::AccountSite site{
      std::string(kTrackerID), "/index.php",
      kit::PageProbe{{"forgot your password", "login.php?act=recover"}, false, LooksLoggedIn},
      "trackers: AR logout marker not found"};
  return site;
}

}  // namespace

// Accepts a page as signed in only if one of its links leads to logout.php with a non-blank auth
// parameter. The bare word "logout" in the text is not enough.
bool LooksLoggedIn(std::string_view body) {
  static const Regexp kAnchor = Regexp::MustCompile(R"re((?is)<a\b[^>]*>)re");
  // The three groups hold a double-quoted, a single-quoted or an unquoted value; at most one is
  // filled per match.
  static const Regexp kHref =
      Regexp::MustCompile(R"re((?is)\bhref\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'>/]+[^\s"'>]*)))re");
  const std::string arHost = kit::HostOf(kit::BaseURL(kTrackerID, ""));
  for (const std::string& tag : kAnchor.FindAllString(body, -1)) {
    for (const auto& m : kHref.FindAllStringSubmatch(tag, -1)) {
      std::string href = !m[1].empty() ? m[1] : (!m[2].empty() ? m[2] : m[3]);
      // Must precede parsing, or "&amp;auth=" would be read as a parameter named "amp;auth".
      href = strings::ReplaceAll(href, "&amp;", "&");
      auto u = web::ParseURL(href);
      if (!u) continue;
      std::string_view path = u->path;
      if (!path.empty() && path.front() == '/') path.remove_prefix(1);
      if (!strings::EqualFold(path, "logout.php")) continue;
      // Relative links have neither scheme nor host and pass both checks; absolute ones must use
      // https and AR's own host.
      if (!u->scheme.empty() && !strings::EqualFold(u->scheme, "https")) continue;
      if (!u->host.empty() && !strings::EqualFold(u->host, arHost)) continue;
      for (const auto& [k, v] : u->Query()) {
        if (k != "auth") continue;
        if (!strings::TrimSpace(v).empty()) return true;
        // A blank auth value settles this link, and the search goes on with the next one.
        break;
      }
    }
  }
  return false;
}

Status ResolveSessionForTrackerAuthLogin(const Context& ctx, const config::TrackerConfig& tc, const std::string& dbPath,
                                         const api::TrackerAuthLoginRequest&) {
  const std::string base = kit::BaseURL(kTrackerID, tc.URL);
  const kit::LoginCredentials credentials{tc.Username, tc.Password, ""};
  // Logs in, checks the new cookies, and only then stores them, so cookies that fail the check are
  // not saved.
  auto login = [&]() -> Status {
    POMEX_ASSIGN_OR_RETURN(kit::LoginReply reply, kit::RunAccountLogin(ctx, LoginRecipe(), base, credentials));
    POMEX_RETURN_IF_ERROR(kit::ValidateStoredCookies(ctx, accountSite(), base, reply.cookies));
    return kit::PersistAccountCookies(ctx, dbPath, kTrackerID, base, reply.cookies);
  };
  // Both the user name and the password must be non-blank to count as credentials.
  bool hasCredentials = !strings::TrimSpace(tc.Username).empty() && !strings::TrimSpace(tc.Password).empty();
  return kit::ResolveStoredSession(ctx, accountSite(), {kit::HostOf(base), false, "cookies missing"}, dbPath, base,
                                   hasCredentials, login);
}

}  // namespace pomex::trackers::impl::ar
