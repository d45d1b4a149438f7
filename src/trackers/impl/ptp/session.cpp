/*
 * Obtains a logged-in session together with the form token that proves it works.
 * resolveSessionLogin tries the stored cookies on the upload page first; if that gives no token,
 * it posts the JSON login, and posts again with a one-time code when the site asks for one. The
 * client of a session and its jar belong together, since the jar carries the login from one
 * request to the next. A login's cookies are saved after the site has answered with a token, so a
 * refused login does not touch the store.
 */
#include "trackers/impl/ptp/session.h"

#include <cmath>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/format.h"
#include "base/json.h"
#include "base/regex.h"
#include "base/strings.h"
#include "cookies/store.h"
#include "trackers/impl/commonhttp/cookie_store_db.h"
#include "trackers/impl/commonhttp/errors.h"
#include "trackers/impl/commonhttp/login.h"
#include "trackers/impl/commonhttp/replies.h"
#include "trackers/impl/commonhttp/site_client.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/impl/ptp/fields.h"
#include "web/url.h"

namespace pomex::trackers::impl::ptp {

namespace kit = commonhttp;

const Error ErrSubmitted2FARejected = kit::NewSubmitted2FARejected(kTrackerID);

namespace {

// Compiled on the first call and kept. Group 1 is the attribute's value and needs at least one
// character, so an empty attribute does not match.
const Regexp& tokenPattern() {
  static const Regexp re = Regexp::MustCompile(R"re(data-AntiCsrfToken="([^"]+)")re");
  return re;
}

// A store given in the options wins, and dbPath then goes unused.
std::shared_ptr<kit::CookieStore> storeFor(const std::string& dbPath, const SessionOptions& options) {
  if (options.store) return options.store;
  return std::make_shared<kit::DatabaseCookieStore>(dbPath);
}

std::string trimmedBase(std::string_view base) { return std::string(strings::TrimRight(base, "/")); }

// maxBody 0: no cap but the requests' own.
httpclient::Client sessionClient(std::shared_ptr<web::CookieJar> jar, int64_t maxBody) {
  // The client works on the caller's own jar, so cookies set by a reply can be read from it after
  // the login.
  return kit::NewSiteClient({.jar = std::move(jar),
                             .timeout = kSessionTimeout,
                             .max_body_bytes = maxBody,
                             .user_agent = std::string(kUserAgent)});
}

// Asks for the same three values that loginAndFetchAntiCsrfToken insists on, so true means the
// login will get past its first check.
bool hasLoginMaterial(const config::TrackerConfig& tc) {
  return !strings::TrimSpace(tc.Username).empty() && !strings::TrimSpace(tc.Password).empty() &&
         !normalizedAnnounceURL(tc.AnnounceURL).empty();
}

// The two members read from a login reply, as trimmed text. An absent or null member is empty, the
// same as a blank string.
struct LoginAnswer {
  std::string result;
  std::string token;
};

// One POST of the login form ("login", then "2FA" with the code added); the reply is one JSON
// object whatever its status.
kit::LoginRecipe loginRecipe(const std::string& step, std::vector<kit::LoginField> fields) {
  kit::LoginRecipe r;
  r.tracker = std::string(kTrackerID);
  r.postPath = "/ajax.php?action=login";
  r.fields = std::move(fields);
  r.replyRead = kit::LoginRecipe::Read::kWhole;
  r.texts = kit::AdapterLoginTexts(kTrackerID);
  // The step's name goes into the texts, so an error tells which of the two posts failed; %w stays
  // for the cause.
  r.texts.postBuild = "trackers: PTP build " + step + " request: %w";
  r.texts.postSend = "trackers: PTP " + step + " request: %w";
  r.texts.postRead = "trackers: PTP " + step + " decode: %w";
  r.texts.tooLarge = "reply too large";
  return r;
}

// Sends one post and reads its answer. Judging Result is left to the caller, so a login the site
// refuses is still a successful return here.
Result<LoginAnswer> postLogin(const Context& ctx, const Session& s, std::string_view base,
                              const kit::LoginRecipe& recipe, const kit::LoginCredentials& credentials,
                              std::string_view step) {
  kit::LoginOptions options;
  options.timeout = kSessionTimeout;
  options.jar = s.jar;
  POMEX_ASSIGN_OR_RETURN(kit::LoginReply reply, kit::RunLogin(ctx, s.client, recipe, base, credentials, options));
  static constexpr std::string_view kMembers[] = {"Result", "AntiCsrfToken"};
  auto decoded = kit::ReadReplyMembers(reply.body, kMembers);
  // Each check runs only if the one before it passed, and all failures end in the same decode
  // message. A reply that parses but is no object, such as a list, is refused too.
  if (!decoded) decoded = Unexpected(json::PlacedSyntaxError(reply.body, decoded.error()));
  if (decoded && !decoded->is_object()) decoded = Unexpected(errors::New("reply is not a JSON object"));
  if (!decoded) return Unexpected(Errorf("trackers: PTP %s decode: %w", step, decoded.error()));
  // Going through JSON text lets a member have any type: "Result":1 becomes "1", which is then
  // simply not "Ok", rather than a type error.
  auto member = [&](std::string_view key) {
    const json::Value* v = json::FindExact(*decoded, key);
    return v ? stringFromAny(json::Marshal(*v)) : std::string();
  };
  return LoginAnswer{member("Result"), member("AntiCsrfToken")};
}

}  // namespace

// The trailing slash has to go because the paths added later, such as "/upload.php", bring their
// own.
std::string siteBaseURL(const config::TrackerConfig& tc) {
  return std::string(strings::TrimRight(kit::BaseURL(kTrackerID, tc.URL), "/"));
}

// Trims the address and swaps the scheme if it starts with the plain HTTP form of the site's
// tracker; what follows, passkey included, is kept. An address of another host, or one already in
// HTTPS, comes back merely trimmed.
std::string normalizedAnnounceURL(std::string_view announce) {
  std::string url(strings::TrimSpace(announce));
  const std::string plain = "http://" + std::string(kAnnounceHost);
  if (strings::HasPrefix(url, plain)) url = "https://" + url.substr(std::string_view("http://").size());
  return url;
}

// The passkey is the first segment of the path, and a second must follow: "/PASSKEY/announce"
// gives "PASSKEY", while "/announce" alone is refused instead of being taken for a passkey.
Result<std::string> passkeyFromAnnounce(std::string_view announce) {
  auto u = web::ParseURL(strings::TrimSpace(announce));
  // The parser's words may quote the address, which holds the passkey.
  if (!u) return Unexpected(Errorf("trackers: PTP parse announce URL: %w", errors::New("invalid announce URL")));
  std::vector<std::string> segments = strings::Split(strings::Trim(u->path, "/"), "/");
  if (segments.size() < 2) return Unexpected(errors::New("trackers: PTP failed to extract passkey from announce_url"));
  return segments.front();
}

std::string stringFromAny(std::string_view jsonValue) {
  if (strings::TrimSpace(jsonValue).empty()) return "";
  auto v = json::Parse(jsonValue);
  // Text that is not valid JSON is handed back trimmed, so this function has no failure to report.
  if (!v) return std::string(strings::TrimSpace(jsonValue));
  if (v->is_null()) return "";
  if (v->is_string()) return std::string(strings::TrimSpace(v->get<std::string>()));
  if (v->is_number_integer()) return std::to_string(v->get<int64_t>());
  if (v->is_number_unsigned()) return std::to_string(v->get<uint64_t>());
  if (v->is_number_float()) {
    // Cut toward zero, so 12.9 gives "12". A value such as -0.5 is cut to negative zero, which
    // would print as "-0"; the comparison below replaces it with plain 0.
    double d = std::trunc(v->get<double>());
    return Sprintf("%.0f", d == 0 ? 0.0 : d);
  }
  return std::string(strings::TrimSpace(json::Marshal(*v)));
}

// A code handed in wins over the configured otp_uri, which is then not even parsed; the clock
// matters when the code has to be computed.
Result<std::string> resolvePTP2FACode(std::string_view code, const config::TrackerConfig& tc,
                                      const kit::TOTPClock& clock) {
  if (auto given = strings::TrimSpace(code); !given.empty()) return std::string(given);
  static const kit::TOTPMessages messages{.emptyURI = "otp_uri not configured",
                                          .parse = "trackers: PTP parse otp_uri: %w",
                                          .missingSecret = "otp_uri missing secret",
                                          .decode = "trackers: PTP decode otp secret: %w"};
  return kit::totpFromOTPURI(tc.OTPURI, kit::TOTPNow(clock), messages);
}

// Reads the upload page with the client's cookies and takes the token out of its markup. A page
// without a token is an error, which resolveSessionLogin treats as cookies that no longer work.
Result<std::string> requestAntiCsrfToken(const Context& ctx, const httpclient::Client& client, std::string_view base) {
  const std::string url = trimmedBase(base) + "/upload.php";
  if (!web::ParseURL(url)) {
    return Unexpected(Errorf("trackers: PTP build upload page request: %w", errors::New("invalid URL " + url)));
  }
  kit::PageFetch page;
  page.url = url;
  page.headers.Set("User-Agent", std::string(kUserAgent));
  page.timeout = kSessionTimeout;
  // An endless or huge page must not be read whole: the token sits near its top.
  page.max_bytes = kUploadPageReadLimit;
  auto resp = kit::FetchPage(ctx, page, &client);
  if (!resp) return Unexpected(Errorf("trackers: PTP upload page: %w", resp.error()));
  // Tested before the search, so a page over the limit fails even if the token lies in the part
  // already read.
  if (resp->truncated) {
    return Unexpected(Errorf("trackers: PTP read upload page: %w",
                             errors::New(Sprintf("upload page exceeds %d bytes", kUploadPageReadLimit))));
  }
  std::vector<std::string> m = tokenPattern().FindStringSubmatch(resp->body);
  std::string token = m.size() > 1 ? std::string(strings::TrimSpace(m[1])) : std::string();
  if (token.empty()) return Unexpected(errors::New("trackers: PTP anti csrf token not found"));
  return token;
}

Result<Session> fetchAntiCsrfToken(const Context& ctx, std::string_view base, const std::vector<web::Cookie>& stored) {
  auto u = web::ParseURL(trimmedBase(base));
  // The cookies below are bound to the host, so an address without one is refused before a request
  // is made.
  if (!u || u->host.empty()) {
    return Unexpected(Errorf("trackers: PTP parse base URL: %w", u ? errors::New("missing host") : u.error()));
  }
  auto jar = std::make_shared<web::CookieJar>();
  // Each usable cookie is rebuilt from its name and value, for this exact host and for path "/".
  // Any domain or path it was stored with is not carried over.
  for (const web::Cookie& c : kit::UsableCookies(stored)) {
    web::Cookie cookie;
    cookie.name = c.name;
    cookie.value = c.value;
    cookie.path = "/";
    cookie.domain = u->host;
    cookie.host_only = true;
    jar->Set(std::move(cookie));
  }
  Session s{sessionClient(jar, 0), jar, ""};
  POMEX_ASSIGN_OR_RETURN(s.token, requestAntiCsrfToken(ctx, s.client, base));
  return s;
}

// Posts the login form, and once more with a code if the site wants one. Nothing is stored until a
// token and at least one cookie are in hand.
Result<Session> loginAndFetchAntiCsrfToken(const Context& ctx, const std::string& dbPath, std::string_view base,
                                           const config::TrackerConfig& tc, std::string_view code,
                                           const SessionOptions& options) {
  const std::string user(strings::TrimSpace(tc.Username));
  const std::string password(strings::TrimSpace(tc.Password));
  const std::string announce = normalizedAnnounceURL(tc.AnnounceURL);
  if (user.empty() || password.empty() || announce.empty()) {
    return Unexpected(errors::New("trackers: PTP requires username, password, and announce_url"));
  }
  // Done before a client exists, so an announce address without a passkey fails with no request
  // sent.
  POMEX_ASSIGN_OR_RETURN(std::string passkey, passkeyFromAnnounce(announce));
  auto jar = std::make_shared<web::CookieJar>();
  Session s{sessionClient(jar, kit::kMaxLoginResponseBytes), jar, ""};
  const kit::LoginCredentials credentials{user, password, ""};
  // Kept in a variable because the second post repeats these four fields and adds the two for the
  // code.
  std::vector<kit::LoginField> fields = {kit::LoginField::Fixed("keeplogged", "1"),
                                         kit::LoginField::Fixed("passkey", passkey),
                                         kit::LoginField::Password("password"), kit::LoginField::Username("username")};
  POMEX_ASSIGN_OR_RETURN(LoginAnswer answer,
                         postLogin(ctx, s, base, loginRecipe("login", fields), credentials, "login"));
  if (answer.result == "TfaRequired") {
    auto tfa = resolvePTP2FACode(code, tc, options.clock);
    if (!tfa) return Unexpected(Errorf("trackers: PTP 2FA required: %w", tfa.error()));
    fields.push_back(kit::LoginField::Fixed("TfaType", "normal"));
    fields.push_back(kit::LoginField::Fixed("TfaCode", *tfa));
    POMEX_ASSIGN_OR_RETURN(answer, postLogin(ctx, s, base, loginRecipe("2FA", fields), credentials, "2FA"));
    // Once a code has been sent, any result but "Ok" is taken as the code being refused. The
    // wrapped error lets callers tell this from a login that failed without a code.
    if (answer.result != "Ok") {
      return Unexpected(Errorf("trackers: PTP login failed: %w", ErrSubmitted2FARejected));
    }
  } else if (answer.result != "Ok") {
    return Unexpected(errors::New("trackers: PTP login failed"));
  }
  if (answer.token.empty()) return Unexpected(errors::New("trackers: PTP login missing anti csrf token"));
  // Starts from an empty cookie session, so what is saved comes from this login's jar and is not
  // mixed with cookies loaded earlier. Both posts used that jar, so a cookie set by either reply
  // counts.
  auto cookies = kit::CookieSession::Empty(storeFor(dbPath, options), std::string(kTrackerID), kit::HostOf(base));
  cookies.Adopt(jar->All());
  if (cookies.Empty()) {
    return Unexpected(Errorf("trackers: PTP persist login cookies: %w",
                             errors::New("trackers: PTP login returned no usable cookies")));
  }
  if (auto saved = cookies.Save(ctx); !saved) {
    return Unexpected(Errorf("trackers: PTP persist login cookies: %w", Errorf("trackers: %w", saved.error())));
  }
  s.token = std::move(answer.token);
  // The login's client caps replies at kMaxLoginResponseBytes, too tight a rule to leave on the
  // session. The new client has no such cap and uses the same jar, so it is still logged in.
  s.client = sessionClient(jar, 0);
  return s;
}

// Stored cookies are tried before a login, which spares the site a login and the user a code while
// they still work.
Result<Session> resolveSessionLogin(const Context& ctx, const std::string& dbPath, std::string_view base,
                                    const std::shared_ptr<api::Logger>&, const config::TrackerConfig& tc,
                                    std::string_view code, const SessionOptions& options) {
  std::vector<web::Cookie> stored;
  if (auto loaded =
          kit::CookieSession::Load(ctx, storeFor(dbPath, options), std::string(kTrackerID), kit::HostOf(base))) {
    stored = loaded->Cookies();
  }  // a load failure counts as no stored cookies
  if (!stored.empty()) {
    // Any failure here, a network error as much as a missing token, leads on to a fresh login if
    // the credentials are there. Without them the cookies' own error is returned, so the caller
    // learns why they failed and not merely that a password is missing.
    auto fromCookies = fetchAntiCsrfToken(ctx, base, stored);
    if (fromCookies) return fromCookies;
    if (!hasLoginMaterial(tc)) return Unexpected(fromCookies.error());
  }
  return loginAndFetchAntiCsrfToken(ctx, dbPath, base, tc, code, options);
}

// Runs the same steps and drops the session; what lasts is the cookies a login may have stored.
// The request's code is used if the site asks for one.
Status ResolveSessionForTrackerAuthLogin(const Context& ctx, const config::TrackerConfig& tc, const std::string& dbPath,
                                         const api::TrackerAuthLoginRequest& req, const SessionOptions& options) {
  auto s = resolveSessionLogin(ctx, dbPath, siteBaseURL(tc), nullptr, tc, req.Code, options);
  if (!s) return Unexpected(s.error());
  return OkStatus();
}

}  // namespace pomex::trackers::impl::ptp
