/*
 * Prepares HDB uploads and description previews. An upload request is checked, mapped to the
 * site's ids and given its description and torrent file, and the result becomes a form submission.
 * A dry run stops there; a real upload also gets the stored cookies and the rules that read the
 * reply. Those rules take the new torrent's id from the final address, and a later step uses it to
 * fetch the site's own torrent with the same cookies. The preview shares the description code but
 * needs no credentials or torrent.
 */
#include "trackers/impl/hdb/adapter.h"

#include <filesystem>
#include <utility>

#include "base/files.h"
#include "base/format.h"
#include "base/regex.h"
#include "base/strings.h"
#include "paths/dataroot.h"
#include "paths/release.h"
#include "pathutil/pathutil.h"
#include "services/description/hdb/builder.h"
#include "trackers/impl/commonhttp/after_steps.h"
#include "trackers/impl/commonhttp/artifacts.h"
#include "trackers/impl/commonhttp/cookie_store_db.h"
#include "trackers/impl/commonhttp/description.h"
#include "trackers/impl/commonhttp/flow.h"
#include "trackers/impl/commonhttp/replies.h"
#include "trackers/impl/commonhttp/session.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/impl/commonhttp/steps/assets.h"
#include "trackers/service.h"
#include "trackers/tracker_torrents.h"
#include "web/url.h"

namespace pomex::trackers::impl::hdb {

namespace kit = commonhttp;
namespace fs = std::filesystem;

namespace {

std::string hdbTrim(std::string_view s) { return std::string(strings::TrimSpace(s)); }

// Stands in a logger that does nothing when the request has none.
std::shared_ptr<api::Logger> loggerOf(const std::shared_ptr<api::Logger>& logger) {
  return logger ? logger : std::make_shared<api::NopLogger>();
}

// The extension is compared without regard to case, and a directory that happens to end in
// .torrent is refused. The error_code overloads make a path that cannot be examined count as no
// match and not throw.
bool isTorrentFile(const std::string& path) {
  std::error_code ec;
  return !path.empty() && strings::EqualFold(fs::path(path).extension().string(), ".torrent") && fs::exists(path, ec) &&
         !fs::is_directory(path, ec);
}

// The description for the upload, the dry run and the preview; assetsFailed says what to do with
// an asset failure that is not a cancellation.
Result<std::string> description(const Context& ctx, std::string_view tracker,
                                const std::shared_ptr<api::Logger>& logger,
                                const std::shared_ptr<api::MetadataRepository>& repo, const DescriptionAssets* given,
                                const api::PreparedMetadata& meta, const config::Config& cfg, bool preview) {
  const AssetSource src{tracker, &meta, repo, logger, given, preview ? kTrackerID : std::string_view()};
  const AssetPolicy policy{AssetPolicy::OnCancel::kStopWrapped,
                           preview ? AssetPolicy::Tell::kFailed : AssetPolicy::Tell::kUnavailable};
  POMEX_ASSIGN_OR_RETURN(DescriptionAssets assets, DescriptionAssetsFor(ctx, src, policy));
  // Final text bypasses the HDB builder, so no images or other parts are added to it.
  if (assets.Final) return hdbTrim(assets.Description);
  auto built = services::description::hdb::BuildDescription(ctx, assets.Description, assets.MenuImages, meta, cfg,
                                                            assets.Screenshots);
  if (!built)
    return Unexpected(preview ? Errorf("trackers: HDB description build: %w", built.error())
                              : Errorf("trackers: %w", built.error()));
  return built;
}

// What the dry run and the real upload have in common, complete before any cookie is loaded.
struct prepared {
  std::string torrentPath;
  std::string description;
  std::string uploadURL;
  std::map<std::string, std::string> fields;
};

// Steps shared by the upload and the dry run: the checks, the ids, the description, the torrent.
Result<prepared> prepare(const Context& ctx, const UploadRequest& req) {
  // The order goes from cheap to costly: cancellation, credentials and id mapping are settled
  // before a description is built or a torrent is looked for.
  if (Error err = ctx.Err()) return Unexpected(Errorf("context canceled: %w", err));
  const config::TrackerConfig& tc = req.TrackerConfig;
  if (hdbTrim(tc.Username).empty() || hdbTrim(tc.Passkey).empty())
    return Unexpected(errors::New("trackers: HDB missing username/passkey"));
  const int category = hdbCategoryID(req.Meta), codec = hdbCodecID(req.Meta), medium = hdbMediumID(req.Meta);
  // A zero from any mapping means the release has no place in the site's lists. The message prints
  // all three numbers, so "category=1 codec=0 medium=5" points at the codec.
  if (category == 0 || codec == 0 || medium == 0)
    return Unexpected(
        errors::New(Sprintf("trackers: HDB mapping failed category=%d codec=%d medium=%d", category, codec, medium)));
  prepared p;
  POMEX_ASSIGN_OR_RETURN(p.description,
                         description(ctx, req.Tracker.empty() ? kTrackerID : std::string_view(req.Tracker), req.Logger,
                                     req.Repo, req.Assets, req.Meta, req.AppConfig, false));
  POMEX_ASSIGN_OR_RETURN(p.torrentPath, resolveTorrentPath(req.AppConfig.MainSettings.DBPath, req.Meta));
  // baseURL has no trailing slash, so the path can be appended directly.
  p.uploadURL = baseURL(tc) + "/upload/upload";
  p.fields = buildUploadFields(category, codec, medium, p.description, req.Meta, req.AppConfig);
  return p;
}

// Used for the dry run and the upload alike, so both carry the same fields and file. Cookies are
// not set here; Prepare adds them for a real upload.
kit::Submission hdbSubmission(const prepared& p, const UploadRequest& req) {
  kit::Submission sub;
  sub.tracker = std::string(kTrackerID);
  sub.url = p.uploadURL;
  sub.endpoint = p.uploadURL;
  sub.timeout = kRequestTimeout;
  for (const auto& [k, v] : p.fields) sub.fields.Add(k, v);
  sub.files.push_back({"file", pathutil::Base(p.torrentPath), p.torrentPath, "", ""});
  sub.release_name = resolveUploadName(req.Meta);
  sub.description = p.description;
  sub.description_group = std::string(kDescriptionGroup);
  return sub;
}

// The site's personalised torrent, saved only when it reads as one.
Status downloadPersonalizedTorrent(const Context& ctx, const std::string& url, const std::string& path,
                                   const std::shared_ptr<web::CookieJar>& jar) {
  kit::TorrentDownload download{httpclient::Request::Get(url), path, kDownloadTexts};
  // The download uses the upload's own cookie jar, so it goes out under the same session.
  download.request.cookie_jar = jar;
  download.timeout = kRequestTimeout;
  POMEX_RETURN_IF_ERROR(kit::DownloadSiteTorrent(ctx, std::move(download)));
  return OkStatus();
}

}  // namespace

// Removes every trailing slash, so that callers can add paths that begin with one.
// buildHDBDownloadURL relies on the upload address made this way to find its suffix.
std::string baseURL(const config::TrackerConfig& tc) {
  return std::string(strings::TrimRight(kit::BaseURL(kTrackerID, tc.URL), "/"));
}

// Uses the same rule as the form's name field, so the name given here matches the one sent.
std::string definition::UploadName(const api::PreparedMetadata& meta, const config::TrackerConfig&) const {
  return resolveUploadName(meta);
}

// The first name that is not blank wins, in the order listed, and is returned trimmed. With all
// three blank the last part of the source path is used, so a blank ReleaseName and
// ReleaseNameNoTag give the Filename.
std::string resolveUploadName(const api::PreparedMetadata& meta) {
  for (std::string_view c :
       {std::string_view(meta.ReleaseName), std::string_view(meta.ReleaseNameNoTag), std::string_view(meta.Filename)})
    if (std::string t = hdbTrim(c); !t.empty()) return t;
  return pathutil::Base(meta.SourcePath);
}

// The record's own link is preferred and given a closing slash if it lacks one. A missing record
// or a blank link falls back to one built from the numeric id.
std::string resolveIMDbURL(const api::PreparedMetadata& meta) {
  if (const auto& imdb = meta.ExternalMetadata.IMDB) {
    if (std::string url = hdbTrim(imdb->IMDbURL); !url.empty()) return strings::HasSuffix(url, "/") ? url : url + "/";
  }
  return kit::IMDbTitleURL(meta.ExternalIDs.IMDBID, true);
}

// Expects ids that prepare has already found to be non-zero. The TV fields are added only for TV
// categories, so a film's form does not contain them.
std::map<std::string, std::string> buildUploadFields(int category, int codec, int medium, std::string_view description,
                                                     const api::PreparedMetadata& meta, const config::Config& cfg) {
  std::map<std::string, std::string> f;
  f["origin"] = IsInternalGroup(kTrackerID, cfg, meta) ? "1" : "0";
  // Set first so the field exists in every case: for a BDMV disc, with no text path, or when the
  // file cannot be read. A failed read leaves it empty and does not stop the upload.
  f["techinfo"] = "";
  if (std::string path = hdbTrim(meta.DarodIrarTextPath);
      !strings::EqualFold(strings::TrimSpace(meta.DiscType), "BDMV") && !path.empty()) {
    if (auto data = files::ReadFile(path, kit::kMaxOptionalFileBytes)) f["techinfo"] = hdbTrim(*data);
  }
  f["name"] = resolveUploadName(meta);
  f["category"] = Sprintf("%d", category);
  f["codec"] = Sprintf("%d", codec);
  f["medium"] = Sprintf("%d", medium);
  f["descr"] = hdbTrim(description);
  const bool tv = isHDBTVCategory(meta);
  // An unknown TVDB id is left out of the form, whereas an unknown IMDb link below is sent as "0".
  if (tv && meta.ExternalIDs.TVDBID != 0) f["tvdb"] = Sprintf("%d", meta.ExternalIDs.TVDBID);
  std::string imdb = resolveIMDbURL(meta);
  f["imdb"] = imdb.empty() ? "0" : imdb;
  if (tv) {
    // Numbers that are not positive become 1: season 2 with episode 0 is sent as season 2, episode
    // 1.
    f["tvdb_season"] = Sprintf("%d", meta.SeasonInt > 0 ? meta.SeasonInt : 1);
    f["tvdb_episode"] = Sprintf("%d", meta.EpisodeInt > 0 ? meta.EpisodeInt : 1);
  }
  return f;
}

// Tries the prepared torrent, then the client's copy, then the source path in case that is itself
// a torrent file. A candidate that does not exist or has another extension is passed over without
// an error.
Result<std::string> resolveTorrentPath(std::string_view dbPath, const api::PreparedMetadata& meta) {
  for (std::string_view c : {std::string_view(meta.TorrentPath), std::string_view(meta.ClientTorrentPath),
                             std::string_view(meta.SourcePath)})
    if (std::string t = hdbTrim(c); isTorrentFile(t)) return t;
  // The last place to look is the release's folder under the temp directory, and finding it takes
  // both the database path and the source path. If either folder cannot be resolved, the search
  // ends in the not-found error below.
  if (!hdbTrim(dbPath).empty() && !hdbTrim(meta.SourcePath).empty()) {
    if (auto tmp = paths::Subdir(dbPath, paths::kTmpFolderName)) {
      if (auto folder = paths::ReleaseTempDir(*tmp, meta.SourcePath, meta)) {
        std::string own = (fs::path(folder->Path) / (folder->Base + ".torrent")).string();
        std::error_code ec;
        if (fs::exists(own, ec) && !fs::is_directory(own, ec)) return own;
      }
    }
  }
  return Unexpected(errors::New("trackers: HDB torrent file not found"));
}

// Turns the upload address into the download link for one torrent. An upload address of
// host/upload/upload with id 7 and a source named Movie gives host/download.php/Movie, followed by
// the id and passkey as query values. A blank id or passkey gives "".
std::string buildHDBDownloadURL(std::string_view uploadURL, std::string_view id, std::string_view passkey,
                                const api::PreparedMetadata& meta) {
  if (hdbTrim(id).empty() || hdbTrim(passkey).empty()) return "";
  std::string_view base = uploadURL;
  // 14 is the length of "/upload/upload"; the two must change together. An address without that
  // ending is used whole.
  if (base.size() >= 14 && strings::HasSuffix(base, "/upload/upload")) base.remove_suffix(14);
  base = strings::TrimRight(base, "/");
  std::string name = pathutil::Base(meta.SourcePath);
  // These results do not name a file, so a fixed word fills the name part of the link.
  if (name.empty() || name == "." || name == "\\" || name == "/") name = "download";
  return Sprintf("%s/download.php/%s?id=%s&passkey=%s", base, web::PathEscape(name), web::QueryEscape(hdbTrim(id)),
                 web::QueryEscape(hdbTrim(passkey)));
}

Result<PreparedUpload> definition::Prepare(const Context& ctx, const UploadRequest& req, Purpose purpose) {
  POMEX_ASSIGN_OR_RETURN(prepared p, prepare(ctx, req));
  PreparedUpload out;
  // A dry run leaves before the cookies are touched, so it works without a stored session, and its
  // result has no reply rules.
  if (purpose == Purpose::kDryRun) {
    out.submission = hdbSubmission(p, req);
    return out;
  }
  const std::string& dbPath = req.AppConfig.MainSettings.DBPath;
  // Parsed only for its host, which the cookie session is loaded for.
  auto base = web::ParseURL(baseURL(req.TrackerConfig));
  if (!base) return Unexpected(Errorf("trackers: %w", base.error()));
  auto session = kit::CookieSession::Load(ctx, std::make_shared<kit::DatabaseCookieStore>(dbPath),
                                          std::string(kTrackerID), base->host);
  if (!session) return Unexpected(Errorf("trackers: %w", session.error()));
  std::shared_ptr<web::CookieJar> jar = session->Jar();

  out.submission = hdbSubmission(p, req);
  out.submission.cookie_jar = jar;
  kit::Locals locals{dbPath, &req.Meta, loggerOf(req.Logger)};
  kit::ReplyRules& rules = out.rules;
  rules.success = [](int) { return true; };  // the final address decides, whatever the status
  rules.read_step = "read upload response";
  const std::string passkey = hdbTrim(req.TrackerConfig.Passkey);
  const std::string uploadURL = p.uploadURL;
  // The passkey, address and metadata are captured by value because the rule is called after this
  // method has returned, when the request may be gone.
  rules.accept = [uploadURL, passkey, meta = req.Meta](const kit::Reply& reply) -> Result<api::UploadSummary> {
    // A final address ending in details.php?id=123&uploaded=1 gives the id 123. The uploaded part
    // is required, so landing on an ordinary details page does not count as success.
    static const Regexp kDetails = Regexp::MustCompile(R"((?i)details\.php\?id=(\d+)&uploaded=\d+)");
    std::vector<std::string> m = kDetails.FindStringSubmatch(reply.final_url);
    // Without a match there is no captured id, and the upload is reported as failed with the
    // status, the final address and the start of the body, cut at kRefusalDetailBytes.
    if (m.size() < 2 || hdbTrim(m[1]).empty())
      return Unexpected(kit::UploadHTTPErrorWithURL(kTrackerID, reply.status, reply.final_url,
                                                    std::string_view(reply.body).substr(0, kRefusalDetailBytes)));
    std::string id = hdbTrim(m[1]);
    api::UploadSummary summary;
    summary.Uploaded = 1;
    summary.UploadedTorrents.push_back(
        {std::string(kTrackerID), id, buildHDBDownloadURL(uploadURL, id, passkey, meta), "", ""});
    return summary;
  };
  // Captures its own copies and a share of the cookie jar, for the same reason as the rule above.
  rules.after = [dbPath, meta = req.Meta, jar, logger = locals.logger](const Context& c,
                                                                       api::UploadSummary& summary) -> Status {
    // Relies on the accept rule having added exactly one torrent; front() on an empty list would
    // be undefined.
    api::UploadedTorrent& torrent = summary.UploadedTorrents.front();
    // The site's own torrent, apart from the upload copy that every dry run writes again.
    auto path = ResolveReturnedTorrentPath(dbPath, kTrackerID, meta);
    if (!path) return Unexpected(Errorf("trackers: %w", path.error()));
    torrent.TorrentPath = *path;
    // By now the site has accepted the upload, so a failed download is only logged as a warning
    // and the step still reports success.
    if (auto st = downloadPersonalizedTorrent(c, torrent.DownloadURL, *path, jar); !st && logger)
      logger->Warnf("trackers: HDB torrent redownload failed: %v", st.error());
    return OkStatus();
  };
  return out;
}

// Builds the text with the preview setting on, which changes how failures are worded and told but
// not the steps. The username, passkey and id mapping are not checked here.
Result<DescriptionResult> definition::BuildDescription(const Context& ctx, const DescriptionRequest& req) {
  if (Error err = ctx.Err()) return Unexpected(Errorf("context canceled: %w", err));
  POMEX_ASSIGN_OR_RETURN(std::string text,
                         description(ctx, req.Tracker.empty() ? kTrackerID : std::string_view(req.Tracker), req.Logger,
                                     req.Repo, req.Assets, req.Meta, req.AppConfig, true));
  // An empty description is a valid result for a preview, so it is noted in the log and returned.
  if (hdbTrim(text).empty() && req.Logger) req.Logger->Infof("trackers: HDB preparation description empty");
  return DescriptionResult{std::string(kDescriptionGroup), text};
}

std::shared_ptr<Definition> New() { return std::make_shared<definition>(); }

}  // namespace pomex::trackers::impl::hdb
