/*
 * Turns prepared release metadata into one HDT upload. Prepare first has prepareUploadState
 * resolve the site address, load the stored cookies, fetch the form token and build the fields.
 * hdtSubmission then lays that state out as a request, and hdtReplyRules says how the answer is
 * read. The resolve helpers work on metadata alone, and formFields joins their results. A dry run
 * takes the same path with a placeholder token and ends before the reply rules.
 */
#include "trackers/impl/hdt/adapter.h"

#include <utility>

#include "base/format.h"
#include "base/strings.h"
#include "endpoints/endpoints.h"
#include "pathutil/pathutil.h"
#include "trackers/impl/commonhttp/cookie_store_db.h"
#include "trackers/impl/commonhttp/description.h"
#include "trackers/impl/commonhttp/flow.h"
#include "trackers/impl/commonhttp/page_probe.h"
#include "trackers/impl/commonhttp/replies.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/impl/commonhttp/steps/adapter_steps.h"
#include "trackers/impl/commonhttp/steps/assets.h"
#include "trackers/impl/commonhttp/steps/classic.h"
#include "trackers/tracker_torrents.h"
#include "web/url.h"

namespace pomex::trackers::impl::hdt {

namespace kit = commonhttp;

namespace {

// The id stops at the first character that is not a letter or digit, so "details.php?id=AB1&new=1"
// gives AB1.
const std::vector<std::string> kIDPatterns = {R"(details\.php\?id=([a-zA-Z0-9]+))"};
constexpr std::string_view kSuccessText = "Upload successful!";

std::string trimmedText(std::string_view s) { return std::string(strings::TrimSpace(s)); }

// Matches the exact spelling: 720p, an empty text or "1080P" all fall to the last number.
int byResolution(std::string_view res, int uhd, int fullHD, int other) {
  if (res == "2160p") return uhd;
  if (res == "1080p" || res == "1080i") return fullHD;
  return other;
}

// The upload form's token, read within a cap with the session's cookies.
Result<std::string> fetchToken(const Context& ctx, const std::string& base, const std::vector<web::Cookie>& cookies) {
  kit::PageFetch page;
  page.url = kit::JoinURL(base, "/upload.php");
  page.cookies = cookies;
  page.max_bytes = kTokenPageLimit;
  auto resp = kit::FetchPage(ctx, page);
  if (!resp) return Unexpected(Errorf("trackers: HDT token request: %w", resp.error()));
  auto token = kit::ProbeToken(resp->body, "csrfToken", static_cast<size_t>(kTokenPageLimit));
  // A token of blanks counts as missing, so the form is not posted with an empty csrfToken.
  if (!token || trimmedText(*token).empty()) return Unexpected(errors::New("trackers: HDT csrf token not found"));
  return trimmedText(*token);
}

}  // namespace

std::string resolveBaseURL(std::string_view configured, bool insecureForTest) {
  std::string setting = trimmedText(configured);
  if (setting.empty()) return endpoints::Base(kSiteEndpoint);
  auto u = web::ParseURL(setting);
  if (u && !u->host.empty()) return (insecureForTest ? u->scheme : std::string("https")) + "://" + u->HostPort();
  // A setting that yields no host is used as written, less its trailing slashes, because JoinURL
  // adds a path to it later.
  return std::string(strings::TrimRight(setting, "/"));
}

// Applies HDT's spelling to the release name. With Audio "DD 5.1" and type WEBDL, "Film: Part
// 2019 1080p WEB-DL DD 5.1 DV H.264-GRP" becomes "Film Part 2019 1080p WEB-DL DD5.1 DoVi
// H.264-GRP".
std::string resolveName(const api::PreparedMetadata& meta) {
  std::string name = trimmedText(meta.ReleaseName);
  std::string type = trimmedText(meta.Type);
  if (strings::EqualFold(type, "WEBDL") || strings::EqualFold(type, "WEBRIP") || strings::EqualFold(type, "ENCODE")) {
    std::string audio = meta.Audio;
    std::string squeezed = audio;
    // Drops the first blank alone, so an Audio of "DD 5.1 Atmos" turns into "DD5.1 Atmos".
    if (size_t blank = squeezed.find(' '); blank != std::string::npos) squeezed.erase(blank, 1);
    // The name changes at the first place where Audio appears letter for letter; an empty or
    // differently spelled Audio leaves it as it is.
    if (size_t at = audio.empty() ? std::string::npos : name.find(audio); at != std::string::npos)
      name.replace(at, audio.size(), squeezed);
  }
  // The blanks around DV keep the match off longer words. Both replacements respect case.
  name = strings::ReplaceAll(name, " DV ", " DoVi ");
  name = strings::ReplaceAll(name, "BluRay REMUX", "Blu-ray Remux");
  name = strings::Join(strings::Fields(name), " ");
  return trimmedText(strings::ReplaceAll(name, ":", ""));
}

// A metadata record decides the link even when its own link is blank; the number is used when
// there is no record. It is padded to seven digits, so 7 gives tt0000007. An empty result means no
// link.
std::string resolveIMDbURL(const api::PreparedMetadata& meta) {
  if (meta.ExternalMetadata.IMDB) return trimmedText(meta.ExternalMetadata.IMDB->IMDbURL);
  if (meta.ExternalIDs.IMDBID > 0) return Sprintf("https://www.imdb.com/title/tt%07d", meta.ExternalIDs.IMDBID);
  return "";
}

// Picks the number in three steps: disc, remux or neither, then TV or not, then resolution. A
// category other than TV, a blank one included, gets the movie numbers. NewDupeSearch's category
// table in dupe.cpp holds the same numbers, so change both together.
int resolveCategoryID(const api::PreparedMetadata& meta) {
  std::string category = trimmedText(meta.ExternalIDs.Category);
  if (category.empty()) category = trimmedText(meta.DarodIrarCategory);
  bool tv = strings::ToUpper(category) == "TV";
  std::string res = trimmedText(meta.Release.Resolution);
  std::string type = trimmedText(meta.Type);
  bool disc = strings::EqualFold(strings::TrimSpace(meta.DiscType), "BDMV") || strings::EqualFold(type, "DISC");
  bool remux = strings::EqualFold(type, "REMUX");
  bool uhdRemux = remux && strings::EqualFold(strings::TrimSpace(meta.UHD), "UHD");
  // Disc is tested ahead of remux, so a DiscType of BDMV wins over a Type of REMUX.
  if (disc) return tv ? byResolution(res, 72, 59, 59) : byResolution(res, 70, 1, 1);
  // 2160p alone is not enough for the UHD numbers: a TV remux at 2160p gives 73 when flagged UHD
  // and 60 when not.
  if (remux) return tv ? byResolution(res, uhdRemux ? 73 : 60, 60, 60) : byResolution(res, uhdRemux ? 71 : 2, 2, 2);
  return tv ? byResolution(res, 65, 30, 38) : byResolution(res, 64, 5, 3);
}

// Builds the text fields of the form. Season follows TVPack, so a single episode sends "false".
// The optional fields below are left out when they do not apply, not sent as "false".
std::map<std::string, std::string> formFields(const api::PreparedMetadata& meta, const config::TrackerConfig& tc,
                                              const std::string& description, const std::string& token) {
  std::map<std::string, std::string> f = {
      {"filename", resolveName(meta)},
      {"category", Sprintf("%d", static_cast<int64_t>(resolveCategoryID(meta)))},
      {"info", description},
      {"csrfToken", token},
      {"season", meta.TVPack ? "true" : "false"},
      {"anonymous", tc.Anon ? "true" : "false"},
  };
  if (!meta.Is3D.empty()) f["3d"] = "true";
  std::string hdr = strings::ToUpper(strings::TrimSpace(meta.HDR));
  // The three flags add up: "hdr10+ dv" is raised to "HDR10+ DV" and sets them all, while "HDR"
  // sets HDR10 alone.
  if (strings::Contains(hdr, "HDR")) f["HDR10"] = "true";
  if (strings::Contains(hdr, "HDR10+")) f["HDR10Plus"] = "true";
  if (strings::Contains(hdr, "DV")) f["DolbyVision"] = "true";
  if (std::string imdb = resolveIMDbURL(meta); !imdb.empty()) f["infosite"] = imdb + "/";
  return f;
}

// An image without a raw link is dropped, and if none is left the result is empty, not a bare
// center block.
std::string screenshotBlock(const std::vector<api::ScreenshotImage>& images) {
  std::vector<std::string> items;
  for (const api::ScreenshotImage& img : images) {
    std::string raw = trimmedText(img.RawURL);
    if (raw.empty()) continue;
    items.push_back("<a href='" + raw + "'><img src='" + trimmedText(img.ImgURL) + "' height=137></a> ");
  }
  return items.empty() ? "" : "[center]" + strings::Join(items, " ") + "[/center]";
}

namespace {

struct uploadState {
  std::string base;
  std::string torrentPath;
  std::string description;
  std::string name;
  std::map<std::string, std::string> fields;
  std::optional<kit::FileField> nfo;
  // Why the upload may not go out; empty when nothing stops it.
  std::string blocked;
};

// Shared by the upload and the preview, so both put their assets through the same layout and
// signature.
std::string description(const config::Config& app, const std::shared_ptr<api::Logger>& logger,
                        const api::PreparedMetadata& meta, const DescriptionAssets& assets) {
  return classic::SettingsDescription(app, logger, meta, assets, kTrackerID, screenshotBlock,
                                      kit::SignatureLine({kit::kRightFrame, 1, kit::kSignatureText}));
}

// Gathers all that the request needs. Cookies come before the token because the token request
// sends them, and the description comes before the fields because it is one of them.
Result<std::pair<std::vector<web::Cookie>, uploadState>> prepareUploadState(const Context& ctx,
                                                                            const UploadRequest& req, bool dryRun,
                                                                            bool insecureForTest) {
  const std::string& dbPath = req.AppConfig.MainSettings.DBPath;
  uploadState st;
  st.base = resolveBaseURL(req.TrackerConfig.URL, insecureForTest);
  kit::DatabaseCookieStore store(dbPath);
  auto cookies = store.LoadCookies(ctx, std::string(kTrackerID), kit::HostOr(st.base, endpoints::Base(kSiteEndpoint)));
  if (!cookies) return Unexpected(Errorf("trackers: %w", cookies.error()));
  // A dry run keeps this placeholder and so makes no token request.
  std::string token(kDryRunToken);
  if (!dryRun) {
    POMEX_ASSIGN_OR_RETURN(token, fetchToken(ctx, st.base, *cookies));
  }
  auto torrent = ResolveUploadTorrentPath(dbPath, req.Meta);
  if (!torrent) return Unexpected(Errorf("trackers: %w", torrent.error()));
  POMEX_ASSIGN_OR_RETURN(DescriptionAssets assets, UploadAssets(ctx, req, kTrackerID));
  st.torrentPath = std::move(*torrent);
  st.description = description(req.AppConfig, req.Logger, req.Meta, assets);
  st.fields = formFields(req.Meta, req.TrackerConfig, st.description, token);
  st.name = st.fields["filename"];
  // Recorded instead of returned as an error, so a dry run can still show the whole form along
  // with the reason.
  if (trimmedText(req.Meta.Release.Resolution).empty()) st.blocked = std::string(kReasonNoResolution);
  st.nfo = classic::NFOBesideRelease(req.Meta, "nfos");
  return std::make_pair(std::move(*cookies), std::move(st));
}

kit::Submission hdtSubmission(const uploadState& st, const std::vector<web::Cookie>& cookies) {
  kit::Submission sub;
  sub.build_step = kit::kRequestBuildStep;
  sub.tracker = std::string(kTrackerID);
  sub.url = sub.endpoint = kit::JoinURL(st.base, "/upload.php");
  kit::ApplyCookies(sub.headers, cookies);
  for (const auto& [k, v] : st.fields) sub.fields.Add(k, v);
  sub.files.push_back({"torrent", pathutil::Base(st.torrentPath), st.torrentPath, "", ""});
  if (st.nfo) sub.files.push_back(*st.nfo);
  sub.release_name = st.name;
  sub.description = st.description;
  sub.description_group = std::string(kDescriptionGroup);
  sub.blocked = st.blocked;
  return sub;
}

kit::ReplyRules hdtReplyRules(const UploadRequest& req, const uploadState& st) {
  kit::ReplyRules rules;
  // Redirect statuses pass too. A 404 fails here even if its body holds a details link.
  rules.success = [](int status) { return status >= 200 && status <= 399; };
  rules.failure_limit = kReplyLimit;
  rules.failure_artifact = ".html";
  rules.read_step = "read upload response";
  // The lambda copies the base but holds the request by reference, so the request must outlive
  // these rules.
  rules.accept = [&req, base = st.base](const kit::Reply& reply) -> Result<api::UploadSummary> {
    // Either an id or the success text is enough; a 200 page with neither, such as the form shown
    // again, is a refusal.
    std::string id = kit::ExtractID(reply.final_url, reply.body, kIDPatterns).value_or("");
    if (id.empty() && !strings::Contains(reply.body, kSuccessText))
      return Unexpected(classic::RefusedReply(req, kTrackerID, reply, kReplyLimit));
    // An id found while the final address is still /upload.php gets a details link built from the
    // base. Without an id the final address is reported as it is.
    std::string page = !id.empty() && !strings::Contains(reply.final_url, "details.php?id=")
                           ? kit::JoinURL(base, "/details.php?id=" + id)
                           : reply.final_url;
    api::UploadSummary summary;
    summary.Uploaded = 1;
    summary.UploadedTorrents.push_back({std::string(kTrackerID), id, page, page, ""});
    return summary;
  };
  // Makes the local torrent copy, carrying the account's announce address and HDT's source tag.
  rules.after = TorrentCopyStep({req.AppConfig.MainSettings.DBPath, std::string(kTrackerID), st.torrentPath,
                                 req.TrackerConfig.AnnounceURL, std::string(kTorrentSource)},
                                req.Meta);
  return rules;
}

}  // namespace

Result<PreparedUpload> definition::Prepare(const Context& ctx, const UploadRequest& req, Purpose purpose) {
  const bool dryRun = purpose == Purpose::kDryRun;
  POMEX_ASSIGN_OR_RETURN(auto prepared, prepareUploadState(ctx, req, dryRun, insecureForTest_));
  // The names cookies and st below point into this shared pair, so out.keep takes a share of it to
  // keep it alive after the return.
  auto kept = std::make_shared<decltype(prepared)>(std::move(prepared));
  const auto& [cookies, st] = *kept;
  PreparedUpload out;
  out.keep = kept;
  if (purpose == Purpose::kDryRun) {
    out.submission = hdtSubmission(st, cookies);
    out.dryRunView = [](api::TrackerDryRunEntry& entry) {
      // Trims the listing shown to the user; the submission itself still holds the NFO.
      std::erase_if(entry.Files, [](const api::TrackerDryRunFile& f) { return f.Field != "torrent"; });
    };
    return out;
  }
  out.submission = hdtSubmission(st, cookies);
  out.rules = hdtReplyRules(req, st);
  return out;
}

Result<DescriptionResult> definition::BuildDescription(const Context& ctx, const DescriptionRequest& req) {
  DescriptionAssets assets = PreviewAssets(ctx, req, kTrackerID);
  return DescriptionResult{std::string(kDescriptionGroup), description(req.AppConfig, req.Logger, req.Meta, assets)};
}

std::shared_ptr<Definition> New() { return std::make_shared<definition>(); }

std::string definition::UploadName(const api::PreparedMetadata& meta, const config::TrackerConfig&) const {
  return resolveName(meta);
}

}  // namespace pomex::trackers::impl::hdt
