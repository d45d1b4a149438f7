// Source, type, UHD, region, codec and encode facts of a release, from its report, its name and
// the Blu-ray summary.
#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "base/regex.h"
#include "base/strings.h"
#include "metadata/media_details.h"
#include "pathutil/pathutil.h"

namespace pomex::metadata {
namespace {

// Works out where a release comes from and how it was made, using the report tracks, the stored
// release fields, the path and the Blu-ray summary. sourceAndType makes the main decision: it
// fills a missing type from the source, then from the name, lets the disc type correct the source,
// and gives web signals the last word on both. The other functions supply its guesses or settle a
// separate fact such as region or codec. They share no state beyond constant tables, and an empty
// string stands for nothing found.
std::string sourceNormalForm(std::string_view s) {
  std::string out;
  for (char c : strings::ToUpper(strings::TrimSpace(s))) {
    if (c != '-' && c != ' ' && c != '_') out.push_back(c);
  }
  return out;
}

bool isDiscTypeWord(std::string_view disc) {
  std::string d = strings::ToUpper(strings::TrimSpace(disc));
  return d == "BDMV" || d == "DVD" || d == "HDDVD";
}

}  // namespace

// A category says what the work is, not how it was released, so sourceAndType replaces it when it
// can and otherwise keeps it.
bool isCategoryType(std::string_view t) {
  std::string u = strings::ToUpper(strings::TrimSpace(t));
  return u == "MOVIE" || u == "TV";
}

std::string inferReleaseTypeFromSource(std::string_view source) {
  std::string s = sourceNormalForm(source);
  if (strings::Contains(s, "WEBDL")) return "WEBDL";
  if (strings::Contains(s, "WEBRIP")) return "WEBRIP";
  if (strings::Contains(s, "HDTV")) return "HDTV";
  return "";
}

bool isWebSourceValue(std::string_view source) {
  std::string s = sourceNormalForm(source);
  return s == "WEB" || s == "WEBDL" || s == "WEBRIP";
}

std::string inferReleaseTypeFromName(std::string_view path) {
  // WEB counts only as a word of its own or as web-dl, so Film.WEB.x264 gives WEBDL while Cobweb
  // does not. WEBRip slips past because r follows web, and the next test catches it.
  static const Regexp webWord = Regexp::MustCompile(R"((?i)(^|[ ._-])web([ ._-]|$)|web-?dl)");
  std::string base = pathutil::Base(path);
  std::string lower = strings::ToLower(strings::TrimSpace(base));
  if (!lower.empty()) {
    if (webWord.MatchString(lower)) return "WEBDL";
    if (strings::Contains(lower, "webrip")) return "WEBRIP";
  }
  std::string s;
  for (char c : strings::ToUpper(base)) {
    if (c != '.' && c != '-' && c != '_' && c != ' ') s.push_back(c);
  }
  // With the separators gone, DVD-Rip becomes DVDRIP and is found. The first entry that matches
  // wins, so a name with both REMUX and HDTV is a REMUX.
  for (const char* t : {"REMUX", "WEBDL", "WEBRIP", "HDTV", "DVDRIP"}) {
    if (strings::Contains(s, t)) return t;
  }
  return "";
}

bool isKnownReleaseSource(std::string_view source) {
  // Only case and outer blanks are evened out before the lookup, hence the separate spellings of
  // Blu-ray. A source not listed, such as Ultra HDTV, makes sourceAndType try the name first.
  static const std::set<std::string, std::less<>> known = {
      "BD",      "DVD",     "WEB",     "BDMV",    "HDTV",    "HDDVD",    "UHDTV",
      "BLURAY",  "HD DVD",  "BLU RAY", "BLU-RAY", "PAL DVD", "NTSC DVD", "BLU-RAY 3D"};
  return known.contains(strings::ToUpper(strings::TrimSpace(source)));
}

std::string threeDFromBDInfo(const discparse::BDInfo* bd) {
  if (bd && !bd->Video.empty() && !strings::TrimSpace(bd->Video.front().ThreeD).empty()) return "3D";
  return "";
}

// General tracks are read before Video ones, and the first track with an answer ends the search.
// Within a track a stated standard beats the frame rate: 25.000 gives PAL, and a rate with neither
// 25 nor 50 in it, such as 29.970, gives NTSC.
std::string dvdSystemFromMedia(const std::vector<darodIrarTrack>& tracks) {
  auto split = splitDarodIrarTracks(tracks);
  std::vector<const darodIrarTrack*> order;
  // The list points into split, so split has to stay alive until the loop below is done.
  for (const auto& t : split.General) order.push_back(&t);
  for (const auto& t : split.Video) order.push_back(&t);
  for (const auto* t : order) {
    std::string standard = strings::ToUpper(trackString(*t, {"Standard"}));
    if (standard == "PAL" || standard == "NTSC") return standard;
    std::string rate = trackString(*t, {"FrameRate", "FrameRate_Original", "FrameRate_Num"});
    if (strings::Contains(rate, "25") || strings::Contains(rate, "50")) return "PAL";
    if (!rate.empty()) return "NTSC";
  }
  return "";
}

std::pair<std::string, std::string> sourceAndType(const std::vector<darodIrarTrack>& tracks,
                                                  const api::PreparedMetadata& meta) {
  std::string source(strings::TrimSpace(meta.Release.Source));
  std::string type(strings::TrimSpace(meta.Release.Type));
  std::string disc = strings::ToUpper(strings::TrimSpace(meta.DiscType));
  if (type.empty() || isCategoryType(type)) {
    if (auto t = inferReleaseTypeFromSource(source); !t.empty()) type = t;
  }
  if (type.empty() || isCategoryType(type)) {
    if (auto t = inferReleaseTypeFromName(meta.SourcePath); !t.empty()) type = t;
  }
  if (type.empty() && isDiscTypeWord(disc)) type = "DISC";
  if (source.empty() || !isKnownReleaseSource(source)) {
    if (auto s = inferReleaseSourceFromName(meta.SourcePath, type); !s.empty()) source = s;
  }
  if (disc == "BDMV") {
    // The spelling depends on what was made from the disc: Blu-ray for the full disc, BluRay for a
    // remux or encode. Other types keep the source found so far.
    if (type == "DISC") source = "Blu-ray";
    if (type == "REMUX" || type == "ENCODE") source = "BluRay";
  } else if (disc == "DVD") {
    std::string system = dvdSystemFromMedia(tracks);
    if (type == "REMUX" && !system.empty()) system += " DVD";
    if (!system.empty()) source = system;
  } else if (disc == "HDDVD") {
    source = type == "ENCODE" || type == "REMUX" ? "HDDVD" : "HD DVD";
  }
  if (std::string n = normalizeReleaseType(type); n == "WEBDL" || n == "WEBRIP") {
    type = n;
    source = "Web";
  }
  // Comes after the disc rules so that web signals can replace even a given type: ENCODE from
  // BluRay with a WEB-DL name ends as WEBDL from Web.
  if (auto t = webReleaseTypeFromSignals(type, source, meta.SourcePath); !t.empty()) {
    type = t;
    source = "Web";
  }
  if (strings::EqualFold(source, "Ultra HDTV")) source = "UHDTV";
  if (type.empty() && !isDiscTypeWord(disc)) type = "ENCODE";
  return {source, type};
}

std::string uhdFromMeta(const api::PreparedMetadata& meta) {
  if (strings::Contains(strings::ToUpper(meta.SourcePath), "UHD")) return "UHD";
  for (const auto& o : meta.Release.Other) {
    if (strings::EqualFold(strings::TrimSpace(o), "Ultra HD")) return "UHD";
  }
  // 2160p alone is not enough: a disc or remux counts as UHD, an encode only when neither source
  // field names a web source, and a WEBDL falls through to the last test.
  if (strings::EqualFold(meta.Release.Resolution, "2160p")) {
    if (meta.Type == "DISC" || meta.Type == "REMUX") return "UHD";
    if (meta.Type == "ENCODE" && !isWebSourceValue(meta.Source) && !isWebSourceValue(meta.Release.Source)) {
      return "UHD";
    }
  }
  if (strings::Contains(strings::ToLower(meta.Release.Source), "ultra")) return "UHD";
  return "";
}

// Only region codes a disc can carry: a label word such as THE in THE.FILM.USA is no region.
std::string detectRegionCode(std::string_view text) {
  static const std::set<std::string, std::less<>> known = {
      "USA", "GBR", "EUR", "JPN", "KOR", "CHN", "TWN", "HKG", "FRA", "GER", "DEU", "ITA", "ESP", "NLD",
      "BEL", "AUT", "CHE", "SWE", "NOR", "DNK", "FIN", "POL", "CZE", "HUN", "RUS", "AUS", "NZL", "CAN",
      "BRA", "MEX", "ARG", "IND", "THA", "SGP", "PRT", "GRC", "TUR", "ISR", "ZAF", "NOR", "IRL", "UKR"};
  for (const auto& w : strings::Fields(text)) {
    std::string_view t = strings::TrimSpace(w);
    if (t.size() == 3 && known.contains(t)) return std::string(t);
  }
  return "";
}

std::string regionFromBDInfo(const discparse::BDInfo* bd, std::string_view current) {
  // A region already set wins and is only trimmed and upper-cased, not checked against the known
  // codes.
  if (!strings::TrimSpace(current).empty()) return strings::ToUpper(strings::TrimSpace(current));
  if (!bd) return "";
  for (const std::string* s : {&bd->Label, &bd->Title, &bd->Path}) {
    std::string t = *s;
    std::replace(t.begin(), t.end(), '.', ' ');
    t = strings::ToUpper(t);
    // The first field with text decides, even when it holds no code. The text is upper-cased
    // beforehand because detectRegionCode compares case-sensitively.
    if (!strings::TrimSpace(t).empty()) return detectRegionCode(t);
  }
  return "";
}

std::string videoCodecFromBDInfo(const discparse::BDInfo* bd) {
  if (!bd || bd->Video.empty()) return "";
  std::string c(strings::TrimSpace(bd->Video.front().Codec));
  if (c == "VC-1 Video") return "VC-1";
  if (c == "MPEG-2 Video") return "MPEG-2";
  if (c == "MPEG-4 AVC Video") return "AVC";
  if (c == "MPEG-H HEVC Video") return "HEVC";
  return c;
}

videoEncodeFacts videoEncodeFromMedia(const std::vector<darodIrarTrack>& tracks, std::string_view type) {
  videoEncodeFacts out;
  auto video = splitDarodIrarTracks(tracks).Video;
  if (video.empty()) return out;
  const auto& v = video.front();
  std::string format = trackString(v, {"Format"});
  std::string profile = trackString(v, {"Format_Profile", "Format_Profile_Original"});
  out.Settings = !trackString(v, {"Encoded_Library_Settings"}).empty();
  out.BitDepth = trackString(v, {"BitDepth"});
  // 0 marks a video track that states no depth; with no video track the field stays empty.
  if (out.BitDepth.empty()) out.BitDepth = "0";
  std::string library = strings::ToLower(trackString(v, {"Encoded_Library_Name"}));
  bool broadcastOrWeb = type == "HDTV" || type == "WEBDL";
  bool encoded = type == "DVDRIP" || type == "ENCODE" || type == "WEBRIP";
  std::string name;
  if (format == "AVC") {
    // The same format is named by its origin: H.264 for HDTV or WEBDL, x264 for the encoded types,
    // and nothing for a remux or disc.
    name = broadcastOrWeb ? "H.264" : encoded ? "x264" : "";
  } else if (format == "HEVC") {
    name = broadcastOrWeb ? "H.265" : encoded ? "x265" : "";
  } else if (format == "AV1" || format == "VP9" || format == "VC-1") {
    name = format;
  } else if (format == "MPEG-4 Visual" && encoded) {
    name = strings::Contains(library, "xvid") ? "XviD" : strings::Contains(library, "divx") ? "DivX" : "";
  }
  // Encoder settings in an HDTV video are taken as a sign of re-encoding, so H.264 turns into x264
  // and H.265 into x265.
  if (type == "HDTV" && out.Settings) name = strings::ReplaceAll(name, "H.", "x");
  // Trimming matters when the name is empty: a High 10 remux gets Hi10P without a trailing blank.
  if (profile == "High 10") name = std::string(strings::TrimSpace("Hi10P " + name));
  out.Encode = name;
  out.Codec = format;
  if (format == "MPEG Video") {
    if (auto ver = trackString(v, {"Format_Version"}); !ver.empty()) out.Codec = "MPEG-" + ver;
  }
  return out;
}

// Judged on the video alone: a video-only encode carries its settings in the video track.
bool validateDarodIrarSettings(const std::vector<darodIrarTrack>& tracks) {
  // One video track with settings is enough; with no video track the answer is false.
  for (const auto& v : splitDarodIrarTracks(tracks).Video) {
    if (!trackString(v, {"Encoded_Library_Settings"}).empty()) return true;
  }
  return false;
}

}  // namespace pomex::metadata
