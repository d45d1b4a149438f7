/*
 * Turns a prepared release into one upload request for FF. Prepare collects cookies, torrent path,
 * description, form fields, name and extra files in an uploadState, builds a Submission from it
 * and, for a real upload, adds the rules that judge the reply. The cookies come first, so a
 * missing session stops the work early, and the description comes before the form fields that
 * carry it. A dry run takes the same path without the login, the poster fetch or the reply rules.
 */
#include "trackers/impl/ff/adapter.h"

#include <filesystem>
#include <utility>

#include "base/format.h"
#include "base/strings.h"
#include "pathutil/pathutil.h"
#include "services/bbcode/finalize.h"
#include "trackers/impl/commonhttp/artifacts.h"
#include "trackers/impl/commonhttp/cookie_store_db.h"
#include "trackers/impl/commonhttp/flow.h"
#include "trackers/impl/commonhttp/login.h"
#include "trackers/impl/commonhttp/replies.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/impl/commonhttp/steps/adapter_steps.h"
#include "trackers/impl/commonhttp/steps/assets.h"
#include "trackers/impl/commonhttp/steps/classic.h"
#include "trackers/service.h"
#include "trackers/tracker_torrents.h"
#include "web/url.h"

namespace pomex::trackers::impl::ff {

namespace kit = commonhttp;

namespace {

// The group captures the digits alone: "/details.php?id=4711&uploaded=1" gives "4711".
constexpr std::string_view kDetailsPattern = R"(details\.php\?id=(\d+))";

std::string trim(std::string_view s) { return std::string(strings::TrimSpace(s)); }

// A store that fails is logged and treated like an empty one, so an upload can still go on to the
// login when credentials are configured.
Result<std::vector<web::Cookie>> resolveCookies(const Context& ctx, const UploadRequest& req, bool dryRun,
                                                const std::string& base) {
  const std::string& dbPath = req.AppConfig.MainSettings.DBPath;
  std::string host = kit::HostOf(base);
  kit::DatabaseCookieStore store(dbPath);
  auto stored = store.LoadCookies(ctx, std::string(kTrackerID), host);
  if (!stored && req.Logger)
    req.Logger->Debugf("trackers: LoadTrackerHTTPCookies failed for FF/%s, dbPath=%s: %v", host, dbPath,
                       stored.error());
  if (stored && !stored->empty()) return std::move(*stored);

  const config::TrackerConfig& tc = req.TrackerConfig;
  // Trimming here just decides whether both values are set, so a name of spaces counts as missing.
  // The login receives them as configured.
  bool credentials = !trim(tc.Username).empty() && !trim(tc.Password).empty();
  if (dryRun) {
    if (!credentials) return Unexpected(errors::New("trackers: FF cookies not found"));
    // A dry run must not contact the site, so having credentials is enough and this local cookie
    // completes the request.
    web::Cookie placeholder;
    placeholder.name = "dryrun";
    placeholder.value = "1";
    placeholder.domain = std::string(kRegistrableDomain);
    return std::vector<web::Cookie>{placeholder};
  }
  if (!credentials)
    return Unexpected(errors::New("trackers: FF cookie invalid/missing and username/password not configured"));
  kit::LoginOptions login;
  login.timeout = kit::kDefaultRequestTimeout;
  POMEX_ASSIGN_OR_RETURN(kit::LoginReply reply,
                         kit::RunLogin(ctx, LoginRecipe(), base, {tc.Username, tc.Password, ""}, login));
  // The cookies go to the caller and are not written to the store, so the next upload with an
  // empty store logs in again.
  return reply.cookies;
}

}  // namespace

// The recipe is built on the first call and lives until the program ends, so callers may keep the
// reference.
const kit::LoginRecipe& LoginRecipe() {
  static const kit::LoginRecipe recipe = [] {
    kit::LoginRecipe r;
    r.tracker = std::string(kTrackerID);
    r.postPath = std::string(kLoginPath);
    r.fields = {kit::LoginField::Fixed("login", "Login"), kit::LoginField::Password("password"),
                kit::LoginField::Fixed("returnto", "/index.php"), kit::LoginField::Username("username")};
    // Sorted by name, the body runs login, password, returnto, username, whatever the order above.
    r.sortFields = true;
    // The redirect is itself the answer: following it would put the next page's status and headers
    // in place of the 302 and the cookies set with it.
    r.followRedirects = false;
    r.replyRead = kit::LoginRecipe::Read::kNone;
    r.cookies = kit::LoginRecipe::Cookies::kReplyHeaders;
    r.texts = kit::AccountLoginTexts(kTrackerID);
    // Only the redirect of a good login counts; its cookies serve this upload alone.
    r.judge = [](const kit::LoginReply& reply) -> Status {
      if (reply.status != 302) return Unexpected(Errorf("trackers: FF login failed status=%d", reply.status));
      return OkStatus();
    };
    return r;
  }();
  return recipe;
}

// The presence of a TMDB record decides, not its poster: with a blank TMDB poster the result is
// empty and the IMDB cover is not consulted.
std::string resolvePoster(const api::PreparedMetadata& meta) {
  if (meta.ExternalMetadata.TMDB) return trim(meta.ExternalMetadata.TMDB->Poster);
  if (meta.ExternalMetadata.IMDB) return trim(meta.ExternalMetadata.IMDB->Cover);
  return "";
}

namespace {

// The poster is an address from the metadata providers: fetched through the public-address
// guard, kept only when the site answered 2xx with an image no larger than the site takes.
std::optional<kit::FileField> fetchPoster(const Context& ctx, const std::string& address, const Options& options) {
  // A failed fetch yields no file instead of an error, so the upload goes on without a poster.
  auto poster = kit::FetchPoster(ctx, address, options.guard, options.posterLimit, kit::kDefaultRequestTimeout);
  if (!poster) return {};
  std::string type = strings::ToLower(strings::TrimSpace(poster->content_type));
  // Lowercasing first lets "Image/JPEG" pass, and comparing the prefix alone lets parameters
  // follow the type.
  if (!strings::HasPrefix(type, "image/")) return {};
  return kit::FileField{"poster", "poster.jpg", "", "", std::move(poster->bytes)};
}

}  // namespace

std::vector<kit::FileField> resolveExtraFiles(const Context& ctx, const api::PreparedMetadata& meta, bool dryRun,
                                              const Options& options) {
  std::vector<kit::FileField> files;
  // A dry run sends nothing anywhere, the poster's host included.
  if (std::string poster = resolvePoster(meta); !poster.empty() && !dryRun)
    if (auto part = fetchPoster(ctx, poster, options)) files.push_back(std::move(*part));
  // This is a local lookup, so a dry run makes it too; the view set in Prepare then hides the
  // file.
  if (auto nfo = classic::NFOBesideRelease(meta, "nfo")) files.push_back(std::move(*nfo));
  return files;
}

// Blank text bypasses the finalizer, so a release without a description stays without one.
std::string buildDescription(const DescriptionAssets& assets) {
  std::string text = trim(assets.Description);
  return text.empty() ? "" : services::bbcode::FinalizeTrackerDescription(kTrackerID, text);
}

Result<std::pair<std::vector<web::Cookie>, uploadState>> prepareUploadState(const Context& ctx, bool dryRun,
                                                                            const UploadRequest& req,
                                                                            const Options& options) {
  POMEX_ASSIGN_OR_RETURN(std::vector<web::Cookie> cookies, resolveCookies(ctx, req, dryRun, options.site));
  auto torrent = ResolveUploadTorrentPath(req.AppConfig.MainSettings.DBPath, req.Meta);
  if (!torrent) return Unexpected(Errorf("trackers: %w", torrent.error()));
  POMEX_ASSIGN_OR_RETURN(DescriptionAssets assets, UploadAssets(ctx, req, kTrackerID));
  uploadState st;
  st.torrentPath = std::move(*torrent);
  st.description = buildDescription(assets);
  st.fields = formFields(req.Meta, st.description);
  st.name = resolveName(req.Meta);
  st.extraFiles = resolveExtraFiles(ctx, req.Meta, dryRun, options);
  return std::make_pair(std::move(cookies), std::move(st));
}

namespace {

kit::Submission ffSubmission(const uploadState& st, const std::vector<web::Cookie>& cookies, const Options& options) {
  kit::Submission sub;
  sub.build_step = kit::kRequestBuildStep;
  sub.tracker = std::string(kTrackerID);
  sub.url = sub.endpoint = kit::JoinURL(options.site, kUploadPath);
  // The torrent id is in the redirect's Location, so the redirect must reach the reply rules
  // unfollowed.
  sub.redirect = httpclient::RedirectPolicy::Never();
  kit::ApplyCookies(sub.headers, cookies);
  for (const auto& [k, v] : st.fields) sub.fields.Add(k, v);
  // The form carries the release name, not the name on disk: "in/Film.torrent" can go out as
  // "Film.2019.1080p.BluRay.x264-GRP.torrent".
  sub.files.push_back({"file", st.name + ".torrent", st.torrentPath, "", ""});
  for (const kit::FileField& f : st.extraFiles) sub.files.push_back(f);
  sub.release_name = st.name;
  sub.description = st.description;
  sub.description_group = std::string(kDescriptionGroup);
  return sub;
}

kit::ReplyRules ffReplyRules(const UploadRequest& req, const std::string& uploadedTorrent, const Options& options) {
  kit::ReplyRules rules;
  rules.success = [](int status) { return status == 302; };
  rules.failure_limit = kReplyLimit;
  rules.failure_artifact = ".html";
  // The request is captured by reference and must outlive these rules; the site is copied, so the
  // lambda does not depend on the options.
  rules.accept = [&req, site = options.site](const kit::Reply& reply) -> Result<api::UploadSummary> {
    // A 302 passes the status check, but one that leads to another page has no id here and is
    // still refused.
    auto id = kit::ExtractID(reply.headers.Get("Location"), "", {std::string(kDetailsPattern)});
    if (!id) return Unexpected(classic::RefusedReply(req, kTrackerID, reply, kReplyLimit));
    // The address is rebuilt from the id, which drops extras such as "&uploaded=1".
    std::string details = kit::JoinURL(site, "/details.php?id=" + *id);
    api::UploadSummary summary;
    summary.Uploaded = 1;
    summary.UploadedTorrents.push_back({std::string(kTrackerID), *id, details, details, ""});
    return summary;
  };
  // Makes the tracker's own copy of the torrent, with FF's announce address and source, once the
  // upload is accepted.
  rules.after = TorrentCopyStep({req.AppConfig.MainSettings.DBPath, std::string(kTrackerID), uploadedTorrent,
                                 req.TrackerConfig.AnnounceURL, std::string(kTorrentSource)},
                                req.Meta);
  return rules;
}

}  // namespace

Result<PreparedUpload> definition::Prepare(const Context& ctx, const UploadRequest& req, Purpose purpose) {
  const bool dryRun = purpose == Purpose::kDryRun;
  POMEX_ASSIGN_OR_RETURN(auto prepared, prepareUploadState(ctx, dryRun, req, options_));
  const auto& [cookies, st] = prepared;
  PreparedUpload out;
  out.submission = ffSubmission(st, cookies, options_);
  if (dryRun) {
    out.dryRunView = [](api::TrackerDryRunEntry& entry) {
      std::erase_if(entry.Files, [](const api::TrackerDryRunFile& f) { return f.Field != "file"; });
    };
    // No request is sent, so there is no reply to judge and the rules stay unset.
    return out;
  }
  out.rules = ffReplyRules(req, st.torrentPath, options_);
  return out;
}

Result<DescriptionResult> definition::BuildDescription(const Context& ctx, const DescriptionRequest& req) {
  DescriptionAssets assets = PreviewAssets(ctx, req, kTrackerID);
  // The upload formats its text through the same function, which keeps the preview in step with
  // it.
  return DescriptionResult{std::string(kDescriptionGroup), buildDescription(assets)};
}

std::shared_ptr<Definition> New() { return std::make_shared<definition>(); }

std::string definition::UploadName(const api::PreparedMetadata& meta, const config::TrackerConfig&) const {
  return resolveName(meta);
}

}  // namespace pomex::trackers::impl::ff
