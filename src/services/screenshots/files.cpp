/*
 * Builds screenshot file names, reads the index and time back out of them, and lists the images a
 * release has on disk. The layout "<base>-<index>-ss_<milliseconds>.png" is the contract between
 * buildScreenshotFilename and the parsers, so a change to one side needs the other. For captured
 * shots, listExistingScreens takes index and time from the name, then applyStoredScreenshotFacts
 * overrides them with stored rows. For tracker images, buildTrackerImageLinks works out the
 * expected file for a URL, filterUnlinkedTrackerScreens drops those from a folder listing, and
 * mergeTrackerImagesIntoFinalSelections appends them to the final list. The functions share no
 * state in memory; the file names and the directory carry it.
 */
#include "services/screenshots/files.h"

#include <glob.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <system_error>

#include "base/format.h"
#include "base/strings.h"
#include "digest/sha256.h"
#include "paths/release.h"
#include "pathutil/pathutil.h"
#include "imaging/image_header.h"
#include "services/screenshots/source.h"
#include "web/url.h"

namespace pomex::services::screenshots {

namespace {

namespace fs = std::filesystem;

// Follows "<base>-" in preview names, so the parsers must cut it off before the index comes to the
// front.
constexpr std::string_view kPreviewPrefix = "preview-";
constexpr std::string_view kStampPrefix = "ss_";

std::string_view lastElement(std::string_view path) {
  int64_t at = strings::LastIndex(path, "/");
  return at < 0 ? path : path.substr(size_t(at) + 1);
}

// Go's filepath.Ext: from the last "." of the last element.
std::string_view extOf(std::string_view name) {
  for (size_t i = name.size(); i > 0; --i) {
    if (name[i - 1] == '/') break;
    if (name[i - 1] == '.') return name.substr(i - 1);
  }
  return "";
}

// A name that is nothing but "preview-" comes back unchanged, so the result is empty only for
// empty input.
std::string_view cutPreview(std::string_view rest) {
  if (rest.size() > kPreviewPrefix.size() && strings::HasPrefix(rest, kPreviewPrefix)) {
    return rest.substr(kPreviewPrefix.size());
  }
  return rest;
}

std::optional<int64_t> parseSignedInt(std::string_view text) {
  if (text.empty()) return std::nullopt;
  size_t i = (text[0] == '+' || text[0] == '-') ? 1 : 0;
  // Rejects a lone sign, and more than 18 digits: any 18-digit number fits in int64_t, so
  // std::stoll below can't throw for range.
  if (i == text.size() || text.size() - i > 18) return std::nullopt;
  for (size_t j = i; j < text.size(); ++j) {
    if (text[j] < '0' || text[j] > '9') return std::nullopt;
  }
  return std::stoll(std::string(text));
}

// The artifact sanitiser of the tracker folders and kept images: "artifact" for a blank name.
std::string sanitizeArtifactName(std::string_view text) {
  std::string_view t = strings::TrimSpace(text);
  if (t.empty()) return "artifact";
  return sanitizeFilename(t);
}

// The last path element of a URL, unescaped; nullopt when there is none to use.
std::optional<std::string> urlLastElement(std::string_view raw) {
  // Only the path part is used, so a query string doesn't end up in the file name. If unescaping
  // fails, the path is used as it stands.
  Result<web::URL> u = web::ParseURL(raw);
  if (!u) return std::nullopt;
  Result<std::string> unescaped = web::PathUnescape(u->path);
  std::string path = unescaped ? *unescaped : u->path;
  while (!path.empty() && path.back() == '/') path.pop_back();
  // Nothing is left for a URL with no path or only slashes; callers then fall back to "image".
  if (path.empty()) return std::nullopt;
  std::string last(lastElement(path));
  if (last.empty() || last == "." || last == "/") return std::nullopt;
  return last;
}

}  // namespace

// True for anything that exists and is not a directory. Symlinks are followed, so a dangling link
// counts as absent.
bool isExistingFile(const std::string& path) {
  std::error_code ec;
  fs::file_status st = fs::status(path, ec);
  return !ec && fs::exists(st) && !fs::is_directory(st);
}

// The base is the prefix shared by a release's screenshot names. The parsers strip it by exact
// text, so they need the same base the names were built with.
std::string screenshotBaseName(const api::PreparedMetadata& meta) {
  return sanitizeFilename(paths::ReleaseTempBase(meta.SourcePath, meta));
}

std::string buildScreenshotFilename(std::string_view base, int64_t index, std::string_view purpose, double seconds) {
  // Truncated: the stamp names the file, while the exact time stays in the screenshot table.
  int64_t ms = int64_t(seconds * 1000);
  // A negative time would put a minus sign into the stamp, and the parsers split on "-".
  if (ms < 0) ms = 0;
  // Eight digits is a minimum width: 12.3456 s gives 12345 ms and "ss_00012345". Longer values
  // simply grow wider, and the parser accepts up to 18 digits.
  std::string stamp = Sprintf("ss_%08d", ms);
  if (purpose == api::kScreenshotPurposePreview) {
    // The clock value in nanoseconds keeps repeated previews of the same index and time from
    // sharing a name.
    int64_t now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    return Sprintf("%s-preview-%02d-%s-%d.png", base, index, stamp, now);
  }
  return Sprintf("%s-%02d-%s.png", base, index, stamp);
}

// Lists regular files directly in the directory, without descending. A directory that can't be
// opened gives an empty list, and the order is whatever the file system returns.
std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec)) out.push_back(it->path().string());
  }
  return out;
}

// Finds a held file showing the same picture as the one just written, for the same base and stamp
// but possibly another index. Cheap checks on name and size come first, and digests are taken only
// for files that pass them. The first match in the order of held wins.
std::optional<std::string> heldFrameOf(const std::vector<std::string>& held, const std::string& written) {
  const std::string name(lastElement(written));
  // "<base>-<index>-ss_<ms>.png": the point is what follows the index.
  const size_t first = name.find('-');
  // Searching from the end finds the real stamp even when the base itself contains "-ss_".
  const size_t stamp = name.rfind("-" + std::string(kStampPrefix));
  // A stamp at or before the first hyphen leaves no room for an index, so the name doesn't follow
  // the layout.
  if (first == std::string::npos || stamp == std::string::npos || stamp <= first) return std::nullopt;
  if (name.find("-preview-") != std::string::npos) return std::nullopt;
  // For "Film-02-ss_00012345.png" base is "Film-", hyphen included, and point is
  // "-ss_00012345.png". What lies between them is the index, here "02".
  const std::string_view base = std::string_view(name).substr(0, name.rfind('-', stamp - 1) + 1);
  const std::string_view point = std::string_view(name).substr(stamp);
  std::error_code ec;
  const auto size = fs::file_size(written, ec);
  if (ec) return std::nullopt;
  std::string bytes;
  for (const std::string& other : held) {
    const std::string_view n = lastElement(other);
    // Skips the file itself, and names too short to hold at least one index digit. The length
    // check also keeps the subtraction below from wrapping.
    if (other == written || n.size() <= base.size() + point.size()) continue;
    if (!strings::HasPrefix(n, base) || !strings::HasSuffix(n, point)) continue;
    const std::string_view index = n.substr(base.size(), n.size() - base.size() - point.size());
    // Requiring digits rules out a longer base that happens to start the same way, such as
    // "Film-Extra-02-ss_00012345.png".
    if (!std::all_of(index.begin(), index.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    if (fs::file_size(other, ec) != size || ec) continue;
    // The written file's digest is put off until a candidate has the same size, then kept for
    // later candidates. An empty digest is not accepted as a match.
    if (bytes.empty()) bytes = digest::PictureDigest(written);
    if (!bytes.empty() && digest::PictureDigest(other) == bytes) return other;
  }
  return std::nullopt;
}

// Returns seconds, or 0 when no stamp can be read, which callers treat as "no time known".
// "Film-03-ss_00012345.png" with base "Film" becomes "03-ss_00012345", and the second part gives
// 12345 / 1000 = 12.345.
double parseScreenshotTimestamp(std::string_view path, std::string_view base) {
  std::string_view name = lastElement(path);
  name = name.substr(0, name.size() - extOf(name).size());
  std::string prefix = std::string(base) + "-";
  // Stripping the base first keeps an "ss_" part inside the release name from being read as the
  // stamp.
  if (!base.empty() && strings::HasPrefix(name, prefix)) name = name.substr(prefix.size());
  name = cutPreview(name);
  for (const std::string& part : strings::Split(name, "-")) {
    if (!strings::HasPrefix(part, kStampPrefix) || part.size() <= kStampPrefix.size()) continue;
    if (auto v = parseSignedInt(std::string_view(part).substr(kStampPrefix.size()))) return double(*v) / 1000.0;
  }
  return 0;
}

// Lenient reading for listings: a missing base prefix is tolerated and an unreadable index becomes
// 0. Use parseScreenshotIndexStrict where a real 0 must be told apart from a failure.
int64_t parseScreenshotIndex(std::string_view path, std::string_view base) {
  std::string_view name = lastElement(path);
  name = strings::TrimSuffix(name, ".png");
  std::string prefix = std::string(base) + "-";
  if (!base.empty() && strings::HasPrefix(name, prefix)) name = name.substr(prefix.size());
  name = cutPreview(name);
  std::string_view head = strings::Cut(name, "-").before;
  return parseSignedInt(head).value_or(0);
}

// Unlike parseScreenshotIndex, it drops any extension, insists on the "<base>-" prefix when a base
// is given, and accepts digits only. "Film-03-ss_00012345.png" gives 3 for base "Film" and nullopt
// for base "Other".
std::optional<int64_t> parseScreenshotIndexStrict(std::string_view path, std::string_view base) {
  std::string_view name = lastElement(path);
  name = name.substr(0, name.size() - extOf(name).size());
  if (!base.empty()) {
    std::string prefix = std::string(base) + "-";
    if (!strings::HasPrefix(name, prefix)) return std::nullopt;
    name = name.substr(prefix.size());
  }
  name = cutPreview(name);
  std::string_view head = strings::Cut(name, "-").before;
  if (head.empty() || head.size() > 18) return std::nullopt;
  for (char c : head) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  return std::stoll(std::string(head));
}

std::string screenshotBaseFromFilename(std::string_view path) {
  std::string_view name = lastElement(path);
  name = name.substr(0, name.size() - extOf(name).size());
  // The preview marker is tried first, so "My-Film-preview-01-..." yields "My-Film". Without it
  // the cut falls at the first hyphen.
  if (int64_t at = strings::Index(name, "-preview-"); at >= 0) return std::string(name.substr(0, size_t(at)));
  if (int64_t at = strings::Index(name, "-"); at >= 0) return std::string(name.substr(0, size_t(at)));
  return std::string(name);
}

// Decides whether a time t belongs to a selection. When the selection has no time, one is derived
// from its frame: frame 240 at 24 fps is 10 s. Zero or negative times on either side don't match,
// since 0 stands for an unknown time.
bool screenshotTimestampMatchesSelection(const api::ScreenshotSelection& sel, double t, double frameRate) {
  double expected = sel.TimestampSeconds;
  if (expected <= 0 && sel.Frame > 0 && frameRate > 0) expected = double(sel.Frame) / frameRate;
  if (t <= 0 || expected <= 0) return false;
  double tolerance = kSelectionMatchToleranceSeconds;
  // Allows at least one frame of drift: at 10 fps that is 0.1 s, if this is more than the fixed
  // tolerance.
  if (frameRate > 0) tolerance = std::max(tolerance, 1.0 / frameRate);
  return std::fabs(t - expected) <= tolerance;
}

bool isAllowedImageExt(std::string_view path) {
  // The extension follows the last separator of either kind.
  size_t sep = path.find_last_of("/\\");
  std::string_view name = sep == std::string_view::npos ? path : path.substr(sep + 1);
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string ext = strings::ToLower(name.substr(dot));
  return ext == ".jpg" || ext == ".png" || ext == ".jpeg" || ext == ".webp";
}

// The directory itself counts as within. Relative paths are taken from the current working
// directory, and a blank dir or path gives false.
bool isPathWithinDir(std::string_view dir, std::string_view path) {
  std::error_code ec;
  fs::path absDir = fs::absolute(std::string(strings::TrimSpace(dir)), ec);
  if (ec || strings::TrimSpace(dir).empty()) return false;
  fs::path absPath = fs::absolute(std::string(strings::TrimSpace(path)), ec);
  if (ec || strings::TrimSpace(path).empty()) return false;
  if (pathutil::SamePath(absDir.string(), absPath.string())) return true;
  return pathutil::IsWithinRoot(absDir.string(), absPath.string());
}

std::vector<api::ScreenshotImage> listExistingScreens(const std::string& dir, const std::string& base) {
  std::vector<api::ScreenshotImage> out;
  // glob(3) treats the base's own "*", "?" and "[" as pattern characters, as Go's Glob does.
  std::string pattern = (fs::path(dir) / (base + "-*.png")).string();
  glob_t g{};
  // glob also returns non-zero when nothing matches, so an empty directory ends here with an empty
  // list.
  if (::glob(pattern.c_str(), 0, nullptr, &g) != 0) {
    globfree(&g);
    return out;
  }
  // The strings are copied out because globfree releases the memory behind gl_pathv.
  std::vector<std::string> matches(g.gl_pathv, g.gl_pathv + g.gl_pathc);
  globfree(&g);
  std::string lowerBase = strings::ToLower(base);
  for (const std::string& path : matches) {
    std::string lowerName = strings::ToLower(fs::path(path).filename().string());
    // The pattern also catches previews and DVD menu images, whose names begin with the same base.
    // They are left out here, whatever their letter case.
    if (!base.empty() && (strings::HasPrefix(lowerName, lowerBase + "-preview-") ||
                          strings::HasPrefix(lowerName, lowerBase + "-dvd-menu-"))) {
      continue;
    }
    std::error_code ec;
    uintmax_t size = fs::file_size(path, ec);
    if (ec) continue;
    api::ScreenshotImage img;
    img.Index = parseScreenshotIndex(path, base);
    img.TimestampSeconds = parseScreenshotTimestamp(path, base);
    img.Path = path;
    img.Purpose = std::string(api::kScreenshotPurposeFinal);
    img.SizeBytes = int64_t(size);
    out.push_back(std::move(img));
  }
  // Sorts by time, then by index when times are equal or both unknown. An unstamped image has time
  // 0 and so comes before the stamped ones; full ties keep glob's order.
  std::stable_sort(out.begin(), out.end(), [](const api::ScreenshotImage& a, const api::ScreenshotImage& b) {
    if ((a.TimestampSeconds > 0 || b.TimestampSeconds > 0) && a.TimestampSeconds != b.TimestampSeconds) {
      return a.TimestampSeconds < b.TimestampSeconds;
    }
    return a.Index < b.Index;
  });
  return out;
}

// Updates images in place from the stored rows, matched by path. Zero or negative values in a row
// count as unknown and leave the image's own value alone.
void applyStoredScreenshotFacts(std::vector<api::ScreenshotImage>& images, const std::vector<api::Screenshot>& rows) {
  std::map<std::string, const api::Screenshot*, std::less<>> byPath;
  // emplace keeps the first row when several share a path. The map points into rows, so rows must
  // not change while it is in use.
  for (const api::Screenshot& row : rows) byPath.emplace(std::string(strings::TrimSpace(row.ImagePath)), &row);
  for (api::ScreenshotImage& img : images) {
    if (auto it = byPath.find(img.Path); it != byPath.end()) {
      const api::Screenshot& row = *it->second;
      // A row far from its name's stamp is a capture that landed elsewhere than asked; a name
      // made before stamps were rounded is off by less than a millisecond.
      if (row.Timestamp > 0 && img.TimestampSeconds > 0 &&
          std::fabs(row.Timestamp - img.TimestampSeconds) > kMovedCaptureSeconds) {
        // Must run before the next assignment, which replaces the time parsed from the name. That
        // time is what was asked for; the row holds what was captured.
        img.RequestedSeconds = img.TimestampSeconds;
      }
      if (row.Timestamp > 0) img.TimestampSeconds = row.Timestamp;
      if (row.FrameNumber > 0) img.FrameNumber = row.FrameNumber;
      if (row.Width > 0 && row.Height > 0) {
        img.Width = row.Width;
        img.Height = row.Height;
      }
    }
    // The image file is opened only when neither the listing nor the row supplied both dimensions.
    if (img.Width > 0 && img.Height > 0) continue;
    if (auto sz = imaging::ImageFileConfig(img.Path)) {
      img.Width = sz->Width;
      img.Height = sz->Height;
    }
  }
}

// Walks the subfolders for images that came from trackers, returning path, purpose and size; index
// and time keep their defaults. A directory that can't be opened gives an empty list.
std::vector<api::ScreenshotImage> listTrackerScreens(const std::string& dir, const std::string& base) {
  std::vector<api::ScreenshotImage> out;
  std::error_code ec;
  fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
  if (ec) return out;
  const fs::path top = fs::path(dir).lexically_normal();
  for (; it != end; it.increment(ec)) {
    if (ec) {
      ec.clear();
      continue;
    }
    // Errors on single entries go to their own code, so one unreadable file is skipped without
    // disturbing the walk's error state.
    std::error_code sec;
    if (it->is_directory(sec)) continue;
    const fs::path& p = it->path();
    // Files directly in the top directory are not tracker images; only those in a subfolder count.
    if (p.parent_path().lexically_normal() == top) continue;
    std::string path = p.string();
    if (!isAllowedImageExt(path)) continue;
    std::string name = p.filename().string();
    // A PNG named with the release's base follows the captured-shot layout, so it is not reported
    // as a tracker image even inside a subfolder.
    if (!base.empty() && strings::HasPrefix(name, base + "-") && strings::HasSuffix(strings::ToLower(name), ".png")) {
      continue;
    }
    uintmax_t size = it->file_size(sec);
    if (sec) continue;
    api::ScreenshotImage img;
    img.Path = path;
    img.Purpose = std::string(api::kScreenshotPurposeFinal);
    img.SizeBytes = int64_t(size);
    out.push_back(std::move(img));
  }
  // Directory order is unspecified, so sorting by path makes the result repeatable.
  std::sort(out.begin(), out.end(),
            [](const api::ScreenshotImage& a, const api::ScreenshotImage& b) { return a.Path < b.Path; });
  return out;
}

// " ABC " and "abc" map to the same folder. buildTrackerImageLinks looks for files under this
// name, so whatever stores them must use it too.
std::string trackerFolderName(std::string_view tracker) {
  return sanitizeFilename(strings::ToLower(strings::TrimSpace(tracker)));
}

// The position counts from 0 but is written from 1: ".../shot.png" at position 2 becomes
// "shot_03.png", and a URL without a usable name at position 0 becomes "image_01". The number
// keeps images with equal names in one list apart.
std::string buildTrackerImageFilename(std::string_view url, int64_t position) {
  std::string name = sanitizeArtifactName(urlLastElement(url).value_or("image"));
  int64_t dot = strings::LastIndex(name, ".");
  if (dot < 0) return Sprintf("%s_%02d", name, position + 1);
  return Sprintf("%s_%02d.%s", name.substr(0, size_t(dot)), position + 1, name.substr(size_t(dot) + 1));
}

// The name without its extension or position number: "shot" for ".../shot.png".
std::string trackerImageBaseStem(std::string_view url) {
  std::string name = sanitizeFilename(urlLastElement(url).value_or("image"));
  if (int64_t dot = strings::LastIndex(name, "."); dot >= 0) name.resize(size_t(dot));
  return name;
}

// Pairs tracker image URLs with files already on disk by recomputing the name each would have been
// saved under. URLs whose file is absent are left out, so the result may be shorter than the URL
// list.
std::vector<api::ScreenshotLinkedImage> buildTrackerImageLinks(const std::string& dir,
                                                               const api::PreparedMetadata& meta,
                                                               const HostKeyFunc& hostKey) {
  std::vector<api::ScreenshotLinkedImage> out;
  if (strings::TrimSpace(dir).empty() || meta.TrackerData.empty()) return out;
  for (const api::TrackerMetadata& tm : meta.TrackerData) {
    std::string tracker(strings::TrimSpace(tm.Tracker));
    if (tracker.empty()) continue;
    fs::path folder = fs::path(dir) / trackerFolderName(tracker);
    for (size_t p = 0; p < tm.ImageURLs.size(); ++p) {
      std::string u(strings::TrimSpace(tm.ImageURLs[p]));
      // Blank URLs are skipped but still use up a position: with a blank first entry, "shot.png"
      // in second place is looked up as "shot_02.png".
      if (u.empty()) continue;
      std::string file = (folder / buildTrackerImageFilename(u, int64_t(p))).string();
      if (!isExistingFile(file)) continue;
      // Without a hostKey function the host key stays empty.
      out.push_back({tracker, u, file, hostKey ? hostKey(u) : std::string()});
    }
  }
  return out;
}

// Keeps the images that no link points to. Paths are compared as text, so both lists should be
// built from the same spelling of the directory.
std::vector<api::ScreenshotImage> filterUnlinkedTrackerScreens(const std::vector<api::ScreenshotImage>& images,
                                                               const std::vector<api::ScreenshotLinkedImage>& links) {
  if (images.empty() || links.empty()) return images;
  std::vector<api::ScreenshotImage> out;
  for (const api::ScreenshotImage& img : images) {
    bool linked = std::any_of(links.begin(), links.end(), [&](const api::ScreenshotLinkedImage& l) {
      return !strings::TrimSpace(l.Path).empty() && l.Path == img.Path;
    });
    if (!linked) out.push_back(img);
  }
  return out;
}

// Describes one file, or gives nullopt if it doesn't exist. An unreadable size becomes 0 and
// unreadable dimensions keep their defaults, so neither drops the image.
std::optional<api::ScreenshotImage> buildScreenshotImage(const std::string& path, int64_t index) {
  std::error_code ec;
  fs::file_status st = fs::status(path, ec);
  if (ec || !fs::exists(st)) return std::nullopt;
  api::ScreenshotImage img;
  img.Index = index;
  // The base derived from the name may be shorter than the real one. The time is still found,
  // because the parser looks through all the hyphen-separated parts for the stamp.
  img.TimestampSeconds = parseScreenshotTimestamp(path, screenshotBaseFromFilename(path));
  img.Path = path;
  img.Purpose = std::string(api::kScreenshotPurposeFinal);
  uintmax_t size = fs::is_regular_file(st) ? fs::file_size(path, ec) : 0;
  img.SizeBytes = ec ? 0 : int64_t(size);
  if (auto sz = imaging::ImageFileConfig(path)) {
    img.Width = sz->Width;
    img.Height = sz->Height;
  }
  return img;
}

// Appends linked tracker images after the images already chosen, skipping links whose file has
// gone.
std::vector<api::ScreenshotImage> mergeTrackerImagesIntoFinalSelections(
    std::vector<api::ScreenshotImage> images, const std::vector<api::ScreenshotLinkedImage>& links) {
  for (const api::ScreenshotLinkedImage& link : links) {
    if (strings::TrimSpace(link.Path).empty()) continue;
    // The check runs against the growing list, so two links to the same file add it once.
    bool present = std::any_of(images.begin(), images.end(),
                               [&](const api::ScreenshotImage& img) { return img.Path == link.Path; });
    if (present) continue;
    if (auto img = buildScreenshotImage(link.Path, 0)) images.push_back(std::move(*img));
  }
  // Renumbers the whole list from 0, replacing earlier indexes as well as the placeholder 0 given
  // to appended images. The index then equals the position in the list.
  for (size_t i = 0; i < images.size(); ++i) images[i].Index = int64_t(i);
  return images;
}

// A known time marks a shot as generated. Images without a stamp in their name or a stored time
// have 0 and count as existing.
std::string selectionSourceLabel(const api::ScreenshotImage& image) {
  return std::string(image.TimestampSeconds > 0 ? api::kSelectionSourceGenerated : api::kSelectionSourceExisting);
}

}  // namespace pomex::services::screenshots
