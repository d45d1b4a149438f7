/*
 * Carries out an FL upload from session to downloaded torrent. Prepare gets cookies, from the
 * store or by a login, then builds the state with name, description and form fields, and turns it
 * into a submission. For a real upload it also attaches reply rules: the first reads the torrent
 * id from the final address, the next fetches the site's own torrent with the same cookie jar. A
 * dry run stops at the submission. The login recipe holds the site's login form and the test that
 * a login worked.
 */
#include "trackers/impl/fl/adapter.h"

#include <utility>

#include "authmaterial/authmaterial.h"
#include "base/format.h"
#include "base/strings.h"
#include "cookies/encryption.h"
#include "services/bbcode/finalize.h"
#include "trackers/impl/commonhttp/after_steps.h"
#include "trackers/impl/commonhttp/artifacts.h"
#include "trackers/impl/commonhttp/cookie_store_db.h"
#include "trackers/impl/commonhttp/flow.h"
#include "trackers/impl/commonhttp/login.h"
#include "trackers/impl/commonhttp/page_probe.h"
#include "trackers/impl/commonhttp/replies.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/impl/commonhttp/steps/assets.h"
#include "trackers/impl/commonhttp/steps/classic.h"
#include "trackers/service.h"
#include "trackers/tracker_torrents.h"
#include "web/url.h"

namespace pomex::trackers::impl::fl {

namespace kit = commonhttp;

namespace {

// Captures the torrent id from the address reached after an upload:
// "details.php?id=123&uploaded=1" gives 123. A details address without the uploaded part doesn't
// match.
constexpr std::string_view kSuccessPattern = R"(details\.php\?id=(\d+)&uploaded=)";

std::string trim(std::string_view s) { return std::string(strings::TrimSpace(s)); }

// A logged-in FL page links the logout and shows no login form.
const kit::PageProbe& loggedInProbe() {
  // The page is lowercased before the search, so "Logout" and "LOGOUT" count too.
  static const kit::PageProbe probe{
      {"takelogin.php"}, true, [](std::string_view b) { return strings::Contains(strings::ToLower(b), "logout"); }};
  return probe;
}

// Run before the login so that no session is opened whose cookies could not be stored afterwards.
// Unavailable key material is reported as ErrAuthHelperUnavailable, which callers can test for;
// other errors are wrapped as they are.
Status ensureLoginCookieStorageAvailable(const std::string& dbPath) {
  auto material = authmaterial::LoadFromDBPath(dbPath);
  if (material) return OkStatus();
  if (errors::Is(material.error(), authmaterial::ErrMaterialUnavailable))
    return Unexpected(Errorf("trackers: FL encrypted cookie storage unavailable before credential login: %w",
                             cookies::ErrAuthHelperUnavailable));
  return Unexpected(
      Errorf("trackers: FL check encrypted cookie storage before credential login: %w", material.error()));
}

// Tries the stored cookies first, then the credentials. A failed read of the store is only logged,
// since a login can still replace what was lost.
Result<std::vector<web::Cookie>> resolveCookies(const Context& ctx, const UploadRequest& req, bool dryRun,
                                                const std::string& site) {
  const std::string& dbPath = req.AppConfig.MainSettings.DBPath;
  std::string domain = cookieDomain(site);
  kit::DatabaseCookieStore store(dbPath);
  auto stored = store.LoadCookies(ctx, std::string(kTrackerID), domain);
  if (stored) {
    if (auto usable = validFLCookies(*stored); !usable.empty()) return usable;
    if (req.Logger)
      req.Logger->Debugf(
          "trackers: FL loaded cookies were missing/expired, falling back to credential login, dbPath=%s", dbPath);
  } else if (req.Logger) {
    req.Logger->Debugf("trackers: LoadTrackerHTTPCookies failed for FL/%s, dbPath=%s: %v", domain, dbPath,
                       stored.error());
  }
  const config::TrackerConfig& tc = req.TrackerConfig;
  bool credentials = !trim(tc.Username).empty() && !trim(tc.Password).empty();
  // A dry run with no usable stored cookies ends here either way, before any login. With
  // credentials present it gets a placeholder cookie, which shows that a session could be sought
  // without contacting the site.
  if (dryRun) {
    if (!credentials) return Unexpected(errors::New("trackers: FL cookies not found"));
    web::Cookie placeholder;
    placeholder.name = "dryrun";
    placeholder.value = "1";
    placeholder.domain = domain;
    return std::vector<web::Cookie>{placeholder};
  }
  if (!credentials)
    return Unexpected(errors::New("trackers: FL cookie invalid/missing and username/password not configured"));
  POMEX_RETURN_IF_ERROR(ensureLoginCookieStorageAvailable(dbPath));
  kit::LoginOptions login;
  login.timeout = kit::kDefaultRequestTimeout;
  POMEX_ASSIGN_OR_RETURN(kit::LoginReply reply,
                         kit::RunLogin(ctx, LoginRecipe(), site, {tc.Username, tc.Password, ""}, login));
  std::vector<web::Cookie> usable = validFLCookies(reply.cookies);
  // A failed save fails the whole call, even though the login itself succeeded.
  if (auto st = store.SaveCookies(ctx, std::string(kTrackerID), usable); !st)
    return Unexpected(Errorf("trackers: FL persist login cookies: %w", st.error()));
  return reply.cookies;
}

}  // namespace

const kit::LoginRecipe& LoginRecipe() {
  // Built once on first use and then shared, so callers hold a reference to the same constant
  // recipe.
  static const kit::LoginRecipe recipe = [] {
    kit::LoginRecipe r;
    r.tracker = std::string(kTrackerID);
    r.pagePath = "/login.php";
    r.pageRead = kit::LoginRecipe::Read::kWhole;
    r.postPath = "/takelogin.php";
    // The validator value comes from the login page, which is why the page is read before the form
    // is posted.
    r.fields = {kit::LoginField::Password("password"), kit::LoginField::Fixed("unlock", "1"),
                kit::LoginField::Username("username"), kit::LoginField::PageToken("validator", "validator")};
    r.sortFields = true;
    r.userAgent = false;
    r.replyRead = kit::LoginRecipe::Read::kWholeOn2xxOr3xx;
    r.texts = kit::AccountLoginTexts(kTrackerID);
    // A status alone proves nothing (the login form comes back with 200): the session needs a
    // cookie and the page the site lands on must be a logged-in one.
    r.judge = [](const kit::LoginReply& reply) -> Status {
      // Redirect codes pass this first test: 302 goes on to the cookie and page tests, while 403
      // ends here.
      if (reply.status < 200 || reply.status > 399)
        return Unexpected(Errorf("trackers: FL login failed status=%d", reply.status));
      if (validFLCookies(reply.cookies).empty())
        return Unexpected(errors::New("trackers: FL login returned no usable cookies"));
      if (!kit::LooksLoggedIn(loggedInProbe(), reply.body))
        return Unexpected(errors::New("trackers: FL login failed: the site did not show a logged-in page"));
      return OkStatus();
    };
    return r;
  }();
  return recipe;
}

std::string cookieDomain(std::string_view site) { return "." + kit::HostOf(site); }

std::vector<web::Cookie> validFLCookies(const std::vector<web::Cookie>& cookies) {
  std::vector<web::Cookie> out;
  auto now = std::chrono::system_clock::now();
  for (const web::Cookie& c : cookies) {
    if (trim(c.name).empty() || trim(c.value).empty()) continue;
    // A cookie without an expiry time is kept. One with a time is dropped once that moment has
    // passed, measured against a single clock reading for the whole list.
    if (c.expires && *c.expires < now) continue;
    out.push_back(c);
  }
  return out;
}

std::string buildDescription(const DescriptionAssets& assets) {
  return services::bbcode::FinalizeTrackerDescription(kTrackerID, trim(assets.Description));
}

Result<std::pair<std::vector<web::Cookie>, uploadState>> prepareUploadState(const Context& ctx, bool dryRun,
                                                                            const UploadRequest& req,
                                                                            const std::string& site) {
  // Cookies come first, so a missing session ends the work before the torrent is located or the
  // description assets are gathered.
  POMEX_ASSIGN_OR_RETURN(std::vector<web::Cookie> cookies, resolveCookies(ctx, req, dryRun, site));
  auto torrent = ResolveUploadTorrentPath(req.AppConfig.MainSettings.DBPath, req.Meta);
  if (!torrent) return Unexpected(Errorf("trackers: %w", torrent.error()));
  POMEX_ASSIGN_OR_RETURN(DescriptionAssets assets, UploadAssets(ctx, req, kTrackerID));
  Answers answers = answersOf(req.Meta);
  uploadState st;
  st.torrentPath = std::move(*torrent);
  st.description = buildDescription(assets);
  // The name must be settled before the next two steps, as both the form fields and the
  // questionnaire carry it.
  st.name = resolveName(answers, req.Meta);
  st.fields = formFields(req.Meta, req.TrackerConfig, st.name, st.description);
  st.questionnaire = buildQuestionnaire(answers, st.name);
  // A missing name is not an error here: the state is still returned, and the reason travels in
  // blocked to the submission.
  if (trim(st.name).empty()) st.blocked = std::string(kReasonMissingName);
  return std::make_pair(std::move(cookies), std::move(st));
}

namespace {

// The session's cookies in a jar of the upload, for the site's host.
std::shared_ptr<web::CookieJar> sessionJar(const std::vector<web::Cookie>& cookies, const std::string& site) {
  auto jar = std::make_shared<web::CookieJar>();
  // Each cookie is copied because its domain is rewritten for the jar; the caller's list keeps the
  // domain it had.
  for (web::Cookie c : cookies) {
    c.domain = kit::HostOf(site);
    c.host_only = false;
    jar->Set(std::move(c));
  }
  return jar;
}

// Copies the state into one form post. The jar may be null, as it is for a dry run.
kit::Submission flSubmission(const uploadState& st, const UploadRequest& req, const std::string& site,
                             std::shared_ptr<web::CookieJar> jar) {
  kit::Submission sub;
  sub.build_step = kit::kRequestBuildStep;
  sub.tracker = std::string(kTrackerID);
  sub.url = sub.endpoint = kit::JoinURL(site, "/takeupload.php");
  sub.cookie_jar = std::move(jar);
  for (const auto& [k, v] : st.fields) sub.fields.Add(k, v);
  // The file name shown to the site is made from the release name, while the content comes from
  // the prepared torrent's path.
  sub.files.push_back({"file", resolveTorrentFileName(st.name, req.Meta) + ".torrent", st.torrentPath, "", ""});
  sub.release_name = st.name;
  sub.description = st.description;
  sub.description_group = std::string(kDescriptionGroup);
  sub.questionnaire = st.questionnaire;
  sub.blocked = st.blocked;
  return sub;
}

// The site's torrent for the id, with the upload's cookies, kept only when it reads as one.
Status downloadPersonalizedTorrent(const Context& ctx, const std::shared_ptr<web::CookieJar>& jar,
                                   const std::string& url, const std::string& out) {
  kit::TorrentDownload download{httpclient::Request::Get(url), out, kDownloadTexts};
  // The download shares the upload's jar, so it goes out under the same session.
  download.request.cookie_jar = jar;
  POMEX_RETURN_IF_ERROR(kit::DownloadSiteTorrent(ctx, std::move(download)));
  return OkStatus();
}

kit::ReplyRules flReplyRules(const UploadRequest& req, const std::string& site, std::shared_ptr<web::CookieJar> jar) {
  kit::ReplyRules rules;
  rules.success = [](int) { return true; };  // the final address decides
  // The captures hold copies of the path, metadata and site, because the rules are returned and
  // run after this function has ended.
  rules.accept = [dbPath = req.AppConfig.MainSettings.DBPath, meta = req.Meta,
                  site](const kit::Reply& reply) -> Result<api::UploadSummary> {
    // The body argument is left empty, so an id that appears only in the page text doesn't count
    // as success.
    auto id = kit::ExtractID(reply.final_url, "", {std::string(kSuccessPattern)});
    // The page is saved for later study, and the result of saving is ignored so that it can't hide
    // the upload error returned below.
    if (!id) {
      (void)kit::WriteFailureArtifact(dbPath, kTrackerID, kit::kFailureArtifactName, reply.body, meta, ".html");
      return Unexpected(kit::UploadHTTPErrorWithURL(kTrackerID, reply.status, reply.final_url, reply.preview));
    }
    api::UploadSummary summary;
    summary.Uploaded = 1;
    summary.UploadedTorrents.push_back({std::string(kTrackerID), *id, kit::JoinURL(site, "/download.php?id=" + *id),
                                        kit::JoinURL(site, "/details.php?id=" + *id), ""});
    return summary;
  };
  rules.after = [dbPath = req.AppConfig.MainSettings.DBPath, meta = req.Meta, jar = std::move(jar)](
                    const Context& ctx, api::UploadSummary& summary) -> Status {
    // Relies on accept having added an entry; front() on an empty list would be undefined.
    api::UploadedTorrent& torrent = summary.UploadedTorrents.front();
    auto artifact = ResolveReturnedTorrentPath(dbPath, kTrackerID, meta);
    if (!artifact) return Unexpected(Errorf("trackers: %w", artifact.error()));
    POMEX_RETURN_IF_ERROR(downloadPersonalizedTorrent(ctx, jar, torrent.DownloadURL, *artifact));
    // Set only once the download has succeeded, so the path doesn't point at a file that was not
    // fetched.
    torrent.TorrentPath = *artifact;
    return OkStatus();
  };
  return rules;
}

}  // namespace

Result<PreparedUpload> definition::Prepare(const Context& ctx, const UploadRequest& req, Purpose purpose) {
  const bool dryRun = purpose == Purpose::kDryRun;
  POMEX_ASSIGN_OR_RETURN(auto prepared, prepareUploadState(ctx, dryRun, req, site_));
  // These names refer into prepared, which must therefore live as long as they are used.
  const auto& [cookies, st] = prepared;
  PreparedUpload out;
  // No jar and no reply rules are attached, so the placeholder cookie doesn't reach the
  // submission.
  if (dryRun) {
    out.submission = flSubmission(st, req, site_, nullptr);
    return out;
  }
  // One jar object is shared by the submission and the rules, which ties the later download to the
  // upload's session.
  auto jar = sessionJar(cookies, site_);
  out.submission = flSubmission(st, req, site_, jar);
  out.rules = flReplyRules(req, site_, jar);
  return out;
}

Result<DescriptionResult> definition::BuildDescription(const Context& ctx, const DescriptionRequest& req) {
  DescriptionAssets assets = PreviewAssets(ctx, req, kTrackerID);
  // Uses the same buildDescription as the upload, so the preview gets the same finishing.
  return DescriptionResult{std::string(kDescriptionGroup), buildDescription(assets)};
}

std::shared_ptr<Definition> New() { return std::make_shared<definition>(); }

std::string definition::UploadName(const api::PreparedMetadata& meta, const config::TrackerConfig&) const {
  // Takes the same answers and metadata as prepareUploadState, so both arrive at one name.
  return resolveName(answersOf(meta), meta);
}

}  // namespace pomex::trackers::impl::fl
