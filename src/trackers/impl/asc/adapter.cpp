/*
 * Turns a release into a post to one of ASC's web forms and reads the outcome from the site's
 * answer. prepareUploadState gathers the torrent, description, form fields and cookies in one
 * uploadState; Prepare puts it on the heap, copies it into a submission and attaches the callbacks
 * that judge the reply. Those callbacks run after Prepare has returned and point into that state
 * and into the request, so both must live until the upload is finished. A blocked release is still
 * described by a dry run but stops a real upload. Once the site has accepted the torrent, failed
 * follow-up requests are merely logged.
 */
#include "trackers/impl/asc/adapter.h"
#include "endpoints/endpoints.h"

#include <utility>

#include "base/format.h"
#include "base/strings.h"
#include "pathutil/pathutil.h"
#include "trackers/impl/asc/cookies.h"
#include "trackers/impl/asc/description.h"
#include "trackers/impl/asc/form.h"
#include "trackers/impl/asc/technical.h"
#include "trackers/impl/commonhttp/artifacts.h"
#include "trackers/impl/commonhttp/flow.h"
#include "trackers/impl/commonhttp/replies.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/impl/commonhttp/steps/adapter_steps.h"
#include "trackers/impl/commonhttp/steps/assets.h"
#include "trackers/tracker_torrents.h"
#include "web/url.h"

namespace pomex::trackers::impl::asc {

namespace kit = commonhttp;

namespace {

// Group 1 is the id: "torrents-details.php?id=4242" gives "4242". The dot and question mark are
// escaped to match literally.
inline constexpr std::string_view kIDPattern = R"(torrents-details\.php\?id=(\d+))";

// Gives the callbacks a logger that is never null, so they can use it without a check.
std::shared_ptr<api::Logger> loggerOf(const std::shared_ptr<api::Logger>& logger) {
  return logger ? logger : std::make_shared<api::NopLogger>();
}

// Their replies are never read: no more of them than of any page.
httpclient::Request followUp(httpclient::Request req, const std::vector<web::Cookie>& cookies) {
  // Set on each follow-up because the client's own default limit is far higher, and a long reply
  // would be read for nothing.
  req.max_body_bytes = kit::kMaxPageBytes;
  req.AddHeader("User-Agent", "pomex");
  kit::ApplyCookies(req, cookies);
  return req;
}

// Escapes the id, so that a character such as "&" in it cannot start another parameter.
std::string query(std::string_view v) { return web::QueryEscape(v); }

// Returns nothing on purpose: the torrent is already on the site when this runs, so an error here
// is logged and must not turn the upload into a failure.
void maybeAutoApprove(const Context& ctx, const UploadRequest& req, const std::string& base,
                      const std::vector<web::Cookie>& cookies, const std::string& id, api::Logger& log) {
  if (!req.TrackerConfig.UploaderStatus) {
    log.Debugf("trackers: ASC auto approval skipped: uploader status disabled");
    return;
  }
  if (strings::TrimSpace(id).empty()) {
    log.Warnf("trackers: ASC auto approval skipped: empty torrentID");
    return;
  }
  auto resp = kit::Send(ctx, followUp(httpclient::Request::Get(base + "/uploader_app.php?id=" + query(id)), cookies),
                        nullptr, kUploadTimeout);
  if (!resp) log.Warnf("trackers: ASC auto approval failed: %v", resp.error().Message());
}

// Sends the flag when the tracker is set to internal and the release group is among the configured
// groups. As with the approval, an error ends in the log.
void maybeSetInternal(const Context& ctx, const UploadRequest& req, const std::string& base,
                      const std::vector<web::Cookie>& cookies, const std::string& id, api::Logger& log) {
  if (!req.TrackerConfig.Internal || strings::TrimSpace(id).empty()) {
    log.Debugf("trackers: ASC internal flag skipped: %v", "client is nil or internal is false or torrentID is empty");
    return;
  }
  // Reduces the tag to the bare group name, since tags are written with a leading dash: " -GRP "
  // becomes "GRP".
  std::string group(strings::TrimPrefix(strings::TrimSpace(req.Meta.Tag), "-"));
  if (group.empty() || !containsFold(req.TrackerConfig.InternalGroups, group)) {
    log.Debugf("trackers: ASC internal flag skipped: %v", "group is empty or not in internal groups");
    return;
  }
  httpclient::FormBody form;
  form.Add("id", std::string(strings::TrimSpace(id))).Add("internal", "yes");
  auto resp =
      kit::Send(ctx, followUp(httpclient::Request::Post(base + "/torrents-edit.php?action=doedit", form), cookies),
                nullptr, kUploadTimeout);
  if (!resp) log.Warnf("trackers: ASC internal flag failed: %v", resp.error().Message());
}

// The site's answer kept in the release folder, named in the error.
Error uploadFailure(const kit::Reply& reply, const kit::Locals& locals) {
  // Built before the file is written, so there is an error to return even when the write fails.
  Error err = kit::UploadHTTPErrorWithURL(kTrackerID, reply.status, reply.final_url, reply.preview);
  auto path = kit::WriteFailureArtifact(locals.db_path, kTrackerID, kit::kFailureArtifactName, reply.preview,
                                        *locals.meta, ".html");
  // %w keeps the first error in the chain, so callers can still find it; the path is appended only
  // when the file exists.
  return path ? Errorf("%w failure=%s", err, *path) : err;
}

kit::Submission submissionOf(const uploadState& st) {
  kit::Submission sub;
  sub.build_step = kit::kRequestBuildStep;
  sub.tracker = std::string(kTrackerID);
  sub.url = st.endpoint;
  sub.endpoint = st.endpoint;
  sub.timeout = kUploadTimeout;
  for (const auto& [k, v] : st.fields) sub.fields.Add(k, v);
  // The form gets the file's base name, which keeps local folders out of the request; the full
  // path serves to open it.
  sub.files.push_back({"torrent", std::string(pathutil::Base(st.torrentPath)), st.torrentPath, "", ""});
  kit::ApplyCookies(sub.headers, st.cookies);
  sub.release_name = st.uploadTitle;
  sub.description = st.description;
  sub.description_group = std::string(kDescriptionGroup);
  sub.questionnaire = st.questionnaire;
  sub.blocked = st.blockReason;
  return sub;
}

}  // namespace

// Anime is tested before the category, so an anime series goes to the anime form. A category other
// than "TV" falls through to the film form.
std::string formPath(const api::PreparedMetadata& m) {
  if (m.Anime) return "/enviar-anime.php";
  return categoryOf(m) == "TV" ? "/enviar-series.php" : "/enviar-filme.php";
}

std::string definition::siteBase() const {
  if (!strings::TrimSpace(options_.siteBase).empty()) return kit::ConfiguredBaseURL(options_.siteBase, "");
  return endpoints::Base(kSiteEndpoint);
}

// Fails only when the torrent cannot be resolved or, outside a dry run, the cookies cannot be
// loaded. A rule the payload breaks is kept in blockReason and left to the caller. The description
// is built first because the payload takes it as input.
Result<uploadState> definition::prepareUploadState(const Context& ctx, bool dryRun, const UploadRequest& req) const {
  const std::string& dbPath = req.AppConfig.MainSettings.DBPath;
  auto torrent = ResolveUploadTorrentPath(dbPath, req.Meta);
  if (!torrent) return Unexpected(Errorf("trackers: %w", torrent.error()));
  DescriptionAssets assets = AssetsOrEmpty(ctx, AssetsOf(req, kTrackerID), AssetPolicy::Tell::kUnavailable);
  uploadState st;
  st.torrentPath = std::move(*torrent);
  st.description = buildDescription(ctx, req.TrackerConfig.CustomLayout,
                                    {req.Meta, req.AppConfig, assets, options_.genres, siteBase(), options_.tmdb});
  Payload payload = buildPayload(st.description, req.Meta, req.TrackerConfig, assets, options_.genres);
  st.fields = std::move(payload.fields);
  st.uploadTitle = std::move(payload.uploadTitle);
  st.endpoint = kit::JoinURL(siteBase(), formPath(req.Meta));
  st.questionnaire = buildQuestionnaire(req.Meta, options_.genres);
  st.blockReason = validatePayload(ctx, st.fields, dbPath, req.Meta);
  // Leaves before the cookies are loaded, so a dry run can report missing cookies as a block
  // reason instead of ending in an error.
  if (dryRun) return st;
  auto cookies = LoadCookies(ctx, dbPath);
  if (!cookies) return Unexpected(Errorf("trackers: ASC load cookies: %w", cookies.error()));
  st.cookies = std::move(*cookies);
  return st;
}

Result<PreparedUpload> definition::Prepare(const Context& ctx, const UploadRequest& req, Purpose purpose) {
  const bool dryRun = purpose == Purpose::kDryRun;
  POMEX_ASSIGN_OR_RETURN(uploadState prepared, prepareUploadState(ctx, dryRun, req));
  // Held by a shared pointer and handed to out.keep, so the address that the after callback refers
  // to stays valid when out is returned.
  auto kept = std::make_shared<uploadState>(std::move(prepared));
  const uploadState& st = *kept;
  PreparedUpload out;
  out.keep = kept;
  out.submission = submissionOf(st);
  if (dryRun) {
    out.submission.dry_run_message = st.blockReason.empty() ? std::string(kit::kDryRunGenerated) : st.blockReason;
    return out;
  }
  // Comes after the dry run's return: the same reason is a message there and an error here.
  if (!st.blockReason.empty()) return Unexpected(Errorf("trackers: ASC %s", st.blockReason));
  const std::string base = siteBase();
  const std::string dbPath = req.AppConfig.MainSettings.DBPath;
  // Keeps a pointer to the request's metadata, not a copy, and is itself copied into the
  // callbacks.
  kit::Locals locals{dbPath, &req.Meta, loggerOf(req.Logger)};
  kit::ReplyRules& rules = out.rules;
  // Judges the page reached after redirects, so a 302 to the details page that answers 200 passes.
  rules.success = [](int status) { return status == 200; };
  rules.failure_limit = kFailurePreviewBytes;
  rules.read_step = "read upload response";
  // Written here, not by the kit, so that the error can name the file.
  rules.failure_artifact = "";
  rules.refused = [locals](const kit::Reply& reply) { return uploadFailure(reply, locals); };
  rules.accept = [base, locals](const kit::Reply& reply) -> Result<api::UploadSummary> {
    // The address is tried first, then the page. Links on the page count when they agree: two
    // links with id=77 give 77, while id=1 beside id=2 gives no id.
    std::string id = kit::TorrentID(reply, {std::string(kIDPattern)},
                                    {kit::IDPlace::Kind::kAgreeingElements, std::string(kIDPattern)});
    // A 200 without an id, such as a logged-out page, is no proof of an upload and is reported
    // like a refusal.
    if (id.empty()) return Unexpected(uploadFailure(reply, locals));
    std::string page = base + "/torrents-details.php?id=" + query(id);
    api::UploadSummary summary;
    summary.Uploaded = 1;
    summary.UploadedTorrents.push_back({std::string(kTrackerID), id, page, page, ""});
    return summary;
  };
  // The result of writing the torrent copy is held back until both follow-ups have been tried, so
  // a local file problem does not cost the approval or the internal flag.
  rules.after = [&req, &st, base, locals](const Context& actx, api::UploadSummary& summary) -> Status {
    api::UploadedTorrent& torrent = summary.UploadedTorrents.front();
    Status written = WriteTrackerTorrentCopy({locals.db_path, std::string(kTrackerID), st.torrentPath,
                                              req.TrackerConfig.AnnounceURL, std::string(kTrackerID)},
                                             req.Meta, torrent.TorrentURL, torrent);
    maybeAutoApprove(actx, req, base, st.cookies, torrent.TorrentID, *locals.logger);
    maybeSetInternal(actx, req, base, st.cookies, torrent.TorrentID, *locals.logger);
    return written;
  };
  return out;
}

// The context is checked up front because the steps after it return no error: assets fall back to
// empty ones and the text builder returns a plain string.
Result<DescriptionResult> definition::BuildDescription(const Context& ctx, const DescriptionRequest& req) {
  if (Error err = ctx.Err()) return Unexpected(Errorf("context canceled: %w", err));
  DescriptionAssets assets = AssetsOrEmpty(ctx, AssetsOf(req, kTrackerID));
  std::string text = buildDescription(ctx, req.TrackerConfig.CustomLayout,
                                      {req.Meta, req.AppConfig, assets, options_.genres, siteBase(), options_.tmdb});
  return DescriptionResult{std::string(kDescriptionGroup), std::string(strings::TrimSpace(text))};
}

std::shared_ptr<Definition> New(AdapterOptions options) { return std::make_shared<definition>(std::move(options)); }

// The settings are ignored, so the name depends on the metadata alone.
std::string definition::UploadName(const api::PreparedMetadata& meta, const config::TrackerConfig&) const {
  return resolveUploadTitle(meta);
}

}  // namespace pomex::trackers::impl::asc
