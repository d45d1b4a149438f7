/*
 * Uploads a release to the IS tracker through its web form and builds the description that goes
 * with it. Prepare collects torrent path, cookies, assets and form fields into one uploadState,
 * turns that into a submission and, for a real upload, adds the rules that judge the reply. Small
 * resolvers derive the form values from the metadata; where several sources exist, the first one
 * present decides, even when its value is blank. The preview and the upload share the same
 * description builder.
 */
#include "trackers/impl/is/adapter.h"

#include <filesystem>
#include <utility>

#include "base/format.h"
#include "base/strings.h"
#include "pathutil/pathutil.h"
#include "services/bbcode/finalize.h"
#include "trackers/impl/commonhttp/artifacts.h"
#include "trackers/impl/commonhttp/cookie_store_db.h"
#include "trackers/impl/commonhttp/description.h"
#include "trackers/impl/commonhttp/replies.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/impl/commonhttp/steps/adapter_steps.h"
#include "trackers/impl/commonhttp/steps/assets.h"
#include "trackers/impl/commonhttp/steps/classic.h"
#include "trackers/tracker_torrents.h"
#include "web/url.h"

namespace pomex::trackers::impl::is {

namespace kit = commonhttp;

namespace {

// Whichever pattern matches, the captured ID is later placed in a details.php?hash= address.
const std::vector<std::string> kIDPatterns = {R"(details\.php\?hash=([a-zA-Z0-9]+))",
                                              R"(download\.php\?id=([a-zA-Z0-9]+))"};
// Matched with their exact case, so "thank you for uploading" does not count.
constexpr std::string_view kSuccessTexts[] = {"Download Torrent (SSL)", "Thank you for uploading"};

std::string trimmedText(std::string_view s) { return std::string(strings::TrimSpace(s)); }

// A TMDB record without genres yields an empty string; the IMDb genres and the release's own genre
// are then not consulted.
std::string resolveGenres(const api::PreparedMetadata& meta) {
  const auto& em = meta.ExternalMetadata;
  if (em.TMDB) return trimmedText(em.TMDB->Genres);
  if (em.IMDB) return trimmedText(em.IMDB->Genres);
  return trimmedText(meta.Release.Genre);
}

// Compares whole entries after trimming and lower-casing, so " EN " counts but "English (US)" does
// not. An empty list means no English audio.
bool hasEnglishAudio(const api::PreparedMetadata& meta) {
  for (const std::string& l : meta.AudioLanguages) {
    std::string v = strings::ToLower(strings::TrimSpace(l));
    if (v == "english" || v == "en") return true;
  }
  return false;
}

}  // namespace

// Returns the category in the case it was given, so callers fold the case themselves.
std::string categoryOf(const api::PreparedMetadata& meta) {
  std::string c = trimmedText(meta.ExternalIDs.Category);
  return c.empty() ? trimmedText(meta.DarodIrarCategory) : c;
}

// The first matching rule wins: documentary, then anime, then TV, then film. A 2160p documentary
// therefore gives 15 even when it is a TV release, and whatever is not TV, a blank category
// included, is treated as a film.
int resolveCategoryID(const api::PreparedMetadata& meta) {
  std::string res = trimmedText(meta.Release.Resolution);
  // An unknown resolution counts as SD. 480i is not listed, so a 480i film without English audio
  // gets 18, not 33.
  bool sd = res.empty() || res == "480p" || res == "576p";
  bool uhd = res == "2160p";
  std::string keywords = meta.ExternalMetadata.TMDB ? trimmedText(meta.ExternalMetadata.TMDB->Keywords) : "";
  // The space keeps the last genre and the first keyword from running together into one word.
  std::string words = strings::ToLower(resolveGenres(meta) + " " + keywords);
  if (strings::Contains(words, "documentary")) return sd ? 13 : 15;
  if (meta.Anime) return 6;
  if (strings::ToUpper(categoryOf(meta)) == "TV") {
    // Asked for TV only; a film with the genre Children goes on to the resolution and audio rules.
    if (strings::Contains(words, "children") || strings::Contains(words, "cartoon")) return 5;
    // Settled before the single-episode rules, so a 1080p pack gives 4 instead of 8.
    if (meta.TVPack) return uhd ? 63 : sd ? 6 : 4;
    if (uhd) return 64;
    if (res == "1080p" || res == "1080i" || res == "720p") return 8;
    if (sd) return strings::Contains(strings::ToLower(meta.VideoEncode), "xvid") ? 9 : 48;
    // Reached by resolutions outside both lists, such as 1440p.
    return 47;
  }
  bool english = hasEnglishAudio(meta);
  if (uhd) return english ? 62 : 60;
  if (!sd) return english ? 16 : 18;
  return english ? 14 : 33;
}

// The trailer comes from TMDB alone. A plot "A film." with trailer abc gives the plot, a blank
// line and [youtube]abc[/youtube]; without a plot the blank line is left out too.
std::string buildMessage(const api::PreparedMetadata& meta) {
  const auto& em = meta.ExternalMetadata;
  std::string overview = em.TMDB     ? trimmedText(em.TMDB->Overview)
                         : em.IMDB   ? trimmedText(em.IMDB->Plot)
                         : em.TVmaze ? trimmedText(em.TVmaze->Summary)
                                     : trimmedText(meta.EpisodeOverview);
  std::string trailer = em.TMDB ? trimmedText(em.TMDB->YouTube) : "";
  if (trailer.empty()) return overview;
  return overview + (overview.empty() ? "" : "\n\n") + "[youtube]" + trailer + "[/youtube]";
}

// A scene release keeps its scene name, trimmed but otherwise untouched. For others the
// alternative title, "Dubbed" and "Dual-Audio" are cut out by exact case, so "Show Name Dubbed
// 2020 1080p" becomes Show.Name.2020.1080p.
std::string resolveSubject(const api::PreparedMetadata& meta) {
  if (std::string scene = trimmedText(meta.SceneName); meta.Scene && !scene.empty()) return scene;
  std::string name = trimmedText(meta.ReleaseName);
  if (std::string alt = trimmedText(meta.Release.Alt); !alt.empty()) name = strings::ReplaceAll(name, alt, "");
  name = strings::ReplaceAll(strings::ReplaceAll(name, "Dubbed", ""), "Dual-Audio", "");
  // Splitting on whitespace closes the gaps the cuts leave, and the outer Trim drops dots that end
  // up at either end.
  return std::string(strings::Trim(strings::Join(strings::Fields(name), "."), "."));
}

// A TMDB record with a blank poster ends the lookup even if IMDb has a cover, and
// prepareUploadState then marks the upload as blocked.
std::string resolvePoster(const api::PreparedMetadata& meta) {
  const auto& em = meta.ExternalMetadata;
  if (em.TMDB) return trimmedText(em.TMDB->Poster);
  if (em.IMDB) return trimmedText(em.IMDB->Cover);
  if (em.TVmaze) return trimmedText(em.TVmaze->Poster);
  return "";
}

// The number is padded to at least seven digits, so 55 gives tt0000055; without a record or a
// positive ID the link is empty.
std::string resolveIMDbURL(const api::PreparedMetadata& meta) {
  if (meta.ExternalMetadata.IMDB) return trimmedText(meta.ExternalMetadata.IMDB->IMDbURL);
  if (meta.ExternalIDs.IMDBID > 0) return Sprintf("https://www.imdb.com/title/tt%07d", meta.ExternalIDs.IMDBID);
  return "";
}

// subject and t_image_url are set even when empty, because prepareUploadState reads them back with
// operator[], which would otherwise add them to the form.
std::map<std::string, std::string> formFields(const api::PreparedMetadata& meta, const config::TrackerConfig& tc) {
  std::map<std::string, std::string> f = {
      {"UseNFOasDescr", "no"},
      {"nothingtopost", "1"},
      {"submit", "Upload Torrent"},
      {"message", buildMessage(meta)},
      {"category", Sprintf("%d", static_cast<int64_t>(resolveCategoryID(meta)))},
      {"subject", resolveSubject(meta)},
      {"t_image_url", resolvePoster(meta)},
      {"anonymous", tc.Anon ? "yes" : "no"},
  };
  if (strings::EqualFold(categoryOf(meta), "MOVIE")) f["t_link"] = resolveIMDbURL(meta);
  return f;
}

Judgement successfulUploadResponse(std::string_view finalURL, std::string_view body) {
  if (std::string id = classic::ReplyTorrentID(finalURL, body, kIDPatterns); !id.empty()) return {true, id};
  // Has to precede the thank-you texts, so that a refusing page is not accepted for a phrase it
  // also contains.
  if (kit::PageSaysRefused(body)) return {};
  for (std::string_view text : kSuccessTexts)
    if (strings::Contains(body, text)) return {true, ""};
  // A page with neither an ID nor a known text counts as a failure.
  return {};
}

std::string buildDescription(const std::string& dbPath, const config::Config& app, const api::PreparedMetadata& meta,
                             const DescriptionAssets& assets) {
  // A final text is returned as it is but for trimming: nothing is added around it, and
  // FinalizeTrackerDescription is not run.
  if (assets.Final) return trimmedText(assets.Description);
  std::vector<std::string> parts;
  // The overview decides for both lines; an episode title alone adds nothing.
  if (std::string overview = trimmedText(meta.EpisodeOverview); !overview.empty()) {
    parts.push_back("Title: " + trimmedText(meta.EpisodeTitle));
    parts.push_back("Overview: " + overview);
  }
  if (std::string tech = kit::ReadBDinfoOrDarodIrar(dbPath, meta); !tech.empty()) parts.push_back(tech);
  if (std::string d = trimmedText(assets.Description); !d.empty()) parts.push_back(d);
  if (!assets.MenuImages.empty()) {
    std::vector<std::string> lines;
    if (std::string header = trimmedText(app.Description.DiscMenuHeader); !header.empty()) lines.push_back(header);
    for (const auto& m : assets.MenuImages)
      if (!strings::TrimSpace(m.RawURL).empty()) lines.push_back(m.RawURL);
    if (!lines.empty()) parts.push_back(strings::Join(lines, "\n"));
  }
  std::vector<std::string> shots;
  for (const auto& s : assets.Screenshots)
    if (!strings::TrimSpace(s.RawURL).empty()) shots.push_back(s.RawURL);
  if (!shots.empty()) parts.push_back("Screenshots:\n" + strings::Join(shots, "\n"));
  return services::bbcode::FinalizeTrackerDescription(kTrackerID, trimmedText(strings::Join(parts, "\n\n")));
}

namespace {

// A torrent path, cookies or assets that cannot be had end the preparation with an error. A blank
// poster only sets blocked, so a dry run can still show the form along with the reason.
Result<std::pair<std::vector<web::Cookie>, uploadState>> prepareUploadState(const Context& ctx,
                                                                            const UploadRequest& req,
                                                                            const std::string& site) {
  const std::string& dbPath = req.AppConfig.MainSettings.DBPath;
  auto torrent = ResolveUploadTorrentPath(dbPath, req.Meta);
  if (!torrent) return Unexpected(Errorf("trackers: %w", torrent.error()));
  // A site address that does not parse leaves the host empty and does not end the preparation
  // here.
  auto u = web::ParseURL(site);
  kit::DatabaseCookieStore store(dbPath);
  auto cookies = store.LoadCookies(ctx, std::string(kTrackerID), u ? u->host : std::string());
  if (!cookies) return Unexpected(Errorf("trackers: %w", cookies.error()));
  POMEX_ASSIGN_OR_RETURN(DescriptionAssets assets, UploadAssets(ctx, req, kTrackerID));
  uploadState st;
  st.torrentPath = std::move(*torrent);
  st.description = buildDescription(dbPath, req.AppConfig, req.Meta, assets);
  st.fields = formFields(req.Meta, req.TrackerConfig);
  st.name = st.fields["subject"];
  if (strings::TrimSpace(st.fields["t_image_url"]).empty()) st.blocked = std::string(kReasonNoPoster);
  st.nfo = classic::NFOBesideRelease(req.Meta, "nfofile");
  return std::make_pair(std::move(*cookies), std::move(st));
}

// Serves the dry run and the real upload alike, so the preview is built from the same request.
kit::Submission isSubmission(const uploadState& st, const std::vector<web::Cookie>& cookies, const std::string& site) {
  kit::Submission sub;
  sub.build_step = kit::kRequestBuildStep;
  sub.tracker = std::string(kTrackerID);
  sub.url = sub.endpoint = kit::JoinURL(site, "/upload.php");
  kit::ApplyCookies(sub.headers, cookies);
  // The map yields its keys in sorted order, so the fields are added in the same order each time.
  for (const auto& [k, v] : st.fields) sub.fields.Add(k, v);
  // The torrent is sent under the subject as its file name, with no extension added; the name of
  // the file on disk is used only when the subject is blank.
  std::string fileName = trimmedText(st.name);
  if (fileName.empty()) fileName = trimmedText(pathutil::Base(st.torrentPath));
  sub.files.push_back({"torrentfile", fileName, st.torrentPath, "", ""});
  if (st.nfo) sub.files.push_back(*st.nfo);
  sub.release_name = st.name;
  sub.description = st.description;
  sub.description_group = std::string(kDescriptionGroup);
  sub.blocked = st.blocked;
  return sub;
}

// accept keeps a reference to req, so the request must outlive the returned rules; site is copied
// into it.
kit::ReplyRules isReplyRules(const UploadRequest& req, const std::string& uploadedTorrent, const std::string& site) {
  kit::ReplyRules rules;
  // The status is only a first filter; accept still has to find proof of success in the address or
  // the page.
  rules.success = [](int status) { return status >= 200 && status <= 399; };
  rules.failure_limit = kReplyLimit;
  rules.failure_artifact = ".html";
  rules.read_step = "read upload response";
  rules.accept = [&req, site](const kit::Reply& reply) -> Result<api::UploadSummary> {
    Judgement j = successfulUploadResponse(reply.final_url, reply.body);
    if (!j.success) return Unexpected(classic::RefusedReply(req, kTrackerID, reply, kReplyLimit));
    api::UploadSummary summary;
    summary.Uploaded = 1;
    if (j.id.empty()) return summary;  // the site thanked without naming the torrent
    // An ID from a download.php?id= link goes in as the hash as well: 777 gives
    // /details.php?hash=777. The one address serves as both details and download URL.
    std::string details = kit::JoinURL(site, "/details.php?hash=" + j.id);
    summary.UploadedTorrents.push_back({std::string(kTrackerID), j.id, details, details, ""});
    return summary;
  };
  rules.after = TorrentCopyStep({req.AppConfig.MainSettings.DBPath, std::string(kTrackerID), uploadedTorrent,
                                 req.TrackerConfig.AnnounceURL, std::string(site)},
                                req.Meta);
  // An empty step stays empty, as a wrapper around it would look set. write holds its own copy of
  // the step, since calling rules.after from inside the new function would recurse.
  if (rules.after) {
    // Nothing to personalise when the site named no torrent.
    rules.after = [write = rules.after](const Context& ctx, api::UploadSummary& summary) -> Status {
      return summary.UploadedTorrents.empty() ? OkStatus() : write(ctx, summary);
    };
  }
  return rules;
}

}  // namespace

Result<PreparedUpload> definition::Prepare(const Context& ctx, const UploadRequest& req, Purpose purpose) {
  POMEX_ASSIGN_OR_RETURN(auto prepared, prepareUploadState(ctx, req, site_));
  // Moved to shared storage that out.keep holds on to, so the state lives as long as the result.
  // cookies and st below are references into it.
  auto kept = std::make_shared<decltype(prepared)>(std::move(prepared));
  const auto& [cookies, st] = *kept;
  PreparedUpload out;
  out.keep = kept;
  if (purpose == Purpose::kDryRun) {
    out.submission = isSubmission(st, cookies, site_);
    // Trims only the list shown to the user; the submission built above still carries the NFO when
    // there is one.
    out.dryRunView = [](api::TrackerDryRunEntry& entry) {
      std::erase_if(entry.Files, [](const api::TrackerDryRunFile& f) { return f.Field != "torrentfile"; });
    };
    // Returned without reply rules, as a dry run has no upload reply to judge.
    return out;
  }
  out.submission = isSubmission(st, cookies, site_);
  out.rules = isReplyRules(req, st.torrentPath, site_);
  return out;
}

Result<DescriptionResult> definition::BuildDescription(const Context& ctx, const DescriptionRequest& req) {
  DescriptionAssets assets = PreviewAssets(ctx, req, kTrackerID);
  return DescriptionResult{std::string(kDescriptionGroup),
                           buildDescription(req.AppConfig.MainSettings.DBPath, req.AppConfig, req.Meta, assets)};
}

std::shared_ptr<Definition> New() { return std::make_shared<definition>(); }

std::string definition::UploadName(const api::PreparedMetadata& meta, const config::TrackerConfig&) const {
  return resolveSubject(meta);
}

}  // namespace pomex::trackers::impl::is
