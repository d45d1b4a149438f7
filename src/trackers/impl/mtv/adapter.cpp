/*
 * Prepares MTV uploads, builds their descriptions and resolves the account login, all over cookie
 * sessions. Stored cookies are tried first through resolveAuthKey; if that fails and credentials
 * are configured, loginAndResolveAuthKey signs in afresh. Both yield an AuthSession, whose authkey
 * goes into the upload form and whose client and cookie jar send it. Prepare branches off for a
 * dry run before any session work, and otherwise hands the live session on with the prepared
 * upload.
 */
#include "trackers/impl/mtv/adapter.h"

#include <utility>

#include "base/format.h"
#include "base/regex.h"
#include "base/strings.h"
#include "services/description/mtv/mtv.h"
#include "trackers/impl/commonhttp/artifacts.h"
#include "trackers/impl/commonhttp/cookie_store_db.h"
#include "trackers/impl/commonhttp/errors.h"
#include "trackers/impl/commonhttp/flow.h"
#include "trackers/impl/commonhttp/login.h"
#include "trackers/impl/commonhttp/replies.h"
#include "trackers/impl/commonhttp/site_client.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/impl/commonhttp/steps/assets.h"
#include "trackers/impl/mtv/form.h"
#include "web/url.h"

namespace pomex::trackers::impl::mtv {

namespace kit = commonhttp;

// Wrapped with %w wherever it is returned, so that errors::Is can tell a page without a key from a
// request that failed.
const Error ErrMTVAuthKeyNotFound = errors::New("trackers: MTV auth key not found");
const Error ErrSubmitted2FARejected = kit::NewSubmitted2FARejected(kTrackerID);

namespace {

constexpr std::string_view kNoSessionMaterial =
    "trackers: MTV cookie invalid/missing and username/password not configured";
constexpr size_t kAuthKeyLength = 32;
// Pages of the site are read whole up to this.
constexpr int64_t kPageLimit = kit::kMaxLoginResponseBytes;

// Matches only when value directly follows name, and takes 16 to 128 characters up to the closing
// quote as group 1. The static keeps the pattern compiled once.
const Regexp& loginTokenPattern() {
  static const Regexp re = Regexp::MustCompile(R"re(name="token"\s+value="([^"]{16,128})")re");
  return re;
}

// A name or password of blanks alone counts as not configured, so no login is tried with it.
bool hasCredentials(const config::TrackerConfig& tc) {
  return !strings::TrimSpace(tc.Username).empty() && !strings::TrimSpace(tc.Password).empty();
}

std::shared_ptr<kit::CookieStore> storeFor(const std::string& dbPath, const SessionOptions& options) {
  if (options.store) return options.store;
  return std::make_shared<kit::DatabaseCookieStore>(dbPath);
}

// The browser's User-Agent on every request; pages past kPageLimit are cut one byte after it.
httpclient::Client siteClient(const std::shared_ptr<web::CookieJar>& jar, std::chrono::milliseconds timeout) {
  return kit::NewSiteClient(
      {.jar = jar, .timeout = timeout, .max_body_bytes = kPageLimit + 1, .user_agent = std::string(kUserAgent)});
}

std::string trace(std::string_view finalURL, int status) {
  std::string path = "unknown";
  if (auto u = web::ParseURL(finalURL); u && !finalURL.empty()) path = u->path.empty() ? "/" : u->path;
  return Sprintf("path=%s status=%d", path, status);
}

// Steps 4 to 7 of the stored-session check, with a client whose jar holds the session.
Result<std::string> authKeyFromClient(const Context& ctx, std::string_view base, const httpclient::Client& client) {
  // Trailing slashes are dropped first, so a base with or without one gives a single slash before
  // the page name.
  const std::string url = std::string(strings::TrimRight(base, "/")) + "/index.php";
  if (!web::ParseURL(url)) {
    return Unexpected(Errorf("trackers: MTV build auth request: %w", errors::New("invalid URL " + url)));
  }
  auto req = httpclient::Request::Get(url);
  req.AddHeader("User-Agent", std::string(kUserAgent));
  auto resp = kit::Send(ctx, std::move(req), &client);
  if (!resp) return Unexpected(Errorf("trackers: MTV auth request: %w", resp.error()));
  const std::string where = mtvResponseTrace(&*resp);
  if (resp->status < 200 || resp->status > 299) {
    return Unexpected(Errorf("trackers: MTV auth key lookup failed %s: auth status %d", where, resp->status));
  }
  // A cut page is refused before the search: the last "authkey=" is the one that counts, and it
  // could lie in the part that was not read.
  if (resp->body_truncated) {
    return Unexpected(Errorf("trackers: MTV read auth response: %w", Errorf("response exceeds %d bytes", kPageLimit)));
  }
  std::string key = extractMTVAuthKey(resp->body);
  if (key.empty()) return Unexpected(Errorf("%w: %s", ErrMTVAuthKeyNotFound, where));
  return key;
}

// The texts are formatted twice. Sprintf puts in the step and turns %%w into %w, which is left for
// the cause of a later error. The step brings its own trailing blank: "2FA " gives "build 2FA
// login request", "" gives "build login request".
kit::LoginTexts loginTexts(std::string_view step) {
  kit::LoginTexts t = kit::AdapterLoginTexts(kTrackerID);
  t.pageRead = "trackers: MTV read login page response: %w";
  t.pageStatus = "";  // the token decides
  // %.0s takes an argument but prints none of it, so the text ends at "not found".
  t.pageToken = "trackers: MTV login token not found%.0s";
  t.postBuild = Sprintf("trackers: MTV build %slogin request: %%w", step);
  t.postSend = Sprintf("trackers: MTV %slogin request: %%w", step);
  t.postRead = Sprintf("trackers: MTV read %slogin response: %%w", step);
  return t;
}

// The base recipe of both login posts: the site's own form, the browser's User-Agent of the
// client, and no redirect followed off the configured origin.
kit::LoginRecipe loginRecipe(std::string_view step) {
  kit::LoginRecipe r;
  r.tracker = std::string(kTrackerID);
  r.pageRead = kit::LoginRecipe::Read::kWhole;
  // The reply is kept whole because loginAndResolveAuthKey searches it for the two-factor token
  // and then for the authkey.
  r.replyRead = kit::LoginRecipe::Read::kWhole;
  // siteClient already sets the User-Agent on the client that runs the recipe.
  r.userAgent = false;
  r.sameOriginRedirects = true;
  r.sortFields = true;
  r.texts = loginTexts(step);
  return r;
}

}  // namespace

std::string baseURL(const config::TrackerConfig& tc) { return kit::BaseURL(kTrackerID, tc.URL); }

std::string extractMTVAuthKey(std::string_view page) {
  // The last occurrence decides, and there is no return to an earlier one when it is too short.
  // The 8 is the length of "authkey=". With 31 characters left after it the result is "", with 32
  // or more the first 32 are taken; which characters they are is not checked.
  const size_t at = page.rfind("authkey=");
  if (at == std::string_view::npos) return "";
  const auto rest = strings::TrimSpace(page.substr(at + 8));
  if (rest.size() < kAuthKeyLength) return "";
  return std::string(rest.substr(0, kAuthKeyLength));
}

std::string mtvResponseTrace(const httpclient::Response* resp) {
  if (resp == nullptr) return "path=unknown status=0";
  return trace(resp->url, resp->status);
}

Result<std::string> resolveMTV2FACode(std::string_view submitted, const config::TrackerConfig& tc,
                                      const kit::TOTPClock& clock) {
  // A submitted code is trimmed but not checked for its form, and otp_uri is not read at all in
  // that case.
  if (auto code = strings::TrimSpace(submitted); !code.empty()) return std::string(code);
  // The site's login checks the counter before it decodes the secret.
  static const kit::TOTPMessages messages{.emptyURI = "empty otp_uri",
                                          .parse = "trackers: MTV parse otp_uri: %w",
                                          .missingSecret = "missing secret query parameter",
                                          .decode = "trackers: MTV decode otp secret: %w",
                                          .counterBeforeDecode = true};
  auto code = kit::totpFromOTPURI(tc.OTPURI, kit::TOTPNow(clock), messages);
  // The cause never holds the URI: it carries the secret.
  if (!code) return Unexpected(Errorf("trackers: MTV 2FA required but otp_uri invalid: %w", code.error()));
  return code;
}

Result<AuthSession> resolveAuthKey(const Context& ctx, std::string_view base, kit::CookieSession cookies) {
  if (auto u = web::ParseURL(base); !u) return Unexpected(Errorf("trackers: MTV parse base URL: %w", u.error()));
  // The jar has to be taken from the cookies here, before they are moved into the returned
  // session.
  httpclient::Client client = siteClient(cookies.Jar(), kCheckTimeout);
  auto key = authKeyFromClient(ctx, base, client);
  if (!key) return Unexpected(key.error());
  return AuthSession{*key, std::move(client), std::move(cookies), std::string(base)};
}

Result<AuthSession> loginAndResolveAuthKey(const Context& ctx, std::string_view base, std::string_view code,
                                           const config::TrackerConfig& tc, const SessionOptions& options,
                                           std::shared_ptr<kit::CookieStore> store) {
  // The login starts with a fresh jar, so no stale stored cookie goes along. The client and the
  // login options share it, which lets the second post and the authkey lookup run in the session
  // that the first post opened.
  auto jar = std::make_shared<web::CookieJar>();
  httpclient::Client client = siteClient(jar, kLoginTimeout);
  kit::LoginOptions lo;
  lo.timeout = kLoginTimeout;
  lo.jar = jar;
  kit::LoginCredentials credentials;
  credentials.username = tc.Username;
  credentials.password = tc.Password;

  kit::LoginRecipe first = loginRecipe("");
  first.pagePath = "/login";
  first.postPath = "/login";
  // The token is the one value taken from the login page; the name and password come from the
  // settings and the rest is fixed.
  first.fields = {kit::LoginField::Username("username"),       kit::LoginField::Password("password"),
                  kit::LoginField::Fixed("keeploggedin", "1"), kit::LoginField::Fixed("cinfo", "1920|1080|24|0"),
                  kit::LoginField::Fixed("submit", "login"),   kit::LoginField::Fixed("iplocked", "1"),
                  kit::LoginField::PageToken("token", "token")};
  auto reply = kit::RunLogin(ctx, client, first, base, credentials, lo);
  if (!reply) return Unexpected(reply.error());

  bool submitted = false;
  std::string finalPath;
  // Whether a second factor is wanted is read from where the first post ended. An address that
  // cannot be parsed leaves the path empty, and the login goes on without that step.
  if (auto u = web::ParseURL(reply->finalURL)) finalPath = u->path;
  if (strings::Contains(finalPath, "/twofactor/login")) {
    // The second form's token stands on the page the first post ended on, so it is read from that
    // reply and sent as a fixed field.
    auto token = loginTokenPattern().FindStringSubmatch(reply->body);
    if (token.empty()) return Unexpected(errors::New("trackers: MTV 2FA token not found"));
    auto otp = resolveMTV2FACode(code, tc, options.clock);
    if (!otp) return Unexpected(otp.error());
    kit::LoginRecipe second = loginRecipe("2FA ");
    second.postPath = "/twofactor/login";
    second.fields = {kit::LoginField::Fixed("token", token[1]), kit::LoginField::Fixed("code", *otp),
                     kit::LoginField::Fixed("submit", "login")};
    reply = kit::RunLogin(ctx, client, second, base, credentials, lo);
    if (!reply) return Unexpected(reply.error());
    // True only for a code the caller passed in. A code computed from otp_uri leaves it false, so
    // a failure is then not reported as ErrSubmitted2FARejected.
    submitted = !strings::TrimSpace(code).empty();
  }

  auto session = kit::CookieSession::Empty(std::move(store), std::string(kTrackerID), kit::HostOf(base));
  session.Adopt(reply->cookies);
  // The page after the login may already hold the authkey, which saves a request. Otherwise
  // "/index.php" is asked with the same client.
  std::string key = extractMTVAuthKey(reply->body);
  if (key.empty()) {
    // Describes where the login ended, not the lookup that follows. The texts put "final_" before
    // it, as in "final_path=/login status=200".
    const std::string last = trace(reply->finalURL, reply->status);
    auto found = authKeyFromClient(ctx, base, client);
    if (!found) {
      // A missing key after a submitted code wraps both errors, so callers can recognise either. A
      // lookup that failed for another reason, such as a bad status, is not blamed on the code.
      const bool notFound = errors::Is(found.error(), ErrMTVAuthKeyNotFound);
      if (submitted && notFound) {
        return Unexpected(Errorf("trackers: MTV auth key not found after submitted 2FA final_%s: %w: %w", last,
                                 found.error(), ErrSubmitted2FARejected));
      }
      if (!notFound)
        return Unexpected(Errorf("trackers: MTV auth key lookup after login final_%s: %w", last, found.error()));
      return Unexpected(Errorf("trackers: MTV auth key not found after login final_%s: %w", last, found.error()));
    }
    key = *found;
  }
  // The upload gets a client over the session's own jar, which holds the cookies adopted above.
  httpclient::Client upload = siteClient(session.Jar(), kLoginTimeout);
  return AuthSession{key, std::move(upload), std::move(session), std::string(base)};
}

namespace {

// Callers can log without a null check.
std::shared_ptr<api::Logger> loggerOf(const std::shared_ptr<api::Logger>& logger) {
  if (logger) return logger;
  return std::make_shared<api::NopLogger>();
}

// The description of an upload or dry run; assets that cannot be resolved leave it empty-handed.
Result<std::string> uploadDescription(const Context& ctx, const UploadRequest& req) {
  AssetSource src = AssetsOf(req, req.Tracker);
  src.label = kTrackerID;
  DescriptionAssets assets = AssetsOrEmpty(ctx, src, AssetPolicy::Tell::kUnavailable);
  // A final description is used as it is, only trimmed; screenshots are not added to it.
  if (assets.Final) return std::string(strings::TrimSpace(assets.Description));
  auto text = services::description::mtv::BuildDescription(ctx, assets.Description, assets.Screenshots, req.Meta,
                                                           req.AppConfig);
  if (!text) return Unexpected(Errorf("trackers: %w", text.error()));
  return text;
}

// The match is case-sensitive and sees only the preview, so the words must stand in the part of
// the page that was kept.
bool headerTooLarge(std::string_view preview) {
  for (std::string_view word : {"Request Header", "Cookie Too Large", "Header Too Large"}) {
    if (strings::Contains(preview, word)) return true;
  }
  return false;
}

}  // namespace

namespace {

// The request, the same for the dry run (over the placeholder key) and the upload.
kit::Submission mtvSubmission(std::string_view base, std::string_view authkey, const std::string& description,
                              const std::string& torrent, const UploadRequest& req) {
  kit::Submission sub;
  sub.tracker = std::string(kTrackerID);
  sub.url = sub.endpoint = std::string(strings::TrimRight(base, "/")) + "/upload.php";
  sub.headers.Set("User-Agent", std::string(kUserAgent));
  sub.build_step = kit::kRequestBuildStep;
  for (const auto& [k, v] : buildUploadFields(authkey, description, req.Meta, req.TrackerConfig)) sub.fields.Add(k, v);
  sub.files = {torrentFilePart(torrent)};
  sub.release_name = resolveUploadName(req.Meta);
  sub.description = description;
  sub.description_group = std::string(kDescriptionGroup);
  return sub;
}

// Two callbacks judge the reply: refused turns a failed one into an error, accept decides whether
// a reply that got through really was an upload.
kit::ReplyRules mtvReplyRules() {
  kit::ReplyRules rules;
  rules.failure_limit = kUploadReplyPreview;
  rules.read_step = "read upload response";
  rules.failure_artifact = "";  // MTV keeps no failure file: the error carries the page's words
  rules.refused = [](const kit::Reply& reply) -> Error {
    // The status alone is not enough: a 400 without these words is reported as an ordinary upload
    // error with its address and preview.
    if (reply.status == 400 && headerTooLarge(reply.preview)) {
      return errors::New("trackers: MTV data error (request header/cookie too large)");
    }
    return kit::UploadHTTPErrorWithURL(kTrackerID, reply.status, reply.final_url, reply.preview);
  };
  // A success status on the torrent's page; the form shown again is a refusal.
  rules.accept = [](const kit::Reply& reply) -> Result<api::UploadSummary> {
    // The final address decides. A reply that ended on "/torrents.php?id=7" is an upload; one that
    // ended on "/upload.php" is refused even with status 200, and the start of its body goes into
    // the error.
    if (!strings::Contains(reply.final_url, "torrents.php")) {
      const std::string_view preview = std::string_view(reply.body).substr(0, kUploadReplyPreview);
      return Unexpected(kit::UploadHTTPErrorWithURL(kTrackerID, reply.status, reply.final_url, preview));
    }
    api::UploadSummary summary;
    summary.Uploaded = 1;
    return summary;
  };
  return rules;
}

}  // namespace

Result<PreparedUpload> definition::Prepare(const Context& ctx, const UploadRequest& req, Purpose purpose) {
  if (Error err = ctx.Err()) return Unexpected(Errorf("context canceled: %w", err));
  const std::string dbPath = req.AppConfig.MainSettings.DBPath;
  PreparedUpload prepared;
  if (purpose == Purpose::kDryRun) {
    // No login for a dry run: the form carries a placeholder key.
    auto description = uploadDescription(ctx, req);
    if (!description) return Unexpected(description.error());
    auto torrent = resolveTorrentPath(dbPath, req.Meta);
    if (!torrent) return Unexpected(torrent.error());
    // Only the submission is filled in for a dry run; client, rules and keep are left as they were
    // constructed.
    prepared.submission = mtvSubmission(baseURL(req.TrackerConfig), kDryRunAuthKey, *description, *torrent, req);
    prepared.submission.dry_run_message = "dry-run payload generated (auth placeholder used)";
    return prepared;
  }
  const std::shared_ptr<api::Logger> logger = loggerOf(req.Logger);
  const std::string base = baseURL(req.TrackerConfig);
  auto store = storeFor(dbPath, options_);
  auto stored = kit::CookieSession::Load(ctx, store, std::string(kTrackerID), kit::HostOf(base));
  // A store that cannot be read counts as holding no session.
  kit::CookieSession cookies =
      stored ? std::move(*stored) : kit::CookieSession::Empty(store, std::string(kTrackerID), kit::HostOf(base));
  // Has to be read before the cookies are moved into resolveAuthKey. It later picks the error to
  // report when no login is possible.
  const bool hadCookies = !cookies.Empty();
  // The check also runs for an empty session; without a usable key it fails and leads to the login
  // below.
  auto session = resolveAuthKey(ctx, base, std::move(cookies));
  if (!session) {
    if (!hasCredentials(req.TrackerConfig)) {
      // With stored cookies the check's own error says more, for instance a bad status. Without
      // any, the user is told that neither cookies nor credentials are there.
      if (hadCookies) return Unexpected(kit::Classify(kit::UploadErrorKind::kSettings, kTrackerID, session.error()));
      return Unexpected(
          kit::Classify(kit::UploadErrorKind::kSettings, kTrackerID, errors::New(std::string(kNoSessionMaterial))));
    }
    // No code can be submitted during an upload, so a second factor has to come from otp_uri.
    session = loginAndResolveAuthKey(ctx, base, "", req.TrackerConfig, options_, store);
    if (!session) return Unexpected(kit::Classify(kit::UploadErrorKind::kSettings, kTrackerID, session.error()));
    // Stored cookies are replaced only by a session that brought some.
    if (auto saved = session->cookies.Save(ctx); !saved) {
      // A failed save is only a warning, because the session in memory still serves this upload.
      // The next one may have to log in again.
      logger->Warnf("trackers: MTV failed to persist cookies: %v", saved.error());
    }
  }
  auto description = uploadDescription(ctx, req);
  // Failures from here on are classed as kPrepare, since the session is settled; the ones above
  // are kSettings.
  if (!description) return Unexpected(kit::Classify(kit::UploadErrorKind::kPrepare, kTrackerID, description.error()));
  auto torrent = resolveTorrentPath(dbPath, req.Meta);
  if (!torrent) return Unexpected(kit::Classify(kit::UploadErrorKind::kPrepare, kTrackerID, torrent.error()));

  // The session moves to the heap first because prepared.client is a plain pointer into it.
  // prepared.keep shares ownership, so the client lives as long as the prepared upload; without it
  // the pointer would dangle once this method returns.
  auto live = std::make_shared<AuthSession>(std::move(*session));
  prepared.submission = mtvSubmission(live->baseURL, live->authkey, *description, *torrent, req);
  // The limit follows the session's client, which was built with kCheckTimeout for a stored
  // session and with kLoginTimeout after a login.
  prepared.submission.timeout = live->client.options().total_timeout;
  prepared.submission.cookie_jar = live->cookies.Jar();
  prepared.rules = mtvReplyRules();
  prepared.client = &live->client;
  prepared.keep = live;
  return prepared;
}

Result<DescriptionResult> definition::BuildDescription(const Context& ctx, const DescriptionRequest& req) {
  if (Error err = ctx.Err()) return Unexpected(Errorf("context canceled: %w", err));
  const std::shared_ptr<api::Logger> logger = loggerOf(req.Logger);
  AssetSource src = AssetsOf(req, req.Tracker);
  src.label = kTrackerID;
  // Unlike uploadDescription, which goes on with empty assets, this returns the error when the
  // assets cannot be resolved.
  POMEX_ASSIGN_OR_RETURN(
      DescriptionAssets assets,
      DescriptionAssetsFor(ctx, src, {AssetPolicy::OnCancel::kStopWrapped, AssetPolicy::Tell::kFailed}));
  std::string text;
  if (assets.Final) {
    text = std::string(strings::TrimSpace(assets.Description));
  } else {
    auto built = services::description::mtv::BuildDescription(ctx, assets.Description, assets.Screenshots, req.Meta,
                                                              req.AppConfig);
    if (!built) return Unexpected(Errorf("trackers: MTV description build: %w", built.error()));
    text = std::move(*built);
  }
  // An empty description is still a result, not an error; it only leaves a line in the log.
  if (strings::TrimSpace(text).empty()) logger->Infof("trackers: MTV preparation description empty");
  return DescriptionResult{std::string(kDescriptionGroup), text};
}

std::shared_ptr<Definition> New(SessionOptions options) { return std::make_shared<definition>(std::move(options)); }

// Makes sure that a working session is stored. A stored one that passes the check ends the call at
// once, without a login and without using the request's code.
Status ResolveSessionForTrackerAuthLogin(const Context& ctx, const config::TrackerConfig& tc, const std::string& dbPath,
                                         const api::TrackerAuthLoginRequest& req, const SessionOptions& options) {
  const std::string base = baseURL(tc);
  auto store = storeFor(dbPath, options);
  auto stored = kit::CookieSession::Load(ctx, store, std::string(kTrackerID), kit::HostOf(base));
  if (stored && !stored->Empty()) {
    auto session = resolveAuthKey(ctx, base, std::move(*stored));
    if (session) return OkStatus();
    // Without credentials there is nothing left to try, so the reason the stored session failed is
    // returned.
    if (!hasCredentials(tc)) return Unexpected(session.error());
  }
  // Reached without credentials only when the store could not be read or held no cookies.
  if (!hasCredentials(tc)) return Unexpected(errors::New(std::string(kNoSessionMaterial)));
  auto session = loginAndResolveAuthKey(ctx, base, req.Code, tc, options, store);
  if (!session) return Unexpected(session.error());
  // Stricter than Prepare: the purpose here is a session that later calls can load, so a login
  // without cookies and a failed save are both errors.
  if (session->cookies.Empty()) return Unexpected(errors::New("trackers: MTV login returned no usable cookies"));
  if (auto saved = session->cookies.Save(ctx); !saved) {
    return Unexpected(Errorf("trackers: MTV persist cookies after successful login: %w", saved.error()));
  }
  return OkStatus();
}

std::string definition::UploadName(const api::PreparedMetadata& meta, const config::TrackerConfig&) const {
  return resolveUploadName(meta);
}

}  // namespace pomex::trackers::impl::mtv
