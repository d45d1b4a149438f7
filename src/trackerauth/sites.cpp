#include "trackerauth/sites.h"

#include <chrono>

#include "base/format.h"
#include "base/regex.h"
#include "base/strings.h"
#include "cookies/store.h"
#include "httpclient/client.h"
#include "trackerauth/errors.h"
#include "trackerauth/specs.h"
#include "trackers/impl/commonhttp/cookie_store_db.h"
#include "trackers/impl/commonhttp/login.h"
#include "trackers/impl/commonhttp/login_thr.h"
#include "trackers/impl/commonhttp/page_probe.h"
#include "trackers/impl/commonhttp/replies.h"
#include "trackers/impl/commonhttp/session.h"
#include "trackers/impl/commonhttp/sites.h"
#include "web/url.h"

namespace pomex::trackerauth {

namespace {
namespace kit = trackers::impl::commonhttp;

constexpr std::string_view kAuthUserAgent = "pomex";

struct siteRules {
  std::string id;
  std::string_view checkPath;
  kit::PageProbe probe;
  std::string_view missingMarker;
};

const siteRules& arRules() {
  static const siteRules r{"AR", "/index.php",
                           kit::PageProbe{{"forgot your password", "login.php?act=recover"}, false, ARLooksLoggedIn},
                           "trackers: AR logout marker not found"};
  return r;
}
const siteRules& ffRules() {
  static const siteRules r{
      "FF", "/upload.php",
      kit::PageProbe{{"takelogin.php"},
                     true,
                     [](std::string_view b) { return strings::Contains(strings::ToLower(b), "friends.php"); }},
      "trackers: FF login marker not found"};
  return r;
}
const siteRules& flRules() {
  static const siteRules r{
      "FL", "/index.php",
      kit::PageProbe{
          {"login.php"}, true, [](std::string_view b) { return strings::Contains(strings::ToLower(b), "logout"); }},
      "trackers: FL logout marker not found"};
  return r;
}
const siteRules& hdbRules() {
  static const siteRules r{"HDB", "/upload/upload", kit::PageProbe{{"login.php"}, true, HDBLooksLikeUploadPage},
                           "trackers: HDB upload marker not found"};
  return r;
}

httpclient::Client& authClient() {
  static httpclient::Client* client = [] {
    httpclient::ClientOptions o;
    o.user_agent = std::string(kAuthUserAgent);
    o.total_timeout = std::chrono::seconds(kAuthRequestTimeoutSeconds);
    o.connect_timeout = std::chrono::seconds(kAuthRequestTimeoutSeconds);
    o.max_body_bytes = kMaxAuthResponseBytes + 1;
    o.redirect = httpclient::RedirectPolicy::Never();
    return new httpclient::Client(o);  // shared by every check until exit
  }();
  return *client;
}

httpclient::Request authRequest(httpclient::Request req, bool follow, std::shared_ptr<web::CookieJar> jar) {
  req.redirect = follow ? httpclient::RedirectPolicy::Follow() : httpclient::RedirectPolicy::Never();
  req.cookie_jar = std::move(jar);
  req.max_body_bytes = kMaxAuthResponseBytes + 1;
  return req;
}

// The whole body (up to the cap) when wanted, else a preview.
Result<std::string> readAuthBody(const httpclient::Response& resp, bool whole) {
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

std::string hostOf(std::string_view base) {
  auto u = web::ParseURL(base);
  return u ? u->host : std::string();
}

using dbCookieStore = kit::DatabaseCookieStore;

// The stored cookies of the tracker for the cookie domain, through the facade.
Result<std::vector<web::Cookie>> loadSiteCookies(const Context& ctx, const std::string& dbPath, const std::string& id,
                                                 std::string_view domain) {
  auto session = kit::CookieSession::Load(ctx, std::make_shared<dbCookieStore>(dbPath), id, domain);
  if (!session) return Unexpected(session.error());
  return session->Cookies();
}

Status persistCookies(const Context& ctx, const std::string& dbPath, std::string_view id, const std::string& base,
                      const std::vector<web::Cookie>& cookies) {
  std::vector<web::Cookie> usable = kit::UsableCookies(cookies);
  if (usable.empty()) return Unexpected(Errorf("trackers: %s login returned no usable cookies", id));
  auto session = kit::CookieSession::Empty(std::make_shared<dbCookieStore>(dbPath), std::string(id), hostOf(base));
  session.Adopt(usable);
  if (auto s = session.Save(ctx); !s) {
    return Unexpected(Errorf("trackers: %s save cookies: %w", id, s.error()));
  }
  return OkStatus();
}

// The stored-cookie check of one site.
Status validateStoredCookies(const Context& ctx, const siteRules& site, const std::string& base,
                             const std::vector<web::Cookie>& cookies) {
  httpclient::Request req = authRequest(httpclient::Request::Get(JoinAuthURL(base, site.checkPath)), false, nullptr);
  if (!web::ParseURL(req.url)) {
    return Unexpected(
        Errorf("trackers: %s session validation request build: %w", site.id, errors::New("invalid URL " + req.url)));
  }
  req.AddHeader("User-Agent", std::string(kAuthUserAgent));
  kit::ApplyCookies(req, cookies);
  auto resp = authClient().Do(ctx, req);
  if (!resp) {
    return Unexpected(NewTransient(std::string(site.id), "remote validation unavailable",
                                   Errorf("trackers: %s session validation request: %w", site.id, resp.error())));
  }
  bool ok2xx = resp->status >= 200 && resp->status <= 299;
  auto body = readAuthBody(*resp, ok2xx);
  if (!body) return Unexpected(NewTransient(std::string(site.id), "remote validation unavailable", body.error()));
  Error statusErr = Errorf("trackers: %s session validation failed status=%d", site.id, resp->status);
  if (kit::IsLoginRedirect(*resp) || resp->status == 401 || resp->status == 403 ||
      kit::LooksLoggedOut(site.probe, *body)) {
    return Unexpected(NewConfirmedInvalid(std::string(site.id), "stored session expired", statusErr));
  }
  if (ok2xx) {
    if (site.probe.loggedIn(*body)) return OkStatus();
    return Unexpected(NewConfirmedInvalid(std::string(site.id), "stored session expired",
                                          errors::New(std::string(site.missingMarker))));
  }
  return Unexpected(NewTransient(std::string(site.id), "remote validation failed", statusErr));
}

kit::LoginRecipe accountRecipe(std::string_view id) {
  kit::LoginRecipe r;
  r.tracker = std::string(id);
  r.texts = kit::AccountLoginTexts(id);
  return r;
}

Status runAccountLogin(const Context& ctx, const kit::LoginRecipe& recipe, const std::string& base,
                       const config::TrackerConfig& cfg, kit::LoginReply* out) {
  kit::LoginCredentials credentials;
  credentials.username = cfg.Username;
  credentials.password = cfg.Password;
  kit::LoginOptions options;
  options.timeout = std::chrono::seconds(kAuthRequestTimeoutSeconds);
  auto reply = kit::RunLogin(ctx, authClient(), recipe, base, credentials, options);
  if (!reply) return Unexpected(reply.error());
  *out = std::move(*reply);
  return OkStatus();
}

const kit::LoginRecipe& arLogin() {
  static const kit::LoginRecipe r = [] {
    kit::LoginRecipe r = accountRecipe("AR");
    r.postPath = "/login.php";
    r.fields = {kit::LoginField::Username("username"), kit::LoginField::Password("password"),
                kit::LoginField::Fixed("keeplogged", "1"), kit::LoginField::Fixed("login", "Login")};
    r.replyRead = kit::LoginRecipe::Read::kWholeOn2xxOr3xx;
    r.judge = [](const kit::LoginReply& reply) -> Status {
      if (reply.status < 200 || reply.status > 399 || kit::LooksLoggedOut(arRules().probe, reply.body)) {
        return Unexpected(
            NewConfirmedInvalid("AR", "login failed", Errorf("trackers: AR login failed status=%d", reply.status)));
      }
      if (reply.cookies.empty()) {
        return Unexpected(
            NewConfirmedInvalid("AR", "login failed", errors::New("trackers: AR login returned no usable cookies")));
      }
      return OkStatus();
    };
    return r;
  }();
  return r;
}

const kit::LoginRecipe& ffLogin() {
  static const kit::LoginRecipe r = [] {
    kit::LoginRecipe r = accountRecipe("FF");
    r.postPath = "/takelogin.php";
    r.fields = {kit::LoginField::Fixed("returnto", "/index.php"), kit::LoginField::Username("username"),
                kit::LoginField::Password("password"), kit::LoginField::Fixed("login", "Login")};
    r.followRedirects = false;
    r.replyRead = kit::LoginRecipe::Read::kNone;
    r.cookies = kit::LoginRecipe::Cookies::kReplyHeaders;
    r.judge = [](const kit::LoginReply& reply) -> Status {
      if (reply.status != 302) {
        return Unexpected(
            NewConfirmedInvalid("FF", "login failed", Errorf("trackers: FF login failed status=%d", reply.status)));
      }
      if (reply.cookies.empty()) return Unexpected(errors::New("trackers: FF login returned no usable cookies"));
      return OkStatus();
    };
    return r;
  }();
  return r;
}

const kit::LoginRecipe& flLogin() {
  static const kit::LoginRecipe r = [] {
    kit::LoginRecipe r = accountRecipe("FL");
    r.pagePath = "/login.php";
    r.postPath = "/takelogin.php";
    r.fields = {kit::LoginField::PageToken("validator", "validator"), kit::LoginField::Username("username"),
                kit::LoginField::Password("password"), kit::LoginField::Fixed("unlock", "1")};
    r.userAgent = false;
    r.replyRead = kit::LoginRecipe::Read::kNone;
    r.judge = [](const kit::LoginReply& reply) -> Status {
      if (reply.status < 200 || reply.status > 399) {
        return Unexpected(
            NewConfirmedInvalid("FL", "login failed", Errorf("trackers: FL login failed status=%d", reply.status)));
      }
      return OkStatus();
    };
    return r;
  }();
  return r;
}

Status loginAR(const Context& ctx, const std::string& dbPath, const std::string& base,
               const config::TrackerConfig& cfg) {
  kit::LoginReply reply;
  if (auto s = runAccountLogin(ctx, arLogin(), base, cfg, &reply); !s) {
    auto step = kit::FailedLoginStep(s.error());
    if (step == kit::LoginStep::kPostSend || step == kit::LoginStep::kPostRead)
      return Unexpected(NewTransient("AR", "remote login unavailable", s.error()));
    return s;
  }
  POMEX_RETURN_IF_ERROR(validateStoredCookies(ctx, arRules(), base, reply.cookies));
  return persistCookies(ctx, dbPath, "AR", base, reply.cookies);
}

// FF and FL: the new cookies must pass the stored-cookie check before they replace the stored ones.
Status loginAndStore(const Context& ctx, const std::string& dbPath, const std::string& base,
                     const config::TrackerConfig& cfg, const kit::LoginRecipe& recipe, const siteRules& site) {
  kit::LoginReply reply;
  POMEX_RETURN_IF_ERROR(runAccountLogin(ctx, recipe, base, cfg, &reply));
  if (auto s = validateStoredCookies(ctx, site, base, reply.cookies); !s) {
    return Unexpected(Errorf("trackers: %s validate login cookies: %w", site.id, s.error()));
  }
  if (auto s = persistCookies(ctx, dbPath, site.id, base, reply.cookies); !s) {
    return Unexpected(Errorf("trackers: %s persist login cookies: %w", site.id, s.error()));
  }
  return OkStatus();
}

Status loginFF(const Context& ctx, const std::string& dbPath, const std::string& base,
               const config::TrackerConfig& cfg) {
  return loginAndStore(ctx, dbPath, base, cfg, ffLogin(), ffRules());
}

Status loginFL(const Context& ctx, const std::string& dbPath, const std::string& base,
               const config::TrackerConfig& cfg) {
  return loginAndStore(ctx, dbPath, base, cfg, flLogin(), flRules());
}

using loginFunc = Status (*)(const Context&, const std::string&, const std::string&, const config::TrackerConfig&);

// Stored cookies first, then a login when they are missing or dead and credentials are set.
Status resolveWithLogin(const Context& ctx, const siteRules& site, std::string_view cookieDomain,
                        const config::TrackerConfig& cfg, const std::string& dbPath, loginFunc login,
                        bool loadFailureEndsWithLogin, std::string_view missingReason) {
  std::string id(site.id);
  std::string base = kit::BaseURL(id, cfg.URL);
  auto loaded = loadSiteCookies(ctx, dbPath, id, cookieDomain);
  Error loadErr = loaded ? Error() : loaded.error();
  if (loaded && !loaded->empty()) {
    auto checked = validateStoredCookies(ctx, site, base, *loaded);
    if (checked) return OkStatus();
    if (!shouldRefreshWithCredentials(checked.error()) || !HasLoginCredentials(cfg)) return checked;
    return login(ctx, dbPath, base, cfg);
  }
  bool notFound = !loadErr || errors::Is(loadErr, cookies::ErrTrackerCookiesNotFound);
  if (notFound || loadFailureEndsWithLogin) {
    if (HasLoginCredentials(cfg)) return login(ctx, dbPath, base, cfg);
    return Unexpected(
        NewAuthRequired(id, std::string(missingReason), cookieLoadError(id, notFound ? Error() : loadErr)));
  }
  return Unexpected(NewAuthRequired(id, "cookies unavailable", cookieLoadError(id, loadErr)));
}
}  // namespace

std::string JoinAuthURL(std::string_view base, std::string_view path) { return kit::JoinSiteURL(base, path); }

bool ARLooksLoggedIn(std::string_view body) {
  static const Regexp kAnchor = Regexp::MustCompile(R"re((?is)<a\b[^>]*>)re");
  static const Regexp kHref =
      Regexp::MustCompile(R"re((?is)\bhref\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'>/]+[^\s"'>]*)))re");
  const std::string arHost = hostOf(kit::Site("AR") ? std::string(kit::Site("AR")->defaultBase) : std::string());
  for (const std::string& tag : kAnchor.FindAllString(body, -1)) {
    for (const auto& m : kHref.FindAllStringSubmatch(tag, -1)) {
      std::string href = !m[1].empty() ? m[1] : (!m[2].empty() ? m[2] : m[3]);
      href = strings::ReplaceAll(href, "&amp;", "&");
      auto u = web::ParseURL(href);
      if (!u) continue;
      std::string_view path = u->path;
      if (!path.empty() && path.front() == '/') path.remove_prefix(1);
      if (!strings::EqualFold(path, "logout.php")) continue;
      if (!u->scheme.empty() && !strings::EqualFold(u->scheme, "https")) continue;
      if (!u->host.empty() && !strings::EqualFold(u->host, arHost)) continue;
      for (const auto& [k, v] : u->Query()) {
        if (k != "auth") continue;
        if (!strings::TrimSpace(v).empty()) return true;
        break;
      }
    }
  }
  return false;
}

bool HDBLooksLikeUploadPage(std::string_view body) {
  std::string l = strings::ToLower(body);
  bool action = false;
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

Status ResolveARSession(const Context& ctx, const config::TrackerConfig& cfg, const std::string& dbPath,
                        const api::TrackerAuthLoginRequest&) {
  return resolveWithLogin(ctx, arRules(), hostOf(kit::BaseURL("AR", cfg.URL)), cfg, dbPath, loginAR, false,
                          "cookies missing");
}

Status ResolveFFSession(const Context& ctx, const config::TrackerConfig& cfg, const std::string& dbPath,
                        const api::TrackerAuthLoginRequest&) {
  std::string host = hostOf(kit::BaseURL("FF", cfg.URL));
  if (!strings::HasPrefix(host, "www.")) host = "www." + host;
  return resolveWithLogin(ctx, ffRules(), host, cfg, dbPath, loginFF, true, "cookies or username/password missing");
}

Status ResolveFLSession(const Context& ctx, const config::TrackerConfig& cfg, const std::string& dbPath,
                        const api::TrackerAuthLoginRequest&) {
  return resolveWithLogin(ctx, flRules(), "." + hostOf(kit::BaseURL("FL", cfg.URL)), cfg, dbPath, loginFL, true,
                          "cookies or username/password missing");
}

Status ResolveHDBStoredSession(const Context& ctx, const config::TrackerConfig& cfg, const std::string& dbPath,
                               const api::TrackerAuthLoginRequest&) {
  if (strings::TrimSpace(cfg.Username).empty() || strings::TrimSpace(cfg.Passkey).empty()) {
    return Unexpected(
        NewAuthRequired("HDB", "username/passkey missing", errors::New("trackers: HDB missing username/passkey")));
  }
  std::string base = kit::BaseURL("HDB", cfg.URL);
  auto loaded = loadSiteCookies(ctx, dbPath, "HDB", hostOf(base));
  if (!loaded || loaded->empty()) {
    Error loadErr = loaded ? Error() : loaded.error();
    if (loadErr && errors::Is(loadErr, cookies::ErrTrackerCookiesNotFound)) loadErr = Error();
    return Unexpected(NewAuthRequired("HDB", "cookies missing", cookieLoadError("HDB", loadErr)));
  }
  return validateStoredCookies(ctx, hdbRules(), base, *loaded);
}

Status ResolveTHRSession(const Context& ctx, const config::TrackerConfig& cfg, const std::string&,
                         const api::TrackerAuthLoginRequest&) {
  if (!HasLoginCredentials(cfg)) {
    return Unexpected(
        NewAuthRequired("THR", "username/password missing", errors::New("trackers: THR missing username/password")));
  }
  auto s = kit::THRLoginSession(ctx, authClient(), cfg.URL, cfg.Username, cfg.Password);
  if (s) return OkStatus();  // nothing of THR's session is kept
  if (errors::Is(s.error(), ErrTHRLoginFailed))
    return Unexpected(NewConfirmedInvalid("THR", "login failed", s.error()));
  return Unexpected(Errorf("trackers: THR login session: %w", s.error()));
}

}  // namespace pomex::trackerauth
