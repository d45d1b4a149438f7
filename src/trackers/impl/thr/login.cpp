/*
 * Logs in to THR by form post and decides from the final page whether the session is good.
 * THRLoginSession checks the credentials and runs the shared recipe, whose judge accepts the reply
 * only if IsAuthenticatedLoginPage recognises it. THRLoginCookies builds on that and hands back
 * just the cookies.
 */
#include "trackers/impl/thr/login.h"

#include "base/format.h"
#include "base/strings.h"
#include "trackers/impl/commonhttp/sites.h"
#include "web/html_form.h"
#include "web/url.h"

namespace pomex::trackers::impl::thr {

using commonhttp::LoginField;
using commonhttp::LoginRecipe;
using commonhttp::LoginReply;

const Error ErrTHRLoginFailed = errors::New("trackers: THR login failed");

namespace {

std::string_view trimSlashes(std::string_view s) { return strings::Trim(s, "/"); }

Status judgeTHR(const LoginReply& reply) {
  // Only refusals wrap ErrTHRLoginFailed, so callers can pick them out with errors::Is. Another
  // status, such as 500, says nothing about the credentials and gets a plain error.
  if (reply.status == 401 || reply.status == 403)
    return Unexpected(Errorf("%w: status=%d", ErrTHRLoginFailed, reply.status));
  if (reply.status < 200 || reply.status > 299)
    return Unexpected(Errorf("trackers: THR login response status=%d", reply.status));
  // A 2xx status is not enough: a reply of 200 that stays at /takelogin.php is still refused.
  if (!IsAuthenticatedLoginPage(reply.finalURL, reply.body))
    return Unexpected(Errorf("%w: authenticated marker not found", ErrTHRLoginFailed));
  return OkStatus();
}

}  // namespace

const LoginRecipe& THRLoginRecipe() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid.
  static const LoginRecipe recipe = [] {
    LoginRecipe r;
    r.tracker = "THR";
    r.pagePath = "/login.php";
    r.pageRead = LoginRecipe::Read::kWhole;
    // The login page's hidden values, such as returnto, go back with the post; a typed username
    // replaces a hidden field of the same name.
    r.hiddenFields = true;
    r.postPath = "/takelogin.php";
    r.fields = {LoginField::Username("username"), LoginField::Password("password"), LoginField::Fixed("ssl", "yes")};
    r.sortFields = true;  // the form goes out in key order
    r.refererLoginPage = true;
    r.replyRead = LoginRecipe::Read::kWhole;
    r.texts = commonhttp::AdapterLoginTexts("THR");
    r.judge = judgeTHR;
    return r;
  }();
  return recipe;
}

Result<LoginReply> THRLoginSession(const Context& ctx, const httpclient::Client* client, std::string_view configuredURL,
                                   std::string_view username, std::string_view password) {
  // Trimming here only tests for blanks; the values are passed on as given.
  if (strings::TrimSpace(username).empty() || strings::TrimSpace(password).empty())
    return Unexpected(errors::New("trackers: THR missing username/password"));
  commonhttp::LoginOptions options;
  options.timeout = kTHRLoginTimeout;
  commonhttp::LoginCredentials credentials;
  credentials.username = username;
  credentials.password = password;
  const std::string base = commonhttp::BaseURL("THR", configuredURL);
  if (client == nullptr) return commonhttp::RunLogin(ctx, THRLoginRecipe(), base, credentials, options);
  return commonhttp::RunLogin(ctx, *client, THRLoginRecipe(), base, credentials, options);
}

bool IsAuthenticatedLoginPage(std::string_view finalURL, std::string_view page) {
  auto final = web::ParseURL(finalURL);
  // Slashes are trimmed and case is ignored, so "/index.php" and "/Index.php" both match, but
  // "/forum/index.php" does not.
  if (finalURL.empty() || !final || !strings::EqualFold(trimSlashes(final->path), "index.php")) return false;
  web::HTMLDocument doc = web::ParseHTMLFragment(page);
  for (const std::string& href : web::Links(doc.get())) {
    auto u = web::ParseURL(href);
    if (!u) continue;
    std::string_view path = u->path;
    // Removing one leading slash makes "logout.php" and "/logout.php" equal. A query does not
    // matter, since only the path is compared.
    if (!path.empty() && path.front() == '/') path.remove_prefix(1);
    if (!strings::EqualFold(path, "logout.php")) continue;
    // A relative link has neither scheme nor host and passes both checks. A link that names either
    // must match the final page, so a logout link to another host does not count.
    if (!u->scheme.empty() && !strings::EqualFold(u->scheme, final->scheme)) continue;
    if (!u->host.empty() && !strings::EqualFold(u->host, final->host)) continue;
    return true;
  }
  return false;
}

Result<std::vector<web::Cookie>> THRLoginCookies(const Context& ctx, const httpclient::Client& http,
                                                 std::string_view baseURL, std::string_view username,
                                                 std::string_view password) {
  auto reply = THRLoginSession(ctx, &http, baseURL, username, password);
  if (!reply) return Unexpected(reply.error());
  // An accepted page without cookies is still an error, because later requests would have no
  // session to send.
  if (reply->cookies.empty()) return Unexpected(errors::New("no cookies returned"));
  return reply->cookies;
}

}  // namespace pomex::trackers::impl::thr
