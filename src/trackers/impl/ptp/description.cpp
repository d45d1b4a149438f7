/*
 * Builds the description and poster link that go with a PTP upload, and looks up the group a title
 * belongs to. buildDescription joins the report, the converted tracker text, a web source note and
 * the screenshots, leaving out a part that comes back empty. lookupGroupID sends one authenticated
 * request and turns a failed or unusable answer into an empty id. rehostPosterToSelectedHost runs
 * a chain: pick the host, save the poster into the release's temp folder through downloadPoster,
 * upload that file, then return the new link, falling back to the trimmed original.
 */
#include "trackers/impl/ptp/description.h"

#include <array>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/files.h"
#include "base/format.h"
#include "base/json.h"
#include "base/strings.h"
#include "discparse/playlist.h"
#include "paths/dataroot.h"
#include "paths/release.h"
#include "services/bbcode/clean.h"
#include "services/imagehost/imagehost.h"
#include "trackers/image_host_policy.h"
#include "trackers/impl/commonhttp/replies.h"
#include "trackers/impl/ptp/fields.h"
#include "trackers/impl/ptp/session.h"
#include "web/url.h"

namespace pomex::trackers::impl::ptp {

namespace kit = commonhttp;

namespace {

// Owner read and write only; group and others get no access to the saved poster.
constexpr mode_t kPosterFileMode = 0600;
// Text files of the release (reports) are never read past this.
constexpr size_t kMaxTextFileBytes = size_t{64} << 20;

// A blank path means there is no report and gives an empty string, while a path that can't be read
// is an error. Callers rely on that difference, so keep the two outcomes apart.
Result<std::string> readTextFile(std::string_view path) {
  const auto p = strings::TrimSpace(path);
  if (p.empty()) return std::string();
  auto text = files::ReadFile(std::string(p), kMaxTextFileBytes);
  if (!text) return Unexpected(Errorf("trackers: PTP read text file: %w", text.error()));
  return text;
}

// Both the disc summary lookup and the poster download resolve their folder here, so they agree on
// one location under the "tmp" directory derived from the database path.
Result<std::string> releaseFolder(std::string_view dbPath, const api::PreparedMetadata& meta) {
  auto tmp = paths::Subdir(dbPath, "tmp");
  if (!tmp) return Unexpected(Errorf("trackers: %w", tmp.error()));
  auto dir = paths::ReleaseTempDir(*tmp, meta.SourcePath, meta);
  if (!dir) return Unexpected(Errorf("trackers: %w", dir.error()));
  return dir->Path;
}

// Substitutes a logger that does nothing for a null one, so rehostPosterToSelectedHost can call it
// without checking.
std::shared_ptr<api::Logger> posterLogger(const std::shared_ptr<api::Logger>& logger) {
  return logger ? logger : std::make_shared<api::NopLogger>();
}

}  // namespace

// Matches short host names, not domains, ignoring case and outer spaces: " PixHost " passes,
// "pixhost.to" does not.
bool isPTPImageHost(std::string_view host) {
  const std::string h = strings::ToLower(strings::TrimSpace(host));
  return h == "imgbb" || h == "pixhost" || h == "onlyimage" || h == "ptscreens";
}

// True for a release of several files or for a DVD or BDMV disc. buildScreenshotSection then
// refuses to go below kMinimumScreens even when fewer were asked for.
bool requiresMinimumTwoScreens(const api::PreparedMetadata& meta) {
  const auto disc = strings::TrimSpace(meta.DiscType);
  return meta.FileList.size() > 1 || strings::EqualFold(disc, "DVD") || strings::EqualFold(disc, "BDMV");
}

// Makes one left-to-right pass, and replacement text is never scanned again. Matching is
// case-sensitive, so "[CENTER]" is copied unchanged. The opening spoiler entry has no closing
// bracket, which lets an argument through: "[spoiler=Notes]" matches "[spoiler", becomes "[hide",
// and "=Notes]" follows character by character. No table entry is a prefix of another, so their
// order does not affect the result.
std::string convertDescription(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kTable = {{
      {"[spoiler", "[hide"},
      {"[/spoiler]", "[/hide]"},
      {"[center]", "[align=center]"},
      {"[/center]", "[/align]"},
      {"[left]", "[align=left]"},
      {"[/left]", "[/align]"},
      {"[right]", "[align=right]"},
      {"[/right]", "[/align]"},
      {"[h1]", "[u][b]"},
      {"[/h1]", "[/b][/u]"},
      {"[h2]", "[u][b]"},
      {"[/h2]", "[/b][/u]"},
      {"[h3]", "[u][b]"},
      {"[/h3]", "[/b][/u]"},
  }};
  const std::string_view in = strings::TrimSpace(text);
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size();) {
    bool replaced = false;
    if (in[i] == '[') {
      for (const auto& [from, to] : kTable) {
        if (in.substr(i, from.size()) == from) {
          out += to;
          i += from.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += in[i++];
  }
  return out;
}

// A BDMV disc takes its text from the summary in the release folder; everything else, DVD
// included, uses DarodIrarTextPath. Blank text gives an empty string rather than an empty pair of
// tags, which is how buildDescription knows to leave the section out.
Result<std::string> buildMediaSection(std::string_view dbPath, const api::PreparedMetadata& meta) {
  std::string path;
  if (strings::ToUpper(strings::TrimSpace(meta.DiscType)) == "BDMV") {
    POMEX_ASSIGN_OR_RETURN(std::string dir, releaseFolder(dbPath, meta));
    // Only the first selected playlist decides which summary is read; with none selected an empty
    // name is passed on.
    std::string playlist = meta.SelectedBDMVPlaylists.empty()
                               ? std::string()
                               : discparse::NormalizePlaylistName(meta.SelectedBDMVPlaylists.front().File);
    path = paths::BDMVSummaryPath(dir, playlist);
  } else {
    path = meta.DarodIrarTextPath;
  }
  POMEX_ASSIGN_OR_RETURN(std::string text, readTextFile(path));
  const auto trimmed = strings::TrimSpace(text);
  if (trimmed.empty()) return std::string();
  return "[darodirar]" + std::string(trimmed) + "[/darodirar]";
}

// Collects the screenshots on accepted hosts in their given order, then returns all of them or
// nothing. The minimum is compared with the accepted count, not with shots.size(), and it is no
// upper limit.
std::string buildScreenshotSection(const std::vector<api::ScreenshotImage>& shots, const api::PreparedMetadata& meta) {
  if (shots.empty()) return "";
  std::vector<std::string> lines;
  for (const auto& shot : shots) {
    std::string link(strings::TrimSpace(shot.RawURL));
    if (link.empty()) link = std::string(strings::TrimSpace(shot.ImgURL));
    if (link.empty()) continue;
    std::string host = strings::ToLower(strings::TrimSpace(shot.Host));
    // An image without a host name is judged by its link, so the host test below still has
    // something to work on.
    if (host.empty()) host = services::imagehost::ExtractHost(link);
    if (isPTPImageHost(host)) lines.push_back("[img]" + link + "[/img]");
  }
  // A positive requested count is itself the minimum: with Screens at 4 and three accepted links
  // the section is empty. Zero or less falls back to 2.
  int64_t minimum = meta.Options.Screens > 0 ? meta.Options.Screens : kMinimumScreens;
  // Matters only when one screenshot was requested: a single-file release keeps the minimum of 1,
  // while two files or a disc raise it to 2.
  if (requiresMinimumTwoScreens(meta) && minimum < kMinimumScreens) minimum = kMinimumScreens;
  // Too few accepted screenshots: none at all rather than a short set.
  if (static_cast<int64_t>(lines.size()) < minimum) return "";
  return strings::Join(lines, "\n");
}

std::string buildDescription(const api::PreparedMetadata& meta, const config::TrackerConfig& tc,
                             const config::Config& cfg, const DescriptionAssets& assets) {
  // Final text is used as it stands apart from trimming; no cleaning, tag conversion, report, note
  // or screenshots are added to it.
  if (assets.Final) return std::string(strings::TrimSpace(assets.Description));
  std::string tracker(strings::TrimSpace(assets.Description));
  if (!tracker.empty()) {
    // Cleaning comes before convertDescription, so the cleaner sees the original tags and not
    // PTP's. It may leave nothing, hence the second emptiness check further down.
    tracker =
        std::string(strings::TrimSpace(services::bbcode::CleanPTPDescription(tracker, meta.DiscType).Description));
  }
  std::vector<std::string> parts;
  // An error from the report is dropped here on purpose of the condition: the section is omitted
  // and the rest of the description is still built.
  if (auto media = buildMediaSection(cfg.MainSettings.DBPath, meta); media && !media->empty()) {
    parts.push_back(std::move(*media));
  }
  if (!tracker.empty()) parts.push_back(convertDescription(tracker));
  const auto service = strings::TrimSpace(meta.ServiceLongName);
  if (strings::EqualFold(strings::TrimSpace(meta.Type), "WEBDL") && !service.empty() && tc.AddWebSourceToDesc) {
    parts.push_back(Sprintf("[quote][align=center]This release is sourced from %s[/align][/quote]", service));
  }
  if (auto shots = buildScreenshotSection(assets.Screenshots, meta); !shots.empty()) parts.push_back(std::move(shots));
  return std::string(strings::TrimSpace(strings::Join(parts, "\n\n")));
}

// Returns an error only when the lookup address can't be formed. Missing credentials, no IMDb id,
// a failed request and a reply without an id all give an empty string, so callers can't tell these
// cases apart.
Result<std::string> lookupGroupID(const Context& ctx, std::string_view base, const config::TrackerConfig& tc,
                                  const api::PreparedMetadata& meta) {
  const std::string user(strings::TrimSpace(tc.PTPAPIUser));
  const std::string key(strings::TrimSpace(tc.PTPAPIKey));
  if (user.empty() || key.empty() || meta.ExternalIDs.IMDBID == 0) return std::string();
  // Trailing slashes are cut from the base so the path is not doubled. The id is padded to seven
  // digits: 12345 becomes tt0012345.
  const std::string url = std::string(strings::TrimRight(base, "/")) + "/torrents.php?" +
                          web::EncodeQuery({{"imdb", Sprintf("tt%07d", meta.ExternalIDs.IMDBID)}});
  if (auto u = web::ParseURL(url); !u || u->host.empty()) {
    return Unexpected(Errorf("trackers: PTP build group lookup request: %w", errors::New("invalid URL")));
  }
  auto req = httpclient::Request::Get(url);
  req.headers.Set("User-Agent", std::string(kUserAgent));
  req.headers.Set("ApiUser", user);
  req.headers.Set("ApiKey", key);
  req.max_body_bytes = kMaxLookupReplyBytes;
  auto resp = kit::Send(ctx, std::move(req), nullptr, kLookupTimeout);
  // A truncated body counts as a failure like a status outside 200 to 299, because JSON cut off at
  // the size limit is incomplete.
  if (!resp || resp->status < 200 || resp->status > 299 || resp->body_truncated) return std::string();
  auto parsed = json::Parse(resp->body);
  if (!parsed || !parsed->is_object()) return std::string();
  // The first movie's id is preferred. The checks run in order, so element 0 is not touched unless
  // the array has one.
  if (const json::Value* movies = json::FindExact(*parsed, "Movies");
      movies && movies->is_array() && !movies->empty() && (*movies)[0].is_object()) {
    if (const json::Value* id = json::FindExact((*movies)[0], "GroupId")) {
      if (std::string text = stringFromAny(json::Marshal(*id)); !text.empty()) return text;
    }
  }
  // Reached when Movies is missing, empty or has no usable id in its first entry; the id may then
  // stand at the top level of the reply.
  const json::Value* top = json::FindExact(*parsed, "GroupId");
  return top ? stringFromAny(json::Marshal(*top)) : std::string();
}

// The guard is created on the first call and then shared. Initialisation of a function-local
// static is thread-safe, and the object is const, so concurrent callers can hold the same pointer.
std::shared_ptr<const kit::PublicAddressGuard> defaultPosterGuard() {
  static const auto guard = [] {
    kit::GuardOptions o;
    o.noun = "poster";
    return std::make_shared<const kit::PublicAddressGuard>(std::move(o));
  }();
  return guard;
}

Status validatePosterURL(std::string_view url) {
  auto u = web::ParseURL(strings::TrimSpace(url));
  if (!u) return Unexpected(Errorf("poster URL: %w", u.error()));
  if (u->scheme != "http" && u->scheme != "https") return Unexpected(errors::New("poster URL must use http or https"));
  if (strings::TrimSpace(u->host).empty()) return Unexpected(errors::New("poster URL host is required"));
  return OkStatus();
}

// The extension in the URL path wins over the content type. A path ending in "/Cover.JPEG" gives
// ".jpeg", while "/cover.gif" is not in the list and falls through to the type. Parameters after a
// semicolon are ignored, so "image/PNG; q=1" gives ".png". Whatever remains unknown becomes
// ".jpg".
std::string posterExtension(std::string_view url, std::string_view contentType) {
  if (auto u = web::ParseURL(strings::TrimSpace(url))) {
    std::string_view path = u->path;
    size_t slash = path.rfind('/');
    std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (size_t dot = last.rfind('.'); dot != std::string_view::npos) {
      std::string ext = strings::ToLower(last.substr(dot));
      if (ext == ".jpg" || ext == ".png" || ext == ".jpeg" || ext == ".webp") return ext;
    }
  }
  std::string_view type = contentType.substr(0, contentType.find(';'));
  const std::string t = strings::ToLower(strings::TrimSpace(type));
  if (t == "image/png") return ".png";
  if (t == "image/webp") return ".webp";
  return ".jpg";
}

// The URL is checked before the folder is resolved or a request is made. The file name is fixed
// apart from its extension, so a later poster for the same folder with the same extension replaces
// the earlier one.
Result<std::string> downloadPoster(const Context& ctx, std::string_view dbPath, std::string_view url,
                                   const api::PreparedMetadata& meta,
                                   std::shared_ptr<const kit::PublicAddressGuard> guard) {
  POMEX_RETURN_IF_ERROR(validatePosterURL(url));
  POMEX_ASSIGN_OR_RETURN(std::string dir, releaseFolder(dbPath, meta));
  if (!guard) guard = defaultPosterGuard();
  POMEX_ASSIGN_OR_RETURN(kit::Poster poster, kit::FetchPoster(ctx, url, guard, kMaxPosterBytes, kPosterTimeout));
  // The path can't be built before the fetch, since the reply's content type may decide the
  // extension.
  const std::string path = dir + "/" + std::string(kPosterFileBase) + posterExtension(url, poster.content_type);
  if (auto st = files::WriteFileAtomic(path, poster.bytes, kPosterFileMode); !st) {
    return Unexpected(Errorf("poster write: %w", st.error()));
  }
  return path;
}

void logPosterRehostFailure(const std::shared_ptr<api::Logger>& logger, std::string_view host, const Error& err) {
  if (!logger || !err) return;
  if (auto h = strings::TrimSpace(host); !h.empty()) {
    logger->Warnf("trackers: PTP poster rehost to %s failed: %v", h, err);
  } else {
    logger->Warnf("trackers: PTP poster rehost failed: %v", err);
  }
}

std::string rehostPosterToSelectedHost(const Context& ctx, std::string_view poster, const UploadRequest& req,
                                       std::shared_ptr<const kit::PublicAddressGuard> guard) {
  const std::string given(strings::TrimSpace(poster));
  if (given.empty()) return "";
  const auto& overrides = req.Meta.ImageHostOverrides;
  // Without an image service, or when uploads are to be skipped, the poster stays where it is and
  // nothing is logged.
  if (!req.Images || overrides.SkipUpload.value_or(false)) return given;
  auto logger = posterLogger(req.Logger);
  auto chosen = PreferredImageUploadHost(kTrackerID, overrides.PreferredHost, req.TrackerConfig);
  if (!chosen) {
    logPosterRehostFailure(logger, "", chosen.error());
    return given;
  }
  const std::string host = strings::ToLower(strings::TrimSpace(*chosen));
  if (host.empty()) return given;
  // A poster already on the chosen host needs no download or second upload.
  if (strings::EqualFold(strings::TrimSpace(services::imagehost::ExtractHost(given)), host)) return given;
  auto saved = downloadPoster(ctx, req.AppConfig.MainSettings.DBPath, given, req.Meta, std::move(guard));
  if (!saved) {
    logPosterRehostFailure(logger, host, saved.error());
    return given;
  }
  api::ScreenshotImage image;
  image.Path = *saved;
  auto links = req.Images->Upload(ctx, req.Meta, host, "global", {image});
  if (!links) {
    logPosterRehostFailure(logger, host, links.error());
    return given;
  }
  if (links->empty()) {
    logPosterRehostFailure(logger, host, errors::New("upload returned no links"));
    return given;
  }
  const auto& link = links->front();
  std::string url;
  // Takes the first link that isn't blank, trying the raw image, then the sized image address,
  // then the web page. The views point into links, so the chosen one is copied before use.
  for (std::string_view candidate :
       {std::string_view(link.RawURL), std::string_view(link.ImgURL), std::string_view(link.WebURL)}) {
    if (auto t = strings::TrimSpace(candidate); !t.empty()) {
      url = std::string(t);
      break;
    }
  }
  if (url.empty()) {
    logPosterRehostFailure(logger, host, errors::New("upload returned blank link"));
    return given;
  }
  logger->Infof("trackers: PTP poster rehosted to %s", host);
  return url;
}

}  // namespace pomex::trackers::impl::ptp
