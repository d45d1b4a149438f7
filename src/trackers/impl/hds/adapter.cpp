/*
 * Turns prepared release metadata into one upload form for HDS and reads the site's answer back
 * into a torrent id. Prepare has prepareUploadState collect the torrent path, cookies,
 * description, form fields and block reason, and hdsSubmission copies them into the request; reply
 * rules are added unless it is a dry run. The resolve functions work from the metadata alone and
 * share no state. A missing torrent, cookie or asset failure ends preparation with an error, while
 * an unacceptable release is recorded as blocked and still yields a submission.
 */
#include "trackers/impl/hds/adapter.h"

#include <utility>

#include "base/format.h"
#include "base/strings.h"
#include "pathutil/pathutil.h"
#include "services/bbcode/finalize.h"
#include "trackers/impl/commonhttp/cookie_store_db.h"
#include "trackers/impl/commonhttp/description.h"
#include "trackers/impl/commonhttp/flow.h"
#include "trackers/impl/commonhttp/replies.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/impl/commonhttp/steps/adapter_steps.h"
#include "trackers/impl/commonhttp/steps/assets.h"
#include "trackers/impl/commonhttp/steps/classic.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::hds {

namespace kit = commonhttp;

namespace {

// The single capture group is the torrent id. It stops at the first character that is not a letter
// or digit, so "download.php?id=ab12&ok=1" gives "ab12".
const std::vector<std::string> kIDPatterns = {R"(download\.php\?id=([a-zA-Z0-9]+))"};

std::string trimmedText(std::string_view s) { return std::string(strings::TrimSpace(s)); }

// The match is exact and case-sensitive: 720p, an empty text and "2160P" all end in other. Callers
// that want case ignored must lower the text first.
int byResolution(std::string_view res, int uhd, int fullHD, int other) {
  if (res == "2160p") return uhd;
  if (res == "1080p" || res == "1080i") return fullHD;
  return other;
}

}  // namespace

std::string resolveGenres(const api::PreparedMetadata& meta) {
  const auto& em = meta.ExternalMetadata;
  // The presence of a TMDB record decides, not its content: with an empty genre list the result is
  // empty and IMDB is not consulted.
  if (em.TMDB) return trimmedText(em.TMDB->Genres);
  if (em.IMDB) return trimmedText(em.IMDB->Genres);
  return trimmedText(meta.Release.Genre);
}

std::string resolveIMDbURL(const api::PreparedMetadata& meta) {
  if (meta.ExternalMetadata.IMDB)
    if (std::string url = trimmedText(meta.ExternalMetadata.IMDB->IMDbURL); !url.empty()) return url;
  // Pads to at least seven digits, so id 42 becomes tt0000042; longer ids keep all their digits.
  // Zero or below means no id and gives the empty URL that validateUpload refuses.
  if (meta.ExternalIDs.IMDBID > 0) return Sprintf("https://www.imdb.com/title/tt%07d", meta.ExternalIDs.IMDBID);
  return "";
}

// The order of the checks is the precedence: disc, remux, documentary, anime, TV, then movie. A
// BDMV that is also marked REMUX is therefore 15, and the first two ignore resolution altogether.
int resolveCategoryID(const api::PreparedMetadata& meta) {
  std::string res = trimmedText(meta.Release.Resolution);
  if (strings::EqualFold(strings::TrimSpace(meta.DiscType), "BDMV")) return 15;
  if (strings::EqualFold(strings::TrimSpace(meta.Type), "REMUX")) return 40;
  std::string keywords = meta.ExternalMetadata.TMDB ? trimmedText(meta.ExternalMetadata.TMDB->Keywords) : "";
  // The word is looked for in genres and keywords together, whatever its case. This branch also
  // lowers the resolution, so a "2160P" documentary gets 47, while the anime branch below compares
  // the text as it stands.
  if (strings::Contains(strings::ToLower(resolveGenres(meta) + " " + keywords), "documentary"))
    return byResolution(strings::ToLower(res), 47, 25, 24);
  if (meta.Anime) return byResolution(res, 48, 28, 27);
  std::string category = trimmedText(meta.ExternalIDs.Category);
  if (category.empty()) category = trimmedText(meta.DarodIrarCategory);
  // Whatever is not TV, including no category at all, takes the movie numbers. A "tv" release in
  // 1080i gives 22, a movie in 1080p gives 19.
  if (strings::ToUpper(category) == "TV") return byResolution(res, 45, 22, 21);
  return byResolution(res, 46, 19, 18);
}

std::string resolveName(const api::PreparedMetadata& meta) {
  std::string name;
  // The first candidate that is not blank after trimming wins; the source path's last element is
  // the last resort.
  for (std::string_view candidate : {std::string_view(meta.ReleaseName), std::string_view(meta.Filename)})
    if (name.empty()) name = trimmedText(candidate);
  if (name.empty()) name = trimmedText(pathutil::Base(strings::TrimSpace(meta.SourcePath)));
  // With no source path, a lone "." is not a name, so the result is empty instead.
  if (strings::TrimSpace(meta.SourcePath).empty() && name == ".") name = "";
  return name;
}

// The description is passed in ready-made so that the form and the uploadState carry the same
// text. Flags travel as the words "true" and "false", and a non-empty Is3D text counts as 3D.
std::map<std::string, std::string> formFields(const api::PreparedMetadata& meta, const config::TrackerConfig& tc,
                                              const std::string& description) {
  return {
      {"nuk_rea", ""},
      {"nuk", "false"},
      {"req", "false"},
      {"submit", "Send"},
      {"user_id", ""},
      {"category", Sprintf("%d", static_cast<int64_t>(resolveCategoryID(meta)))},
      {"filename", resolveName(meta)},
      {"genre", resolveGenres(meta)},
      {"imdb", resolveIMDbURL(meta)},
      {"info", description},
      {"t3d", meta.Is3D.empty() ? "false" : "true"},
      {"youtube_video", meta.ExternalMetadata.TMDB ? trimmedText(meta.ExternalMetadata.TMDB->YouTube) : ""},
      {"anonymous", tc.Anon ? "true" : "false"},
  };
}

// Returns the reason for refusing, or an empty text when the release may go up. The IMDb check
// comes first, so a 480p release without an id reports the missing id.
std::string validateUpload(const api::PreparedMetadata& meta) {
  if (resolveIMDbURL(meta).empty()) return std::string(kReasonNoIMDb);
  std::string res = trimmedText(meta.Release.Resolution);
  // Compared exactly, so "1080P" is refused just like 576p.
  if (res != "720p" && res != "1080i" && res != "1080p" && res != "2160p") return std::string(kReasonResolution);
  return "";
}

std::string screenshotBlock(const std::vector<api::ScreenshotImage>& images) {
  std::string text;
  for (const api::ScreenshotImage& img : images) {
    // The picture is wrapped in a link to its page, so an image lacking either address is left
    // out.
    if (strings::TrimSpace(img.WebURL).empty() || strings::TrimSpace(img.ImgURL).empty()) continue;
    text += "[url=" + img.WebURL + "][img]" + img.ImgURL + "[/img][/url]";
    // Images with an imgbox page run on in the same line, others end theirs. The final newline is
    // trimmed below before the frame is added.
    if (!strings::Contains(strings::ToLower(img.WebURL), "imgbox")) text += "\n";
  }
  std::string trimmed = trimmedText(text);
  // Without usable images the block is empty, not an empty center frame.
  return trimmed.empty() ? "" : "[center]\n" + trimmed + "\n[/center]";
}

// Shared by the upload and the preview, so a layout change here reaches both. screenshotBlock is
// handed over as the function that renders the images.
std::string buildDescription(const config::Config& app, const std::shared_ptr<api::Logger>& logger,
                             const api::PreparedMetadata& meta, const DescriptionAssets& assets) {
  return classic::SettingsDescription(app, logger, meta, assets, kTrackerID, screenshotBlock,
                                      kit::SignatureLine({kit::kCenterFrame, 2, kit::kSignatureText}));
}

namespace {

Result<std::pair<std::vector<web::Cookie>, uploadState>> prepareUploadState(const Context& ctx,
                                                                            const UploadRequest& req) {
  const std::string& dbPath = req.AppConfig.MainSettings.DBPath;
  auto torrent = ResolveUploadTorrentPath(dbPath, req.Meta);
  if (!torrent) return Unexpected(Errorf("trackers: %w", torrent.error()));
  kit::DatabaseCookieStore store(dbPath);
  auto cookies = store.LoadCookies(ctx, std::string(kTrackerID), std::string(kCookieDomain));
  if (!cookies) return Unexpected(Errorf("trackers: %w", cookies.error()));
  POMEX_ASSIGN_OR_RETURN(DescriptionAssets assets, UploadAssets(ctx, req, kTrackerID));
  uploadState st;
  st.torrentPath = std::move(*torrent);
  st.description = buildDescription(req.AppConfig, req.Logger, req.Meta, assets);
  // The description must be built before this, since the form's info field holds it.
  st.fields = formFields(req.Meta, req.TrackerConfig, st.description);
  // Taken from the form itself, so the release name shown and the filename posted cannot differ.
  st.name = st.fields["filename"];
  // A refusal is kept as data and not returned as an error, which lets a dry run show the blocked
  // entry with its reason.
  st.blocked = validateUpload(req.Meta);
  st.nfo = classic::NFOBesideRelease(req.Meta, "nfo");
  return std::make_pair(std::move(*cookies), std::move(st));
}

kit::Submission hdsSubmission(const uploadState& st, const std::vector<web::Cookie>& cookies, const std::string& site) {
  kit::Submission sub;
  sub.build_step = kit::kRequestBuildStep;
  sub.tracker = std::string(kTrackerID);
  sub.url = sub.endpoint = kit::JoinURL(site, "/index.php?page=upload");
  kit::ApplyCookies(sub.headers, cookies);
  for (const auto& [k, v] : st.fields) sub.fields.Add(k, v);
  sub.files.push_back({"torrent", pathutil::Base(st.torrentPath), st.torrentPath, "", ""});
  // The NFO is optional; without one the form has no nfo part.
  if (st.nfo) sub.files.push_back(*st.nfo);
  sub.release_name = st.name;
  sub.description = st.description;
  sub.description_group = std::string(kDescriptionGroup);
  sub.blocked = st.blocked;
  return sub;
}

kit::ReplyRules hdsReplyRules(const UploadRequest& req, const std::string& uploadedTorrent, const std::string& site) {
  kit::ReplyRules rules;
  // A good status is not enough for success: accept must still find a torrent id, so a 200 page
  // that reports a failure is refused there.
  rules.success = [](int status) { return status >= 200 && status <= 399; };
  rules.failure_limit = kReplyLimit;
  rules.failure_artifact = ".html";
  rules.read_step = "read upload response";
  // req is captured by reference, so the request must outlive these rules, while site is copied
  // in.
  rules.accept = [&req, site](const kit::Reply& reply) -> Result<api::UploadSummary> {
    std::string id = classic::ReplyTorrentID(reply.final_url, reply.body, kIDPatterns);
    if (id.empty()) return Unexpected(classic::RefusedReply(req, kTrackerID, reply, kReplyLimit));
    api::UploadSummary summary;
    summary.Uploaded = 1;
    summary.UploadedTorrents.push_back({std::string(kTrackerID), id, kit::JoinURL(site, "/download.php?id=" + id),
                                        kit::JoinURL(site, "/index.php?page=torrent-details&id=" + id), ""});
    return summary;
  };
  // Runs with the torrent that was posted and the user's announce URL, to make the copy that
  // belongs to the new upload.
  rules.after = TorrentCopyStep({req.AppConfig.MainSettings.DBPath, std::string(kTrackerID), uploadedTorrent,
                                 req.TrackerConfig.AnnounceURL, std::string(kTorrentSource)},
                                req.Meta);
  return rules;
}

}  // namespace

Result<PreparedUpload> definition::Prepare(const Context& ctx, const UploadRequest& req, Purpose purpose) {
  POMEX_ASSIGN_OR_RETURN(auto prepared, prepareUploadState(ctx, req));
  // The state moves into shared ownership held by out.keep; cookies and st below are references
  // into it, not copies.
  auto kept = std::make_shared<decltype(prepared)>(std::move(prepared));
  const auto& [cookies, st] = *kept;
  PreparedUpload out;
  out.keep = kept;
  if (purpose == Purpose::kDryRun) {
    out.submission = hdsSubmission(st, cookies, site_);
    out.dryRunView = [](api::TrackerDryRunEntry& entry) {
      // The submission still carries an NFO that was found, but the dry run's file list shows the
      // torrent alone.
      std::erase_if(entry.Files, [](const api::TrackerDryRunFile& f) { return f.Field != "torrent"; });
    };
    return out;
  }
  out.submission = hdsSubmission(st, cookies, site_);
  out.rules = hdsReplyRules(req, st.torrentPath, site_);
  return out;
}

Result<DescriptionResult> definition::BuildDescription(const Context& ctx, const DescriptionRequest& req) {
  // Preview assets come back directly and not as a Result, so nothing here returns an error.
  DescriptionAssets assets = PreviewAssets(ctx, req, kTrackerID);
  return DescriptionResult{std::string(kDescriptionGroup),
                           buildDescription(req.AppConfig, req.Logger, req.Meta, assets)};
}

std::shared_ptr<Definition> New() { return std::make_shared<definition>(); }

std::string definition::UploadName(const api::PreparedMetadata& meta, const config::TrackerConfig&) const {
  return resolveName(meta);
}

}  // namespace pomex::trackers::impl::hds
