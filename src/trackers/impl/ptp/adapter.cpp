/*
 * Turns an upload request into a form submission and the rules for reading the site's reply.
 * Prepare has prepareUploadState gather the addresses, torrent, description, group, fields and
 * session in one uploadState, which is then shared with the reply callbacks and kept alive by the
 * prepared upload. A dry run takes the same path but stops short of the poster re-host, the login
 * and the reading of the torrent. BuildDescription serves previews on its own and builds its text
 * with the same function as an upload.
 */
#include "trackers/impl/ptp/adapter.h"

#include <filesystem>
#include <utility>

#include "base/files.h"
#include "base/format.h"
#include "base/regex.h"
#include "base/strings.h"
#include "redaction/redaction.h"
#include "trackers/impl/commonhttp/artifacts.h"
#include "trackers/impl/commonhttp/flow.h"
#include "trackers/impl/commonhttp/replies.h"
#include "trackers/impl/commonhttp/steps/adapter_steps.h"
#include "trackers/impl/commonhttp/steps/assets.h"
#include "trackers/impl/ptp/description.h"
#include "trackers/impl/ptp/fields.h"
#include "trackers/tracker_torrents.h"
#include "web/url.h"

namespace pomex::trackers::impl::ptp {

namespace kit = commonhttp;

namespace {

// The status of the torrent page the site sends the browser to once it took an upload.
constexpr int kTorrentPageStatus = 200;

// Both ids must be digits and torrentid must follow id directly, but more may come after, as in
// "torrents.php?id=55&torrentid=4242&extra=1". The static compiles the pattern once.
const Regexp& successPattern() {
  static const Regexp re = Regexp::MustCompile(R"(torrents\.php\?id=(\d+)&torrentid=(\d+))");
  return re;
}

std::shared_ptr<api::Logger> orNop(const std::shared_ptr<api::Logger>& logger) {
  return logger ? logger : std::make_shared<api::NopLogger>();
}

// The refusal of a reply: a redacted copy kept beside the release, and the status, the
// redacted final address and the page's own error text in the message.
Error uploadFailure(const kit::Reply& reply, const std::string& dbPath, const api::PreparedMetadata& meta) {
  // Cut before anything looks at it, so the alert search, the fallback and the kept copy all see
  // the same first 65536 bytes at most.
  const std::string preview = reply.body.substr(0, kReplyPreviewBytes);
  std::string failurePath;
  // The copy needs both a database path and a source path. If it can't be written, the message
  // merely lacks its "failure=" part; the refusal is still reported.
  if (!strings::TrimSpace(dbPath).empty() && !strings::TrimSpace(meta.SourcePath).empty()) {
    if (auto written = kit::WriteFailureArtifact(dbPath, kTrackerID, kit::kFailureArtifactName, preview, meta, ".html"))
      failurePath = *written;
  }
  // The page's own alert comes first, then the general extraction, then the words "upload failed",
  // which a blank body ends up with.
  std::string detail = kit::RedactErrorDetail(extractAlertError(preview));
  if (detail.empty()) detail = kit::ExtractHTTPErrorDetail(preview);
  const std::string text = compactError(detail.empty() ? std::string("upload failed") : detail);
  const std::string url = kit::RedactErrorDetail(reply.final_url);
  if (failurePath.empty()) {
    return Errorf("trackers: PTP upload failed status=%d url=%s error=%s", reply.status, url, text);
  }
  return Errorf("trackers: PTP upload failed status=%d url=%s error=%s failure=%s", reply.status, url, text,
                failurePath);
}

}  // namespace

// Reads from the end of the tag holding the marker to the next closing div, or to the end of the
// reply, then drops the tags and folds white space. A bold "Dupe", three blanks, "of" and an
// italic "1" come out as "Dupe of 1". Entities are not decoded.
std::string extractAlertError(std::string_view reply) {
  static constexpr std::string_view kMarker = "alert alert--error";
  size_t at = reply.find(kMarker);
  if (at == std::string_view::npos) return "";
  size_t open = reply.find('>', at);
  size_t start = open == std::string_view::npos ? reply.size() : open + 1;
  size_t end = reply.find("</div>", at);
  if (end == std::string_view::npos) end = reply.size();
  // If the first '>' after the marker is that of the closing div itself, start lies past end;
  // without this the unsigned difference would wrap round to a huge length.
  if (end < start) end = start;
  std::string_view inner = reply.substr(start, end - start);
  std::string text;
  for (size_t i = 0; i < inner.size(); ++i) {
    if (inner[i] == '<') {
      size_t close = inner.find('>', i);
      // A tag that never closes, as a cut reply may leave, ends the text instead of spilling half
      // a tag into it.
      if (close == std::string_view::npos) break;
      // The loop's own increment then steps past the '>'.
      i = close;
      continue;
    }
    text += inner[i];
  }
  return strings::Join(strings::Fields(text), " ");
}

// White space is folded before the cut, so padding doesn't use up the 220 bytes.
std::string compactError(std::string_view text) {
  std::string s = strings::Join(strings::Fields(strings::TrimSpace(text)), " ");
  if (s.size() > kMaxAlertBytes) s.resize(kMaxAlertBytes);
  return s;
}

// Takes the tracker's own artifact only when the release's torrent path already names it and it is
// a file there. An artifact that merely exists, say from an earlier upload, is passed over for the
// general upload torrent.
Result<std::string> resolveUploadTorrentPath(std::string_view dbPath, const api::PreparedMetadata& meta) {
  if (auto artifact = ResolveTrackerTorrentArtifactPath(dbPath, kTrackerID, meta)) {
    // With an error code the file checks answer false on trouble instead of throwing, which leads
    // to the general path below.
    std::error_code ec;
    if (*artifact == strings::TrimSpace(meta.TorrentPath) && std::filesystem::exists(*artifact, ec) &&
        !std::filesystem::is_directory(*artifact, ec)) {
      return *artifact;
    }
  }
  auto path = ResolveUploadTorrentPath(dbPath, meta);
  if (!path) return Unexpected(Errorf("trackers: resolve upload torrent path: %w", path.error()));
  return path;
}

// The order matters: the fields need the description, the group and the poster, and the token goes
// in last. The group lookup runs in a dry run too, so that its message can tell a new group from
// an existing one.
Result<uploadState> Definition::prepareUploadState(const Context& ctx, bool dryRun, const UploadRequest& req) const {
  const std::string& dbPath = req.AppConfig.MainSettings.DBPath;
  uploadState st;
  st.baseURL = siteBaseURL(req.TrackerConfig);
  st.uploadURL = st.baseURL + "/upload.php";
  st.announceURL = normalizedAnnounceURL(req.TrackerConfig.AnnounceURL);
  auto torrent = resolveUploadTorrentPath(dbPath, req.Meta);
  if (!torrent) return Unexpected(Errorf("trackers: PTP resolve upload torrent: %w", torrent.error()));
  st.torrentPath = *torrent;

  DescriptionAssets assets = AssetsOrEmpty(ctx, AssetsOf(req, req.Tracker), AssetPolicy::Tell::kUnavailable);
  st.description = buildDescription(req.Meta, req.TrackerConfig, req.AppConfig, assets);
  POMEX_ASSIGN_OR_RETURN(st.groupID, lookupGroupID(ctx, st.baseURL, req.TrackerConfig, req.Meta));

  const Answers answers = questionnaireAnswers(kTrackerID, req.Meta);
  std::string poster;
  // A poster given in the questionnaire beats the release's own; a blank answer counts as none.
  if (auto it = answers.find("poster"); it != answers.end()) poster = std::string(strings::TrimSpace(it->second));
  if (poster.empty()) poster = std::string(strings::TrimSpace(resolvePoster(req.Meta)));
  // Re-hosting sends the image to another host, so a dry run keeps the address as it is.
  if (!dryRun) poster = rehostPosterToSelectedHost(ctx, poster, req, options_.posterGuard);
  POMEX_ASSIGN_OR_RETURN(st.fields, buildUploadFields(st.description, st.groupID, answers, poster, req.Meta));
  st.fields["AntiCsrfToken"] = std::string(kDryRunToken);
  if (!dryRun) {
    // The login comes last, so trouble with the torrent, the group or the fields ends the upload
    // before a session is asked for.
    POMEX_ASSIGN_OR_RETURN(Session session, resolveSessionLogin(ctx, dbPath, st.baseURL, req.Logger, req.TrackerConfig,
                                                                "", options_.session));
    // Copied before the next line moves the session away.
    st.fields["AntiCsrfToken"] = session.token;
    st.session = std::move(session);
  }
  return st;
}

namespace {

// Holds what a dry run and a real upload have in common; Prepare adds the fields, the file and,
// for a real upload, the cookies.
kit::Submission ptpSubmission(const uploadState& st, const api::PreparedMetadata& meta) {
  kit::Submission sub;
  sub.build_step = kit::kRequestBuildStep;
  sub.tracker = std::string(kTrackerID);
  sub.url = sub.endpoint = st.uploadURL;
  sub.headers.Set("User-Agent", std::string(kUserAgent));
  sub.timeout = kSessionTimeout;
  sub.release_name = resolveUploadName(meta);
  sub.description = st.description;
  sub.description_group = std::string(kDescriptionGroup);
  return sub;
}

// The callbacks refer to the request's metadata without owning it, so the request must outlive the
// rules. What accept learns reaches the later step through the shared pageStatus, so accept has to
// run before after.
kit::ReplyRules ptpReplyRules(const UploadRequest& req, const std::shared_ptr<uploadState>& st) {
  const std::string dbPath = req.AppConfig.MainSettings.DBPath;
  const api::PreparedMetadata& meta = req.Meta;
  auto pageURL = std::make_shared<std::string>();
  auto pageStatus = std::make_shared<int>(0);
  kit::ReplyRules rules;
  // The final address alone tells whether the site took the upload: a torrent page that then
  // fails to load holds the upload all the same.
  rules.success = [](int) { return true; };
  rules.failure_limit = kReplyPreviewBytes;
  rules.read_step = "read upload response";
  rules.refused = [dbPath, &meta](const kit::Reply& reply) { return uploadFailure(reply, dbPath, meta); };
  rules.accept = [dbPath, &meta, st, pageURL, pageStatus](const kit::Reply& reply) -> Result<api::UploadSummary> {
    // Only the address the site sent the browser to tells success; a page that merely
    // mentions a torrent does not.
    std::vector<std::string> m = successPattern().FindStringSubmatch(reply.final_url);
    if (m.size() < 3) return Unexpected(uploadFailure(reply, dbPath, meta));
    const std::string group(strings::TrimSpace(m[1]));
    const std::string id(strings::TrimSpace(m[2]));
    *pageStatus = reply.status;
    *pageURL = st->baseURL + "/torrents.php?id=" + web::QueryEscape(group) + "&torrentid=" + web::QueryEscape(id);
    api::UploadSummary summary;
    summary.Uploaded = 1;
    api::UploadedTorrent t;
    t.Tracker = std::string(kTrackerID);
    t.TorrentID = id;
    // Built anew from the two ids, so whatever else the final address carried is gone.
    t.TorrentURL = t.DownloadURL = *pageURL;
    summary.UploadedTorrents.push_back(std::move(t));
    return summary;
  };
  // Apart from the upload copy, which the next dry run or upload of PTP writes again.
  auto copy = TorrentCopyStep({dbPath, std::string(kTrackerID), st->torrentPath, st->announceURL,
                               std::string(kTrackerID), TorrentPlace::kReturned},
                              meta);
  // The torrent is written before the page's status is looked at, so a page that answers 404 still
  // leaves the file behind. An error from here comes after accept has already filled the summary
  // with the links.
  rules.after = [copy = std::move(copy), pageStatus](const Context& ctx, api::UploadSummary& summary) -> Status {
    POMEX_RETURN_IF_ERROR(copy(ctx, summary));
    if (*pageStatus != kTorrentPageStatus)
      return Unexpected(Errorf("trackers: PTP took the upload, but its torrent page answered %d", *pageStatus));
    return OkStatus();
  };
  return rules;
}

}  // namespace

Result<PreparedUpload> Definition::Prepare(const Context& ctx, const UploadRequest& req, Purpose purpose) {
  const bool dryRun = purpose == Purpose::kDryRun;
  POMEX_ASSIGN_OR_RETURN(uploadState prepared, prepareUploadState(ctx, dryRun, req));
  auto st = std::make_shared<uploadState>(std::move(prepared));
  PreparedUpload out;
  out.submission = ptpSubmission(*st, req.Meta);
  if (dryRun) {
    // The fields as prepared and the torrent by its path: nothing is read for a dry run.
    for (const auto& [k, v] : st->fields) out.submission.fields.Add(k, v);
    out.submission.files.push_back(
        kit::FileField{std::string(kFileField), std::string(kTorrentPartName), st->torrentPath, "", ""});
    out.submission.dry_run_message =
        std::string(kit::kDryRunGenerated) + (st->groupID.empty() ? " for new group" : " for existing group");
    out.submission.questionnaire = buildQuestionnaire(st->groupID, req.Meta);
    return out;
  }
  POMEX_ASSIGN_OR_RETURN(out.submission.fields, multipartFields(st->fields));
  // The session is already open at this point, but a torrent that can't be read still ends the
  // upload before the form is posted.
  auto torrent = files::ReadFile(st->torrentPath, kit::kMaxMultipartFileBytes);
  if (!torrent) return Unexpected(Errorf("trackers: PTP open torrent file: %w", torrent.error()));
  out.submission.files.push_back(
      kit::FileField{std::string(kFileField), std::string(kTorrentPartName), "", "", std::move(*torrent)});
  out.submission.cookie_jar = st->session->jar;
  out.rules = ptpReplyRules(req, st);
  // This points into the session inside st, which is why the state moved to the heap first and why
  // keep holds on to it for as long as the prepared upload lives.
  out.client = &st->session->client;
  out.keep = st;
  return out;
}

// A final description is used as given, apart from trimming; otherwise the text is built from the
// assets. An empty result is logged and returned, not treated as an error.
Result<DescriptionResult> Definition::BuildDescription(const Context& ctx, const DescriptionRequest& req) {
  if (Error err = ctx.Err()) return Unexpected(Errorf("context canceled: %w", err));
  auto logger = orNop(req.Logger);
  AssetSource src = AssetsOf(req, req.Tracker);
  src.label = kTrackerID;
  POMEX_ASSIGN_OR_RETURN(
      DescriptionAssets assets,
      DescriptionAssetsFor(ctx, src, {AssetPolicy::OnCancel::kStopWrapped, AssetPolicy::Tell::kFailed}));
  std::string text = assets.Final ? std::string(strings::TrimSpace(assets.Description))
                                  : buildDescription(req.Meta, req.TrackerConfig, req.AppConfig, assets);
  if (strings::TrimSpace(text).empty()) logger->Infof("trackers: PTP preparation description empty");
  return DescriptionResult{std::string(kDescriptionGroup), std::move(text)};
}

std::shared_ptr<trackers::Definition> New(Options options) { return std::make_shared<Definition>(std::move(options)); }

std::string Definition::UploadName(const api::PreparedMetadata& meta, const config::TrackerConfig&) const {
  return resolveUploadName(meta);
}

}  // namespace pomex::trackers::impl::ptp
