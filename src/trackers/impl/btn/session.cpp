/*
 * Obtains a logged-in site client for BTN, either from saved cookies or from a fresh password
 * login. Stored cookies are loaded, then tested by fetching the upload page, and the error that
 * comes back steers what follows: absent cookies or a confirmed logout allow a login, while other
 * failures are returned as they are. A fresh login is tested the same way before its cookies are
 * saved. The upload and tracker-login entry points may log in, whereas the dry run stops at
 * deciding whether a login could be tried.
 */
#include "trackers/impl/btn/session.h"

#include <utility>

#include "base/format.h"
#include "base/regex.h"
#include "base/strings.h"
#include "cookies/store.h"
#include "trackers/impl/commonhttp/cookie_store_db.h"
#include "trackers/impl/commonhttp/errors.h"
#include "trackers/impl/commonhttp/replies.h"
#include "trackers/impl/commonhttp/sites.h"
#include "web/url.h"

namespace pomex::trackers::impl::btn {

namespace kit = commonhttp;

// These values are matched with errors::Is to choose the next step, so wrap them with %w. Text
// alone would lose the match and turn a recoverable state into a final error.
const Error ErrCookiesNotConfigured = errors::New("trackers: BTN cookies not configured");
const Error ErrStoredSessionInvalid = errors::New("trackers: BTN stored session confirmed invalid");
const Error ErrSubmitted2FARejected = kit::NewSubmitted2FARejected(kTrackerID);

namespace {

constexpr std::string_view kNoSessionMaterial =
    "trackers: BTN cookie invalid/missing and username/password not configured";

std::string lowered(std::string_view page) { return strings::ToLower(page); }

// Blank counts as missing, so a username of spaces only fails here. Trimming is for this test
// alone; the login hands on the configured values unchanged.
bool hasCredentials(const config::TrackerConfig& tc) {
  return !strings::TrimSpace(tc.Username).empty() && !strings::TrimSpace(tc.Password).empty();
}

// A store given in the options wins and dbPath is then ignored. Otherwise each call makes a new
// store object for the path.
std::shared_ptr<kit::CookieStore> storeFor(const std::string& dbPath, const SessionOptions& options) {
  if (options.store) return options.store;
  return std::make_shared<kit::DatabaseCookieStore>(dbPath);
}

bool isNotFound(const Error& err) { return errors::Is(err, cookies::ErrTrackerCookiesNotFound); }

}  // namespace

// Trailing slashes go so that appending "/upload.php" gives one slash, not two.
std::string siteBaseURL(const config::TrackerConfig& tc) {
  return std::string(strings::TrimRight(kit::BaseURL(kTrackerID, tc.URL), "/"));
}

// Two independent signs: a form on a page that also mentions a password or login.php, or one of
// the two login sentences. All needles are lower case because the page is lowered first.
bool btnLoggedOutPage(std::string_view page) {
  const std::string p = lowered(page);
  return (strings::Contains(p, "<form") && (strings::Contains(p, "password") || strings::Contains(p, "login.php"))) ||
         strings::Contains(p, "you must be logged in") || strings::Contains(p, "please log in");
}

bool btnLooksLikeUploadPage(std::string_view page) {
  static const Regexp fileField = Regexp::MustCompile(R"(name=["']file_input["'])");
  static const Regexp uploadAction = Regexp::MustCompile(R"(action=["']/?upload\.php)");
  static const Regexp autofillField = Regexp::MustCompile(R"(name=["']autofill["'])");
  const std::string p = lowered(page);
  if (!strings::Contains(p, "<form")) return false;
  // The file_input field is enough by itself. A form posting to upload.php needs the autofill
  // field as well, so that action alone does not pass.
  return fileField.MatchString(p) || (uploadAction.MatchString(p) && autofillField.MatchString(p));
}

bool btnLoginNeeds2FA(std::string_view page) {
  static const Regexp codeField = Regexp::MustCompile(R"(name=["']codenumber["'])");
  return codeField.MatchString(lowered(page));
}

bool btnLoginFailed(std::string_view page) {
  const std::string p = lowered(page);
  for (std::string_view word :
       {"invalid login", "incorrect password", "invalid code", "incorrect code", "login failed"}) {
    if (strings::Contains(p, word)) return true;
  }
  return false;
}

const kit::LoginRecipe& btnLoginRecipe() {
  static const kit::LoginRecipe recipe = [] {
    kit::LoginRecipe r;
    r.tracker = std::string(kTrackerID);
    r.postPath = "/login.php";
    r.fields = {kit::LoginField::Username("username"), kit::LoginField::Password("password"),
                kit::LoginField::Fixed("keeplogged", "1")};
    r.sortFields = true;  // as a URL-encoded form writes them
    r.replyRead = kit::LoginRecipe::Read::kWhole;
    // The shared texts come first and the three BTN ones replace their entries afterwards; in the
    // other order the assignment would wipe them.
    r.texts = kit::AdapterLoginTexts(kTrackerID);
    r.texts.postBuild = "trackers: BTN login request: %w";
    r.texts.postSend = "trackers: BTN login request: %w";
    r.texts.postRead = "trackers: BTN read login response: %w";
    return r;
  }();
  return recipe;
}

SiteClient newBTNClient(kit::CookieSession cookies) {
  // The jar is taken while cookies is still intact; it is moved into the result only afterwards,
  // so these two statements cannot be swapped.
  httpclient::Client client = kit::NewSiteClient({.jar = cookies.Jar(),
                                                  .timeout = kSiteTimeout,
                                                  .max_body_bytes = kPageReadLimit,
                                                  .user_agent = std::string(kUserAgent)});
  return SiteClient{std::move(client), std::move(cookies)};
}

// ErrStoredSessionInvalid is returned only on evidence of being logged out. Callers read it as
// permission to log in again, so outages, odd statuses and unrecognised pages get other errors.
Status validateBTNClientSession(const Context& ctx, const SiteClient* client, std::string_view base) {
  if (client == nullptr) return Unexpected(errors::New("trackers: BTN session client missing"));
  const std::string url = std::string(strings::TrimRight(base, "/")) + "/upload.php";
  if (!web::ParseURL(url)) {
    return Unexpected(Errorf("trackers: BTN upload auth request build: %w", errors::New("invalid URL " + url)));
  }
  kit::PageFetch page;
  page.url = url;
  page.headers.Set("User-Agent", std::string(kUserAgent));
  page.timeout = kSiteTimeout;
  page.max_bytes = kPageReadLimit;
  auto resp = kit::FetchPage(ctx, page, &client->client);
  if (!resp) return Unexpected(Errorf("trackers: BTN upload auth request: %w", resp.error()));
  std::string finalPath;
  // Judged by where redirects ended, falling back to the requested address when no final one is
  // reported. A redirect to /Login.php thus counts as logged out even with status 200.
  if (auto u = web::ParseURL(resp->final_url.empty() ? url : resp->final_url)) finalPath = strings::ToLower(u->path);
  // This test runs before the status ranges, so a 503 whose body is a login form counts as logged
  // out, while a plain 503 is reported as unavailable.
  if (resp->status == 401 || resp->status == 403 || strings::Contains(finalPath, "login") ||
      btnLoggedOutPage(resp->body)) {
    return Unexpected(Errorf("%w: login required", ErrStoredSessionInvalid));
  }
  if (resp->status >= 500) return Unexpected(Errorf("trackers: BTN upload auth unavailable status=%d", resp->status));
  if (resp->status >= 200 && resp->status <= 299) {
    if (btnLooksLikeUploadPage(resp->body)) return OkStatus();
    // A successful status with an unfamiliar body is not treated as a logout, so a changed page
    // layout ends in this error and does not set off logins.
    return Unexpected(errors::New("trackers: BTN upload auth page validation failed"));
  }
  return Unexpected(Errorf("trackers: BTN upload auth failed status=%d", resp->status));
}

Result<std::string> resolveBTN2FACode(std::string_view submitted, const config::TrackerConfig& tc,
                                      const kit::TOTPClock& clock) {
  // A submitted code takes precedence and is trimmed, so " 123456 " becomes "123456". Blank input
  // falls through to a code computed from the configured otp_uri and the clock.
  if (auto code = strings::TrimSpace(submitted); !code.empty()) return std::string(code);
  static const kit::TOTPMessages messages{.emptyURI = "otp_uri not configured",
                                          .parse = "trackers: BTN parse otp_uri: %w",
                                          .missingSecret = "otp_uri missing secret",
                                          .decode = "trackers: BTN decode otp secret: %w"};
  return kit::totpFromOTPURI(tc.OTPURI, kit::TOTPNow(clock), messages);
}

Result<SiteClient> loginBTNSession(const Context& ctx, std::string_view base, std::string_view submitted,
                                   const config::TrackerConfig& tc, const SessionOptions& options) {
  if (!hasCredentials(tc)) return Unexpected(errors::New("trackers: BTN requires username/password"));
  const bool codeSubmitted = !strings::TrimSpace(submitted).empty();
  // A copy of the shared static recipe, because the code field and the judge below belong to this
  // one login and must not carry over to the next.
  kit::LoginRecipe recipe = btnLoginRecipe();
  // A code that cannot be made only leaves the field out; the site's reply decides.
  if (auto code = resolveBTN2FACode(submitted, tc, options.clock)) {
    recipe.fields.push_back(kit::LoginField::Fixed("codenumber", *code));
  }
  // Captures by reference, which holds because the recipe runs within this function. Checks go
  // from status to 2FA prompt to failure words, and a code the user typed turns a 403, a repeated
  // prompt or a failure word into ErrSubmitted2FARejected.
  recipe.judge = [&](const kit::LoginReply& reply) -> Status {
    if (reply.status < 200 || reply.status > 399) {
      if (codeSubmitted && reply.status == 403) {
        return Unexpected(Errorf("trackers: BTN login failed status=%d: %w", reply.status, ErrSubmitted2FARejected));
      }
      return Unexpected(Errorf("trackers: BTN login failed status=%d", reply.status));
    }
    if (btnLoginNeeds2FA(reply.body)) {
      if (codeSubmitted) return Unexpected(Errorf("trackers: BTN login failed: %w", ErrSubmitted2FARejected));
      // Reached when the site wants a code and none was typed. The code is computed again just to
      // recover why it could not be made; if it can be made, the failure words below and the later
      // upload page check decide.
      if (auto again = resolveBTN2FACode("", tc, options.clock); !again) {
        return Unexpected(Errorf("trackers: BTN 2FA required: %w", again.error()));
      }
    }
    if (btnLoginFailed(reply.body)) {
      if (codeSubmitted) return Unexpected(Errorf("trackers: BTN login failed: %w", ErrSubmitted2FARejected));
      return Unexpected(errors::New("trackers: BTN login failed"));
    }
    return OkStatus();
  };
  kit::LoginCredentials credentials;
  credentials.username = tc.Username;
  credentials.password = tc.Password;
  kit::LoginOptions loginOptions;
  loginOptions.timeout = kSiteTimeout;
  auto reply = kit::RunLogin(ctx, recipe, base, credentials, loginOptions);
  if (!reply) return Unexpected(reply.error());
  // The session keeps the store it will later save to. loginAndSave always sets options.store
  // beforehand, so the empty path is not used on that route.
  auto session = kit::CookieSession::Empty(storeFor("", options), std::string(kTrackerID), kit::HostOf(base));
  session.Adopt(reply->cookies);
  return newBTNClient(std::move(session));
}

Result<SiteClient> loadBTNSession(const Context& ctx, const std::string& dbPath, std::string_view base,
                                  const SessionOptions& options) {
  auto session = kit::CookieSession::Load(ctx, storeFor(dbPath, options), std::string(kTrackerID), kit::HostOf(base));
  if (!session) {
    // No saved record and a record without cookies both become ErrCookiesNotConfigured, which lets
    // callers go on to a login. Any other load error keeps its own identity and stops them.
    if (isNotFound(session.error())) return Unexpected(ErrCookiesNotConfigured);
    return Unexpected(Errorf("trackers: %w", session.error()));
  }
  if (session->Empty()) return Unexpected(ErrCookiesNotConfigured);
  return newBTNClient(std::move(*session));
}

Status persistBTNCookies(const Context& ctx, SiteClient& client) {
  // Checked before saving, so a login that yielded no cookies never reaches the store.
  if (client.cookies.Empty()) return Unexpected(errors::New("trackers: BTN login returned no usable cookies"));
  if (auto s = client.cookies.Save(ctx); !s) return Unexpected(Errorf("trackers: BTN save cookies: %w", s.error()));
  return OkStatus();
}

namespace {

// A login whose new session passed the check, its cookies saved.
Result<SiteClient> loginAndSave(const Context& ctx, const std::string& dbPath, std::string_view base,
                                std::string_view submitted, const config::TrackerConfig& tc,
                                const SessionOptions& options) {
  // Fixes one store for the whole sequence, so the session built by the login saves to dbPath's
  // store or to the caller's own.
  SessionOptions withStore = options;
  withStore.store = storeFor(dbPath, options);
  auto client = loginBTNSession(ctx, base, submitted, tc, withStore);
  if (!client) return Unexpected(client.error());
  if (auto s = validateBTNClientSession(ctx, &*client, base); !s) {
    // The login reply may have looked fine although the code was refused. If the upload page then
    // still demands a login and a code was typed, the code is blamed; without one the check's
    // error is passed on.
    if (!strings::TrimSpace(submitted).empty() && errors::Is(s.error(), ErrStoredSessionInvalid)) {
      return Unexpected(Errorf("trackers: BTN submitted 2FA validation failed: %w", ErrSubmitted2FARejected));
    }
    return Unexpected(s.error());
  }
  if (auto s = persistBTNCookies(ctx, *client); !s) {
    return Unexpected(Errorf("trackers: BTN persist cookies after successful login: %w", s.error()));
  }
  return client;
}

}  // namespace

Result<SiteClient> ensureBTNUploadSession(const Context& ctx, const std::string& dbPath,
                                          const config::TrackerConfig& tc, const SessionOptions& options) {
  const std::string base = siteBaseURL(tc);
  auto stored = loadBTNSession(ctx, dbPath, base, options);
  if (stored) {
    auto s = validateBTNClientSession(ctx, &*stored, base);
    if (s) return stored;
    // Only a confirmed logout continues to the login. With a 500 from the upload page, for
    // instance, the call ends here and the stored cookies stay untouched.
    if (!errors::Is(s.error(), ErrStoredSessionInvalid)) return Unexpected(s.error());
  } else if (!errors::Is(stored.error(), ErrCookiesNotConfigured)) {
    return Unexpected(stored.error());
  }
  if (!hasCredentials(tc)) return Unexpected(errors::New(std::string(kNoSessionMaterial)));
  // No typed code is available on this path, so a 2FA login depends on otp_uri.
  return loginAndSave(ctx, dbPath, base, "", tc, options);
}

Status validateBTNDryRunUploadAuth(const Context& ctx, const std::string& dbPath, const config::TrackerConfig& tc,
                                   const SessionOptions& options) {
  const std::string base = siteBaseURL(tc);
  auto stored = loadBTNSession(ctx, dbPath, base, options);
  if (stored) {
    auto s = validateBTNClientSession(ctx, &*stored, base);
    if (s) return OkStatus();
    // With credentials, a logged-out session still passes, since a real upload could log in again.
    // No login is attempted here, so success does not prove the password.
    if (!errors::Is(s.error(), ErrStoredSessionInvalid) || !hasCredentials(tc)) return s;
    return OkStatus();
  }
  if (!errors::Is(stored.error(), ErrCookiesNotConfigured)) return Unexpected(stored.error());
  if (hasCredentials(tc)) return OkStatus();
  return Unexpected(errors::New(std::string(kNoSessionMaterial)));
}

Status ResolveSessionForTrackerAuthLogin(const Context& ctx, const config::TrackerConfig& tc, const std::string& dbPath,
                                         const api::TrackerAuthLoginRequest& req, const SessionOptions& options) {
  const std::string base = siteBaseURL(tc);
  auto stored = loadBTNSession(ctx, dbPath, base, options);
  Error failure = stored.has_value() ? Error() : stored.error();
  if (stored) {
    auto s = validateBTNClientSession(ctx, &*stored, base);
    // A stored session that still works ends the call, leaving the submitted code unused.
    if (s) return OkStatus();
    failure = s.error();
  }
  const bool invalid = errors::Is(failure, ErrStoredSessionInvalid);
  if (!invalid && !errors::Is(failure, ErrCookiesNotConfigured)) return Unexpected(failure);
  if (!hasCredentials(tc)) {
    // Without credentials, a confirmed logout is reported as such, while absent cookies give the
    // general text about missing cookies and credentials.
    if (invalid) return Unexpected(failure);
    return Unexpected(errors::New(std::string(kNoSessionMaterial)));
  }
  auto client = loginAndSave(ctx, dbPath, base, req.Code, tc, options);
  if (!client) return Unexpected(client.error());
  return OkStatus();
}

}  // namespace pomex::trackers::impl::btn
