#include "trackerauth/sites.h"

#include <chrono>

#include "base/format.h"
#include "base/regex.h"
#include "base/strings.h"
#include "cookies/store.h"
#include "httpclient/client.h"
#include "trackerauth/errors.h"
#include "trackerauth/specs.h"
#include "trackers/impl/commonhttp/forms.h"
#include "trackers/impl/commonhttp/replies.h"
#include "trackers/impl/commonhttp/sites.h"
#include "web/url.h"

namespace pomex::trackerauth {

const Error ErrTHRLoginFailed = errors::New("trackers: THR login failed");

namespace {
namespace kit = trackers::impl::commonhttp;

constexpr std::string_view kAuthUserAgent = "pomex";

struct siteRules {
  std::string_view id;
  std::string_view checkPath;
  std::function<bool(std::string_view lowered)> loggedOut;
  std::function<bool(std::string_view body)> loggedIn;  // gets the body as it came
  std::string_view missingMarker;
};

bool hasNameAttr(std::string_view lowered, std::string_view name) {
  return strings::Contains(lowered, Sprintf("name=\"%s\"", name));
}
bool formLooksLoggedOut(std::string_view lowered, std::string_view loginMarker) {
  return strings::Contains(lowered, loginMarker) || hasNameAttr(lowered, "username") ||
         hasNameAttr(lowered, "password");
}

const siteRules& arRules() {
  static const siteRules r{
      "AR", "/index.php",
      [](std::string_view l) {
        return strings::Contains(l, "forgot your password") || strings::Contains(l, "login.php?act=recover");
      },
      [](std::string_view b) { return ARLooksLoggedIn(b); }, "trackers: AR logout marker not found"};
  return r;
}
const siteRules& ffRules() {
  static const siteRules r{"FF", "/upload.php",
                           [](std::string_view l) { return formLooksLoggedOut(l, "takelogin.php"); },
                           [](std::string_view b) { return strings::Contains(strings::ToLower(b), "friends.php"); },
                           "trackers: FF login marker not found"};
  return r;
}
const siteRules& flRules() {
  static const siteRules r{"FL", "/index.php", [](std::string_view l) { return formLooksLoggedOut(l, "login.php"); },
                           [](std::string_view b) { return strings::Contains(strings::ToLower(b), "logout"); },
                           "trackers: FL logout marker not found"};
  return r;
}
const siteRules& hdbRules() {
  static const siteRules r{
      "HDB", "/upload/upload", [](std::string_view l) { return formLooksLoggedOut(l, "login.php"); },
      [](std::string_view b) { return HDBLooksLikeUploadPage(b); }, "trackers: HDB upload marker not found"};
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

bool isLoginRedirect(const httpclient::Response& resp) {
  if (resp.status < 300 || resp.status > 399) return false;
  return strings::Contains(strings::ToLower(strings::TrimSpace(resp.Header("Location"))), "login");
}

bool shouldRefreshWithCredentials(const Error& err) {
  const auto* v = errors::As<ValidationError>(err);
  return v != nullptr && v->ConfirmedInvalid && !v->Transient;
}

std::vector<web::Cookie> usableCookies(const std::vector<web::Cookie>& in) {
  std::vector<web::Cookie> out;
  for (const auto& c : in) {
    if (!strings::TrimSpace(c.name).empty() && !strings::TrimSpace(c.value).empty()) out.push_back(c);
  }
  return out;
}

Error cookieLoadError(std::string_view id, const Error& loadErr) {
  if (loadErr) return Errorf("trackers: %s load cookies: %w", id, loadErr);
  return Errorf("trackers: %s cookies not found", id);
}

Status persistCookies(const Context& ctx, const std::string& dbPath, std::string_view id,
                      const std::vector<web::Cookie>& cookies) {
  std::vector<web::Cookie> usable = usableCookies(cookies);
  if (usable.empty()) return Unexpected(Errorf("trackers: %s login returned no usable cookies", id));
  if (auto s = cookies::SaveTrackerHTTPCookies(&ctx, dbPath, id, usable); !s) {
    return Unexpected(Errorf("trackers: %s save cookies: %w", id, s.error()));
  }
  return OkStatus();
}

std::string hostOf(std::string_view base) {
  auto u = web::ParseURL(base);
  return u ? u->host : std::string();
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
  if (isLoginRedirect(*resp) || resp->status == 401 || resp->status == 403 || site.loggedOut(strings::ToLower(*body))) {
    return Unexpected(NewConfirmedInvalid(std::string(site.id), "stored session expired", statusErr));
  }
  if (ok2xx) {
    if (site.loggedIn(*body)) return OkStatus();
    return Unexpected(NewConfirmedInvalid(std::string(site.id), "stored session expired",
                                          errors::New(std::string(site.missingMarker))));
  }
  return Unexpected(NewTransient(std::string(site.id), "remote validation failed", statusErr));
}

std::vector<web::Cookie> jarCookies(const web::CookieJar& jar, const std::string& base) {
  auto u = web::ParseURL(std::string(strings::TrimRight(base, "/")) + "/");
  if (!u) return {};
  return jar.Cookies(*u);
}

Status loginAR(const Context& ctx, const std::string& dbPath, const std::string& base,
               const config::TrackerConfig& cfg) {
  kit::FormFields form;
  form.Add("username", std::string(strings::TrimSpace(cfg.Username)))
      .Add("password", std::string(strings::TrimSpace(cfg.Password)))
      .Add("keeplogged", "1")
      .Add("login", "Login");
  auto jar = std::make_shared<web::CookieJar>();
  std::string url = JoinAuthURL(base, "/login.php");
  if (!web::ParseURL(url))
    return Unexpected(Errorf("trackers: AR login request build: %w", errors::New("invalid URL")));
  httpclient::Request req = authRequest(httpclient::Request::Post(url, kit::BuildURLEncodedForm(form)), true, jar);
  req.AddHeader("User-Agent", std::string(kAuthUserAgent));
  auto resp = authClient().Do(ctx, req);
  if (!resp) {
    return Unexpected(
        NewTransient("AR", "remote login unavailable", Errorf("trackers: AR login request: %w", resp.error())));
  }
  bool inRange = resp->status >= 200 && resp->status <= 399;
  auto body = readAuthBody(*resp, inRange);
  if (!body) return Unexpected(NewTransient("AR", "remote login unavailable", body.error()));
  if (!inRange || arRules().loggedOut(strings::ToLower(*body))) {
    return Unexpected(
        NewConfirmedInvalid("AR", "login failed", Errorf("trackers: AR login failed status=%d", resp->status)));
  }
  if (!web::ParseURL(std::string(strings::TrimRight(base, "/")) + "/")) {
    return Unexpected(Errorf("trackers: AR parse base URL: %w", errors::New("invalid URL")));
  }
  std::vector<web::Cookie> got = jarCookies(*jar, base);
  if (usableCookies(got).empty()) {
    return Unexpected(
        NewConfirmedInvalid("AR", "login failed", errors::New("trackers: AR login returned no usable cookies")));
  }
  POMEX_RETURN_IF_ERROR(validateStoredCookies(ctx, arRules(), base, got));
  return persistCookies(ctx, dbPath, "AR", got);
}

Status loginFF(const Context& ctx, const std::string& dbPath, const std::string& base,
               const config::TrackerConfig& cfg) {
  kit::FormFields form;
  form.Add("returnto", "/index.php")
      .Add("username", std::string(strings::TrimSpace(cfg.Username)))
      .Add("password", std::string(strings::TrimSpace(cfg.Password)))
      .Add("login", "Login");
  std::string url = JoinAuthURL(base, "/takelogin.php");
  if (!web::ParseURL(url))
    return Unexpected(Errorf("trackers: FF login request build: %w", errors::New("invalid URL")));
  httpclient::Request req = authRequest(httpclient::Request::Post(url, kit::BuildURLEncodedForm(form)), false, nullptr);
  req.AddHeader("User-Agent", std::string(kAuthUserAgent));
  auto resp = authClient().Do(ctx, req);
  if (!resp) return Unexpected(Errorf("trackers: FF login request: %w", resp.error()));
  if (resp->status != 302) {
    return Unexpected(
        NewConfirmedInvalid("FF", "login failed", Errorf("trackers: FF login failed status=%d", resp->status)));
  }
  std::vector<web::Cookie> got;
  const auto now = std::chrono::system_clock::now();
  for (const std::string& h : resp->headers.Values("Set-Cookie")) {
    if (auto c = web::ParseSetCookie(h, now)) got.push_back(*c);
  }
  got = usableCookies(got);
  if (got.empty()) return Unexpected(errors::New("trackers: FF login returned no usable cookies"));
  if (auto s = validateStoredCookies(ctx, ffRules(), base, got); !s) {
    return Unexpected(Errorf("trackers: FF validate login cookies: %w", s.error()));
  }
  if (auto s = persistCookies(ctx, dbPath, "FF", got); !s) {
    return Unexpected(Errorf("trackers: FF persist login cookies: %w", s.error()));
  }
  return OkStatus();
}

Status loginFL(const Context& ctx, const std::string& dbPath, const std::string& base,
               const config::TrackerConfig& cfg) {
  auto jar = std::make_shared<web::CookieJar>();
  std::string pageURL = JoinAuthURL(base, "/login.php");
  if (!web::ParseURL(pageURL)) {
    return Unexpected(Errorf("trackers: FL login page request build: %w", errors::New("invalid URL")));
  }
  httpclient::Request page = authRequest(httpclient::Request::Get(pageURL), true, jar);
  auto pageResp = authClient().Do(ctx, page);
  if (!pageResp) return Unexpected(Errorf("trackers: FL login page request: %w", pageResp.error()));
  auto pageBody = readAuthBody(*pageResp, pageResp->status >= 200 && pageResp->status <= 299);
  if (!pageBody) return Unexpected(Errorf("trackers: FL read login page response: %w", pageBody.error()));
  static const Regexp kValidator = Regexp::MustCompile(R"re(name="validator"\s+value="([^"]+)")re");
  std::vector<std::string> m = kValidator.FindStringSubmatch(*pageBody);
  if (m.empty()) return Unexpected(errors::New("trackers: FL validator token not found"));
  kit::FormFields form;
  form.Add("validator", m[1])
      .Add("username", std::string(strings::TrimSpace(cfg.Username)))
      .Add("password", std::string(strings::TrimSpace(cfg.Password)))
      .Add("unlock", "1");
  httpclient::Request req = authRequest(
      httpclient::Request::Post(JoinAuthURL(base, "/takelogin.php"), kit::BuildURLEncodedForm(form)), true, jar);
  auto resp = authClient().Do(ctx, req);
  if (!resp) return Unexpected(Errorf("trackers: FL login request: %w", resp.error()));
  if (resp->status < 200 || resp->status > 399) {
    return Unexpected(
        NewConfirmedInvalid("FL", "login failed", Errorf("trackers: FL login failed status=%d", resp->status)));
  }
  if (!web::ParseURL(std::string(strings::TrimRight(base, "/")) + "/")) {
    return Unexpected(Errorf("trackers: FL parse base URL: %w", errors::New("invalid URL")));
  }
  std::vector<web::Cookie> got = jarCookies(*jar, base);
  if (auto s = validateStoredCookies(ctx, flRules(), base, got); !s) {
    return Unexpected(Errorf("trackers: FL validate login cookies: %w", s.error()));
  }
  if (auto s = persistCookies(ctx, dbPath, "FL", got); !s) {
    return Unexpected(Errorf("trackers: FL persist login cookies: %w", s.error()));
  }
  return OkStatus();
}

using loginFunc = Status (*)(const Context&, const std::string&, const std::string&, const config::TrackerConfig&);

// Stored cookies first, then a login when they are missing or dead and credentials are set.
Status resolveWithLogin(const Context& ctx, const siteRules& site, std::string_view cookieDomain,
                        const config::TrackerConfig& cfg, const std::string& dbPath, loginFunc login,
                        bool loadFailureEndsWithLogin, std::string_view missingReason) {
  std::string id(site.id);
  std::string base = kit::BaseURL(id, cfg.URL);
  auto loaded = cookies::LoadTrackerHTTPCookies(&ctx, dbPath, id, cookieDomain);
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

std::string JoinAuthURL(std::string_view base, std::string_view path) {
  std::string trimmedBase(strings::TrimRight(base, "/"));
  auto b = web::ParseURL(trimmedBase + "/");
  std::string_view rel = path;
  while (!rel.empty() && rel.front() == '/') rel.remove_prefix(1);
  if (b && !b->scheme.empty() && !b->host.empty()) {
    if (auto r = web::ParseURL(rel)) return web::ResolveReference(*b, *r).String();
  }
  return trimmedBase + std::string(path);
}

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
  auto loaded = cookies::LoadTrackerHTTPCookies(&ctx, dbPath, "HDB", hostOf(base));
  if (!loaded || loaded->empty()) {
    Error loadErr = loaded ? Error() : loaded.error();
    if (loadErr && errors::Is(loadErr, cookies::ErrTrackerCookiesNotFound)) loadErr = Error();
    return Unexpected(NewAuthRequired("HDB", "cookies missing", cookieLoadError("HDB", loadErr)));
  }
  return validateStoredCookies(ctx, hdbRules(), base, *loaded);
}

Status THRLoginSession(const Context& ctx, const config::TrackerConfig& cfg) {
  if (!HasLoginCredentials(cfg)) return Unexpected(errors::New("trackers: THR missing username/password"));
  std::string base = kit::BaseURL("THR", cfg.URL);
  kit::FormFields form;
  form.Add("username", std::string(strings::TrimSpace(cfg.Username)))
      .Add("password", std::string(strings::TrimSpace(cfg.Password)));
  auto jar = std::make_shared<web::CookieJar>();
  httpclient::Request req = authRequest(
      httpclient::Request::Post(JoinAuthURL(base, "/takelogin.php"), kit::BuildURLEncodedForm(form)), true, jar);
  req.AddHeader("User-Agent", std::string(kAuthUserAgent));
  auto resp = authClient().Do(ctx, req);
  if (!resp) return Unexpected(Errorf("trackers: THR login request: %w", resp.error()));
  if (resp->status < 200 || resp->status > 399) {
    return Unexpected(Errorf("%w: status=%d", ErrTHRLoginFailed, resp->status));
  }
  auto body = readAuthBody(*resp, true);
  if (!body) return Unexpected(Errorf("trackers: THR read login response: %w", body.error()));
  if (!strings::Contains(strings::ToLower(*body), "logout.php")) {
    return Unexpected(Errorf("%w: authenticated marker not found", ErrTHRLoginFailed));
  }
  return OkStatus();
}

Status ResolveTHRSession(const Context& ctx, const config::TrackerConfig& cfg, const std::string&,
                         const api::TrackerAuthLoginRequest&) {
  if (!HasLoginCredentials(cfg)) {
    return Unexpected(
        NewAuthRequired("THR", "username/password missing", errors::New("trackers: THR missing username/password")));
  }
  auto s = THRLoginSession(ctx, cfg);
  if (s) return OkStatus();
  if (errors::Is(s.error(), ErrTHRLoginFailed))
    return Unexpected(NewConfirmedInvalid("THR", "login failed", s.error()));
  return Unexpected(Errorf("trackers: THR login session: %w", s.error()));
}

}  // namespace pomex::trackerauth
