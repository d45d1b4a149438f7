/*
 * Prepares an AR upload and interprets the site's answer. Prepare has prepareUploadState collect
 * the torrent path, form fields and session, wraps the result as a submission, and attaches rules
 * that turn the reply into an upload summary or a failure. A dry run takes the same path but stops
 * before resolving a session or reading the torrent, so its form can be shown with a placeholder
 * auth value. The state is kept alive beside the submission because the HTTP client belongs to it.
 */
#include "trackers/impl/ar/adapter.h"

#include <utility>

#include "base/files.h"
#include "base/format.h"
#include "base/regex.h"
#include "base/strings.h"
#include "pathutil/pathutil.h"
#include "trackers/impl/ar/description.h"
#include "trackers/impl/ar/form.h"
#include "trackers/impl/commonhttp/artifacts.h"
#include "trackers/impl/commonhttp/flow.h"
#include "trackers/impl/commonhttp/forms.h"
#include "trackers/impl/commonhttp/replies.h"
#include "trackers/impl/commonhttp/steps/adapter_steps.h"
#include "trackers/impl/commonhttp/steps/assets.h"
#include "trackers/tracker_torrents.h"
#include "web/html_form.h"
#include "web/url.h"

namespace pomex::trackers::impl::ar {

namespace kit = commonhttp;

namespace {

// The torrent id is optional: "torrents.php?id=12&torrentid=34" yields 12 and 34, while
// "torrents.php?id=12" yields 12 and an empty second id.
const Regexp& uploadIDPattern() {
  static const Regexp re = Regexp::MustCompile(R"(torrents\.php\?id=(\d+)(?:&torrentid=(\d+))?)");
  return re;
}

UploadIDs idsOf(std::string_view text) {
  std::vector<std::string> m = uploadIDPattern().FindStringSubmatch(text);
  // No match gives two empty ids; callers test the group id to tell whether anything was found.
  if (m.size() < 3) return {};
  return {std::string(strings::TrimSpace(m[1])), std::string(strings::TrimSpace(m[2]))};
}

// The form as the kit sends or shows it: the text fields, then the torrent.
kit::Submission arSubmission(const uploadState& st, const UploadRequest& req, std::string torrentBytes) {
  kit::Submission sub;
  sub.build_step = kit::kRequestBuildStep;
  sub.tracker = std::string(kTrackerID);
  sub.url = siteBaseURL(req.TrackerConfig) + "upload.php";
  sub.endpoint = sub.url;
  sub.headers.Set("User-Agent", std::string(kUserAgent));
  sub.timeout = kSessionTimeout;
  for (const auto& [k, v] : st.fields) sub.fields.Add(k, v);
  // In a dry run the bytes are empty, yet the file name and path are still filled in for display.
  sub.files.push_back(kit::FileField{"file_input", pathutil::Base(strings::TrimSpace(st.torrentPath)),
                                     std::string(strings::TrimSpace(st.torrentPath)), "", std::move(torrentBytes)});
  // at() throws on a missing key, so the state must come from prepareUploadState, which sets the
  // title.
  sub.release_name = st.fields.at("title");
  sub.description = st.description;
  sub.description_group = std::string(kDescriptionGroup);
  sub.blocked = st.blocked;
  // A dry run has no client and so no cookies to pass on.
  if (st.client) sub.cookie_jar = st.client->jar;
  return sub;
}

// A refusal: the kit's HTTP error, with the redacted copy of the reply beside the release.
Error uploadFailure(const kit::Reply& reply, const std::string& dbPath, const api::PreparedMetadata& meta) {
  Error httpErr = kit::UploadHTTPErrorWithURL(kTrackerID, reply.status, reply.final_url, reply.preview);
  auto written = kit::WriteFailureArtifact(dbPath, kTrackerID, kit::kFailureArtifactName, reply.preview, meta, ".html");
  // If the copy cannot be written, the HTTP error is returned alone, so a storage problem does not
  // hide the refusal.
  if (!written || written->empty()) return httpErr;
  return Errorf("%w failure=%s", httpErr, *written);
}

}  // namespace

// Looks first in the address the upload ended on, then in the page's canonical link. Both ids are
// empty when neither names a group.
UploadIDs parseUploadIDs(std::string_view finalURL, std::string_view body) {
  if (UploadIDs ids = idsOf(finalURL); !ids.group.empty()) return ids;
  // Not the whole page: lists of other torrents name their ids too.
  web::HTMLDocument doc = web::ParseHTML(body);
  const web::HTMLNode* canonical = web::FirstHTML(doc.get(), [](const web::HTMLNode& n) {
    if (!n.IsElement("link")) return false;
    auto rel = web::HTMLAttr(&n, "rel");
    return rel && strings::EqualFold(strings::TrimSpace(*rel), "canonical");
  });
  if (!canonical) return {};
  return idsOf(web::HTMLAttr(canonical, "href").value_or(""));
}

// Gathers everything the form needs, for dry runs and real uploads alike. A missing poster is
// recorded in blocked instead of failing, so a dry run can still show the form; Prepare turns it
// into an error for a real upload.
Result<uploadState> prepareUploadState(const Context& ctx, const KeyStore& keys, bool dryRun,
                                       const UploadRequest& req) {
  if (Error err = ctx.Err()) return Unexpected(Errorf("context canceled: %w", err));
  const std::string& dbPath = req.AppConfig.MainSettings.DBPath;
  uploadState st;
  auto torrent = ResolveUploadTorrentPath(dbPath, req.Meta);
  if (!torrent) return Unexpected(Errorf("trackers: %w", torrent.error()));
  st.torrentPath = *torrent;
  DescriptionAssets assets = AssetsOrEmpty(ctx, AssetsOf(req, req.Tracker), AssetPolicy::Tell::kUnavailable);
  st.description = buildDescription(dbPath, req.Meta, assets);
  // All fields except auth are set here. Auth follows once it is known whether this is a dry run.
  st.fields = {{"submit", "true"},
               {"type", resolveTypeID(req.Meta)},
               {"title", resolveARName(req.Meta)},
               {"tags", resolveTags(req.Meta)},
               {"image", resolvePoster(req.Meta)},
               {"desc", st.description}};
  if (strings::TrimSpace(st.fields["image"]).empty()) st.blocked = std::string(kMissingPoster);
  if (dryRun) {
    // Keeps the poster problem if there is one; sign-in is checked only when nothing else blocks
    // the release.
    if (st.blocked.empty()) st.blocked = dryRunAuthProblem(ctx, dbPath, req.TrackerConfig);
    st.fields["auth"] = std::string(kDryRunAuth);
    return st;
  }
  // The session comes first even for a blocked release, so its failure is what the user sees.
  POMEX_ASSIGN_OR_RETURN(Session session, resolveSession(ctx, keys, dbPath, req.TrackerConfig));
  st.fields["auth"] = session.authKey;
  st.client = std::move(session.client);
  return st;
}

// Produces the submission and, for a real upload, the reply rules, the follow-up step and the
// client that sends it.
Result<PreparedUpload> Definition::Prepare(const Context& ctx, const UploadRequest& req, Purpose purpose) {
  const bool dryRun = purpose == Purpose::kDryRun;
  POMEX_ASSIGN_OR_RETURN(uploadState prepared, prepareUploadState(ctx, keys_, dryRun, req));
  // Shared with the returned upload, because out.client points into this state and would dangle if
  // it ended with the function.
  auto kept = std::make_shared<uploadState>(std::move(prepared));
  const uploadState& st = *kept;
  PreparedUpload out;
  out.keep = kept;
  if (dryRun) {
    out.submission = arSubmission(st, req, "");
    return out;
  }
  if (!st.blocked.empty()) return Unexpected(Errorf("trackers: AR %s", st.blocked));
  // Reading is capped at the kit's multipart limit, and a failure ends here before anything is
  // sent.
  auto bytes = files::ReadFile(std::string(strings::TrimSpace(st.torrentPath)), kit::kMaxMultipartFileBytes);
  if (!bytes) return Unexpected(Errorf("trackers: AR open torrent file: %w", bytes.error()));

  const std::string dbPath = req.AppConfig.MainSettings.DBPath;
  const std::string base = siteBaseURL(req.TrackerConfig);
  kit::ReplyRules& rules = out.rules;
  rules.success = [](int status) { return status == 200; };
  rules.failure_limit = kReplyLimit;
  rules.read_step = "read upload response";
  // The two callbacks below hold this by reference, while dbPath and base are copied, so the
  // request's metadata must outlive the returned rules.
  const api::PreparedMetadata& meta = req.Meta;
  rules.refused = [dbPath, &meta](const kit::Reply& reply) { return uploadFailure(reply, dbPath, meta); };
  // Status 200 alone is not success: a reply without a group id, such as the form shown again, is
  // reported through uploadFailure as well.
  rules.accept = [dbPath, base, &meta](const kit::Reply& reply) -> Result<api::UploadSummary> {
    UploadIDs ids = parseUploadIDs(reply.final_url, reply.body);
    if (ids.group.empty()) return Unexpected(uploadFailure(reply, dbPath, meta));
    // With ids 12 and 34 the details address ends in "torrents.php?id=12&torrentid=34" and the
    // download address in "action=download&id=34".
    std::string details = base + "torrents.php?id=" + web::QueryEscape(ids.group);
    if (!ids.torrent.empty()) details += "&torrentid=" + web::QueryEscape(ids.torrent);
    // Without a torrent id there is no direct download to name, so the details page stands in, and
    // TorrentID below falls back to the group id.
    std::string download =
        ids.torrent.empty() ? details : base + "torrents.php?action=download&id=" + web::QueryEscape(ids.torrent);
    api::UploadSummary summary;
    summary.Uploaded = 1;
    api::UploadedTorrent t;
    t.Tracker = std::string(kTrackerID);
    t.TorrentID = ids.torrent.empty() ? ids.group : ids.torrent;
    t.TorrentURL = details;
    t.DownloadURL = download;
    summary.UploadedTorrents.push_back(std::move(t));
    return summary;
  };
  rules.after = TorrentCopyStep(
      {dbPath, std::string(kTrackerID), st.torrentPath, req.TrackerConfig.AnnounceURL, std::string(kTorrentSource)},
      req.Meta);
  out.submission = arSubmission(st, req, std::move(*bytes));
  // A raw pointer into the kept state; it is valid only as long as out.keep or a copy of it lives.
  out.client = &st.client->client;
  return out;
}

// Uses the same buildDescription as the upload, so the preview follows the same rules as the
// "desc" field.
Result<DescriptionResult> Definition::BuildDescription(const Context& ctx, const DescriptionRequest& req) {
  if (Error err = ctx.Err()) return Unexpected(Errorf("context canceled: %w", err));
  const DescriptionAssets used = AssetsOrEmpty(ctx, AssetsOf(req, req.Tracker));
  return DescriptionResult{
      std::string(kDescriptionGroup),
      std::string(strings::TrimSpace(buildDescription(req.AppConfig.MainSettings.DBPath, req.Meta, used)))};
}

std::shared_ptr<trackers::Definition> New(KeyStore keys) { return std::make_shared<Definition>(std::move(keys)); }

// The same resolver fills the form's title, which keeps the reported name and the uploaded one
// alike.
std::string Definition::UploadName(const api::PreparedMetadata& meta, const config::TrackerConfig&) const {
  return resolveARName(meta);
}

}  // namespace pomex::trackers::impl::ar
