#include "trackers/impl/commonhttp/account_session.h"

#include "base/format.h"
#include "base/strings.h"
#include "cookies/store.h"
#include "trackers/impl/commonhttp/cookie_store_db.h"
#include "trackers/impl/commonhttp/errors.h"
#include "trackers/impl/commonhttp/replies.h"
#include "trackers/impl/commonhttp/session.h"
#include "trackers/impl/commonhttp/sites.h"
#include "web/url.h"

namespace pomex::trackers::impl::commonhttp {

namespace {

constexpr std::string_view kAccountUserAgent = "pomex";

httpclient::Request accountRequest(httpclient::Request req) {
  req.redirect = httpclient::RedirectPolicy::Never();
  req.max_body_bytes = kMaxAuthResponseBytes + 1;
  return req;
}

// The whole body (up to the cap) when wanted, else a preview.
Result<std::string> readAccountBody(const httpclient::Response& resp, bool whole) {
  if (whole) {
    if (static_cast<int64_t>(resp.body.size()) > kMaxAuthResponseBytes || resp.body_truncated) {
      return Unexpected(Errorf("trackers: auth response body exceeds %d bytes", kMaxAuthResponseBytes));
    }
    return resp.body;
  }
  return resp.body.substr(0, static_cast<size_t>(kAuthResponsePreviewBytes));
}

bool shouldRefreshWithCredentials(const Error& err) {
  const auto* v = errors::As<ValidationError>(err);
  return v != nullptr && v->ConfirmedInvalid && !v->Transient;
}

Error cookieLoadError(std::string_view id, const Error& loadErr) {
  if (loadErr) return Errorf("trackers: %s load cookies: %w", id, loadErr);
  return Errorf("trackers: %s cookies not found", id);
}

}  // namespace

const httpclient::Client& AccountClient() {
  static httpclient::Client* client = [] {
    httpclient::ClientOptions o;
    o.user_agent = std::string(kAccountUserAgent);
    o.total_timeout = kAuthRequestTimeout;
    o.connect_timeout = kAuthRequestTimeout;
    o.max_body_bytes = kMaxAuthResponseBytes + 1;
    o.redirect = httpclient::RedirectPolicy::Never();
    return new httpclient::Client(o);  // shared by every check until exit
  }();
  return *client;
}

Result<std::vector<web::Cookie>> LoadAccountCookies(const Context& ctx, const std::string& dbPath,
                                                    const std::string& id, std::string_view domain) {
  auto session = CookieSession::Load(ctx, std::make_shared<DatabaseCookieStore>(dbPath), id, domain);
  if (!session) return Unexpected(session.error());
  return session->Cookies();
}

Status PersistAccountCookies(const Context& ctx, const std::string& dbPath, std::string_view id,
                             const std::string& base, const std::vector<web::Cookie>& cookies) {
  std::vector<web::Cookie> usable = UsableCookies(cookies);
  if (usable.empty()) return Unexpected(Errorf("trackers: %s login returned no usable cookies", id));
  auto session = CookieSession::Empty(std::make_shared<DatabaseCookieStore>(dbPath), std::string(id), HostOf(base));
  session.Adopt(usable);
  if (auto s = session.Save(ctx); !s) {
    return Unexpected(Errorf("trackers: %s save cookies: %w", id, s.error()));
  }
  return OkStatus();
}

Status ValidateStoredCookies(const Context& ctx, const AccountSite& site, const std::string& base,
                             const std::vector<web::Cookie>& cookies) {
  httpclient::Request req = accountRequest(httpclient::Request::Get(JoinSiteURL(base, site.checkPath)));
  if (!web::ParseURL(req.url)) {
    return Unexpected(
        Errorf("trackers: %s session validation request build: %w", site.id, errors::New("invalid URL " + req.url)));
  }
  req.AddHeader("User-Agent", std::string(kAccountUserAgent));
  ApplyCookies(req, cookies);
  auto resp = AccountClient().Do(ctx, req);
  if (!resp) {
    return Unexpected(NewTransient(site.id, "remote validation unavailable",
                                   Errorf("trackers: %s session validation request: %w", site.id, resp.error())));
  }
  bool ok2xx = resp->status >= 200 && resp->status <= 299;
  auto body = readAccountBody(*resp, ok2xx);
  if (!body) return Unexpected(NewTransient(site.id, "remote validation unavailable", body.error()));
  Error statusErr = Errorf("trackers: %s session validation failed status=%d", site.id, resp->status);
  if (IsLoginRedirect(*resp) || resp->status == 401 || resp->status == 403 || LooksLoggedOut(site.probe, *body)) {
    return Unexpected(NewConfirmedInvalid(site.id, "stored session expired", statusErr));
  }
  if (ok2xx) {
    if (site.probe.loggedIn(*body)) return OkStatus();
    return Unexpected(NewConfirmedInvalid(site.id, "stored session expired", errors::New(site.missingMarker)));
  }
  return Unexpected(NewTransient(site.id, "remote validation failed", statusErr));
}

Result<LoginReply> RunAccountLogin(const Context& ctx, const LoginRecipe& recipe, const std::string& base,
                                   const LoginCredentials& credentials) {
  LoginOptions options;
  options.timeout = kAuthRequestTimeout;
  auto reply = RunLogin(ctx, AccountClient(), recipe, base, credentials, options);
  if (!reply) {
    auto step = FailedLoginStep(reply.error());
    // No step failed: the site's own judgement refused the login.
    if (!step) return Unexpected(NewConfirmedInvalid(recipe.tracker, "login failed", reply.error()));
    if (*step == LoginStep::kPostSend || *step == LoginStep::kPostRead)
      return Unexpected(NewTransient(recipe.tracker, "remote login unavailable", reply.error()));
    return Unexpected(reply.error());
  }
  if (reply->cookies.empty())
    return Unexpected(Errorf("trackers: %s login returned no usable cookies", recipe.tracker));
  return reply;
}

Status LoginAndStore(const Context& ctx, const AccountSite& site, const LoginRecipe& recipe, const std::string& dbPath,
                     const std::string& base, const LoginCredentials& credentials) {
  POMEX_ASSIGN_OR_RETURN(LoginReply reply, RunAccountLogin(ctx, recipe, base, credentials));
  if (auto s = ValidateStoredCookies(ctx, site, base, reply.cookies); !s) {
    return Unexpected(Errorf("trackers: %s validate login cookies: %w", site.id, s.error()));
  }
  if (auto s = PersistAccountCookies(ctx, dbPath, site.id, base, reply.cookies); !s) {
    return Unexpected(Errorf("trackers: %s persist login cookies: %w", site.id, s.error()));
  }
  return OkStatus();
}

Status ResolveStoredSession(const Context& ctx, const AccountSite& site, const StoredSessionRules& rules,
                            const std::string& dbPath, const std::string& base, bool hasCredentials,
                            const AccountLoginStep& login) {
  auto loaded = LoadAccountCookies(ctx, dbPath, site.id, rules.cookieDomain);
  Error loadErr = loaded ? Error() : loaded.error();
  if (loaded && !loaded->empty()) {
    auto checked = ValidateStoredCookies(ctx, site, base, *loaded);
    if (checked) return OkStatus();
    if (!shouldRefreshWithCredentials(checked.error()) || !hasCredentials) return checked;
    return login();
  }
  bool notFound = !loadErr || errors::Is(loadErr, cookies::ErrTrackerCookiesNotFound);
  if (notFound || rules.loadFailureEndsWithLogin) {
    if (hasCredentials) return login();
    return Unexpected(
        NewAuthRequired(site.id, rules.missingReason, cookieLoadError(site.id, notFound ? Error() : loadErr)));
  }
  return Unexpected(NewAuthRequired(site.id, "cookies unavailable", cookieLoadError(site.id, loadErr)));
}

Status ResolveStoredSessionWithLogin(const Context& ctx, const AccountSite& site, const LoginRecipe& recipe,
                                     const StoredSessionRules& rules, const std::string& dbPath,
                                     const std::string& base, const LoginCredentials& credentials) {
  bool hasCredentials =
      !strings::TrimSpace(credentials.username).empty() && !strings::TrimSpace(credentials.password).empty();
  return ResolveStoredSession(ctx, site, rules, dbPath, base, hasCredentials,
                              [&] { return LoginAndStore(ctx, site, recipe, dbPath, base, credentials); });
}

}  // namespace pomex::trackers::impl::commonhttp
