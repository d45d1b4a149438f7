// Snapshot reuse, the command-line folder collapse and the screenshot-override cleaning.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/format.h"
#include "base/strings.h"
#include "filesystem/filesystem.h"
#include "metadata/internal.h"
#include "pathutil/pathutil.h"

namespace pomex::metadata {

namespace fs = std::filesystem;

namespace {

// The error_code overload turns a missing or unreadable path into false where the other would
// throw.
bool isRegularFile(std::string_view path) {
  std::error_code ec;
  return fs::is_regular_file(std::string(path), ec);
}

bool isFolder(std::string_view path) {
  std::error_code ec;
  return fs::is_directory(std::string(path), ec);
}

// -1 stands for "no usable file", which keeps it below an existing empty file of size 0.
int64_t regularFileSize(std::string_view path) {
  std::error_code ec;
  if (!fs::is_regular_file(std::string(path), ec)) return -1;
  auto n = fs::file_size(std::string(path), ec);
  return ec ? -1 : static_cast<int64_t>(n);
}

}  // namespace

// Gives paths one spelling for comparison, so a\b and a/b are equal. The result is for comparing;
// callers that need a path to open keep the original.
std::string normalizePathForFingerprint(std::string_view path) {
  std::string slashed = strings::ReplaceAll(path, "\\", "/");
  std::string cleaned = pathutil::Clean(slashed);
  return cleaned.empty() ? "." : cleaned;
}

bool pathEqualForFingerprint(std::string_view a, std::string_view b) {
  return normalizePathForFingerprint(a) == normalizePathForFingerprint(b);
}

// Sorting makes the order of the list irrelevant. Duplicates stay, so a list with a file twice
// differs from one with it once.
std::vector<std::string> normalizePathListForFingerprint(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) {
    std::string_view t = strings::TrimSpace(p);
    if (t.empty()) continue;
    out.push_back(normalizePathForFingerprint(t));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Decides whether a stored row describes the same release. Path and disc type must agree. Size,
// video and file list can only refuse when both sides have a value: a size of 0 against 700
// passes, 500 against 700 does not.
bool metadataFingerprintMatches(std::string_view releasePath, const api::PreparedMetadata& meta,
                                const api::FileMetadata& row) {
  if (!pathEqualForFingerprint(releasePath, row.Path)) return false;
  if (!strings::EqualFold(strings::TrimSpace(meta.DiscType), strings::TrimSpace(row.DiscType))) return false;
  if (meta.SourceSize != 0 && row.SourceSize != 0 && meta.SourceSize != row.SourceSize) return false;
  if (!strings::TrimSpace(meta.VideoPath).empty() && !strings::TrimSpace(row.VideoPath).empty() &&
      !pathEqualForFingerprint(meta.VideoPath, row.VideoPath)) {
    return false;
  }
  if (!meta.FileList.empty() && !row.FileList.empty()) {
    // The cheap count check spares normalising and sorting lists that cannot be equal.
    if (meta.FileList.size() != row.FileList.size()) return false;
    if (normalizePathListForFingerprint(meta.FileList) != normalizePathListForFingerprint(row.FileList)) return false;
  }
  return true;
}

// Keeps positive frames in their given order, repeats included. Comparison paths become absolute,
// and blank or unresolvable ones are dropped. MenuPaths pass through unchanged.
api::ScreenshotOverrides normalizeScreenshotOverrides(const api::ScreenshotOverrides& o) {
  api::ScreenshotOverrides out;
  for (int64_t f : o.ManualFrames) {
    if (f > 0) out.ManualFrames.push_back(f);
  }
  std::vector<std::string> seen;
  for (const auto& p : o.ComparisonPaths) {
    std::string_view t = strings::TrimSpace(p);
    if (t.empty()) continue;
    auto abs = filesystem::AbsolutePath(t);
    if (!abs) continue;
    // Duplicates are found by the normalised key, but the absolute path is what gets stored; the
    // first spelling wins.
    std::string key = normalizePathForFingerprint(*abs);
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
    seen.push_back(key);
    out.ComparisonPaths.push_back(*abs);
  }
  if (o.ComparisonPrimaryIndex && *o.ComparisonPrimaryIndex >= 1) out.ComparisonPrimaryIndex = o.ComparisonPrimaryIndex;
  out.MenuPaths = o.MenuPaths;
  return out;
}

// Applies to command-line runs whose release is a folder with a chosen video inside or elsewhere.
// Packs, discs and an explicit KeepFolder stay folders. The disk is asked last, after the field
// checks have passed.
bool shouldCollapseCLIFolderToVideo(std::string_view releasePath, const api::PreparedMetadata& meta) {
  if (meta.Mode != "cli") return false;
  if (meta.Options.KeepFolder || meta.TVPack) return false;
  if (!strings::TrimSpace(meta.DiscType).empty()) return false;
  std::string_view video = strings::TrimSpace(meta.VideoPath);
  if (video.empty()) return false;
  std::string_view release = strings::TrimSpace(releasePath);
  if (video == release) return false;
  return isFolder(release);
}

std::string normalizeVideoStem(std::string_view name) {
  std::string ext;
  size_t dot = name.rfind('.');
  // A slash after the last dot means the dot belongs to a folder, as in a.b/c, so there is no
  // extension to cut.
  if (dot != std::string_view::npos && name.find_first_of("/\\", dot) == std::string_view::npos) {
    ext = std::string(name.substr(dot));
  }
  std::string_view t = strings::TrimSpace(name);
  if (!ext.empty() && strings::HasSuffix(t, ext)) t.remove_suffix(ext.size());
  return strings::ToLower(t);
}

// Folder and file names go through the same stem rule, so folder Movie matches MOVIE.mkv. The
// first match in list order that exists on disk wins.
std::string exactFolderNamedVideoFile(const std::vector<std::string>& files, std::string_view folder) {
  std::string last(strings::TrimSpace(pathutil::Base(folder)));
  if (last.empty()) return "";
  std::string stem = normalizeVideoStem(last);
  for (const auto& f : files) {
    std::string_view t = strings::TrimSpace(f);
    if (t.empty()) continue;
    if (normalizeVideoStem(pathutil::Base(t)) == stem && isRegularFile(t)) return std::string(t);
  }
  return "";
}

// Either proof is enough: a full date, printed in the same 2023-05-17 form that parseDailyDate
// returns, or season and episode together. Zeros never match, so two unknown episodes are not
// taken for the same one.
bool releaseMatchesPreparedEpisode(const api::ReleaseInfo& release, const api::PreparedMetadata& meta) {
  std::string_view daily = strings::TrimSpace(meta.DailyEpisodeDate);
  if (!daily.empty() && release.Year > 0 && release.Month > 0 && release.Day > 0 &&
      Sprintf("%04d-%02d-%02d", release.Year, release.Month, release.Day) == daily) {
    return true;
  }
  return meta.SeasonInt > 0 && meta.EpisodeInt > 0 && release.Season == meta.SeasonInt &&
         release.Episode == meta.EpisodeInt;
}

std::string largestVideoFile(const std::vector<std::string>& files, std::string_view fallback) {
  std::string best(strings::TrimSpace(fallback));
  int64_t bestSize = -1;
  for (const auto& f : files) {
    std::string_view t = strings::TrimSpace(f);
    if (t.empty()) continue;
    int64_t size = regularFileSize(t);
    // The strict comparison against a start of -1 means missing files never win and equal sizes
    // keep the earlier one. If no listed file exists, the fallback is returned.
    if (size > bestSize) {
      best = std::string(t);
      bestSize = size;
    }
  }
  return best;
}

std::string seasonEpisodeMatchedVideoFile(const std::vector<std::string>& files, const api::PreparedMetadata& meta) {
  // With no season, episode or date there is nothing to match, so the files are not parsed at all.
  if (meta.SeasonInt <= 0 && meta.EpisodeInt <= 0 && strings::TrimSpace(meta.DailyEpisodeDate).empty()) return "";
  std::vector<std::string> kept;
  for (const auto& f : files) {
    std::string t(strings::TrimSpace(f));
    if (t.empty() || !isRegularFile(t)) continue;
    if (releaseMatchesPreparedEpisode(ParseReleaseInfo(t), meta)) kept.push_back(t);
  }
  if (kept.empty()) return "";
  std::string video(strings::TrimSpace(meta.VideoPath));
  // A current video that is among the matches is kept even if another match is larger; size
  // decides only when it is not.
  for (const auto& k : kept) {
    if (pathEqualForFingerprint(k, video) && isRegularFile(video)) return video;
  }
  return largestVideoFile(kept, kept.front());
}

bool isRegularPathInList(const std::vector<std::string>& files, std::string_view path) {
  std::string_view t = strings::TrimSpace(path);
  if (t.empty()) return false;
  for (const auto& f : files) {
    // The first equal entry settles the answer, since the disk check is on path and would be the
    // same for later ones.
    if (pathEqualForFingerprint(f, t)) return isRegularFile(t);
  }
  return false;
}

// Goes from the most specific hint to the weakest: a file named like the folder, one matching the
// episode, the current video, then the largest. The result is VideoPath, possibly empty, when no
// listed file exists.
std::string preferredCLIFolderVideo(std::string_view folder, const api::PreparedMetadata& meta) {
  if (auto v = exactFolderNamedVideoFile(meta.FileList, folder); !v.empty()) return v;
  if (auto v = seasonEpisodeMatchedVideoFile(meta.FileList, meta); !v.empty()) return v;
  std::string video(strings::TrimSpace(meta.VideoPath));
  if (isRegularPathInList(meta.FileList, video)) return video;
  return largestVideoFile(meta.FileList, video);
}

std::optional<std::map<std::string, std::string>> cloneTrackerIDs(const std::map<std::string, std::string>& in) {
  if (in.empty()) return std::nullopt;
  std::map<std::string, std::string> out;
  for (const auto& [k, v] : in) {
    std::string key = strings::ToLower(strings::TrimSpace(k));
    std::string value(strings::TrimSpace(v));
    // Keys that differ only in case collide, and the later one in map order wins: ABC sorts before
    // abc, so the value of abc stays.
    if (!key.empty() && !value.empty()) out[key] = value;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

void applyTorrentOverridesToPreparedMeta(api::PreparedMetadata* meta) {
  if (!meta) return;
  // An override that is present but blank still counts and empties InfoHash; an absent one leaves
  // it alone.
  if (meta->TorrentOverrides.InfoHash) {
    meta->InfoHash = strings::ToLower(strings::TrimSpace(*meta->TorrentOverrides.InfoHash));
  }
}

// Numbers below 1 are not written, so a pack, whose Episode is 0, leaves the episode fields as
// they were. TVPack is overwritten either way.
void applySeasonEpisodeMetadata(api::PreparedMetadata* meta, api::Logger* logger, const seasonep::ExtractResult& r) {
  if (!meta) return;
  if (r.Season >= 1) {
    meta->SeasonInt = r.Season;
    // The width is a minimum: season 3 becomes S03 and season 100 becomes S100.
    meta->SeasonStr = Sprintf("S%02d", r.Season);
    // Release values already set are kept. Extract uses these same fields as its fallback, so what
    // is stored here feeds a later run on this record.
    if (meta->Release.Season == 0) meta->Release.Season = r.Season;
  }
  if (r.Episode >= 1) {
    meta->EpisodeInt = r.Episode;
    meta->EpisodeStr = Sprintf("E%02d", r.Episode);
    if (meta->Release.Episode == 0) meta->Release.Episode = r.Episode;
  }
  if (!r.DailyDate.empty()) meta->DailyEpisodeDate = r.DailyDate;
  meta->TVPack = r.TVPack;
  if (logger &&
      (!meta->SeasonStr.empty() || !meta->EpisodeStr.empty() || !meta->DailyEpisodeDate.empty() || meta->TVPack)) {
    logger->Debugf("metadata: parsed season/episode season=%q episode=%q daily_date=%q tv_pack=%t", meta->SeasonStr,
                   meta->EpisodeStr, meta->DailyEpisodeDate, meta->TVPack);
  }
}

}  // namespace pomex::metadata
