/*
 * Turns release metadata and tracker settings into one upload request and the rules for reading
 * its reply. Prepare calls prepareUploadState, which gathers path, name, description, fields and,
 * for the web form, the cookie jar into an uploadState; tlSubmission lays that out as form fields
 * and file parts, and tlReplyRules decides what counts as success. The api flag set there steers
 * the field names, the file parts, the redirect policy and where the new id is read from, so those
 * places have to change together. Name, category and description come from the same functions in
 * both modes.
 */
#include "trackers/impl/tl/adapter.h"

#include <utility>

#include "base/format.h"
#include "base/strings.h"
#include "services/bbcode/finalize.h"
#include "services/description/unit3d/unit3d.h"
#include "trackers/impl/commonhttp/artifacts.h"
#include "trackers/impl/commonhttp/cookie_store_db.h"
#include "trackers/impl/commonhttp/description.h"
#include "trackers/impl/commonhttp/flow.h"
#include "trackers/impl/commonhttp/replies.h"
#include "trackers/impl/commonhttp/session.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/impl/commonhttp/steps/adapter_steps.h"
#include "trackers/impl/commonhttp/steps/assets.h"
#include "trackers/tracker_torrents.h"
#include "web/url.h"

namespace pomex::trackers::impl::tl {

namespace kit = commonhttp;
namespace unit3ddesc = services::description::unit3d;

namespace {

std::string trimmed(std::string_view s) { return std::string(strings::TrimSpace(s)); }

// Replaces a null logger with a no-op one, so the Locals built in Prepare hold a usable logger
// either way.
std::shared_ptr<api::Logger> loggerOf(const std::shared_ptr<api::Logger>& logger) {
  return logger ? logger : std::make_shared<api::NopLogger>();
}

// Returns the first value that still has text after trimming, in its trimmed form, or an empty
// string. The order of the list is therefore the order of preference.
std::string firstNonBlank(std::initializer_list<std::string_view> values) {
  for (std::string_view v : values)
    if (std::string t = trimmed(v); !t.empty()) return t;
  return "";
}

// One sign is enough: a season or episode number above zero, the pack flag, or the external
// category "TV" in any case. Zero means no number is known.
bool isSeries(const api::PreparedMetadata& meta) {
  return meta.TVPack || meta.SeasonInt > 0 || meta.EpisodeInt > 0 ||
         strings::EqualFold(meta.ExternalIDs.Category, "TV");
}

// TMDB's genres win over the release's own. Without a TMDB record an empty view takes the first
// place, so the release's genre is used.
std::string genresText(const api::PreparedMetadata& meta) {
  const auto& tmdb = meta.ExternalMetadata.TMDB;
  return firstNonBlank({tmdb ? std::string_view(tmdb->Genres) : std::string_view(), meta.Release.Genre});
}

// Case-insensitive substring test, without word boundaries: "documentary" is found in "History,
// Documentary".
bool containsWord(std::string_view text, std::string_view word) {
  return strings::Contains(strings::ToLower(text), strings::ToLower(word));
}

// The form's screenshot links: each image's direct link, images without one skipped.
std::vector<std::string> screenshots(const std::vector<api::ScreenshotImage>& images) {
  std::vector<std::string> out;
  // The raw link is preferred here, while screenshotBlock prefers ImgURL for the picture it shows.
  for (const api::ScreenshotImage& s : images)
    if (std::string url = firstNonBlank({s.RawURL, s.ImgURL}); !url.empty()) out.push_back(std::move(url));
  return out;
}

// The AniList page of the release's anime, by the AniList record's own id. (A MAL id on AniList's
// address names another show, so without an AniList id there is no link.)
std::string aniListPage(const api::PreparedMetadata& meta) {
  const auto& anilist = meta.ExternalMetadata.AniList;
  if (!meta.Anime || !anilist || anilist->AniListID <= 0) return "";
  return Sprintf("%s/anime/%d", kit::kAniListSite, anilist->AniListID);
}

// Builds the API's text fields. The description is one of them, unlike in formFields, where it is
// absent because tlSubmission sends it as a file.
std::map<std::string, std::string> apiFields(const api::PreparedMetadata& meta, const config::TrackerConfig& tc,
                                             const std::string& name, const std::string& description) {
  std::map<std::string, std::string> f = {
      {"announcekey", trimmed(tc.Passkey)},
      {"category", resolveCategory(meta)},
      {"description", description},
      {"name", name},
      {"nonscene", meta.Scene ? "off" : "on"},
  };
  // Just one kind of external reference is sent: the AniList page, else the TVmaze id for a
  // series, else the IMDb id. An anime without an AniList id falls through to the other two, so an
  // anime season pack still sends tvmazeid.
  if (std::string anime = aniListPage(meta); !anime.empty()) {
    f["animeid"] = anime;
  } else if (isSeries(meta)) {
    f["tvmazeid"] = Sprintf("%d", meta.ExternalIDs.TVmazeID);
    if (meta.TVPack) f["tvmazetype"] = "true";
  } else if (meta.ExternalIDs.IMDBID > 0) {
    // IMDb ids are padded to at least seven digits: 944947 becomes tt0944947.
    f["imdb"] = Sprintf("tt%07d", meta.ExternalIDs.IMDBID);
  }
  // Anonymity is expressed by presence here: the field is left out when off, while the web form
  // sends an explicit "off".
  if (tc.Anon) f["is_anonymous_upload"] = "on";
  return f;
}

std::map<std::string, std::string> formFields(const api::PreparedMetadata& meta, const config::TrackerConfig& tc,
                                              const std::string& name, const DescriptionAssets& assets) {
  std::map<std::string, std::string> f = {
      {"igdbURL", ""},
      {"torrentNFO", "0"},
      {"torrentDesc", "1"},
      {"nfotextbox", ""},
      {"torrentComment", "0"},
      {"uploaderComments", ""},
      {"name", name},
      {"category", resolveCategory(meta)},
      {"nonscene", meta.Scene ? "off" : "on"},
      {"imdbURL", kit::IMDbTitleURL(meta.ExternalIDs.IMDBID)},
      {"tvMazeURL", kit::TVmazeShowURL(meta.ExternalIDs.TVmazeID)},
      {"is_anonymous_upload", tc.Anon ? "on" : "off"},
  };
  if (tc.ImgRehost) {
    std::vector<std::string> urls = screenshots(assets.Screenshots);
    // Indexes count the links kept, not the source images, so the numbering has no gaps: with the
    // second of three images blank, the third is sent as screenshots[1].
    for (size_t i = 0; i < urls.size(); ++i) f[Sprintf("screenshots[%d]", static_cast<int64_t>(i))] = urls[i];
  }
  return f;
}

// The stored cookies of the site, in a jar bound to the site's host.
Result<std::shared_ptr<web::CookieJar>> cookieJar(const Context& ctx, const std::string& dbPath,
                                                  const std::string& base) {
  // The configured address is parsed only for its host, which the cookie session is loaded for; an
  // address that doesn't parse ends the upload here.
  auto url = web::ParseURL(base);
  if (!url) return Unexpected(Errorf("trackers: %w", url.error()));
  auto session = kit::CookieSession::Load(ctx, std::make_shared<kit::DatabaseCookieStore>(dbPath),
                                          std::string(kTrackerID), url->host);
  if (!session) return Unexpected(Errorf("trackers: %w", session.error()));
  return session->Jar();
}

// Accepts an optional sign followed by at least one digit, so "240101" and "+5" pass while "", "-"
// and "12a" don't. The digits are not converted, so length can't overflow. The view is a copy, and
// dropping the sign leaves the caller's text whole.
bool signedDecimal(std::string_view text) {
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

std::string baseURL(const config::TrackerConfig& tc) { return kit::BaseURL(kTrackerID, tc.URL); }

// The passkey is trimmed before it goes into the path, since stray spaces would end up in the
// address. An empty list tells tlReplyRules to skip writing the tracker's torrent.
std::vector<std::string> announceList(const config::TrackerConfig& tc) {
  std::string passkey = trimmed(tc.Passkey);
  if (passkey.empty()) return {};
  return {std::string(kAnnounceHost) + "/a/" + passkey + "/announce"};
}

// A scene name overrides everything else; after it come the release name, the title and the file
// name. The result is empty when all four are blank.
std::string resolveName(const api::PreparedMetadata& meta) {
  if (std::string scene = trimmed(meta.SceneName); !scene.empty()) return scene;
  return firstNonBlank({meta.ReleaseName, meta.Release.Title, meta.Filename});
}

// The first matching test wins, so the order carries the meaning. Anime comes before language, and
// language before genre, resolution and source: a French documentary gives 36, an English one 29.
// A missing TMDB record or an empty language counts as not foreign.
std::string resolveCategory(const api::PreparedMetadata& meta) {
  const auto& tmdb = meta.ExternalMetadata.TMDB;
  const bool foreign = tmdb && !tmdb->OriginalLanguage.empty() && !strings::EqualFold(tmdb->OriginalLanguage, "en");
  const bool series = isSeries(meta);
  auto is = [](std::string_view a, std::string_view b) { return strings::EqualFold(a, b); };
  const std::string source = strings::ToUpper(meta.Source);
  if (meta.Anime) return "34";
  if (!series) {
    if (foreign) return "36";
    if (containsWord(genresText(meta), "documentary")) return "29";
    // An exact match, tested before the source: a 2160p BluRay encode gives 47, while the same
    // release marked "2160P" goes on to 14.
    if (meta.Release.Resolution == "2160p") return "47";
    if (is(meta.DiscType, "BDMV")) return "13";
    if (is(meta.Type, "REMUX") && is(meta.Source, "BluRay")) return "13";
    if (is(meta.Type, "ENCODE") && is(meta.Source, "BluRay")) return "14";
    // Full discs and DVD remuxes must be tested before the general DVD line below, which would
    // otherwise claim them as 11.
    if (is(meta.DiscType, "DVD")) return "12";
    if (strings::Contains(source, "DVD") && is(meta.Type, "REMUX")) return "12";
    if (strings::Contains(source, "DVD") || is(meta.Type, "DVDRIP")) return "11";
    if (strings::Contains(strings::ToUpper(meta.Type), "WEB")) return "37";
    if (is(meta.Type, "HDTV")) return "43";
  } else if (foreign) {
    // Returned ahead of the pack test, so a German season pack gives 44 and not 27.
    return "44";
  }
  // Series reach this point, and so do the non-series releases that matched nothing above. For
  // example, an HDTV-sourced ENCODE gives 26 at 576p and 32 at 1080p.
  if (meta.TVPack) return "27";
  const std::string& r = meta.Release.Resolution;
  if (strings::HasPrefix(r, "480") || strings::HasPrefix(r, "576") || strings::HasPrefix(r, "540")) return "26";
  return "32";
}

std::string screenshotBlock(const std::vector<api::ScreenshotImage>& images) {
  if (images.empty()) return "";
  std::vector<std::string> items = {"<center>"};
  for (size_t i = 0; i < images.size(); ++i) {
    const api::ScreenshotImage& s = images[i];
    std::string image = firstNonBlank({s.ImgURL, s.RawURL});
    // Without a page of its own, an image links to itself. A page link alone is not enough: with
    // no image address the entry is skipped.
    std::string link = firstNonBlank({s.WebURL, image});
    if (image.empty() || link.empty()) continue;
    items.push_back("<a href=\"" + link + "\"><img src=\"" + image + "\" style=\"max-width: 350px;\"></a>");
    // The break follows odd positions in the input list, giving rows of two: of three images, the
    // second is followed by a break and the third is not.
    if (i % 2 == 1) items.push_back("<br><br>");
  }
  items.push_back("</center>");
  return strings::Join(items, "  ");
}

std::string buildDescription(const api::PreparedMetadata& meta, const config::Config& cfg,
                             const std::shared_ptr<api::Logger>& logger, const DescriptionAssets& assets) {
  // Final text is returned with nothing but trimming: no headers, signature, BBCode finalizing or
  // debug copy.
  if (assets.Final) return trimmed(assets.Description);
  const std::string& dbPath = cfg.MainSettings.DBPath;
  std::vector<std::string> parts;
  // Drops empty parts so that the join leaves no doubled blank lines. The text is copied into the
  // list, which is what lets callers pass the temporary result of trimmed.
  auto add = [&](std::string_view part) {
    if (!part.empty()) parts.emplace_back(part);
  };
  add(trimmed(cfg.Description.CustomDescriptionHeader));
  if (cfg.Description.AddLogo) {
    if (auto [logo, size] = unit3ddesc::ResolveLogo(meta, cfg); !logo.empty())
      add("<center><img src=\"" + logo + "\" style=\"max-width: 300px;\"></center>");
  }
  // The overview decides for both lines; an episode title without an overview is not shown.
  if (!trimmed(meta.EpisodeOverview).empty()) {
    add("[center]" + trimmed(meta.EpisodeTitle) + "[/center]");
    add("[center]" + trimmed(meta.EpisodeOverview) + "[/center]");
  }
  add(kit::ReadBDinfoOrDarodIrar(dbPath, meta));
  add(trimmed(assets.Description));
  // The menu header depends on there being menu images, whereas the screenshot header further down
  // is added even with no screenshots.
  if (!assets.MenuImages.empty()) {
    add(trimmed(cfg.Description.DiscMenuHeader));
    add(screenshotBlock(assets.MenuImages));
  }
  add(trimmed(cfg.Description.ScreenshotHeader));
  if (unit3ddesc::ShouldIncludeTonemappedHeader(assets.Screenshots, meta, cfg))
    add(trimmed(cfg.Description.TonemappedHeader));
  add(screenshotBlock(assets.Screenshots));
  add(trimmed(cfg.Description.CustomSignature));
  add(Sprintf("<div style=\"text-align: right; font-size: 11px;\"><a href=\"%s\">%s</a></div>", kit::kProjectPageURL,
              kit::kSignatureText));
  // Finalizing runs on the joined text, so it sees headers, user text and signature together, and
  // the debug copy saved next is the finished result.
  std::string out = services::bbcode::FinalizeTrackerDescription(kTrackerID, trimmed(strings::Join(parts, "\n\n")));
  if (meta.Options.Debug) unit3ddesc::SaveDescriptionDebug(kTrackerID, dbPath, out, logger, meta);
  return out;
}

Result<uploadState> prepareUploadState(const Context& ctx, const UploadRequest& req) {
  const std::string& dbPath = req.AppConfig.MainSettings.DBPath;
  auto torrent = ResolveUploadTorrentPath(dbPath, req.Meta);
  if (!torrent) return Unexpected(Errorf("trackers: %w", torrent.error()));
  // A request without a tracker name looks its assets up under this adapter's own id.
  DescriptionAssets assets =
      AssetsOrEmpty(ctx, AssetsOf(req, req.Tracker.empty() ? kTrackerID : std::string_view(req.Tracker)),
                    AssetPolicy::Tell::kUnavailable);
  // Asset loading hands back plain assets and not an error, so cancellation has to be looked for
  // here before a description is built from what may be an empty set.
  if (Error err = ctx.Err()) return Unexpected(err);

  uploadState st;
  st.torrentPath = std::move(*torrent);
  st.description = buildDescription(req.Meta, req.AppConfig, req.Logger, assets);
  st.name = resolveName(req.Meta);
  st.api = req.TrackerConfig.APIUpload;
  const std::string base = baseURL(req.TrackerConfig);
  st.endpoint = kit::JoinURL(base, st.api ? kAPIUploadPath : kFormUploadPath);
  // The API mode returns before the cookie lookup and so works with no stored cookies; in form
  // mode a failed lookup fails the whole preparation.
  if (st.api) {
    st.fields = apiFields(req.Meta, req.TrackerConfig, st.name, st.description);
    return st;
  }
  st.fields = formFields(req.Meta, req.TrackerConfig, st.name, assets);
  POMEX_ASSIGN_OR_RETURN(st.jar, cookieJar(ctx, dbPath, base));
  return st;
}

namespace {

kit::Submission tlSubmission(const uploadState& st) {
  kit::Submission sub;
  sub.tracker = std::string(kTrackerID);
  sub.url = st.endpoint;
  sub.endpoint = st.endpoint;
  sub.timeout = kUploadTimeout;
  for (const auto& [k, v] : st.fields) sub.fields.Add(k, v);
  if (st.api) {
    sub.files.push_back({"torrent", st.name + ".torrent", st.torrentPath, "", ""});
  } else {
    // The torrent has to stay the first file, because the dry run in Prepare keeps just that one.
    // The description part has no path: its content comes from memory.
    sub.files.push_back({"torrent", "torrent.torrent", st.torrentPath, "", ""});
    sub.files.push_back({"nfo", "description.txt", "", "", st.description});
    // The site's redirect is the answer; following it would lose the id.
    sub.redirect = httpclient::RedirectPolicy::Never();
    sub.cookie_jar = st.jar;
  }
  sub.release_name = st.name;
  sub.description = st.description;
  sub.description_group = std::string(kDescriptionGroup);
  return sub;
}

// Extracts the new torrent's id, or returns empty for an unrecognized reply. The API's body must
// be a bare number once trimmed, so "240101\n" gives 240101 and a sentence gives nothing. The form
// needs a 302 whose Location starts with the success prefix; the rest of it is the id.
std::string torrentID(const kit::Reply& reply, bool api) {
  if (api) {
    std::string body = trimmed(reply.body);
    return signedDecimal(body) ? body : "";
  }
  if (reply.status != 302) return "";
  std::string location = trimmed(reply.headers.Get("Location"));
  if (!strings::HasPrefix(location, kSuccessPrefix)) return "";
  return location.substr(kSuccessPrefix.size());
}

kit::ReplyRules tlReplyRules(const UploadRequest& req, const uploadState& st, const kit::Locals& locals) {
  kit::ReplyRules rules;
  const bool api = st.api;
  // A 2xx is a success only for the API. For the form, a 200 means a page came back in place of
  // the redirect.
  rules.success = [api](int status) { return status == 302 || (api && status >= 200 && status <= 299); };
  rules.failure_limit = kFailureBodyLimit;
  rules.failure_artifact = ".html";
  rules.read_step = "read upload response";
  const std::string base = baseURL(req.TrackerConfig);
  // Runs after this function has returned, so it captures its values by copy. The metadata inside
  // locals is still a pointer to the request's, which must outlive these rules.
  rules.accept = [api, base, locals](const kit::Reply& reply) -> Result<api::UploadSummary> {
    std::string id = torrentID(reply, api);
    // A passing status isn't enough: a reply without an id is saved as a failure artifact, when
    // metadata is at hand, and reported as an HTTP error with the body preview.
    if (id.empty()) {
      if (locals.meta)
        (void)kit::WriteFailureArtifact(locals.db_path, kTrackerID, kit::kFailureArtifactName, reply.preview,
                                        *locals.meta, ".html");
      return Unexpected(kit::UploadHTTPError(kTrackerID, reply.status, reply.preview));
    }
    std::string page = base + "/torrent/" + id;
    api::UploadSummary summary;
    summary.Uploaded = 1;
    summary.UploadedTorrents.push_back({std::string(kTrackerID), id, page, page, ""});
    return summary;
  };
  std::vector<std::string> announce = announceList(req.TrackerConfig);
  // Without a passkey there is no announce address to write, so the follow-up step is left unset
  // and the upload itself still counts.
  if (announce.empty()) return rules;
  rules.after = TorrentCopyStep({req.AppConfig.MainSettings.DBPath, std::string(kTrackerID), st.torrentPath,
                                 announce.front(), std::string(kTorrentSource)},
                                req.Meta);
  return rules;
}

}  // namespace

// Dry runs go through the same preparation as real uploads, so they fail for the same reasons,
// such as a missing torrent or, in form mode, missing cookies. They get no reply rules.
Result<PreparedUpload> definition::Prepare(const Context& ctx, const UploadRequest& req, Purpose purpose) {
  POMEX_ASSIGN_OR_RETURN(auto prepared, prepareUploadState(ctx, req));
  // Moved to shared storage that out.keep holds, so the state lives as long as the PreparedUpload
  // and the reference st stays valid after the move.
  auto kept = std::make_shared<decltype(prepared)>(std::move(prepared));
  const uploadState& st = *kept;
  PreparedUpload out;
  out.keep = kept;
  if (purpose == Purpose::kDryRun) {
    out.submission = tlSubmission(st);
    out.submission.files.resize(1);  // the web form's description file is not listed
    return out;
  }
  kit::Locals locals{req.AppConfig.MainSettings.DBPath, &req.Meta, loggerOf(req.Logger)};
  out.submission = tlSubmission(st);
  out.rules = tlReplyRules(req, st, locals);
  return out;
}

// Uses the same builder as an upload, so the same assets and settings give the same text. It needs
// neither torrent nor cookies.
Result<DescriptionResult> definition::BuildDescription(const Context& ctx, const DescriptionRequest& req) {
  DescriptionAssets assets =
      AssetsOrEmpty(ctx, AssetsOf(req, req.Tracker.empty() ? kTrackerID : std::string_view(req.Tracker)));
  return DescriptionResult{std::string(kDescriptionGroup),
                           buildDescription(req.Meta, req.AppConfig, req.Logger, assets)};
}

std::shared_ptr<Definition> New() { return std::make_shared<definition>(); }

std::string definition::UploadName(const api::PreparedMetadata& meta, const config::TrackerConfig&) const {
  return resolveName(meta);
}

}  // namespace pomex::trackers::impl::tl
