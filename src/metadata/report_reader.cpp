// The one reader of the JSON media-analysis report, and the facts derived from its tracks.
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "base/files.h"
#include "base/format.h"
#include "base/regex.h"
#include "base/strings.h"
#include "languageutil/language.h"
#include "metadata/internal.h"

namespace pomex::metadata {

namespace {

// Turns a JSON media-analysis report into a flat list of track objects and derives facts from it:
// languages, unique ID, DVD properties and a resolution label. The two loaders parse a file or a
// payload and hand the document to tracksOf; the functions after them work on the returned list.
// Field reads go through trackString, which tries a list of keys in order and gives "" when none
// has a value. Both resolution paths end in snapAndMapResolution, which needs the "p" or "i"
// letter from normalizeDVDScan. The only lasting state is constant regexes and tables, built on
// first use.
constexpr size_t kMaxReportReadBytes = size_t{256} << 20;

const Regexp& reWidth() {
  static const Regexp re = Regexp::MustCompile(R"((?i)Width\s*:\s*(\d+))");
  return re;
}
const Regexp& reHeight() {
  static const Regexp re = Regexp::MustCompile(R"((?i)Height\s*:\s*(\d+))");
  return re;
}
const Regexp& reFrameRate() {
  // The capture stops at the first character that is neither digit nor dot, so "Frame rate :
  // 23.976 FPS" gives "23.976".
  static const Regexp re = Regexp::MustCompile(R"((?i)Frame\s*rate\s*:\s*([\d.]+))");
  return re;
}
const Regexp& reScanType() {
  // Takes the rest of the line but stops before \r, so reports with Windows line ends give the
  // same value.
  static const Regexp re = Regexp::MustCompile(R"((?i)Scan\s*type\s*:\s*([^\r\n]+))");
  return re;
}
const Regexp& reInterlacedName() {
  // The word boundaries accept "Film.576i.DVD" but not "1576i", where a digit touches the number.
  static const Regexp re = Regexp::MustCompile(R"((?i)\b(1080i|576i|480i)\b)");
  return re;
}
const Regexp& reFirstNumber() {
  static const Regexp re = Regexp::MustCompile(R"(\d+(?:\.\d+)?)");
  return re;
}

std::string regexString(const Regexp& re, std::string_view text) {
  auto m = re.FindStringSubmatch(text);
  // Group 0 is the whole match and group 1 the capture, so fewer than two entries means there is
  // nothing to read. Callers treat "" as "not reported".
  if (m.size() < 2) return "";
  return std::string(strings::TrimSpace(m[1]));
}

// Gives 0 both for no match and for a reported zero; callers read 0 as unknown.
int64_t regexInt(const Regexp& re, std::string_view text) {
  std::string s = regexString(re, text);
  if (s.empty()) return 0;
  char* end = nullptr;
  long long v = std::strtoll(s.c_str(), &end, 10);
  return (end && *end == '\0') ? v : 0;
}

// Only a root that is not an object is an error. A missing or differently shaped "media" or
// "track" counts as a report without tracks: "[]" fails, while "{}" gives an empty list.
Result<std::vector<darodIrarTrack>> tracksOf(const json::Value& doc) {
  std::vector<darodIrarTrack> out;
  if (!doc.is_object()) return Unexpected(errors::New("report is not an object"));
  auto media = doc.find("media");
  if (media == doc.end() || !media->is_object()) return out;
  auto track = media->find("track");
  if (track == media->end() || !track->is_array()) return out;
  for (const auto& t : *track) {
    if (t.is_object()) out.push_back(t);
  }
  return out;
}

std::string trackType(const darodIrarTrack& t) {
  return strings::ToLower(strings::TrimSpace(trackString(t, {"@type"})));
}

// The dot is looked for after the last slash of either kind, so "/a.b/file" has no extension. The
// result is in lower case and keeps its dot, as in ".mkv".
std::string extensionOf(std::string_view path) {
  size_t slash = path.find_last_of("/\\");
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = last.rfind('.');
  return dot == std::string_view::npos ? "" : strings::ToLower(last.substr(dot));
}

// Rounds up to the first listed value that is not below v, so the list must be ascending. With the
// width list 352 becomes 720, 0 stays 0 because the list starts with it, and 20000 is past the end
// and gives 0.
int64_t snapTo(int64_t v, std::initializer_list<int64_t> standard) {
  for (int64_t s : standard) {
    if (s >= v) return s;
  }
  return 0;
}

const std::map<std::string, std::string>& resolutionTable() {
  // The lambda runs once, which lets the map be filled by a loop and still be const afterwards.
  static const std::map<std::string, std::string> table = [] {
    std::map<std::string, std::string> t = {
        {"3840x2160p", "2160p"}, {"2560x1440p", "1440p"},  {"1920x1080p", "1080p"}, {"1920x1080i", "1080i"},
        {"1280x720p", "720p"},   {"1280x540p", "720p"},    {"1280x576p", "720p"},   {"1024x576p", "576p"},
        {"1024x576i", "576i"},   {"960x540p", "540p"},     {"960x540i", "540i"},    {"854x480p", "480p"},
        {"854x480i", "480i"},    {"720x576p", "576p"},     {"720x576i", "576i"},    {"720x480p", "480p"},
        {"720x480i", "480i"},    {"15360x8640p", "8640p"}, {"7680x4320p", "4320p"},
    };
    // Each label also maps to itself. This lets snapAndMapResolution use the same table to check
    // whether a release's own resolution is a known label.
    for (const char* label : {"2160p", "1440p", "1080p", "1080i", "720p", "576p", "576i", "540p", "540i", "480p",
                              "480i", "8640p", "4320p", "OTHER"}) {
      t[label] = label;
    }
    return t;
  }();
  return table;
}

// Fallback keyed by width and scan letter alone, for when the full size has no entry. A missing
// key, such as "1280i", ends as "OTHER".
const std::map<std::string, std::string>& widthTable() {
  static const std::map<std::string, std::string> table = {
      {"3840p", "2160p"}, {"1920p", "1080p"}, {"1920i", "1080i"},  {"1280p", "720p"}, {"1024p", "576p"},
      {"1024i", "576i"},  {"960p", "540p"},   {"960i", "540i"},    {"854p", "480p"},  {"854i", "480i"},
      {"720p", "576p"},   {"720i", "576i"},   {"15360p", "4320p"},
  };
  return table;
}

}  // namespace

Result<std::vector<darodIrarTrack>> loadDarodIrarDoc(const std::string& path) {
  // A blank path means there is no report and succeeds with no tracks; a path that cannot be read
  // is an error.
  if (strings::TrimSpace(path).empty()) return std::vector<darodIrarTrack>{};
  auto data = files::ReadFile(path, kMaxReportReadBytes);
  if (!data) return Unexpected(Errorf("metadata: read darodirar json: %w", data.error()));
  auto doc = json::Parse(*data);
  if (!doc) return Unexpected(Errorf("metadata: parse darodirar json: %w", doc.error()));
  auto tracks = tracksOf(*doc);
  if (!tracks) return Unexpected(Errorf("metadata: parse darodirar json: %w", tracks.error()));
  return tracks;
}

Result<std::vector<darodIrarTrack>> loadDarodIrarDocFromJSONPayload(std::string_view payload) {
  if (strings::TrimSpace(payload).empty()) return std::vector<darodIrarTrack>{};
  auto doc = json::Parse(payload);
  if (!doc) return Unexpected(Errorf("metadata: parse darodirar payload: %w", doc.error()));
  auto tracks = tracksOf(*doc);
  if (!tracks) return Unexpected(Errorf("metadata: parse darodirar payload: %w", tracks.error()));
  return tracks;
}

// A blank path, a missing file and a failed read all give "", so a caller cannot tell them apart
// from an empty file.
std::string readFileIfExists(const std::string& path) {
  if (strings::TrimSpace(path).empty()) return "";
  auto data = files::ReadFile(path, kMaxReportReadBytes);
  return data ? *data : "";
}

// Copies the tracks in report order. Types other than these three, such as text tracks, are left
// out.
darodIrarTrackSplit splitDarodIrarTracks(const std::vector<darodIrarTrack>& tracks) {
  darodIrarTrackSplit out;
  for (const auto& t : tracks) {
    std::string type = strings::ToLower(trackString(t, {"@type"}));
    if (type == "general") out.General.push_back(t);
    if (type == "video") out.Video.push_back(t);
    if (type == "audio") out.Audio.push_back(t);
  }
  return out;
}

// Keys are in order of preference: a missing, null or blank value falls through to the next one.
std::string trackString(const darodIrarTrack& track, std::initializer_list<std::string_view> keys) {
  if (!track.is_object()) return "";
  for (std::string_view k : keys) {
    auto it = track.find(std::string(k));
    if (it == track.end() || it->is_null()) continue;
    // Numbers and other non-string values are taken as their JSON text, so 1920 and "1920" read
    // the same.
    std::string v = it->is_string() ? it->get<std::string>() : it->dump();
    std::string_view t = strings::TrimSpace(v);
    // t points into v, which dies with this iteration, so the result must be a copy.
    if (!t.empty()) return std::string(t);
  }
  return "";
}

std::string firstNumericTokenString(std::string_view text) {
  return reFirstNumber().FindString(strings::TrimSpace(text));
}

// Cuts off the fraction, so "23.976" gives 23, and "720 pixels" gives 720. Only the first key with
// a non-blank value is used: if it holds no number the result is 0, even when a later key has one.
int64_t trackNumericInt(const darodIrarTrack& track, std::initializer_list<std::string_view> keys) {
  std::string num = firstNumericTokenString(trackString(track, keys));
  if (num.empty()) return 0;
  char* end = nullptr;
  double v = std::strtod(num.c_str(), &end);
  if (!end || *end != '\0') return 0;
  return static_cast<int64_t>(v);
}

// Discs are exempt. A file list outranks the source path: one .mkv in it is enough, and a list
// without any gives false whatever the source path ends in.
bool requiresUniqueID(const api::PreparedMetadata& meta) {
  if (!strings::TrimSpace(meta.DiscType).empty()) return false;
  if (!meta.FileList.empty()) {
    for (const auto& f : meta.FileList) {
      if (extensionOf(f) == ".mkv") return true;
    }
    return false;
  }
  return extensionOf(meta.SourcePath) == ".mkv";
}

// The flag says whether the record passes, not whether an ID was found: {"", true} means none is
// needed, {"", false} that a needed one is missing. A General track without an ID does not end the
// search.
std::pair<std::string, bool> validateDarodIrarUniqueID(const std::vector<darodIrarTrack>& tracks,
                                                       const api::PreparedMetadata& meta) {
  if (!requiresUniqueID(meta)) return {"", true};
  for (const auto& t : tracks) {
    if (!strings::EqualFold(trackString(t, {"@type"}), "General")) continue;
    std::string id = trackString(t, {"UniqueID", "UniqueID/String"});
    if (!id.empty()) return {id, true};
  }
  return {"", false};
}

bool isCommentaryOrCompatibilityAudioValue(std::string_view title) {
  std::string t = strings::ToLower(strings::TrimSpace(title));
  return strings::Contains(t, "commentary") || strings::Contains(t, "compatibility");
}

// Keeps the first spelling and the input order: "English", " english " gives just "English". The
// inner scan is quadratic, which suits lists as short as a file's languages.
std::vector<std::string> uniqueStrings(const std::vector<std::string>& in) {
  std::vector<std::string> out;
  for (const auto& s : in) {
    std::string t(strings::TrimSpace(s));
    if (t.empty()) continue;
    bool seen = false;
    for (const auto& o : out) seen = seen || strings::EqualFold(o, t);
    if (!seen) out.push_back(t);
  }
  return out;
}

std::pair<std::vector<std::string>, std::vector<std::string>> extractDarodIrarLanguages(
    const std::vector<darodIrarTrack>& tracks) {
  std::vector<std::string> audio, subs;
  for (const auto& t : tracks) {
    std::string type = trackType(t);
    // Languages are normalized before uniqueStrings runs, so different codes for one language can
    // merge into one entry.
    auto lang = [&] {
      return languageutil::NormalizeLanguageDisplay(
          trackString(t, {"Language", "Language_String", "Language_String2", "Language_String3"}));
    };
    if (type == "text") {
      if (auto l = lang(); !l.empty()) subs.push_back(l);
    } else if (type == "audio") {
      // Commentary and compatibility tracks would otherwise add languages the main audio does not
      // have. Subtitle tracks are not filtered by title.
      if (isCommentaryOrCompatibilityAudioValue(
              trackString(t, {"Title", "Title_String", "Title_String2", "Title_String3"}))) {
        continue;
      }
      if (auto l = lang(); !l.empty()) audio.push_back(l);
    }
  }
  return {uniqueStrings(audio), uniqueStrings(subs)};
}

// Only the exact words decide, in any letter case. Any other or missing scan type falls back to a
// marker such as "576i" in the name, and then to "p".
std::string normalizeDVDScan(std::string_view scan, std::string_view name) {
  std::string_view s = strings::TrimSpace(scan);
  if (strings::EqualFold(s, "Progressive")) return "p";
  if (strings::EqualFold(s, "Interlaced")) return "i";
  return reInterlacedName().MatchString(name) ? "i" : "p";
}

// Tries the snapped size, then the release's own label, then the width alone. 352x240 with "p"
// snaps to 720x480 and gives "480p".
snappedResolution snapAndMapResolution(int64_t width, int64_t height, std::string_view scan,
                                       std::string_view releaseResolution) {
  snappedResolution out;
  out.Width = snapTo(width, {0, 720, 854, 1024, 1280, 1920, 2560, 3840, 7680, 15360});
  out.Height = snapTo(height, {0, 480, 540, 576, 720, 1080, 1440, 2160, 4320, 8640});
  const auto& table = resolutionTable();
  std::string key = Sprintf("%dx%d%s", out.Width, out.Height, scan);
  if (auto it = table.find(key); it != table.end()) {
    out.Label = it->second;
    return out;
  }
  std::string rel(strings::TrimSpace(releaseResolution));
  if (table.contains(rel)) {
    out.Label = rel;
    return out;
  }
  // Example: 1280x1024 with "p" snaps to 1280x1080, which has no entry; without a usable release
  // label, "1280p" then gives "720p".
  auto w = widthTable().find(Sprintf("%d%s", out.Width, scan));
  out.Label = (w != widthTable().end() && table.contains(w->second)) ? w->second : "OTHER";
  return out;
}

api::DVDDarodIrar extractDVDDarodIrar(const api::PreparedMetadata& meta) {
  api::DVDDarodIrar out;
  if (!strings::EqualFold(strings::TrimSpace(meta.DiscType), "DVD")) return out;
  std::vector<darodIrarTrack> tracks;
  if (!strings::TrimSpace(meta.DVDVOBDarodIrarJSON).empty()) {
    if (auto t = loadDarodIrarDocFromJSONPayload(meta.DVDVOBDarodIrarJSON)) tracks = std::move(*t);
  }
  // Also reached when the stored payload failed to parse or held no tracks. Load errors are
  // dropped here, as the text report and the defaults can still fill the result.
  if (tracks.empty()) {
    if (auto t = loadDarodIrarDoc(meta.DarodIrarJSONPath)) tracks = std::move(*t);
  }
  // Without a video track this stays an empty object, whose lookups give "" and 0 and so trigger
  // the fallbacks below.
  darodIrarTrack video = json::Value::object();
  for (const auto& t : tracks) {
    if (trackType(t) == "video") {
      video = t;
      break;
    }
  }
  int64_t width = trackNumericInt(video, {"Width"});
  int64_t height = trackNumericInt(video, {"Height"});
  std::string text(strings::TrimSpace(meta.DVDVOBDarodIrarText));
  if (text.empty()) text = std::string(strings::TrimSpace(readFileIfExists(meta.DarodIrarTextPath)));
  if (!text.empty()) {
    // The JSON value wins; the text fills in only a dimension that is still 0.
    if (width == 0) width = regexInt(reWidth(), text);
    if (height == 0) height = regexInt(reHeight(), text);
  }
  std::string fps = trackString(video, {"FrameRate", "FrameRate_Original", "FrameRate_Num"});
  if (fps.empty() || fps == "0") {
    if (std::string f = regexString(reFrameRate(), text); !f.empty()) fps = f;
  }
  if (fps.empty()) fps = "24.000";
  std::string num = firstNumericTokenString(fps);
  if (!num.empty()) {
    char* end = nullptr;
    double v = std::strtod(num.c_str(), &end);
    // Compares whole frames: 59.940 becomes 59 and counts as high, 29.97 becomes 29 and does not.
    out.HighFrameRate = end && *end == '\0' && static_cast<int64_t>(v) > 30;
  }
  std::string scan = trackString(video, {"ScanType"});
  if (scan.empty() && !text.empty()) {
    if (std::string s = regexString(reScanType(), text); !s.empty()) scan = s;
  }
  std::string letter = normalizeDVDScan(scan, meta.SourcePath);
  auto snapped = snapAndMapResolution(width, height, letter, meta.Release.Resolution);
  // These are the snapped sizes, not the measured ones: a 352 wide video is stored as 720.
  out.Width = snapped.Width;
  out.Height = snapped.Height;
  out.FrameRate = fps;
  out.ScanType = letter;
  out.Resolution = snapped.Label;
  return out;
}

// The first video track alone decides. Both an unknown size and the label "OTHER" become "", so
// callers see one value for "no resolution".
std::string resolutionFromDarodIrar(const std::vector<darodIrarTrack>& tracks, std::string_view sourcePath) {
  for (const auto& t : tracks) {
    if (trackType(t) != "video") continue;
    int64_t w = trackNumericInt(t, {"Width"}), h = trackNumericInt(t, {"Height"});
    if (w == 0 || h == 0) return "";
    auto snapped = snapAndMapResolution(w, h, normalizeDVDScan(trackString(t, {"ScanType"}), sourcePath), "");
    return snapped.Label == "OTHER" ? "" : snapped.Label;
  }
  return "";
}

}  // namespace pomex::metadata
