/*
 * Works out where screenshots can be read from for a file, a Blu-ray or a DVD, and at which times.
 * resolveVideoInfo merges the DarodIrar report, the disc summary and the disc's own playlist or
 * cells into one videoInfo, whose segments lie end to end on a single timeline.
 * buildScreenshotSelections spreads frames over that duration, and resolveSegmentCandidates turns
 * a timeline time into an input and a time inside it. resolveSegmentTimings has to run on the
 * segments before that mapping, because it fills the seek offsets of playlist items and the
 * lengths of bare DVD parts. Reads that merely enrich the result are logged and skipped, while a
 * source that cannot be found ends the resolve.
 */
#include "services/screenshots/source.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>

#include "base/files.h"
#include "base/format.h"
#include "base/regex.h"
#include "base/strings.h"
#include "bdinfo/bdrom/mpls.h"
#include "bdinfo/fs/udf/udf.h"
#include "discparse/playlist.h"
#include "dvdvideo/ifo/ifo.h"
#include "dvdvideo/videots/folder.h"
#include "dvdvideo/videots/vob_set.h"
#include "filesystem/filesystem.h"
#include "filesystem/playlist.h"
#include "paths/bdmv_summary.h"
#include "paths/release.h"
#include "pathutil/pathutil.h"
#include "redaction/redaction.h"

namespace pomex::services::screenshots {

namespace {

namespace fs = std::filesystem;

// Stands in for a display aspect ratio the report lacks when a picture with narrow pixels is
// scaled.
constexpr double kDefaultDisplayAspect = 16.0 / 9.0;
// The DarodIrar report is small; a bigger file is not one.
constexpr size_t kDarodIrarReadLimit = 64u * 1024 * 1024;

// The static local compiles the pattern once, on first use. Group 1 is the number and group 2 the
// unit, so "1 h 42 min" gives two matches. The closing \b makes a unit end at a word boundary, so
// a longer word that merely starts with "h" or "s" does not count.
const Regexp& durationTokenPattern() {
  static const Regexp re = Regexp::MustCompile(
      R"((?i)(\d+(?:\.\d+)?)\s*(milliseconds?|msecs?|ms|hours?|hrs?|h|minutes?|mins?|min|seconds?|secs?|sec|s)\b)");
  return re;
}

std::string walkErrorText(const std::error_code& ec, const fs::path& p) {
  return Sprintf("lstat %s: %s", p.string(), ec.message());
}

// Visits root and everything below it in lexical order, as Go's filepath.Walk does. The visitor
// returns true to stop. A cancelled context stops with "context canceled: %w".
enum class walkEnd { kDone, kStopped };
// Links are not followed: symlink_status describes the link itself, so a link to a folder is
// visited with isDir false and never entered, and that holds for root too. A folder that cannot be
// listed ends the whole walk with an error.
Result<walkEnd> walkSorted(const Context& ctx, const fs::path& root,
                           const std::function<bool(const fs::path&, bool isDir)>& visit) {
  std::error_code ec;
  fs::file_status st = fs::symlink_status(root, ec);
  // The status can say "not found" while ec is clear, so both are tested, and a no_such_file code
  // then supplies the message text.
  if (ec || !fs::exists(st)) {
    return Unexpected(
        errors::New(walkErrorText(ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory), root)));
  }
  std::function<Result<walkEnd>(const fs::path&, bool)> rec = [&](const fs::path& p, bool isDir) -> Result<walkEnd> {
    // Tested before each entry is visited, so a cancel takes effect between two entries even deep
    // in the tree.
    if (ctx.Done()) return Unexpected(Errorf("context canceled: %w", ctx.Err()));
    if (visit(p, isDir)) return walkEnd::kStopped;
    if (!isDir) return walkEnd::kDone;
    std::vector<std::pair<std::string, bool>> names;
    std::error_code lec;
    for (fs::directory_iterator it(p, lec), end; !lec && it != end; it.increment(lec)) {
      std::error_code tec;
      // An entry whose type cannot be read gives no directory type, so it is visited as a file and
      // does not fail the walk.
      bool dir = it->symlink_status(tec).type() == fs::file_type::directory;
      names.emplace_back(it->path().filename().string(), dir);
    }
    // A failed open or increment ends the loop above through lec. It is checked here so that a
    // partly read folder is not taken for a complete one.
    if (lec) return Unexpected(errors::New(Sprintf("open %s: %s", p.string(), lec.message())));
    // directory_iterator promises no order. Sorting makes the first match of a search the same on
    // each run and platform.
    std::sort(names.begin(), names.end());
    for (const auto& [name, dir] : names) {
      // A stop inside a subfolder is passed up through each level, so no later sibling is visited.
      POMEX_ASSIGN_OR_RETURN(walkEnd r, rec(p / name, dir));
      if (r == walkEnd::kStopped) return r;
    }
    return walkEnd::kDone;
  };
  return rec(root, fs::is_directory(st));
}

using jsonValue = nlohmann::json;

// Returns the first of the keys whose value is not blank, as trimmed text. Missing, null and blank
// values fall through to the next key, and numbers and booleans are turned into text so that
// callers parse one form only.
std::string trackString(const jsonValue& track, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    auto it = track.find(std::string(key));
    if (it == track.end() || it->is_null()) continue;
    std::string text;
    if (it->is_string()) {
      text = it->get<std::string>();
    } else if (it->is_number()) {
      text = Sprintf("%v", it->get<double>());
    } else if (it->is_boolean()) {
      text = it->get<bool>() ? "true" : "false";
    } else {
      text = it->dump();
    }
    std::string trimmed(strings::TrimSpace(text));
    if (!trimmed.empty()) return trimmed;
  }
  return "";
}

std::string trackType(const jsonValue& track) { return strings::ToLower(trackString(track, {"@type"})); }

// The long spellings are read only when "Duration" gives nothing above zero. Of those three, the
// first that is not blank is the one parsed.
double trackDurationSeconds(const jsonValue& t) {
  if (double d = parseDurationValue(trackString(t, {"Duration"})); d > 0) return d;
  return parseDurationValue(trackString(t, {"Duration/String3", "Duration/String2", "Duration/String"}));
}

// The video track's duration where it has one: the container's spans every track, and subtitles
// or audio that run past the picture would place captures after its last frame.
double darodIrarDurationSeconds(const std::vector<jsonValue>& tracks) {
  // The kinds form the outer loop, so a video track with a usable length beats a general track
  // even when the general track stands first in the report.
  for (std::string_view want : {"video", "general"}) {
    for (const jsonValue& t : tracks) {
      if (trackType(t) != want) continue;
      if (double d = trackDurationSeconds(t); d > 0) return d;
    }
  }
  return 0;
}

// A video track without a usable rate is passed over for the next one. Zero means unknown, and
// resolveVideoInfo then turns to the disc summary or the default rate.
double darodIrarFrameRate(const std::vector<jsonValue>& tracks) {
  for (const jsonValue& t : tracks) {
    if (trackType(t) != "video") continue;
    if (double r = parseFloat(trackString(t, {"FrameRate", "FrameRate_Original", "FrameRate_Num"})); r > 0) return r;
  }
  return 0;
}

// Describes the first video track and ignores later ones. Without a video track out is left as it
// came, and without both dimensions the scales stay at 1.
void darodIrarVideoGeometry(const std::vector<jsonValue>& tracks, videoInfo& out) {
  for (const jsonValue& t : tracks) {
    if (trackType(t) != "video") continue;
    out.Width = parseDimensionInt(trackString(t, {"Width"}));
    out.Height = parseDimensionInt(trackString(t, {"Height"}));
    out.WidthScale = out.HeightScale = 1;
    if (out.Width <= 0 || out.Height <= 0) return;
    double par = parseAspectFloat(trackString(t, {"PixelAspectRatio"}));
    if (par <= 0) par = 1;
    double dar = parseAspectFloat(trackString(t, {"DisplayAspectRatio"}));
    if (dar <= 0) dar = kDefaultDisplayAspect;
    // Only one side is ever stretched, and never shrunk. Pixels wider than tall widen the picture:
    // 720x576 with a pixel ratio of 1.422 gets WidthScale 1.422, about 1024 wide. Narrow pixels
    // raise the height instead: 720x480 shown at 4:3 gets HeightScale 720 / (1.333 * 480) = 1.125,
    // so 540 high.
    if (par > 1) {
      out.WidthScale = par;
    } else if (par < 1) {
      double denom = dar * double(out.Height);
      out.HeightScale = denom > 0 ? double(out.Width) / denom : 1;
    }
    return;
  }
}

}  // namespace

// A blank path is no error and gives an empty videoInfo. Valid JSON without a media.track list
// also succeeds, with zeros for the duration and rate, so callers must test the values and not
// just the Result.
Result<videoInfo> loadDarodIrarTiming(const std::string& path) {
  videoInfo out;
  if (strings::TrimSpace(path).empty()) return out;
  Result<std::string> data = files::ReadFile(path, kDarodIrarReadLimit);
  if (!data) return Unexpected(Errorf("screenshots: read darodirar document: %w", data.error()));
  // With exceptions turned off here, a syntax error comes back as a discarded value, which the
  // next test turns into an error.
  jsonValue doc = jsonValue::parse(*data, nullptr, false);
  if (doc.is_discarded()) {
    return Unexpected(Errorf("screenshots: unmarshal darodirar document: %w", errors::New("invalid JSON")));
  }
  std::vector<jsonValue> tracks;
  if (doc.is_object()) {
    auto media = doc.find("media");
    if (media != doc.end() && media->is_object()) {
      auto list = media->find("track");
      if (list != media->end() && list->is_array()) {
        for (const jsonValue& t : *list) {
          // Entries that are not objects are dropped here, so the track helpers can look up keys
          // without checking the type again.
          if (t.is_object()) tracks.push_back(t);
        }
      }
    }
  }
  out.DurationSeconds = darodIrarDurationSeconds(tracks);
  out.FrameRate = darodIrarFrameRate(tracks);
  darodIrarVideoGeometry(tracks, out);
  return out;
}

// Accepts a ratio or a plain number: "16:9" gives 1.778 and "1.778" gives the same. Zero means
// unknown, and "16:0" ends there too, so there is no division by zero.
double parseAspectFloat(std::string_view text) {
  std::string_view t = strings::TrimSpace(text);
  if (t.empty()) return 0;
  auto cut = strings::Cut(t, ":");
  if (!cut.found) return parseFloat(t);
  double a = parseFloat(cut.before);
  double b = parseFloat(cut.after);
  if (a > 0 && b > 0) return a / b;
  return 0;
}

int64_t parseDimensionInt(std::string_view text) { return digitsOnly(text); }

// Adds up number and unit pairs: "1 h 42 min" is 3600 + 2520 = 6120 seconds. Text without such a
// pair gives 0, which parseDurationValue reads as a sign to try a plain number.
double parseDurationTokens(std::string_view text) {
  double total = 0;
  for (const auto& m : durationTokenPattern().FindAllStringSubmatch(text, -1)) {
    double n = parseFloat(m[1]);
    if (n <= 0) continue;
    std::string unit = strings::ToLower(m[2]);
    double factor = 0;
    if (unit == "h" || unit == "hr" || unit == "hrs" || unit == "hour" || unit == "hours") {
      factor = 3600;
    } else if (unit == "min" || unit == "mins" || unit == "minute" || unit == "minutes") {
      factor = 60;
    } else if (unit == "s" || unit == "sec" || unit == "secs" || unit == "second" || unit == "seconds") {
      factor = 1;
    } else {
      // Only the millisecond spellings of the pattern are left by now. A unit added to the pattern
      // needs its own branch above, or it would count as milliseconds.
      factor = 0.001;
    }
    total += n * factor;
  }
  return total;
}

// The forms are tried from the most to the least specific: clock text with a colon, then units,
// then a bare number of seconds. Units must come before the bare number, or "90 min" could be read
// as 90 seconds and not 5400.
double parseDurationValue(std::string_view text) {
  std::string_view t = strings::TrimSpace(text);
  if (t.empty()) return 0;
  if (strings::Contains(t, ":")) return parseDurationSeconds(t);
  if (double d = parseDurationTokens(t); d > 0) return d;
  if (double d = parseFloat(t); d > 0) return d;
  return 0;
}

// ---- Blu-ray ----

std::string largestSelectedBDMVPlaylistItem(const api::PreparedMetadata& meta) {
  // Picks the largest item over all selected playlists. The comparison is strict, so the earlier
  // of two equal items stays.
  std::string best;
  int64_t bestSize = 0;
  bool any = false;
  for (const auto& pl : meta.SelectedBDMVPlaylists) {
    for (const auto& item : pl.Items) {
      std::string file(strings::TrimSpace(item.File));
      if (file.empty()) continue;
      if (!any || item.Size > bestSize) {
        best = file;
        bestSize = item.Size;
        any = true;
      }
    }
  }
  // When no item has a size above zero there is no ground for a choice, and the empty name sends
  // the caller on to the video path.
  return any && bestSize > 0 ? best : "";
}

// Searches the whole tree below root for a file name in any letter case and returns the first
// match in walk order.
Result<std::string> findBDMVFile(const Context& ctx, std::string_view root, std::string_view name) {
  std::string r(strings::TrimSpace(root));
  if (r.empty()) return Unexpected(errors::New("screenshots: BDMV root required"));
  if (strings::TrimSpace(name).empty()) return Unexpected(errors::New("screenshots: BDMV file required"));
  std::string found;
  Result<walkEnd> walked = walkSorted(ctx, r, [&](const fs::path& p, bool isDir) {
    if (isDir) return false;
    if (!strings::EqualFold(p.filename().string(), name)) return false;
    found = p.string();
    return true;
  });
  if (!walked) {
    // A cancelled or timed out search is reported as "not found" here, so callers cannot tell the
    // two apart by the error. findVideoTS passes the cancel on instead.
    if (errors::Is(walked.error(), ErrCanceled) || errors::Is(walked.error(), ErrDeadlineExceeded)) {
      return Unexpected(errors::New("screenshots: BDMV file not found"));
    }
    return Unexpected(Errorf("screenshots: scan BDMV files: %w", walked.error()));
  }
  if (!found.empty()) return found;
  return Unexpected(errors::New("screenshots: BDMV file not found"));
}

// An empty optional means the metadata names no file at all, and the caller may look elsewhere. An
// error means a playlist item was named but could not be found under the source path.
Result<std::optional<std::string>> selectBDMVFileFromMetadata(const Context& ctx, const api::PreparedMetadata& meta) {
  std::string name = largestSelectedBDMVPlaylistItem(meta);
  std::string video(strings::TrimSpace(meta.VideoPath));
  if (!name.empty()) {
    // When the video path already ends in the wanted name it is used as it stands, which saves a
    // walk over the disc.
    if (!video.empty() && strings::EqualFold(pathutil::Base(video), name)) return std::optional<std::string>(video);
    POMEX_ASSIGN_OR_RETURN(std::string path, findBDMVFile(ctx, meta.SourcePath, name));
    return std::optional<std::string>(path);
  }
  if (!video.empty()) return std::optional<std::string>(video);
  return std::optional<std::string>();
}

// A null pointer without an error means there is no summary to use, as for a source that is not a
// disc or a blank temp root. Callers have to test the pointer as well as the Result.
Result<std::shared_ptr<discparse::BDInfo>> loadBDInfo(const std::string& tmpRoot, const api::PreparedMetadata& meta) {
  bool disc = strings::EqualFold(meta.DiscType, "BDMV") || strings::EqualFold(meta.DiscType, "DVD");
  if (!disc || strings::TrimSpace(tmpRoot).empty()) return std::shared_ptr<discparse::BDInfo>();
  Result<paths::ReleaseTempFolder> folder = paths::ReleaseTempDir(tmpRoot, meta.SourcePath, meta);
  if (!folder) return Unexpected(Errorf("screenshots: %w", folder.error()));
  Result<std::shared_ptr<discparse::BDInfo>> summary =
      paths::ReadBDMVSummary(folder->Path, paths::PrimaryBDMVPlaylist(meta), meta.SourcePath);
  if (!summary) return Unexpected(Errorf("screenshots: read BDMV summary: %w", summary.error()));
  return summary;
}

// Reads the first video stream only, and returns 0 for a null summary or one without video
// streams. The unit is cut off before parsing, so "23.976fps" becomes "23.976".
double parseFPS(const discparse::BDInfo* summary) {
  if (!summary || summary->Video.empty()) return 0;
  std::string_view fps = strings::TrimSpace(summary->Video.front().FPS);
  fps = strings::TrimSuffix(fps, "fps");
  return parseFloat(fps);
}

// Picks the row with the longest Length, the first one on a tie, and then looks its file up on
// disk. This is the fallback for when the metadata did not lead to a file.
Result<std::string> selectBDMVFile(const Context& ctx, std::string_view root, const discparse::BDInfo* summary) {
  if (!summary || summary->Files.empty()) return Unexpected(errors::New("screenshots: bdinfo files missing"));
  size_t best = 0;
  double bestLen = parseDurationSeconds(summary->Files[0].Length);
  for (size_t i = 1; i < summary->Files.size(); ++i) {
    double len = parseDurationSeconds(summary->Files[i].Length);
    if (len > bestLen) {
      best = i;
      bestLen = len;
    }
  }
  // A blank name has no fields, so this test is also what allows front() to be called below.
  if (strings::TrimSpace(summary->Files[best].File).empty()) {
    return Unexpected(errors::New("screenshots: no bdinfo file selected"));
  }
  // A row of an angle reads "00002.M2TS (1)": the file is the name before the marker.
  return findBDMVFile(ctx, root, strings::Fields(summary->Files[best].File).front());
}

namespace {

// A playlist file is a few kilobytes; anything bigger is no playlist.
constexpr size_t kPlaylistReadLimit = 16u * 1024 * 1024;

// The entry of dir named name in any letter case, or "".
std::string childFold(const fs::path& dir, std::string_view name) {
  // An unreadable or missing folder gives "" just as an absent entry does. Callers treat both as
  // "not there".
  std::error_code ec;
  std::vector<std::string> names;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  // On a file system that tells cases apart, "BDMV" and "bdmv" can stand side by side. Sorting
  // makes the choice stable, and capitals sort first.
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    if (strings::EqualFold(n, name)) return (dir / n).string();
  }
  return "";
}

// The disc's BDMV folder: the root itself, its BDMV child, or the first one below it.
Result<std::string> findBDMVFolder(const Context& ctx, const std::string& root) {
  // The cheap places are tried before the walk over the whole tree. An empty string in the Result
  // means the disc has no such folder, which is no error here.
  if (strings::EqualFold(pathutil::Base(root), "BDMV")) return root;
  if (std::string direct = childFold(root, "BDMV"); !direct.empty()) return direct;
  std::string found;
  POMEX_RETURN_IF_ERROR(walkSorted(ctx, root, [&](const fs::path& p, bool isDir) {
    if (!isDir || !strings::EqualFold(p.filename().string(), "BDMV")) return false;
    found = p.string();
    return true;
  }));
  return found;
}

// Times are in seconds. In counts on the clip's own clock, not from the start of the playlist, and
// resolveBDMVSegmentOffsets later turns it into a seek position.
struct playlistItem {
  std::string Clip;  // the clip's number, as the playlist names it
  double In = 0;
  double Length = 0;
};

// The play items of a playlist file in order, with their in-times and lengths.
Result<std::vector<playlistItem>> playlistItems(std::string_view bytes) {
  bdinfo::MPLSParse parsed =
      bdinfo::ParseMPLS(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
                        bdinfo::MPLSMode::Summary);
  if (parsed.Failure) return Unexpected(Errorf("screenshots: read BDMV playlist: %w", parsed.Failure->Err));
  std::vector<playlistItem> out;
  for (const bdinfo::MPLSPlayItem& item : parsed.File.PlayItems) {
    const std::string clip = bdinfo::TrimClipName(item.ClipName);
    const double in = bdinfo::MPLSSeconds(item.InTime);
    const double length = bdinfo::MPLSSeconds(item.OutTime) - in;
    // An item that names no clip or has no length is dropped, since it would take no room on the
    // timeline. An in-time of 600 s and an out-time of 690 s give a length of 90.
    if (!clip.empty() && length > 0) out.push_back({clip, in, length});
  }
  return out;
}

// A clip's stream file as FFmpeg reads it, and its size in bytes; missing when the disc has no
// such stream file.
struct clipInput {
  std::string url;
  // Zero marks a clip with nothing to read. The folder route stores -1 when the size cannot be
  // found out, which keeps an unknown size apart from an empty file.
  int64_t size = 0;
  bool missing = false;
};

// The items as segments on one timeline; input gives FFmpeg's input of a clip's stream file.
Result<std::vector<videoSegment>> itemSegments(const std::vector<playlistItem>& items,
                                               const std::function<Result<clipInput>(const std::string&)>& input) {
  // Segments follow the playlist's order without gaps: items of 30 and 5400 seconds start at 0 and
  // 30. An error from input ends the build, so a partial timeline is never returned.
  std::vector<videoSegment> out;
  double start = 0;
  for (const playlistItem& item : items) {
    const std::string clip = item.Clip + ".m2ts";
    Result<clipInput> source = input(clip);
    if (!source) return Unexpected(Errorf("screenshots: BDMV clip %s: %w", clip, source.error()));
    videoSegment seg;
    seg.SourcePath = std::move(source->url);
    seg.StartSeconds = start;
    seg.DurationSeconds = item.Length;
    seg.ClipInSeconds = item.In;
    seg.Clip = clip;
    seg.ClipBytes = source->size;
    seg.ClipMissing = source->missing;
    out.push_back(std::move(seg));
    // A missing or empty clip moves the start on too. Later items therefore keep the times at
    // which the playlist shows them.
    start += item.Length;
  }
  return out;
}

// The plan's note for a playlist read from its copy, as the listing reads it.
std::string backupPlaylistNote(const std::string& name) {
  return Sprintf("%s is damaged; the frames are planned over its copy in BDMV/BACKUP, as the playlist list reads it",
                 name);
}

// A Blu-ray image's playlist: FFmpeg reads each clip from the image at the clip's extents.
Result<std::vector<videoSegment>> imagePlaylistSegments(const std::string& image, const std::string& name,
                                                        std::vector<std::string>* notes) {
  Result<std::shared_ptr<bdinfo::UDFReader>> reader = bdinfo::UDFReader::Open(image);
  if (!reader) return Unexpected(Errorf("screenshots: open disc image: %w", reader.error()));
  std::string spelt = name;  // as the image spells it
  // The two layers keep two outcomes apart: nullopt means the image has no such file, while an
  // inner error means the file is there but did not read.
  auto readFile = [&](const std::string& path) -> std::optional<Result<std::string>> {
    Result<std::shared_ptr<bdinfo::UDFFile>> file = (*reader)->FindFile(path);
    if (!file) return std::nullopt;
    if (spelt == name) spelt = (*file)->Name;
    Result<std::unique_ptr<bdinfo::ReadStream>> in = (*file)->Open();
    if (!in) return Result<std::string>(Unexpected(in.error()));
    std::string bytes;
    uint8_t buf[64 * 1024];
    // Reading stops once the limit is reached, so a larger file is cut short and not refused. The
    // size is tested before each read, so the overshoot stays below one 64 KiB buffer.
    while (bytes.size() < kPlaylistReadLimit) {
      Result<size_t> n = (*in)->Read(buf);
      if (!n) return Result<std::string>(Unexpected(n.error()));
      if (*n == 0) break;
      bytes.append(reinterpret_cast<const char*>(buf), *n);
    }
    return Result<std::string>(std::move(bytes));
  };
  std::optional<Result<std::string>> own = readFile("/BDMV/PLAYLIST/" + name);
  // A playlist the image does not list gives no segments and no error. The copy in BACKUP is not
  // looked for in that case.
  if (!own) return std::vector<videoSegment>();
  // The copy is handed over as a function, so its bytes are read only if TakePlaylistBytes asks
  // for them.
  POMEX_ASSIGN_OR_RETURN(filesystem::PlaylistBytes taken, filesystem::TakePlaylistBytes(*own, [&] {
                           return readFile("/BDMV/BACKUP/PLAYLIST/" + name);
                         }));
  if (taken.FromBackup && notes) notes->push_back(backupPlaylistNote(spelt));
  POMEX_ASSIGN_OR_RETURN(std::vector<playlistItem> items, playlistItems(taken.Bytes));
  POMEX_ASSIGN_OR_RETURN(std::shared_ptr<bdinfo::UDFDirectory> streams, (*reader)->ReadDirectory("/BDMV/STREAM"));
  POMEX_ASSIGN_OR_RETURN(std::vector<std::shared_ptr<bdinfo::UDFFile>> clips, streams->GetFiles());
  return itemSegments(items, [&](const std::string& clip) -> Result<clipInput> {
    auto it =
        std::find_if(clips.begin(), clips.end(), [&](const auto& f) { return bdinfo::EqualFoldName(f->Name, clip); });
    // A clip that is not on the disc still becomes a segment, marked as missing, so that the
    // timeline stays whole and the refusal can name it.
    if (it == clips.end()) return clipInput{"", 0, true};
    POMEX_ASSIGN_OR_RETURN(std::vector<bdinfo::UDFExtent> extents, (*it)->Extents());
    std::vector<fileRange> ranges;
    int64_t size = 0;
    for (const bdinfo::UDFExtent& x : extents) {
      // A clip may lie in several pieces of the image. Their order is kept because the joined
      // input plays them one after another, and the sizes add up: pieces of 1000 and 2000 bytes
      // make a clip of 3000.
      if (x.Length <= 0) continue;
      ranges.push_back({image, x.ImageOffset, x.Length});
      size += x.Length;
    }
    // An empty clip has nothing to read: its segment says so when it is probed.
    if (ranges.empty()) return clipInput{"", 0};
    POMEX_ASSIGN_OR_RETURN(std::string url, rangeInputURL(ranges));
    return clipInput{std::move(url), size};
  });
}

}  // namespace

// Needs both the extension and a regular file, so a folder whose name ends in ".iso" is handled as
// a folder. A path that cannot be examined counts as no image.
bool isDiscImage(std::string_view path) {
  std::string p(strings::TrimSpace(path));
  std::error_code ec;
  return strings::EqualFold(fs::path(p).extension().string(), ".iso") && fs::is_regular_file(p, ec);
}

namespace {

// The items of the playlist name of a disc (a folder, its BDMV folder or an image) as segments.
Result<std::vector<videoSegment>> playlistSegmentsOf(const Context& ctx, const std::string& root,
                                                     const std::string& name, std::vector<std::string>* notes,
                                                     std::string* spelt) {
  // An empty list means there is nothing to plan over: no playlist was named, or the disc lacks
  // the folder or the playlist. Errors are kept for a playlist that exists but fails to read.
  // notes and spelt may both be null.
  if (name.empty() || root.empty()) return std::vector<videoSegment>();
  // Set before the first lookup so that the caller has a name to show whichever return follows.
  // The folder route replaces it with the spelling on disk further down.
  if (spelt) *spelt = name;
  if (isDiscImage(root)) return imagePlaylistSegments(root, name, notes);
  POMEX_ASSIGN_OR_RETURN(std::string bdmv, findBDMVFolder(ctx, root));
  if (bdmv.empty()) return std::vector<videoSegment>();
  const std::string playlistDir = childFold(bdmv, "PLAYLIST");
  const std::string streamDir = childFold(bdmv, "STREAM");
  if (playlistDir.empty() || streamDir.empty()) return std::vector<videoSegment>();
  const std::string playlist = childFold(playlistDir, name);
  if (playlist.empty()) return std::vector<videoSegment>();
  if (spelt) *spelt = pathutil::Base(playlist);
  Result<filesystem::PlaylistBytes> taken = filesystem::ReadPlaylistAsListed(playlist);
  if (!taken) return Unexpected(Errorf("screenshots: read BDMV playlist: %w", taken.error()));
  if (taken->FromBackup && notes) notes->push_back(backupPlaylistNote(pathutil::Base(playlist)));
  POMEX_ASSIGN_OR_RETURN(std::vector<playlistItem> items, playlistItems(taken->Bytes));
  return itemSegments(items, [&](const std::string& clip) -> Result<clipInput> {
    std::string file = childFold(streamDir, clip);
    if (file.empty()) return clipInput{"", 0, true};
    std::error_code ec;
    const uintmax_t size = fs::file_size(file, ec);
    // A size that cannot be read becomes -1 and not 0, because 0 would make the clip count as an
    // empty file and refuse the playlist.
    return clipInput{file, ec ? -1 : int64_t(size)};
  });
}

// What the clip holds in words: the capture's reason why no frame can be read from it.
std::string unreadableClipWhich(const videoSegment& seg) {
  return seg.ClipMissing ? "is not in BDMV/STREAM" : "is an empty file";
}

}  // namespace

Result<std::vector<videoSegment>> bdmvPlaylistSegments(const Context& ctx, const api::PreparedMetadata& meta,
                                                       std::vector<std::string>* notes) {
  // The playlist name is normalized before the lookup, in the same way as in
  // PlaylistCaptureRefusal, so both judge the same playlist.
  return playlistSegmentsOf(ctx, std::string(strings::TrimSpace(meta.SourcePath)),
                            discparse::NormalizePlaylistName(paths::PrimaryBDMVPlaylist(meta)), notes, nullptr);
}

std::optional<size_t> firstUnreadableClip(const std::vector<videoSegment>& segments) {
  for (size_t i = 0; i < segments.size(); ++i) {
    // A negative in-time marks a segment that did not come from a playlist, such as a DVD part.
    // Its clip fields carry no meaning, so it is passed over.
    if (segments[i].ClipInSeconds < 0) continue;
    if (segments[i].ClipMissing || segments[i].ClipBytes == 0) return i;
  }
  return std::nullopt;
}

// Returns the reason why a playlist cannot be captured, or nullopt when nothing speaks against it.
// One unreadable clip is enough, giving a text such as "00800.mpls plays 00012.m2ts, which is an
// empty file, so no screenshot can be captured from it".
std::optional<std::string> PlaylistCaptureRefusal(const Context& ctx, const std::string& source,
                                                  const std::string& playlist) {
  std::string spelt;
  Result<std::vector<videoSegment>> segments =
      playlistSegmentsOf(ctx, std::string(strings::TrimSpace(source)),
                         discparse::NormalizePlaylistName(playlist), nullptr, &spelt);
  // A playlist that does not read is said by the listing, in its own words.
  if (!segments) return std::nullopt;
  std::optional<size_t> bad = firstUnreadableClip(*segments);
  if (!bad) return std::nullopt;
  const videoSegment& seg = (*segments)[*bad];
  return Sprintf("%s plays %s, which %s, so no screenshot can be captured from it; choose another playlist",
                 strings::ToLower(spelt), seg.Clip, unreadableClipWhich(seg));
}

// ---- DVD ----

Result<std::string> findVideoTS(const Context& ctx, std::string_view root) {
  std::string r(root);
  std::error_code ec;
  // status follows links, unlike the walk below. A root that is a link to a disc folder is
  // therefore still found by the two direct tests.
  fs::file_status st = fs::status(r, ec);
  if (ec || !fs::exists(st)) {
    return Unexpected(
        Errorf("screenshots: stat DVD root: %w",
               errors::New(Sprintf("stat %s: %s", r,
                                   (ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory)).message()))));
  }
  if (fs::is_directory(st)) {
    // The root itself comes first, then its direct child under the usual spelling, and only then
    // the walk, which accepts any letter case at any depth.
    if (strings::EqualFold(pathutil::Base(r), "VIDEO_TS")) return r;
    fs::path inner = fs::path(r) / "VIDEO_TS";
    if (fs::is_directory(inner, ec)) return inner.string();
  }
  std::string found;
  Result<walkEnd> walked = walkSorted(ctx, r, [&](const fs::path& p, bool isDir) {
    if (!isDir || !strings::EqualFold(p.filename().string(), "VIDEO_TS")) return false;
    found = p.string();
    return true;
  });
  if (!walked) {
    // A cancel or timeout is returned without the scan prefix, as what stopped the search was not
    // the disc.
    if (errors::Is(walked.error(), ErrCanceled) || errors::Is(walked.error(), ErrDeadlineExceeded))
      return Unexpected(walked.error());
    return Unexpected(Errorf("screenshots: scan VIDEO_TS: %w", walked.error()));
  }
  if (!found.empty()) return found;
  return Unexpected(errors::New("screenshots: VIDEO_TS not found"));
}

// Splits "VTS_01_2.VOB" into title set "01" and part 2, in any letter case. The set stays text, so
// callers that need a number must check its digits first.
std::optional<dvdVOBName> parseDVDVOBName(std::string_view name) {
  std::string n = strings::ToUpper(strings::TrimSpace(name));
  // A missing prefix or suffix is not refused here, so "01_2" parses as well. selectDVDVOBs tests
  // both ends of the name before it calls this.
  std::string_view rest = strings::TrimSuffix(strings::TrimPrefix(n, "VTS_"), ".VOB");
  std::vector<std::string> parts = strings::Split(rest, "_");
  if (parts.size() != 2 || parts[0].empty()) return std::nullopt;
  static const Regexp integer = Regexp::MustCompile(R"(^[+-]?\d+$)");
  // At most 18 characters fit int64_t whatever the digits are, so stoll below cannot throw for a
  // value out of range.
  if (!integer.MatchString(parts[1]) || parts[1].size() > 18) return std::nullopt;
  return dvdVOBName{parts[0], std::stoll(parts[1])};
}

Result<dvdvideo::videots::Folder> openDVDFolder(const Context& ctx, std::string_view root) {
  std::string r(strings::TrimSpace(root));
  // An image is read in place, without a search for a VIDEO_TS folder. Both routes give the same
  // Folder type, so the later steps need not know which one was taken.
  if (isDiscImage(r)) {
    Result<dvdvideo::videots::Folder> image = filesystem::OpenImageVideoTS(r);
    if (!image) return Unexpected(Errorf("screenshots: read DVD image: %w", image.error()));
    return image;
  }
  POMEX_ASSIGN_OR_RETURN(std::string videoTS, findVideoTS(ctx, r));
  // The folder reader lists in name order and never follows a link: a linked VOB is skipped
  // like any entry whose information cannot be read.
  Result<dvdvideo::videots::Folder> folder = dvdvideo::videots::Folder::Open(videoTS);
  if (!folder) return Unexpected(Errorf("screenshots: read VIDEO_TS directory: %w", folder.error()));
  return folder;
}

namespace {

// FFmpeg's input of a whole VOB: the file itself, or its stretches of the image that records it.
Result<std::string> wholeVOBInput(const dvdvideo::videots::Folder& folder, const std::string& name, int64_t size) {
  POMEX_ASSIGN_OR_RETURN(dvdvideo::videots::File file, folder.OpenFile(name));
  std::vector<dvdvideo::videots::Stretch> pieces = file.Locate(0, size);
  const std::string path = folder.Join(name);
  // A VOB that is a plain file keeps its own path. Only one recorded inside an image, or in
  // several stretches, needs a range input.
  if (pieces.empty() || (pieces.size() == 1 && pieces[0].Path == path)) return path;
  std::vector<fileRange> ranges;
  for (const auto& p : pieces) ranges.push_back({p.Path, p.Offset, p.Length});
  return rangeInputURL(ranges);
}

}  // namespace

Result<std::vector<dvdTitleVOB>> selectDVDVOBs(const Context& ctx, std::string_view root) {
  POMEX_ASSIGN_OR_RETURN(dvdvideo::videots::Folder folder, openDVDFolder(ctx, root));
  return selectDVDVOBs(ctx, folder);
}

// Adds up the VOB sizes per title set and returns the parts of the largest set. On success the
// list is never empty, and resolveVideoInfo relies on that when it takes the front.
Result<std::vector<dvdTitleVOB>> selectDVDVOBs(const Context& ctx, const dvdvideo::videots::Folder& folder) {
  Result<std::vector<dvdvideo::videots::Entry>> entries = folder.List();
  if (!entries) return Unexpected(Errorf("screenshots: read VIDEO_TS directory: %w", entries.error()));
  std::map<std::string, int64_t> totals;
  std::map<std::string, std::vector<dvdTitleVOB>> sets;
  for (const dvdvideo::videots::Entry& entry : *entries) {
    if (ctx.Done()) return Unexpected(Errorf("context canceled: %w", ctx.Err()));
    if (!strings::HasPrefix(entry.Upper, "VTS_") || !strings::HasSuffix(entry.Upper, ".VOB")) continue;
    std::optional<dvdVOBName> parsed = parseDVDVOBName(entry.Name);
    // Part 0 of a title set holds its menus, so VTS_01_0.VOB counts neither toward the total nor
    // as a part.
    if (!parsed || parsed->part <= 0) continue;
    Result<int64_t> size = folder.FileSize(entry.Name);
    // A VOB that cannot be sized or located is left out and does not fail the choice. It adds
    // nothing to its set's total either.
    if (!size) continue;
    Result<std::string> input = wholeVOBInput(folder, entry.Name, *size);
    if (!input) continue;
    totals[parsed->titleSet] += *size;
    sets[parsed->titleSet].push_back({*input, parsed->part, *size, entry.Name});
  }
  std::string chosen;
  int64_t best = 0;
  for (const auto& [set, total] : totals) {
    // The map runs in name order and the comparison is strict, so of two equally large sets the
    // one with the lower name wins. Sets with a total of zero are never chosen.
    if (total > best) {
      best = total;
      chosen = set;
    }
  }
  if (chosen.empty()) return Unexpected(errors::New("screenshots: no dvd vob found"));
  std::vector<dvdTitleVOB> parts = sets[chosen];
  // Parts are ordered by number, not by text. VTS_01_1.VOB and VTS_01_01.VOB are both part 1, and
  // then the larger comes first, with the path as the last resort for a fixed order.
  std::sort(parts.begin(), parts.end(), [](const dvdTitleVOB& a, const dvdTitleVOB& b) {
    if (a.index != b.index) return a.index < b.index;
    if (a.size != b.size) return a.size > b.size;
    return a.path < b.path;
  });
  return parts;
}

// Start and length stay 0 because file names tell nothing about time. The zero length is what
// later makes resolveSegmentTimings measure the parts.
std::vector<videoSegment> buildVideoSegments(const std::vector<dvdTitleVOB>& vobs) {
  std::vector<videoSegment> out;
  out.reserve(vobs.size());
  for (const dvdTitleVOB& v : vobs) out.push_back({v.path, 0, 0});
  return out;
}

// Builds an FFmpeg input that reads only the given byte ranges, in the given order. The end is an
// absolute position and not a length: offset 2048 with length 4096 in a.vob gives
// "subfile,,start,2048,end,6144,,:a.vob". Several ranges are joined with "concat:", and a single
// one needs no joining.
Result<std::string> rangeInputURL(const std::vector<fileRange>& ranges) {
  if (ranges.empty()) return Unexpected(errors::New("screenshots: no bytes to read"));
  std::vector<std::string> parts;
  for (const fileRange& r : ranges) {
    // The concat reader splits its list at "|": a name holding one cannot be listed.
    if (ranges.size() > 1 && strings::Contains(r.Path, "|")) {
      return Unexpected(Errorf("screenshots: file name %q cannot be joined", pathutil::Base(r.Path)));
    }
    parts.push_back(Sprintf("subfile,,start,%d,end,%d,,:%s", r.Offset, r.Offset + r.Length, r.Path));
  }
  if (parts.size() == 1) return parts.front();
  return "concat:" + strings::Join(parts, "|");
}

namespace {

// Cells of an angle block after its first are other angles of the same time.
constexpr uint16_t kCellBlockModeShift = 14;
constexpr uint16_t kCellBlockTypeShift = 12;
constexpr uint16_t kCellBlockFirst = 1;
constexpr uint16_t kCellBlockAngle = 1;

// Reads two fields of two bits each: the mode in bits 14 and 15 and the type in bits 12 and 13.
// Flags 0x5000 give mode 1 and type 1, the first angle, which is kept. Flags 0x9000 give mode 2
// and type 1, another angle, which is left out.
bool otherAngle(const dvdvideo::ifo::CellPlayback& cell) {
  const uint16_t mode = (cell.Flags >> kCellBlockModeShift) & 3;
  const uint16_t type = (cell.Flags >> kCellBlockTypeShift) & 3;
  return type == kCellBlockAngle && mode != kCellBlockFirst;
}

}  // namespace

// Returns a note for the user only when the error says that the IFO is damaged. Other errors give
// "", and the caller then adds no note. The title set is padded to two digits, so 2 reads as
// VTS_02_0.IFO.
std::string damagedIFONote(const Error& err, int64_t titleSet) {
  std::string what;
  if (errors::As<dvdvideo::ifo::DamagedFileError>(err)) {
    what = dvdvideo::ifo::InventoryFailureSentence(err);
  } else if (errors::Is(err, dvdvideo::ifo::ErrInvalidIFO)) {
    what = Sprintf("the title tables of VTS_%02d_0.IFO are damaged (%s)", titleSet,
                   dvdvideo::ifo::InventoryFailureSentence(err));
  } else {
    return "";
  }
  return what +
         "; the title's cells could not be read, so its length and the frames' times come from the VOBs' "
         "own time stamps, which may be wrong where a title starts its clock again";
}

Result<std::vector<videoSegment>> dvdCellSegments(const std::string& videoTS, int titleSet) {
  POMEX_ASSIGN_OR_RETURN(dvdvideo::videots::Folder folder, dvdvideo::videots::Folder::Open(videoTS));
  return dvdCellSegments(folder, titleSet);
}

// Lays the cells of a title set on one timeline, timed by the IFO and not by the VOBs' stamps.
// Cells of 600 and 300 seconds start at 0 and 600, so time 650 is 50 seconds into the second one.
// The input of each segment begins at its cell, so times inside it count from there.
Result<std::vector<videoSegment>> dvdCellSegments(const dvdvideo::videots::Folder& folder, int titleSet) {
  POMEX_ASSIGN_OR_RETURN(dvdvideo::ifo::Disc disc, dvdvideo::ifo::InspectFolder(folder));
  const dvdvideo::ifo::File* vts = nullptr;
  for (const dvdvideo::ifo::File& f : disc.TitleSets) {
    if (f.VTS == titleSet) vts = &f;
  }
  if (!vts) return Unexpected(Errorf("screenshots: title set %d has no IFO", int64_t(titleSet)));
  // A set whose chains did not read fails as a whole, which lets the caller fall back to the plain
  // VOB parts and say why.
  if (vts->TitleChainsError) return Unexpected(vts->TitleChainsError);
  POMEX_ASSIGN_OR_RETURN(dvdvideo::videots::VOBSet set, dvdvideo::videots::VOBSet::OpenTitle(folder, titleSet));
  std::vector<videoSegment> out;
  // Several program chains can play the same cells. Keying on the first and last sector puts such
  // a cell on the timeline once, at its first appearance.
  std::set<std::pair<uint32_t, uint32_t>> seen;
  double start = 0;
  for (const dvdvideo::ifo::ProgramChain& pgc : vts->TitleChains) {
    for (const dvdvideo::ifo::CellPlayback& cell : pgc.CellPlayback()) {
      if (otherAngle(cell) || !seen.insert({cell.FirstSector, cell.LastSector}).second) continue;
      Result<std::chrono::nanoseconds> length = cell.PlaybackTime.Duration();
      // A cell without a readable, positive length has no span on the timeline and is left out.
      if (!length || length->count() <= 0) continue;
      POMEX_ASSIGN_OR_RETURN(std::vector<dvdvideo::videots::VOBSet::Piece> pieces,
                             set.Locate(cell.FirstSector, cell.LastSector - cell.FirstSector + 1));
      std::vector<fileRange> ranges;
      for (const auto& p : pieces) ranges.push_back({p.Path, p.Offset, p.Length});
      POMEX_ASSIGN_OR_RETURN(std::string url, rangeInputURL(ranges));
      const double seconds = std::chrono::duration<double>(*length).count();
      out.push_back({std::move(url), start, seconds});
      start += seconds;
    }
  }
  return out;
}

// Measures the parts one by one and places each at the sum of the lengths before it. A failed
// probe stops the work, and the segments before it keep the times already written.
Status resolveDVDVideoSegmentTimings(const Context& ctx, Runner& runner, const std::string& ffmpeg,
                                     std::vector<videoSegment>& segments, api::Logger* logger) {
  api::Logger& log = screenshotLogger(logger);
  double start = 0;
  for (size_t i = 0; i < segments.size(); ++i) {
    Result<double> d = probeVideoDuration(ctx, runner, ffmpeg, segments[i].SourcePath);
    if (!d) return Unexpected(Errorf("screenshots: probe DVD segment %d duration: %w", int64_t(i + 1), d.error()));
    segments[i].StartSeconds = start;
    segments[i].DurationSeconds = *d;
    log.Tracef("screenshots: DVD segment timing measured segment=%d start_seconds=%.3f duration_seconds=%.3f input=%s",
               int64_t(i), start, *d, segments[i].SourcePath);
    start += *d;
  }
  return OkStatus();
}

namespace {

Error unreadableClipError(size_t i, const videoSegment& seg) {
  return Errorf("screenshots: BDMV clip %d (%s) %s: no frame can be read from it", int64_t(i + 1), seg.Clip,
                unreadableClipWhich(seg));
}

}  // namespace

// Turns the in-time of each playlist item into a seek offset from the start of its stream. The
// check for unreadable clips comes before any probe, so a clip without an input never reaches
// FFmpeg.
Status resolveBDMVSegmentOffsets(const Context& ctx, Runner& runner, const std::string& ffmpeg,
                                 std::vector<videoSegment>& segments, api::Logger* logger) {
  api::Logger& log = screenshotLogger(logger);
  // The capture's rule, which the playlist choice and the metadata preview apply too.
  if (std::optional<size_t> bad = firstUnreadableClip(segments)) {
    return Unexpected(unreadableClipError(*bad, segments[*bad]));
  }
  // A playlist can play one clip many times. The start is kept per input, so each input is probed
  // once.
  std::map<std::string, double> starts;
  for (size_t i = 0; i < segments.size(); ++i) {
    videoSegment& seg = segments[i];
    if (seg.ClipInSeconds < 0) continue;
    auto known = starts.find(seg.SourcePath);
    if (known == starts.end()) {
      Result<double> first = probeVideoStart(ctx, runner, ffmpeg, seg.SourcePath);
      if (!first) {
        return Unexpected(
            Errorf("screenshots: probe BDMV clip %d (%s) start: %w", int64_t(i + 1), seg.Clip, first.error()));
      }
      known = starts.emplace(seg.SourcePath, *first).first;
    }
    // In-times stand on the clip's own clock, which need not begin at zero. With a stream that
    // starts at 11.65 s, an in-time of 71.65 s means seeking to 60. An in-time before the stream's
    // start is held at 0.
    seg.SeekOffsetSeconds = std::max(0.0, seg.ClipInSeconds - known->second);
    log.Tracef(
        "screenshots: BDMV item timing item=%d start_seconds=%.3f duration_seconds=%.3f offset_seconds=%.3f input=%s",
        int64_t(i), seg.StartSeconds, seg.DurationSeconds, seg.SeekOffsetSeconds, seg.SourcePath);
  }
  return OkStatus();
}

// Chooses the timing method by looking at the segments alone. The first one decides for Blu-ray,
// so a list must not mix playlist items with DVD parts.
Status resolveSegmentTimings(const Context& ctx, Runner& runner, const std::string& ffmpeg,
                             std::vector<videoSegment>& segments, api::Logger* logger) {
  if (segments.empty()) return OkStatus();
  // Playlist items carry their own lengths; DVD parts are measured.
  if (segments.front().ClipInSeconds >= 0) return resolveBDMVSegmentOffsets(ctx, runner, ffmpeg, segments, logger);
  // DVD cells are timed by the IFO.
  if (std::all_of(segments.begin(), segments.end(), [](const videoSegment& s) { return s.DurationSeconds > 0; })) {
    return OkStatus();
  }
  return resolveDVDVideoSegmentTimings(ctx, runner, ffmpeg, segments, logger);
}

// ---- Resolution ----

Status resolveVideoInfo(const Context& ctx, const std::string& tmpRoot, api::Logger* logger,
                        const api::PreparedMetadata& meta, videoInfo* info) {
  api::Logger& log = screenshotLogger(logger);
  *info = videoInfo{};
  // The path used when no disc branch finds a source. If both paths are blank there is nothing to
  // resolve and the call fails.
  std::string base(strings::TrimSpace(meta.VideoPath));
  if (base.empty()) base = std::string(strings::TrimSpace(meta.SourcePath));
  if (base.empty()) return Unexpected(errors::New("screenshots: source path required"));
  std::string kind = screenshotSourceKind(meta);
  std::string disc = screenshotLogField(meta.DiscType);
  log.Tracef(
      "screenshots: video info input kind=%s disc=%s source_path=%s video_path=%s darodirar_present=%t "
      "selected_playlists=%d tvpack=%t",
      kind, disc, meta.SourcePath, meta.VideoPath, !strings::TrimSpace(meta.DarodIrarJSONPath).empty(),
      int64_t(meta.SelectedBDMVPlaylists.size()), meta.TVPack);

  // The report is optional. A failure to read it is logged and leaves zeros, which the disc
  // branches and the defaults below fill in where they can.
  Result<videoInfo> timing = loadDarodIrarTiming(meta.DarodIrarJSONPath);
  if (!timing) {
    log.Debugf("screenshots: darodirar timing unavailable err=%s", redaction::RedactValue(timing.error().Message()));
    timing = videoInfo{};
  }
  *info = std::move(*timing);
  log.Tracef(
      "screenshots: darodirar timing duration_seconds=%.3f frame_rate=%.3f width=%d height=%d width_scale=%.3f "
      "height_scale=%.3f",
      info->DurationSeconds, info->FrameRate, info->Width, info->Height, info->WidthScale, info->HeightScale);

  std::string discType(strings::TrimSpace(meta.DiscType));
  if (strings::EqualFold(discType, "BDMV")) {
    // An image's stream files are no files of their own: only its playlist items can be read.
    const bool image = isDiscImage(meta.SourcePath);
    std::optional<std::string> chosen;
    if (!image) {
      POMEX_ASSIGN_OR_RETURN(chosen, selectBDMVFileFromMetadata(ctx, meta));
    }
    if (chosen) {
      info->SourcePath = *chosen;
      log.Tracef("screenshots: BDMV source selected method=metadata path=%s", info->SourcePath);
    }
    log.Tracef("screenshots: BDMV summary lookup tmp_root_present=%t playlist=%s", !strings::TrimSpace(tmpRoot).empty(),
               paths::PrimaryBDMVPlaylist(meta));
    // No summary is fine, but one that fails to read ends the resolve.
    POMEX_ASSIGN_OR_RETURN(std::shared_ptr<discparse::BDInfo> summary, loadBDInfo(tmpRoot, meta));
    if (summary) {
      // The summary only fills gaps: a duration or rate the report already gave is kept.
      if (info->DurationSeconds <= 0) info->DurationSeconds = parseDurationSeconds(summary->Length);
      if (info->FrameRate <= 0) info->FrameRate = parseFPS(summary.get());
      if (info->SourcePath.empty() && !image) {
        Result<std::string> picked = selectBDMVFile(ctx, meta.SourcePath, summary.get());
        if (!picked) {
          log.Debugf("screenshots: BDMV source selection unavailable err=%s",
                     redaction::RedactValue(picked.error().Message()));
        } else {
          info->SourcePath = *picked;
          log.Tracef("screenshots: BDMV source selected method=bdinfo path=%s", info->SourcePath);
        }
      }
      log.Tracef("screenshots: BDMV summary applied duration_seconds=%.3f frame_rate=%.3f files=%d",
                 info->DurationSeconds, info->FrameRate, int64_t(summary->Files.size()));
    } else {
      log.Tracef("screenshots: BDMV summary not available");
    }
    // Frames are planned over the playlist, so each is read from the item that holds it.
    Result<std::vector<videoSegment>> items = bdmvPlaylistSegments(ctx, meta, &info->Notes);
    // A playlist that does not read is not fatal. The source chosen above stays, and the frames
    // are planned on that single file.
    if (!items) {
      log.Debugf("screenshots: BDMV playlist items unavailable err=%s",
                 redaction::RedactValue(items.error().Message()));
    } else if (!items->empty()) {
      std::set<std::string> said;
      for (const videoSegment& seg : *items) {
        // A clip that is played more than once gets one note, not one per item. This loop has to
        // come before the move below, which empties the list.
        if ((seg.ClipMissing || seg.ClipBytes == 0) && said.insert(seg.Clip).second) {
          info->Notes.push_back(Sprintf("%s, which the playlist plays, %s: no frame can be read from it", seg.Clip,
                                        unreadableClipWhich(seg)));
        }
      }
      info->Segments = std::move(*items);
      // The front segment's path is blank when its clip is missing. The last fallback of this
      // method then supplies the base path.
      if (info->SourcePath.empty()) info->SourcePath = info->Segments.front().SourcePath;
      // The report describes one clip; the frames stand on the playlist's timeline.
      info->DurationSeconds = info->Segments.back().StartSeconds + info->Segments.back().DurationSeconds;
      log.Tracef("screenshots: BDMV playlist items=%d", int64_t(info->Segments.size()));
    }
  }
  if (strings::EqualFold(discType, "DVD")) {
    log.Tracef("screenshots: DVD source selection root=%s", meta.SourcePath);
    POMEX_ASSIGN_OR_RETURN(dvdvideo::videots::Folder folder, openDVDFolder(ctx, meta.SourcePath));
    POMEX_ASSIGN_OR_RETURN(std::vector<dvdTitleVOB> vobs, selectDVDVOBs(ctx, folder));
    info->SourcePath = vobs.front().path;
    // The plan spans the whole title set, whose titles each restart their clock: a time is read
    // from the cell that holds it. Without usable navigation the parts stand on one timeline.
    std::optional<dvdVOBName> name = parseDVDVOBName(vobs.front().name);
    // Only a two digit set name leads to an IFO: "01" becomes 1. A different name, or "00", gives
    // no usable number and takes the fallback path below.
    const bool numbered =
        name && name->titleSet.size() == 2 &&
        std::all_of(name->titleSet.begin(), name->titleSet.end(), [](char c) { return c >= '0' && c <= '9'; });
    const int64_t titleSet = numbered ? digitsOnly(name->titleSet) : 0;
    Result<std::vector<videoSegment>> cells =
        titleSet >= 1 ? dvdCellSegments(folder, int(titleSet))
                      : Unexpected(errors::New("screenshots: no title set number"));
    if (cells && !cells->empty()) {
      info->Segments = std::move(*cells);
      // Unlike the Blu-ray branch, this one keeps a duration that the report already gave, and the
      // cells supply it only when there is none.
      if (info->DurationSeconds <= 0) {
        info->DurationSeconds = info->Segments.back().StartSeconds + info->Segments.back().DurationSeconds;
      }
    } else {
      if (!cells) {
        log.Debugf("screenshots: DVD cells unavailable err=%s", redaction::RedactValue(cells.error().Message()));
        if (std::string damage = damagedIFONote(cells.error(), titleSet); !damage.empty()) {
          info->Notes.push_back(damage);
        }
      }
      // A lone VOB needs no segments, since SourcePath already points at it and a time can be used
      // directly. Two or more parts are put on a timeline whose lengths are measured later.
      if (vobs.size() >= 2) info->Segments = buildVideoSegments(vobs);
    }
    log.Tracef("screenshots: DVD source selected path=%s segments=%d", info->SourcePath,
               int64_t(info->Segments.size()));
  }
  if (info->SourcePath.empty()) {
    info->SourcePath = base;
    log.Tracef("screenshots: video source selected method=base path=%s", base);
  }
  // buildScreenshotSelections plans nothing for a rate of zero, so an unknown rate is replaced
  // here.
  if (info->FrameRate <= 0) info->FrameRate = kDefaultFrameRate;
  log.Debugf("screenshots: video info resolved kind=%s disc=%s duration_seconds=%.3f frame_rate=%.3f selected_path=%s",
             kind, disc, info->DurationSeconds, info->FrameRate, info->SourcePath);
  return OkStatus();
}

double segmentFallbackTimestamp(double d) { return d > 0 && d <= 1 ? d * 0.5 : kSegmentFallbackSeconds; }

// Maps a timeline time to the inputs worth trying, best first. The first entry is the segment that
// holds t, and the later segments follow as substitutes. With segments of 600 and 300 seconds, t =
// 700 gives 100 s into the second one. The result is never empty.
std::vector<segmentCandidate> resolveSegmentCandidates(const videoInfo& info, double t) {
  const auto& segs = info.Segments;
  const int64_t n = int64_t(segs.size());
  // Used when there are no segments or none has an input: the source as a whole at time t, with -1
  // to say that no segment is meant.
  std::vector<segmentCandidate> whole = {{info.SourcePath, t, -1, 0}};
  if (n == 0) return whole;
  auto usable = [&](int64_t j) {
    return !strings::TrimSpace(segs[size_t(j)].SourcePath).empty() && segs[size_t(j)].DurationSeconds > 0;
  };
  int64_t b = 0;
  double u = t;
  bool stopped = false;
  for (int64_t j = 0; j < n && !stopped; ++j) {
    if (!usable(j)) continue;
    double s = segs[size_t(j)].StartSeconds;
    double d = segs[size_t(j)].DurationSeconds;
    if (t <= 0) {
      b = j;
      u = 0;
      stopped = true;
    } else if (t >= s + d) {
      // t lies at or past the end of this segment, so the next index is the best guess so far. A
      // time exactly on a border thus belongs to the later segment.
      b = j + 1;
    } else {
      b = j;
      // A segment that is not usable leaves a hole in the timeline. With usable spans 0 to 10 and
      // 20 to 30, t = 15 lands on the second at -5, which is raised to its start.
      u = std::max(0.0, t - s);
      stopped = true;
    }
  }
  if (!stopped) u = t;
  // t lies past the end, so the last segment is read shortly before its own end, where there
  // should still be a frame. A segment no longer than the margin is taken at its full length.
  if (b >= n) {
    b = n - 1;
    double d = segs[size_t(b)].DurationSeconds;
    u = d > kSegmentEndMargin ? d - kSegmentEndMargin : d;
  }
  if (u < 0) u = 0;
  std::vector<segmentCandidate> out;
  int64_t fallback = 0;
  for (int64_t k = b; k < n; ++k) {
    const videoSegment& seg = segs[size_t(k)];
    if (strings::TrimSpace(seg.SourcePath).empty()) continue;
    // The exact time applies only to the first candidate. Substitutes do not hold t, so they get a
    // fixed early time of their own.
    double at = out.empty() ? u : segmentFallbackTimestamp(seg.DurationSeconds);
    // The seek offset is added last, because the times above count from the start of the item and
    // not of the stream. It must have been resolved by then, or a playlist item would be read at
    // the wrong place.
    out.push_back({seg.SourcePath, at + seg.SeekOffsetSeconds, k, fallback++});
  }
  if (out.empty()) return whole;
  return out;
}

// Takes the best candidate only. front() is valid because the candidate list always has at least
// one entry.
std::pair<std::string, double> resolveSegmentTimestamp(const videoInfo& info, double t) {
  segmentCandidate c = resolveSegmentCandidates(info, t).front();
  return {c.SourcePath, c.Timestamp};
}

// Spreads count frames evenly from 5 percent of the film, or 10 percent for TV, toward the 90
// percent mark. Four frames over 6000 s at 24 fps: 144000 frames, offset 7200, span 122400 and
// step 30600, so frames 7200, 37800, 68400 and 99000. The last one stays a step short of the mark.
// A count, duration or rate that is not positive gives an empty list.
std::vector<api::ScreenshotSelection> buildScreenshotSelections(int64_t count, double duration, double rate,
                                                                const api::PreparedMetadata& meta) {
  std::vector<api::ScreenshotSelection> out;
  if (count < 1 || duration <= 0 || rate <= 0) return out;
  int64_t frames = int64_t(duration * rate);
  int64_t offset =
      strings::EqualFold(meta.DarodIrarCategory, "TV") ? int64_t(0.1 * double(frames)) : int64_t(0.05 * double(frames));
  int64_t span = int64_t(0.9 * double(frames)) - offset;
  int64_t step = count > 1 ? span / count : span;
  for (int64_t j = 0; j < count; ++j) {
    api::ScreenshotSelection s;
    s.Index = j;
    s.Frame = offset + j * step;
    // The time is taken from the whole frame number, so the two agree: frame 7200 at 24 fps is 300
    // s.
    s.TimestampSeconds = double(s.Frame) / rate;
    s.Source = "auto";
    out.push_back(std::move(s));
  }
  return out;
}

// Needs both the setting and a matching HDR label. The label is searched in upper case for a part
// of the text, so "HDR10" and "dv hdr" both match.
bool shouldTonemap(const api::PreparedMetadata& meta, const config::Config& cfg) {
  if (!cfg.ScreenshotHandling.ToneMap) return false;
  std::string hdr = strings::ToUpper(meta.HDR);
  return strings::Contains(hdr, "HDR") || strings::Contains(hdr, "DV");
}

// The order of the tests matters. A disc type wins over the rest, giving for instance "disc_bdmv",
// and a pack flag wins over an episode number.
std::string screenshotSourceKind(const api::PreparedMetadata& meta) {
  std::string disc(strings::TrimSpace(meta.DiscType));
  if (!disc.empty()) return "disc_" + strings::ToLower(sanitizeFilename(disc));
  if (meta.TVPack) return "season_pack";
  if (strings::EqualFold(strings::TrimSpace(meta.DarodIrarCategory), "TV")) {
    // A TV source without an episode number from either place is taken for a whole season.
    return meta.EpisodeInt > 0 || meta.Release.Episode > 0 ? "episode" : "season_pack";
  }
  std::string_view video = strings::TrimSpace(meta.VideoPath);
  std::string_view source = strings::TrimSpace(meta.SourcePath);
  // Without two differing paths there is no sign of a larger pack around the video.
  if (video.empty() || source.empty() || pathutil::SamePath(video, source)) return "single_file";
  return "pack_item";
}

// Keeps ASCII letters, digits, dots, underscores and hyphens and replaces the rest, so "Café 1"
// becomes "Caf__1". Blank text gives "screens", so the result is never empty.
std::string sanitizeFilename(std::string_view text) {
  std::string_view t = strings::TrimSpace(text);
  if (t.empty()) return "screens";
  std::string out;
  size_t i = 0;
  while (i < t.size()) {
    unsigned char c = static_cast<unsigned char>(t[i]);
    if (c < 0x80) {
      bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
                  c == '-';
      out.push_back(keep ? char(c) : '_');
      ++i;
    } else {
      // One underscore per character, not per byte.
      auto r = strings::DecodeRune(t.substr(i));
      out.push_back('_');
      // Moves on by at least one byte, so that bytes which do not decode cannot keep the loop in
      // place.
      i += size_t(r.size > 0 ? r.size : 1);
    }
  }
  return out;
}

// Blank text is handled first, because sanitizeFilename would log it as "screens", which reads
// like a real value.
std::string screenshotLogField(std::string_view text) {
  if (strings::TrimSpace(text).empty()) return "none";
  return sanitizeFilename(text);
}

}  // namespace pomex::services::screenshots
