/*
 * Turns one release into a prepared upload, or into a dry run that only previews the form.
 * definition::Prepare applies the tracker settings to a copy of the site row and picks
 * prepareUpload or prepareDryRun; both open a session and look up the media code before anything
 * else. The live path returns three steps that share one uploadState: the first stores the task,
 * the second the image ids, and the third builds the form from both, so their order must stay.
 * Acceptance is read from the site's redirects, and the after-step uses the accepted page's link
 * to fetch the personalised torrent.
 */
#include "trackers/impl/avistaz/adapter.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "base/format.h"
#include "base/json.h"
#include "base/regex.h"
#include "base/strings.h"
#include "paths/dataroot.h"
#include "paths/release.h"
#include "pathutil/pathutil.h"
#include "trackers/description_assets_resolve.h"
#include "trackers/impl/avistaz/values.h"
#include "trackers/impl/commonhttp/after_steps.h"
#include "trackers/impl/commonhttp/artifacts.h"
#include "trackers/impl/commonhttp/flow.h"
#include "trackers/impl/commonhttp/replies.h"
#include "trackers/service.h"
#include "web/html_form.h"
#include "web/url.h"

namespace pomex::trackers::impl::avistaz {

namespace kit = commonhttp;
namespace fs = std::filesystem;

namespace {

bool ok2xx(int status) { return status >= 200 && status <= 299; }

// A missing member gives an empty text, so callers can pass a FindExact result straight in and
// test only for empty. Going through the marshalled form lets any kind of JSON value be compared
// as text.
std::string textOf(const json::Value* v) { return v ? stringValue(json::Marshal(*v)) : ""; }

// The objects of the reply's "data" list.
Result<std::vector<json::Value>> dataList(std::string_view body) {
  // The outcomes differ on purpose: broken JSON, a reply that is not an object and a "data" that
  // is not a list are errors, while an absent or null "data" is an empty list, meaning nothing was
  // found.
  auto parsed = json::Parse(body);
  if (!parsed) return Unexpected(json::PlacedSyntaxError(body, parsed.error()));
  std::vector<json::Value> out;
  if (!parsed->is_object()) return Unexpected(errors::New("reply is not an object"));
  const json::Value* data = json::FindExact(*parsed, "data");
  if (!data || data->is_null()) return out;
  if (!data->is_array()) return Unexpected(errors::New("data is not a list"));
  // Entries that are not objects are dropped here, so callers can look up members in every item
  // without checking its type.
  for (const auto& item : *data)
    if (item.is_object()) out.push_back(item);
  return out;
}

void progress(const UploadRequest& req, const siteDefinition& site, std::string_view step) {
  if (req.Logger) req.Logger->Infof("trackers: %s %s", site.Name, step);
}

// One search term gives one request. Errors and "no hits" stay apart: a failed request, a status
// outside 2xx or an unreadable reply is an error, and an empty list means the search ran and found
// nothing.
Result<std::vector<json::Value>> mediaSearch(const Context& ctx, const session& s, const siteDefinition& site,
                                             const api::PreparedMetadata& m, std::string_view term) {
  std::string t(strings::TrimSpace(term));
  // A blank term is answered without a request, as if nothing had matched.
  if (t.empty()) return std::vector<json::Value>{};
  kit::PageFetch page = sitePage(Sprintf("%s/ajax/movies/%s?term=%s", site.BaseURL, categoryID(m), web::QueryEscape(t)),
                                 kSearchReplyBytes);
  page.headers.Set("Referer", site.BaseURL + "/upload/" + categorySlug(m));
  page.headers.Set("X-Requested-With", "XMLHttpRequest");
  auto resp = kit::FetchPage(ctx, page, &s.client);
  if (!resp) return Unexpected(Errorf("trackers: %s media search request: %w", site.Name, resp.error()));
  if (!ok2xx(resp->status)) return Unexpected(errors::New(Sprintf("status %d", resp->status)));
  // Checked before parsing: a reply cut at the cap would otherwise be reported as a JSON syntax
  // error, which hides the real cause.
  if (resp->truncated)
    return Unexpected(
        Errorf("trackers: %s decode media search response: %w", site.Name, errors::New("reply larger than the cap")));
  auto items = dataList(resp->body);
  if (!items) return Unexpected(Errorf("trackers: %s decode media search response: %w", site.Name, items.error()));
  return items;
}

// One agreeing id is enough. Each id of the release is tested for empty first, because textOf
// gives an empty text for a member the item lacks, and two empty texts would count as a match.
bool mediaItemMatchesIDs(const json::Value& item, std::string_view imdb, std::string_view tmdb, std::string_view tvdb) {
  if (!imdb.empty() && strings::EqualFold(imdb, textOf(json::FindExact(item, "imdb")))) return true;
  if (!tmdb.empty() && strings::EqualFold(tmdb, textOf(json::FindExact(item, "tmdb")))) return true;
  if (!tvdb.empty() && strings::EqualFold(tvdb, textOf(json::FindExact(item, "tvdb")))) return true;
  return false;
}

}  // namespace

Result<std::pair<std::string, bool>> lookupMediaCode(const Context& ctx, const session& s, const siteDefinition& site,
                                                     const api::PreparedMetadata& m) {
  // Without a category id neither the search path nor the form's type_id can be filled, so the
  // release is turned away before any request.
  if (categoryID(m).empty()) return Unexpected(errors::New(Sprintf("trackers: %s unsupported category", site.Name)));
  const std::string imdb = imdbForLookup(m), tmdb = tmdbForLookup(m), tvdb = tvdbForLookup(m);
  // Tried in this order until an entry matches, so the title is searched only after the ids have
  // brought no match. Empty terms are skipped, but a search that fails ends the whole lookup
  // instead of moving on to the next term.
  const std::vector<std::pair<std::string, std::string>> searches = {
      {"imdb", imdb}, {"tmdb", tmdb}, {"tvdb", tvdb}, {"title", lookupTitle(m)}};
  for (const auto& [word, term] : searches) {
    if (term.empty()) continue;
    auto items = mediaSearch(ctx, s, site, m, term);
    if (!items) return Unexpected(Errorf("trackers: %s media search by %s failed: %w", site.Name, word, items.error()));
    for (const auto& item : *items) {
      // Hits of the title search must agree on an id as well. A release with a title but no imdb,
      // tmdb or tvdb id therefore matches no entry and comes back as missing, however close the
      // titles are.
      if (!mediaItemMatchesIDs(item, imdb, tmdb, tvdb)) continue;
      // A matching entry without an id cannot be used for movie_id, so the loop goes on to the
      // next one. The false says that the media is not missing.
      if (std::string code = textOf(json::FindExact(item, "id")); !code.empty()) return std::pair{code, false};
    }
  }
  return std::pair{std::string(), true};
}

std::vector<std::string> searchRequests(const Context& ctx, const session& s, const siteDefinition& site,
                                        const api::PreparedMetadata& m) {
  std::string term = lookupTitle(m);
  // TV releases narrow the search with their code behind the title; without a code the title alone
  // is searched.
  if (isTV(m) && !term.empty())
    if (std::string code = tvCode(m); !code.empty()) term = std::string(strings::TrimSpace(term + " " + code));
  if (term.empty()) return {};
  auto resp = kit::FetchPage(ctx,
                             sitePage(Sprintf("%s?type=%s&search=%s&condition=new", site.RequestsURL,
                                              strings::ToLower(categorySlug(m)), web::QueryEscape(term)),
                                      kRequestsPageBytes),
                             &s.client);
  // The caller only logs the names, so a failed request gives an empty list instead of an error
  // that would stop the upload.
  if (!resp || !ok2xx(resp->status)) return {};
  web::HTMLDocument doc = web::ParseHTML(resp->body);
  std::vector<std::string> names;
  for (const web::HTMLNode* a : web::FindHTML(doc.get(), [](const web::HTMLNode& n) {
         if (!n.IsElement("a")) return false;
         // The class is tested as a substring because a link may carry further classes next to
         // this one.
         return strings::Contains(strings::TrimSpace(web::HTMLAttr(&n, "class").value_or("")), "torrent-filename");
       })) {
    if (std::string name(strings::TrimSpace(web::HTMLText(a))); !name.empty()) names.push_back(std::move(name));
  }
  return names;
}

namespace {

// Returns an empty id when the site has no such tag, which the caller skips.
Result<std::string> fetchTagID(const Context& ctx, const session& s, const siteDefinition& site,
                               std::string_view keyword) {
  std::string k(strings::TrimSpace(keyword));
  if (k.empty()) return std::string();
  kit::PageFetch page = sitePage(site.BaseURL + "/ajax/tags?term=" + web::QueryEscape(k), kSearchReplyBytes);
  page.headers.Set("Referer", site.BaseURL + "/upload");
  page.headers.Set("X-Requested-With", "XMLHttpRequest");
  auto resp = kit::FetchPage(ctx, page, &s.client);
  if (!resp) return Unexpected(Errorf("trackers: %s tag lookup request: %w", site.Name, resp.error()));
  // A refused lookup costs only this one tag. A request that fails or a reply that cannot be read
  // is an error instead, and through resolveTags it ends the building of the form.
  if (!ok2xx(resp->status)) return std::string();
  if (resp->truncated)
    return Unexpected(
        Errorf("trackers: %s decode tag lookup response: %w", site.Name, errors::New("reply larger than the cap")));
  auto items = dataList(resp->body);
  if (!items) return Unexpected(Errorf("trackers: %s decode tag lookup response: %w", site.Name, items.error()));
  // The search may return tags that merely resemble the keyword, so only one equal to it apart
  // from case is taken: "drama" accepts "Drama" but not "melodrama".
  for (const auto& item : *items)
    if (strings::EqualFold(textOf(json::FindExact(item, "tag")), k)) return textOf(json::FindExact(item, "id"));
  return std::string();
}

}  // namespace

Result<std::vector<std::string>> resolveTags(const Context& ctx, const session& s, const siteDefinition& site,
                                             const UploadRequest& req) {
  // The set drops an id reached twice, for example by two keywords or by a keyword and the
  // internal tag. It sorts the ids as text, so "10" comes before "9".
  std::set<std::string> tags;
  auto add = [&tags](std::string_view id) {
    if (std::string t(strings::TrimSpace(id)); !t.empty()) tags.insert(std::move(t));
  };
  if (req.Meta.PersonalRelease) add(site.PersonalReleaseTag);
  if (IsInternalGroup(site.Name, req.AppConfig, req.Meta)) add(site.InternalTagID);
  std::string keywords = req.Meta.ExternalMetadata.TMDB
                             ? std::string(strings::TrimSpace(req.Meta.ExternalMetadata.TMDB->Keywords))
                             : std::string();
  for (const std::string& keyword : splitKeywords(keywords)) {
    // Each keyword costs one request to the site, and the first error abandons the tags already
    // gathered.
    POMEX_ASSIGN_OR_RETURN(std::string id, fetchTagID(ctx, s, site, keyword));
    add(id);
  }
  return std::vector<std::string>(tags.begin(), tags.end());
}

namespace {

struct imageFile {
  std::string bytes;
  std::string name;
};

Result<imageFile> screenshotBytes(const Context& ctx, const session& s, const api::ScreenshotImage& shot,
                                  const std::shared_ptr<const kit::PublicAddressGuard>& guard) {
  // A local file is preferred to a download. The second test separates an empty file, which is
  // returned as it is, from a path that is not a regular file, which falls through to the URLs.
  if (std::string path(strings::TrimSpace(shot.Path)); !path.empty()) {
    std::string bytes = kit::ReadOptionalFile(path);
    if (!bytes.empty() || fs::is_regular_file(path)) return imageFile{std::move(bytes), pathutil::Base(path)};
  }
  std::string url(strings::TrimSpace(shot.RawURL));
  if (url.empty()) url = std::string(strings::TrimSpace(shot.ImgURL));
  if (url.empty()) return Unexpected(errors::New("no screenshot source"));
  httpclient::Request req;
  req.url = url;
  req.total_timeout = kSiteTimeout;
  req.max_body_bytes = kScreenshotBytes;
  req.cookie_jar = std::shared_ptr<web::CookieJar>();  // never the site's cookies
  auto resp = kit::GuardedDo(ctx, s.client, std::move(req), guard);
  if (!resp) return Unexpected(Errorf("trackers: screenshot download request: %w", resp.error()));
  if (!ok2xx(resp->status)) return Unexpected(errors::New(Sprintf("status %d", resp->status)));
  if (resp->body_truncated) return Unexpected(errors::New("trackers: read screenshot response body: too large"));
  std::string name;
  // The name comes from the reply's own URL when it has one, else from the requested URL. Slashes
  // at the end are trimmed first, so a path of "/shots/a.png/" gives "a.png".
  if (auto u = web::ParseURL(resp->url.empty() ? url : resp->url))
    name = pathutil::Base(strings::TrimRight(u->path, "/"));
  // The upload form needs a file name, so a URL whose path names no file gets a fixed one.
  if (name.empty() || name == "." || name == "/") name = "screenshot.png";
  return imageFile{std::move(resp->body), std::move(name)};
}

// Posts one image as a multipart form and returns the site's image id. The session's token must go
// along as a field, next to the cookies the client carries.
Result<std::string> uploadScreenshot(const Context& ctx, const session& s, const siteDefinition& site,
                                     const imageFile& image) {
  kit::FormFields fields;
  fields.Add("_token", s.token);
  // The clock in nanoseconds serves as the id of this upload, so that successive images get
  // different ones.
  fields.Add("qquuid", std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count()));
  fields.Add("qqfilename", image.name);
  fields.Add("qqtotalfilesize", std::to_string(image.bytes.size()));
  auto body = kit::BuildMultipartForm(fields, {{"qqfile", image.name, "", "application/octet-stream", image.bytes}});
  if (!body) return Unexpected(Errorf("trackers: %s write screenshot upload part: %w", site.Name, body.error()));
  httpclient::Request req = siteRequest("POST", site.BaseURL + "/ajax/image/upload");
  req.SetMultipart(*body);
  req.headers.Set("Referer", site.BaseURL);
  req.headers.Set("X-Requested-With", "XMLHttpRequest");
  req.headers.Set("Accept", "application/json");
  req.headers.Set("Origin", site.BaseURL);
  req.max_body_bytes = kSearchReplyBytes;
  auto resp = kit::Send(ctx, std::move(req), &s.client);
  if (!resp) return Unexpected(Errorf("trackers: %s screenshot upload request: %w", site.Name, resp.error()));
  if (!ok2xx(resp->status)) return Unexpected(errors::New(Sprintf("status %d", resp->status)));
  static constexpr std::string_view kMembers[] = {"success", "imageId", "error"};
  auto parsed = kit::ReadReplyMembers(resp->body, kMembers, kSearchReplyBytes);
  if (!parsed || !parsed->is_object())
    return Unexpected(Errorf("trackers: %s decode screenshot upload response: %w", site.Name,
                             parsed ? errors::New("reply is not an object") : json::PlacedSyntaxError(resp->body, parsed.error())));
  const json::Value* success = json::FindExact(*parsed, "success");
  // Only a boolean true counts as success; an absent member or the text "true" is handled as a
  // refusal. An accepted image without an imageId gives an empty text, which uploadScreenshots
  // leaves out.
  if (success && success->is_boolean() && success->get<bool>()) return textOf(json::FindExact(*parsed, "imageId"));
  return Unexpected(errors::New(std::string(strings::TrimSpace(textOf(json::FindExact(*parsed, "error"))))));
}

std::string buildDescriptionFromAssets(const Context& ctx, const UploadRequest& req) {
  auto assets = ResolveDescriptionAssetsWithPrepared(ctx, req.Tracker, req.Repo, req.Logger, nullptr, req.Meta);
  // Assets that cannot be resolved give an empty description here and do not stop the form.
  return assets ? buildDescription(assets->Description) : "";
}

}  // namespace

Result<std::vector<std::string>> uploadScreenshots(const Context& ctx, const session& s, const siteDefinition& site,
                                                   const UploadRequest& req,
                                                   const std::shared_ptr<const kit::PublicAddressGuard>& guard) {
  auto assets = ResolveDescriptionAssetsWithPrepared(ctx, req.Tracker, req.Repo, req.Logger, nullptr, req.Meta);
  if (!assets) return Unexpected(Errorf("trackers: %w", assets.error()));
  const size_t wanted = req.Meta.TVPack ? kScreenshotsWantedPack : kScreenshotsWanted;
  std::vector<std::string> ids;
  // Walks the screenshots in order until enough were accepted. A screenshot that cannot be read or
  // is refused is skipped, and a later one takes its place: with 3 wanted out of 5 and the second
  // refused, the first, third and fourth are used and the fifth is never sent. Whether the number
  // is sufficient is for the caller to decide.
  for (const auto& shot : assets->Screenshots) {
    if (ids.size() >= wanted) break;
    auto image = screenshotBytes(ctx, s, shot, guard);
    if (!image) continue;
    auto id = uploadScreenshot(ctx, s, site, *image);
    if (id && !strings::TrimSpace(*id).empty()) ids.push_back(std::string(strings::TrimSpace(*id)));
  }
  return ids;
}

Result<kit::FormFields> buildFinalPayload(const Context& ctx, const session& s, const siteDefinition& site,
                                          const UploadRequest& req, const finalForm& in) {
  const api::PreparedMetadata& m = req.Meta;
  auto [audio, subtitles] = languageValues(m);
  // Tags need requests to the site, also in a dry run. They are resolved before the first field is
  // added, so a failed lookup returns no half-built form.
  POMEX_ASSIGN_OR_RETURN(std::vector<std::string> tags, resolveTags(ctx, s, site, req));
  kit::FormFields f;
  f.Add("_token", s.token);
  f.Add("torrent_id", "");
  f.Add("type_id", categoryID(m));
  f.Add("file_name", editName(site, m));
  f.Add("description", buildDescriptionFromAssets(ctx, req));
  f.Add("qqfile", "");
  f.Add("rip_type_id", ripTypeID(m));
  f.Add("video_quality_id", videoQualityID(m, site));
  f.Add("video_resolution", resolutionValue(m));
  f.Add("movie_id", in.mediaCode);
  f.Add("media_info", in.darodirarText);
  f.Add("info_hash", in.infoHash);
  f.Add("task_id", in.taskID);
  // Sent only when wanted; the field is left out otherwise instead of being sent as "0".
  if (req.TrackerConfig.Anon) f.Add("anon_upload", "1");
  // Lists are sent as one field per value under the same name, so a release with two audio
  // languages has "languages[]" twice. An empty list adds no field at all.
  for (const auto& id : audio) f.Add("languages[]", id);
  for (const auto& id : subtitles) f.Add("subtitles[]", id);
  for (const auto& id : tags) f.Add("tags[]", id);
  for (const auto& id : in.imageIDs) f.Add("screenshots[]", id);
  if (isTV(m)) {
    // A pack is "2" and a single episode "1". Season and episode numbers of 0 or below count as
    // unknown and are left out, so a pack of season 2 with episode 0 sends tv_collection 2 and
    // tv_season 2 but no tv_episode.
    f.Add("tv_collection", m.TVPack ? "2" : "1");
    if (m.SeasonInt > 0) f.Add("tv_season", std::to_string(m.SeasonInt));
    if (m.EpisodeInt > 0) f.Add("tv_episode", std::to_string(m.EpisodeInt));
  }
  return f;
}

Result<std::string> resolveTorrentPath(std::string_view dbPath, const api::PreparedMetadata& m) {
  // The first path that exists and is not a directory wins, so a stale first path falls through to
  // the next. The error_code overloads keep an unreadable path from throwing.
  for (std::string_view p : {std::string_view(m.TorrentPath), std::string_view(m.ClientTorrentPath)}) {
    std::string path(strings::TrimSpace(p));
    std::error_code ec;
    if (!path.empty() && fs::exists(path, ec) && !fs::is_directory(path, ec)) return path;
  }
  // The working folder can be derived only from both paths. A failure to get it is not reported on
  // its own but ends in the same "not found" error.
  if (!strings::TrimSpace(dbPath).empty() && !strings::TrimSpace(m.SourcePath).empty()) {
    if (auto tmp = paths::Subdir(dbPath, "tmp")) {
      if (auto dir = paths::ReleaseTempDir(*tmp, m.SourcePath, m)) {
        fs::path candidate = fs::path(dir->Path) / (dir->Base + ".torrent");
        std::error_code ec;
        if (fs::exists(candidate, ec) && !fs::is_directory(candidate, ec)) return candidate.string();
      }
    }
  }
  return Unexpected(errors::New("trackers: torrent file not found"));
}

// Only builds the path; the file need not exist yet, as the after-step writes it. The site in the
// name keeps it apart from the folder's own torrent, which resolveTorrentPath looks for.
Result<std::string> resolveTrackerTorrentPath(std::string_view dbPath, std::string_view site,
                                              const api::PreparedMetadata& m) {
  auto tmp = paths::Subdir(dbPath, "tmp");
  if (!tmp) return Unexpected(Errorf("trackers: %w", tmp.error()));
  auto dir = paths::ReleaseTempDir(*tmp, m.SourcePath, m);
  if (!dir) return Unexpected(Errorf("trackers: %w", dir.error()));
  return (fs::path(dir->Path) / Sprintf("[%s] %s.torrent", site, dir->Base)).string();
}

namespace {

Result<std::string> resolveDarodIrarText(const api::PreparedMetadata& m) {
  std::string path(strings::TrimSpace(m.DarodIrarTextPath));
  std::string text = path.empty() ? "" : kit::ReadOptionalFile(path);
  // An empty read alone does not tell a missing file from an empty one, so the file itself is
  // checked too. An existing empty file is accepted and gives an empty text.
  if (path.empty() || (text.empty() && !fs::is_regular_file(path)))
    return Unexpected(errors::New("trackers: missing DarodIrar/BDInfo text"));
  return std::string(strings::TrimSpace(text));
}

// A request to the site that hands back its redirect instead of following it.
kit::Submission siteSubmission(const session& s, const siteDefinition& site, std::string url) {
  kit::Submission sub;
  sub.tracker = site.Name;
  sub.url = std::move(url);
  sub.headers.Set("User-Agent", std::string(kit::kDefaultUserAgent));
  // Read from sub.url because url has been moved from by now. The form's own address is sent as
  // its referer.
  sub.headers.Set("Referer", sub.url);
  sub.timeout = kSiteTimeout;
  // Following the redirect would lose the 302 and its Location, which redirectRules needs to see
  // acceptance and to find the task or torrent page.
  sub.redirect = httpclient::RedirectPolicy::Never();
  sub.cookie_jar = s.jar;
  return sub;
}

// A 302 is the site's acceptance; its Location is read against the site's base.
kit::ReplyRules redirectRules(const siteDefinition& site, std::function<Error(const kit::Reply&)> refused,
                              std::function<Result<api::UploadSummary>(const std::string& location)> accept) {
  kit::ReplyRules rules;
  // A 200 is not success here: a form page shown again instead of a redirect goes to refused.
  rules.success = [](int status) { return status == 302; };
  rules.failure_limit = kFailureReplyBytes;
  rules.refused = std::move(refused);
  // The base is copied and the callback moved in because the final form's rules are used after
  // prepareUpload has returned, when its site reference may no longer be valid.
  rules.accept = [base = site.BaseURL, accept = std::move(accept)](const kit::Reply& reply) {
    return accept(absoluteURL(base, reply.headers.Get("Location")));
  };
  return rules;
}

// A request that never reached the site is told in the step's own words; the site's answers
// keep theirs.
Error unsent(const Error& err, const std::string& step) {
  // Only these two kinds get the step's text in front; any other error passes unchanged, so a
  // refusal that already names the site is not wrapped again.
  auto kind = kit::KindOf(err);
  if (kind == kit::UploadErrorKind::kTransport || kind == kit::UploadErrorKind::kRequest)
    return Errorf("%s: %w", step, err);
  return err;
}

struct task {
  std::string id;
  std::string infoHash;
  // The page the site redirected to after creating the task; the final form is posted there.
  std::string url;
};

// Posts the torrent with the media code and media info, and takes the task from the redirect the
// site answers with. This is the first request of an upload that creates something on the site.
Result<task> createTask(const Context& ctx, const session& s, const std::string& mediaCode,
                        const std::string& darodirarText, const siteDefinition& site, const UploadRequest& req,
                        const std::string& torrentPath) {
  kit::Submission sub = siteSubmission(s, site, site.BaseURL + "/upload/" + categorySlug(req.Meta));
  sub.fields.Add("_token", s.token)
      .Add("type_id", categoryID(req.Meta))
      .Add("movie_id", mediaCode)
      .Add("media_info", darodirarText);
  sub.files.push_back({"torrent_file", pathutil::Base(torrentPath), torrentPath, "application/octet-stream", ""});
  task t;
  // The hash comes from the release's metadata, not from the reply, and goes unchanged into the
  // final form.
  t.infoHash = std::string(strings::TrimSpace(req.Meta.InfoHash));
  const std::string name = site.Name;
  auto rules = redirectRules(
      site,
      [name](const kit::Reply& reply) {
        return Errorf("trackers: %s task creation failed: %w", name,
                      kit::UploadHTTPError(name, reply.status, reply.preview));
      },
      [&t, name](const std::string& location) -> Result<api::UploadSummary> {
        t.url = location;
        // The id is the run of digits at the very end of the location: "/upload/x/4711" gives
        // 4711, while "/upload/x/4711/edit" gives none and fails the step.
        t.id = extractPatternGroup(R"(/(\d+)$)", location);
        if (t.id.empty()) return Unexpected(errors::New(Sprintf("trackers: %s task creation missing task id", name)));
        return api::UploadSummary{};
      });
  if (auto sent = kit::Submit(ctx, sub, rules, {}, &s.client); !sent)
    return Unexpected(unsent(sent.error(), "trackers: " + name + " task creation"));
  return t;
}

Status downloadTrackerTorrent(const Context& ctx, const session& s, const std::string& url, const std::string& path) {
  POMEX_RETURN_IF_ERROR(kit::DownloadSiteTorrent(ctx, {siteRequest("GET", url), path, kDownloadTexts}, &s.client));
  return OkStatus();
}

// What the steps of one upload share with its final form and after-step.
struct uploadState {
  session s;
  std::string code;
  std::string darodirarText;
  std::string torrentPath;
  task t;
  std::vector<std::string> images;
};

// The session and the media code are looked up first; the task, the screenshots and the final
// form are the flow's steps, the personalised torrent its after-step.
Result<PreparedUpload> prepareUpload(const Context& ctx, const siteDefinition& site, const UploadRequest& req,
                                     const std::shared_ptr<const kit::PublicAddressGuard>& guard) {
  const std::string& dbPath = req.AppConfig.MainSettings.DBPath;
  const api::PreparedMetadata& m = req.Meta;
  progress(req, site, "checking session");
  POMEX_ASSIGN_OR_RETURN(session s, newSession(ctx, dbPath, req.Logger, site));
  progress(req, site, "looking up media");
  POMEX_ASSIGN_OR_RETURN(auto found, lookupMediaCode(ctx, s, site, m));
  auto [code, missing] = found;
  // Classed as blocked because a retry cannot help until someone adds the title on the site; the
  // message says where.
  if (missing || code.empty())
    return Unexpected(kit::Classify(
        kit::UploadErrorKind::kBlocked, site.Name,
        errors::New(Sprintf("trackers: %s media missing from tracker database; add it on-site at %s/add/%s then retry",
                            site.Name, site.BaseURL, categorySlug(m)))));
  // Matching requests are only logged and change nothing in the upload.
  if (auto names = searchRequests(ctx, s, site, m); !names.empty() && req.Logger)
    req.Logger->Infof("trackers: %s matched %d open request(s)", site.Name, static_cast<int64_t>(names.size()));
  // Both local inputs are resolved before any step runs, so a missing torrent or media text fails
  // before a task exists on the site.
  POMEX_ASSIGN_OR_RETURN(std::string torrentPath, resolveTorrentPath(dbPath, m));
  POMEX_ASSIGN_OR_RETURN(std::string darodirarText, resolveDarodIrarText(m));
  // Shared because the steps run after this function has returned, and each needs what the earlier
  // ones stored. The session lives here too, so its client stays at one address.
  auto st = std::make_shared<uploadState>(
      uploadState{std::move(s), std::move(code), std::move(darodirarText), std::move(torrentPath), {}, {}});

  PreparedUpload out;
  const std::string name = site.Name;
  // The site row is captured by copy, since Prepare's own is a local that is gone when the steps
  // run. The request is captured by reference and must outlive the prepared upload and its
  // after-step.
  out.steps.push_back([st, site, &req](const Context& c, kit::Submission&) -> Status {
    progress(req, site, "creating upload task");
    POMEX_ASSIGN_OR_RETURN(st->t, createTask(c, st->s, st->code, st->darodirarText, site, req, st->torrentPath));
    return OkStatus();
  });
  out.steps.push_back([st, site, &req, guard](const Context& c, kit::Submission&) -> Status {
    progress(req, site, "uploading screenshots");
    POMEX_ASSIGN_OR_RETURN(st->images, uploadScreenshots(c, st->s, site, req, guard));
    // Fewer than three ends the upload before the final form, though the task already exists on
    // the site. The same minimum holds for a pack, which tries for 15.
    if (st->images.size() < kScreenshotsWanted)
      return Unexpected(errors::New(Sprintf("trackers: %s image host returned fewer than 3 screenshots", site.Name)));
    return OkStatus();
  });
  out.steps.push_back([st, site, &req](const Context& c, kit::Submission& sub) -> Status {
    progress(req, site, "posting upload form");
    POMEX_ASSIGN_OR_RETURN(
        kit::FormFields form,
        buildFinalPayload(c, st->s, site, req, {st->code, st->darodirarText, st->t.id, st->t.infoHash, st->images}));
    // Orders the fields by name. The sort must be stable so that repeated names such as "tags[]"
    // keep the order of their values. "_token" comes first, because the underscore sorts before
    // lower-case letters.
    std::stable_sort(form.fields.begin(), form.fields.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // Replaces the whole submission, so the fields and the encoding have to be set after it. The
    // step only fills it in and does not post the form itself.
    sub = siteSubmission(st->s, site, st->t.url);
    sub.fields = std::move(form);
    sub.encoding = kit::BodyEncoding::kURLEncoded;
    return OkStatus();
  });
  out.rules = redirectRules(
      site, [name](const kit::Reply& reply) { return kit::UploadHTTPError(name, reply.status, reply.preview); },
      [name](const std::string& page) -> Result<api::UploadSummary> {
        // The id is the digits after "/torrent/", and the download link is the same address with
        // its first "/torrent/" replaced: "/torrent/987-name" gives 987 and
        // "/download/torrent/987-name".
        std::string id = extractPatternGroup(R"(/torrent/(\d+))", page);
        if (id.empty()) return Unexpected(errors::New(Sprintf("trackers: %s upload failed: missing torrent id", name)));
        api::UploadSummary summary;
        summary.Uploaded = 1;
        summary.UploadedTorrents.push_back(
            {name, id, strings::Replace(page, "/torrent/", "/download/torrent/", 1), page, ""});
        return summary;
      });
  out.rules.after = [st, site, &req](const Context& c, api::UploadSummary& summary) -> Status {
    // The accept callback above adds exactly one torrent before it succeeds, so front() has an
    // entry.
    api::UploadedTorrent& torrent = summary.UploadedTorrents.front();
    POMEX_ASSIGN_OR_RETURN(std::string path,
                           resolveTrackerTorrentPath(req.AppConfig.MainSettings.DBPath, site.Name, req.Meta));
    progress(req, site, "downloading personalized torrent");
    if (auto done = downloadTrackerTorrent(c, st->s, torrent.DownloadURL, path); !done)
      return Unexpected(Errorf("trackers: %s personalized torrent download: %w", site.Name, done.error()));
    // Set only once the download has succeeded, so the summary does not point to a file that was
    // not written.
    torrent.TorrentPath = path;
    return OkStatus();
  };
  out.failure = [name](Error err) { return unsent(err, "trackers: " + name + " upload finalize"); };
  // The client belongs to the session inside st, so the pointer is good only as long as st lives;
  // keep holds on to it even if the steps are dropped.
  out.client = &st->s.client;
  out.keep = st;
  return out;
}

// One text per field, repeated values joined with ",".
std::map<std::string, std::string> valuesToMap(const kit::FormFields& form) {
  std::map<std::string, std::string> out;
  for (const auto& [k, v] : form.fields) {
    // emplace leaves an existing entry alone and returns it, so later values are appended in form
    // order: "languages[]" with 1 and then 2 becomes "1,2".
    auto [it, fresh] = out.emplace(k, v);
    if (!fresh) it->second += "," + v;
  }
  return out;
}

// The final form with stand-ins for the task, the info hash and the images: nothing is created.
Result<PreparedUpload> prepareDryRun(const Context& ctx, const siteDefinition& site, const UploadRequest& req) {
  const std::string& dbPath = req.AppConfig.MainSettings.DBPath;
  const api::PreparedMetadata& m = req.Meta;
  POMEX_ASSIGN_OR_RETURN(session s, newSession(ctx, dbPath, req.Logger, site));
  POMEX_ASSIGN_OR_RETURN(auto found, lookupMediaCode(ctx, s, site, m));
  auto [code, missing] = found;
  // Unlike in the live upload, a missing torrent file is no error here; the preview shows an empty
  // path.
  std::string torrentPath = resolveTorrentPath(dbPath, m).value_or("");
  PreparedUpload out;
  kit::Submission& sub = out.submission;
  sub.tracker = site.Name;
  sub.endpoint = site.BaseURL + "/upload/" + categorySlug(m);
  sub.files.push_back({"torrent_file", "", torrentPath, "", ""});
  // Missing media is reported inside the preview as a block, not as an error. It returns before
  // the media text is needed, so the block shows even when that text is missing too.
  if (missing || code.empty()) {
    sub.blocked =
        Sprintf("media missing from tracker database; add it on-site at %s/add/%s", site.BaseURL, categorySlug(m));
    out.dryRunView = [](api::TrackerDryRunEntry& e) { e.Endpoint.clear(); };
    return out;
  }
  POMEX_ASSIGN_OR_RETURN(std::string darodirarText, resolveDarodIrarText(m));
  POMEX_ASSIGN_OR_RETURN(kit::FormFields form,
                         buildFinalPayload(ctx, s, site, req,
                                           {code,
                                            darodirarText,
                                            "dry-run-task",
                                            "dry-run-info-hash",
                                            {"dry-run-image-1", "dry-run-image-2", "dry-run-image-3"}}));
  // Must be read before the form is moved into the submission on the next line.
  sub.description = form.Get("description");
  sub.fields = std::move(form);
  sub.release_name = editName(site, m);
  sub.description_group = std::string(kDescriptionGroup);
  // The view owns its copy of the fields, so it does not depend on the submission staying
  // unchanged or alive.
  out.dryRunView = [payload = valuesToMap(sub.fields)](api::TrackerDryRunEntry& e) { e.Payload = payload; };
  return out;
}

std::shared_ptr<const kit::PublicAddressGuard> publicGuard() {
  kit::GuardOptions options;
  options.noun = "screenshot";
  return std::make_shared<const kit::PublicAddressGuard>(options);
}

}  // namespace

// The base class takes the name before site is moved into site_, as bases are initialised before
// members. With no guard given, one is built here and kept for all uploads of this adapter.
definition::definition(siteDefinition site, std::shared_ptr<const kit::PublicAddressGuard> imageGuard)
    : SiteAdapter(site.Name), site_(std::move(site)), imageGuard_(imageGuard ? std::move(imageGuard) : publicGuard()) {}

Result<PreparedUpload> definition::Prepare(const Context& ctx, const UploadRequest& req, Purpose purpose) {
  // The settings go onto a copy, so one call's overrides do not leak into the next through site_.
  siteDefinition site = applyTrackerConfig(site_, req.TrackerConfig);
  // The dry run takes no image guard because it fetches no screenshots and fills in made-up image
  // ids.
  if (purpose == Purpose::kDryRun) return prepareDryRun(ctx, site, req);
  return prepareUpload(ctx, site, req, imageGuard_);
}

Result<DescriptionResult> definition::BuildDescription(const Context& ctx, const DescriptionRequest& req) {
  if (Error err = ctx.Err()) return Unexpected(Errorf("context canceled: %w", err));
  std::string text;
  auto assets = ResolveDescriptionAssetsWithPrepared(ctx, req.Tracker, req.Repo, req.Logger, nullptr, req.Meta);
  if (assets) {
    // Only a cancelled or timed-out resolve is returned as an error. Any other failure leaves text
    // empty, and a description is still built from that.
    text = assets->Description;
  } else if (errors::Is(assets.error(), ErrCanceled) || errors::Is(assets.error(), ErrDeadlineExceeded)) {
    return Unexpected(Errorf("trackers: %w", assets.error()));
  }
  return DescriptionResult{std::string(kDescriptionGroup), buildDescription(text)};
}

std::shared_ptr<Definition> New(std::string_view tracker) { return std::make_shared<definition>(siteFor(tracker)); }

std::string definition::UploadName(const api::PreparedMetadata& meta, const config::TrackerConfig& settings) const {
  // Applies the same settings as Prepare, so the name reported here agrees with the one in the
  // posted form.
  return editName(applyTrackerConfig(site_, settings), meta);
}

}  // namespace pomex::trackers::impl::avistaz
