/*
 * Maps one PreparedMetadata to short id strings by normalising its text and trying rules in a
 * fixed order, with a fallback value instead of an error when no rule fits. The resolvers change
 * no state but build on each other: the audio kind uses the subtitle result and the original
 * language, and the anime audio language uses the audio kind. Width and height can also come from
 * a JSON report on disk, and a failed read just passes on to the next source. The codec tables are
 * searched by substring, so the order of their entries is part of the logic.
 */
#include "trackers/impl/asc/technical.h"

#include <array>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "base/files.h"
#include "base/format.h"
#include "base/json.h"
#include "base/strings.h"
#include "trackers/impl/asc/content.h"
#include "trackers/impl/commonhttp/steps/adapter_steps.h"

namespace pomex::trackers::impl::asc {

namespace {

std::string upperTrim(std::string_view s) { return strings::ToUpper(strings::TrimSpace(s)); }
std::string lowerTrim(std::string_view s) { return strings::ToLower(strings::TrimSpace(s)); }

// A region-free Portuguese name ("pt-br" is not one).
bool isPortugueseWord(std::string_view v) {
  std::string s = lowerTrim(v);
  return s == "portuguese" || s == "português" || s == "pt";
}

// Blank entries are dropped so that resolveAudio, which counts the list, does not take one for a
// further language.
std::vector<std::string> lowerStrings(const std::vector<std::string>& in) {
  std::vector<std::string> out;
  for (const std::string& s : in)
    if (std::string t = lowerTrim(s); !t.empty()) out.push_back(std::move(t));
  return out;
}

// The table's keys must be lower case, since only the code is normalised here: " PT " finds "pt".
std::string mapLanguage(const std::map<std::string_view, std::string_view>& table, std::string_view code,
                        std::string_view fallback) {
  auto it = table.find(lowerTrim(code));
  return std::string(it == table.end() ? fallback : it->second);
}

// The lower-cased extension of the last path element, "" without a dot in it.
std::string extensionOf(std::string_view path) {
  // Cutting at the last separator of either style first keeps a dot in a folder name from passing
  // for an extension: "/r.d/film" gives "".
  size_t slash = path.find_last_of("/\\");
  std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = base.rfind('.');
  return dot == std::string_view::npos ? "" : strings::ToLower(base.substr(dot + 1));
}

// Width and height of the report's first video track that names both.
std::optional<std::pair<std::string, std::string>> reportDimensions(const api::PreparedMetadata& m) {
  // Every failure on the way down gives nullopt, so resolveResolution can go on to the release
  // texts. The track pointers point into doc and are valid only while it lives.
  const std::string path(strings::TrimSpace(m.DarodIrarJSONPath));
  if (path.empty()) return std::nullopt;
  auto text = files::ReadFile(path, kMaxReportTextBytes);
  if (!text) return std::nullopt;
  auto doc = json::Parse(*text);
  if (!doc || !doc->is_object()) return std::nullopt;
  const json::Value* media = json::FindExact(*doc, "media");
  const json::Value* tracks = media && media->is_object() ? json::FindExact(*media, "track") : nullptr;
  if (!tracks || !tracks->is_array()) return std::nullopt;
  // Keeps the digits alone, because a size may be text with a unit and grouping blanks: "1 916
  // pixels" becomes "1916". A value stored as a JSON number is turned into text first.
  auto digits = [](const json::Value* v) -> std::string {
    if (!v || v->is_null()) return "";
    std::string out;
    for (char ch : v->is_string() ? v->get<std::string>() : json::Marshal(*v))
      if (ch >= '0' && ch <= '9') out.push_back(ch);
    return out;
  };
  for (const json::Value& t : *tracks) {
    if (!t.is_object()) continue;
    const json::Value* type = json::FindExact(t, "@type");
    if (!type || !type->is_string() || strings::ToLower(type->get<std::string>()) != "video") continue;
    // A video track with only one of the two sizes is passed over, so width and height are never
    // mixed from different tracks.
    std::string w = digits(json::FindExact(t, "Width")), h = digits(json::FindExact(t, "Height"));
    if (!w.empty() && !h.empty()) return std::make_pair(w, h);
  }
  return std::nullopt;
}

// An unknown size, held as 0, becomes empty text rather than "0".
std::string positive(int64_t v) { return v > 0 ? std::to_string(v) : ""; }

}  // namespace

// A blank value matches a blank entry, as both trim to the same empty text.
bool containsFold(const std::vector<std::string>& entries, std::string_view value) {
  for (const std::string& e : entries)
    if (strings::EqualFold(strings::TrimSpace(e), strings::TrimSpace(value))) return true;
  return false;
}

// The disc type outranks any extension, and the stated container outranks the paths. The source
// path is looked at only when the video path is blank, not when that path merely lacks an
// extension.
std::string resolveContainer(const api::PreparedMetadata& m) {
  std::string disc = upperTrim(m.DiscType);
  if (disc == "DVD") return "15";
  if (disc == "BDMV") return "5";
  std::string ext = lowerTrim(m.Container);
  if (ext.empty()) {
    std::string_view path = strings::TrimSpace(m.VideoPath);
    if (path.empty()) path = strings::TrimSpace(m.SourcePath);
    ext = extensionOf(path);
  }
  if (ext == "mkv") return "6";
  if (ext == "mp4") return "8";
  return "";
}

// A disc is graded by its size, anything else by its type alone. The limits are inclusive and must
// be tested in rising order: 26,843,545,600 bytes (25 times 2^30) gives "40" and one byte more
// gives "41". DVD has its own limit, and HDDVD ignores the size.
std::string resolveQuality(const api::PreparedMetadata& m) {
  if (strings::EqualFold(m.Type, "DISC")) {
    const int64_t size = m.SourceSize;
    if (strings::EqualFold(m.DiscType, "DVD")) return size <= 7'500'000'000 ? "45" : "46";
    if (strings::EqualFold(m.DiscType, "HDDVD")) return "15";
    if (size <= 26'843'545'600) return "40";
    if (size <= 53'687'091'200) return "41";
    if (size <= 70'866'960'384) return "42";
    return "43";
  }
  static const std::map<std::string, std::string, std::less<>> kTypes = {
      {"BDRIP", "8"}, {"REMUX", "39"}, {"WEBDL", "23"}, {"DVDRIP", "3"}, {"ENCODE", "9"}, {"WEBRIP", "38"}};
  auto it = kTypes.find(upperTrim(m.Type));
  return it == kTypes.end() ? "0" : it->second;
}

// Scans from the left so that the longest run of digits before the letter wins: "1080p" matches
// 1080 at index 0 before 080 could match at index 1. With no check on what precedes the digits,
// "x12345p" gives 2345.
int64_t parseResolutionHeight(std::string_view text) {
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  for (size_t i = 0; i < text.size(); ++i) {
    for (size_t len : {size_t{4}, size_t{3}}) {
      // The letter after the digits must exist as well, hence >= and not >.
      if (i + len >= text.size()) continue;
      bool digits = true;
      for (size_t k = i; k < i + len && digits; ++k) digits = isDigit(text[k]);
      char after = text[i + len];
      if (digits && (after == 'p' || after == 'P' || after == 'i' || after == 'I'))
        return std::stoll(std::string(text.substr(i, len)));
    }
  }
  return 0;
}

// Tries three sources in turn: the stated resolution for a BDMV disc, the report's video track,
// then a height found in the resolution or release name. The last two differ in trust of the
// picture shape: the report gives its own width, the name route assumes 16:9.
std::map<std::string, std::string> resolveResolution(const api::PreparedMetadata& m) {
  if (strings::EqualFold(strings::TrimSpace(m.DiscType), "BDMV")) {
    std::string_view r = strings::TrimSpace(m.Release.Resolution);
    r = strings::TrimSuffix(r, "p");
    r = strings::TrimSuffix(r, "i");
    // Nine digits at most keep stoll within range, so it cannot throw here.
    bool digits = !r.empty() && r.size() <= 9;
    for (char c : r) digits = digits && c >= '0' && c <= '9';
    if (digits) {
      int64_t h = std::stoll(std::string(r));
      // Rounds to the nearest width: 600 * 16 / 9 is 1066.67 and gives 1067. A height of 0 falls
      // through to the report.
      if (h > 0)
        return {{"width", positive(std::llround(static_cast<double>(h) * 16.0 / 9.0))}, {"height", positive(h)}};
    }
  }
  if (auto dims = reportDimensions(m)) return {{"width", dims->first}, {"height", dims->second}};
  int64_t h = parseResolutionHeight(m.Release.Resolution);
  if (h == 0) h = parseResolutionHeight(m.ReleaseName);
  // Integer division cuts the fraction off, so 600 gives 1066 here. When no height was found both
  // values are 0 and become empty text.
  return {{"width", positive(h * 16 / 9)}, {"height", positive(h)}};
}

// VideoEncode is preferred, and VideoCodec is read only when it is blank. HDR is decided before
// the table because it has ids of its own for two families: "x265" with "HDR10" becomes HEVC and
// gives "28". AV1 has no such pair and keeps "29" with HDR too.
std::string resolveVideoCodec(const api::PreparedMetadata& m) {
  std::string codec(strings::TrimSpace(m.VideoEncode));
  if (codec.empty()) codec = strings::TrimSpace(m.VideoCodec);
  codec = strings::ToUpper(codec);
  std::string family = strings::Contains(codec, "264") ? "H264" : strings::Contains(codec, "265") ? "HEVC" : codec;
  bool hdr = strings::Contains(strings::ToUpper(m.HDR), "HDR");
  if (hdr && (family == "HEVC" || family == "H265")) return "28";
  if (hdr && (family == "AVC" || family == "H264")) return "32";
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kCodecs = {
      {{"AV1", "29"}, {"HEVC", "27"}, {"H265", "18"}, {"AVC", "30"}, {"H264", "17"}, {"VC-1", "21"}, {"MPEG-2", "11"}}};
  for (const auto& [word, id] : kCodecs)
    if (strings::Contains(codec, word)) return std::string(id);
  return "16";
}

// The first word contained in the text wins, so a longer name must stand before any shorter one
// inside it: "DTS-HD MA" before "DTS-HD" before "DTS", "DD+" before "DD", "LPCM" before "PCM".
// ATMOS leads because it appears next to a carrier codec, as in "DD+ 5.1 Atmos".
std::string resolveAudioCodec(const api::PreparedMetadata& m) {
  std::string audio = upperTrim(m.Audio);
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kCodecs = {{
      {"ATMOS", "43"},
      {"DTS:X", "25"},
      {"DTS-HD MA", "24"},
      {"DTS-HD", "23"},
      {"TRUEHD", "29"},
      {"DD+", "26"},
      {"E-AC-3", "26"},
      {"DD", "11"},
      {"AC3", "11"},
      {"DTS", "12"},
      {"FLAC", "13"},
      {"LPCM", "21"},
      {"PCM", "28"},
      {"AAC", "10"},
      {"OPUS", "27"},
      {"MPEG", "17"},
  }};
  for (const auto& [word, id] : kCodecs)
    if (strings::Contains(audio, word)) return std::string(id);
  return "20";
}

std::string resolveSubtitle(const api::PreparedMetadata& m) {
  for (const std::string& s : lowerStrings(m.SubtitleLanguages))
    if (isPortugueseWord(s) || s == "brazilian portuguese") return "Embutida";
  return "S_legenda";
}

// The order of the tests decides. Portuguese audio on a work whose original language is Portuguese
// gives "4" even beside other tracks; otherwise a mix gives "2" and Portuguese alone "3".
// Subtitles count only without Portuguese audio. With "Portuguese" and "English" on an English
// original, portuguese is 1 and others is 1, hence "2".
std::string resolveAudio(const api::PreparedMetadata& m) {
  std::vector<std::string> langs = lowerStrings(m.AudioLanguages);
  int64_t portuguese = 0;
  for (const std::string& l : langs) portuguese += isPortugueseWord(l) ? 1 : 0;
  const int64_t others = static_cast<int64_t>(langs.size()) - portuguese;
  if (portuguese > 0 && isPortugueseWord(resolveOriginalLanguage(m))) return "4";
  if (portuguese > 0 && others > 0) return "2";
  if (portuguese > 0) return "3";
  if (resolveSubtitle(m) == "Embutida") return "1";
  return "7";
}

std::string resolveLanguage(const api::PreparedMetadata& m) {
  static const std::map<std::string_view, std::string_view> kLanguages = {
      {"bg", "15"}, {"da", "12"}, {"de", "3"},  {"en", "1"},  {"es", "6"},  {"fi", "14"}, {"fr", "2"},
      {"hi", "23"}, {"it", "4"},  {"ja", "5"},  {"ko", "20"}, {"nl", "17"}, {"no", "16"}, {"pl", "19"},
      {"pt", "8"},  {"ru", "7"},  {"sv", "13"}, {"th", "21"}, {"tr", "25"}, {"zh", "10"}};
  return mapLanguage(kLanguages, resolveOriginalLanguage(m), "11");
}

// These ids are numbered apart from those in resolveLanguage: "8" is ja here but pt there, so the
// two tables cannot be swapped or merged.
std::string resolveAnimeLanguage(const api::PreparedMetadata& m) {
  static const std::map<std::string_view, std::string_view> kLanguages = {
      {"de", "3"}, {"en", "4"}, {"es", "1"}, {"ja", "8"}, {"ko", "11"}, {"pt", "5"}, {"ru", "2"}, {"zh", "9"}};
  return mapLanguage(kLanguages, resolveOriginalLanguage(m), "6");
}

// Kinds 2, 3 and 4 are the ones with Portuguese audio, and "8" is the id for pt in
// resolveLanguage's table, which also serves the remaining kinds. A change to resolveAudio's ids
// must be repeated here.
std::string resolveAnimeAudioLanguage(const api::PreparedMetadata& m) {
  std::string kind = resolveAudio(m);
  return kind == "2" || kind == "3" || kind == "4" ? "8" : resolveLanguage(m);
}

// An episode number is enough on its own: season 0 with episode 5 gives "S00E05". Without an
// episode, a season above 0 gives "S01" style text.
std::string seasonEpisodeText(const api::PreparedMetadata& m) {
  if (m.EpisodeInt > 0) return Sprintf("S%02dE%02d", m.SeasonInt, m.EpisodeInt);
  if (m.SeasonInt > 0) return Sprintf("S%02d", m.SeasonInt);
  return "";
}

// Season and episode texts take precedence, and the numbers are used only when both texts are
// blank. One filled text is thus enough to keep the numbers out.
std::string resolveUploadTitle(const api::PreparedMetadata& m) {
  std::string title = resolveDisplayTitle(m);
  if (categoryOf(m) != "TV") return title;
  std::string episode = std::string(strings::TrimSpace(m.SeasonStr)) + std::string(strings::TrimSpace(m.EpisodeStr));
  if (strings::TrimSpace(episode).empty()) episode = seasonEpisodeText(m);
  return std::string(strings::TrimSpace(title + " - " + episode));
}

}  // namespace pomex::trackers::impl::asc
