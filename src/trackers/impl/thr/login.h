// THR's web login, shared by the account check, the duplicate search and the adapter: the login
// page's hidden fields with the user's name and password, posted with redirects followed, and
// accepted only when the final page is the site's index with a logout link.
#pragma once

#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "trackers/impl/commonhttp/login.h"
#include "web/cookiejar.h"

namespace pomex::trackers::impl::thr {

// "trackers: THR login failed": the site refused the credentials (wrapped by both refusals).
extern const Error ErrTHRLoginFailed;
inline constexpr std::chrono::seconds kTHRLoginTimeout{30};

// The recipe of THR's login.
const commonhttp::LoginRecipe& THRLoginRecipe();
// Logs in at configuredURL (the `url` setting; THR's default address when it is not an http(s)
// address) through client (unset: the kit's own). The reply's jar holds the session's cookies.
Result<commonhttp::LoginReply> THRLoginSession(const Context& ctx, const httpclient::Client* client,
                                               std::string_view configuredURL, std::string_view username,
                                               std::string_view password);
// Whether a reply whose request went to finalURL is a logged-in page: the path is index.php and
// the page links logout.php on the same scheme and host.
bool IsAuthenticatedLoginPage(std::string_view finalURL, std::string_view page);
// The session cookies of the login; "no cookies returned" when it left none.
Result<std::vector<web::Cookie>> THRLoginCookies(const Context& ctx, const httpclient::Client& http,
                                                 std::string_view baseURL, std::string_view username,
                                                 std::string_view password);

}  // namespace pomex::trackers::impl::thr
