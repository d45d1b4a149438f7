// The tracker accounts' session checks, shared by the adapters that lend their logins to them:
// stored cookies checked against one page of the site, renewed by the site's own login recipe
// when they are missing or dead, and the new cookies checked the same way before they replace
// the stored ones. The site brings its page, its probe and its recipe.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "httpclient/client.h"
#include "trackers/impl/commonhttp/login.h"
#include "trackers/impl/commonhttp/page_probe.h"
#include "web/cookiejar.h"

namespace pomex::trackers::impl::commonhttp {

// Pages read whole are cut off here (one more byte fails); other replies are previewed.
inline constexpr int64_t kMaxAuthResponseBytes = 1048576;
inline constexpr int64_t kAuthResponsePreviewBytes = 65536;
inline constexpr std::chrono::seconds kAuthRequestTimeout{30};

// The page a live session of the site answers, and how it is told from a dead one.
struct AccountSite {
  std::string id;
  std::string checkPath;
  PageProbe probe;
  std::string missingMarker;  // the failure when the page carries no logged-in marker
};

// The client every account check shares: no redirects followed unless a request asks.
const httpclient::Client& AccountClient();

// The stored-cookie check against the site's page: confirmed invalid when the site says the
// session is dead, transient when the answer says nothing.
Status ValidateStoredCookies(const Context& ctx, const AccountSite& site, const std::string& base,
                             const std::vector<web::Cookie>& cookies);
// The tracker's stored cookies for the cookie domain.
Result<std::vector<web::Cookie>> LoadAccountCookies(const Context& ctx, const std::string& dbPath,
                                                    const std::string& id, std::string_view domain);
// Replaces the tracker's stored cookies with the usable ones; none usable is a failure.
Status PersistAccountCookies(const Context& ctx, const std::string& dbPath, std::string_view id,
                             const std::string& base, const std::vector<web::Cookie>& cookies);
// The recipe run through the account client with the accounts' time-out. A refusal by the
// site's judgement is a confirmed-invalid failure; engine failures come back as they are.
Result<LoginReply> RunAccountLogin(const Context& ctx, const LoginRecipe& recipe, const std::string& base,
                                   const LoginCredentials& credentials);
// The login, then the stored-cookie check of its cookies before they replace the stored ones.
Status LoginAndStore(const Context& ctx, const AccountSite& site, const LoginRecipe& recipe, const std::string& dbPath,
                     const std::string& base, const LoginCredentials& credentials);

struct StoredSessionRules {
  std::string cookieDomain;
  // A failure to load the cookies (not their absence) still ends with a login.
  bool loadFailureEndsWithLogin = false;
  std::string missingReason;  // the reason given when cookies and credentials are both missing
};
using AccountLoginStep = std::function<Status()>;

// Stored cookies first, then the login when they are missing or dead and credentials are set.
Status ResolveStoredSession(const Context& ctx, const AccountSite& site, const StoredSessionRules& rules,
                            const std::string& dbPath, const std::string& base, bool hasCredentials,
                            const AccountLoginStep& login);

// ResolveStoredSession with LoginAndStore as the login, when both credentials are set.
Status ResolveStoredSessionWithLogin(const Context& ctx, const AccountSite& site, const LoginRecipe& recipe,
                                     const StoredSessionRules& rules, const std::string& dbPath,
                                     const std::string& base, const LoginCredentials& credentials);

}  // namespace pomex::trackers::impl::commonhttp
