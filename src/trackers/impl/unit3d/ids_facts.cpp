/*
 * Boils loosely filled release metadata down to a few fixed words: the category, the release type
 * and the resolution, plus tests for discs and SD. The resolvers go from the most explicit field
 * to guesses from the release name and stop at the first usable answer. The category always ends
 * as TV or MOVIE, while type and resolution can come back empty and callers have to allow for
 * that. Nothing is stored between calls.
 */
#include "trackers/impl/unit3d/ids_facts.h"

#include <array>

#include "api/category.h"
#include "base/strings.h"

namespace pomex::trackers::impl::unit3d {

namespace {

// Words that normalize to neither TV nor MOVIE give an empty result, which tells
// resolveUnit3DCategory to try its next field.
std::string factsExplicitCategory(std::string_view word) {
  if (strings::TrimSpace(word).empty()) return "";
  std::string c = api::NormalizeCategory(word);
  return c == "TV" || c == "MOVIE" ? c : "";
}

// "S" and a digit anywhere, any case: the season-and-episode pattern's unanchored match.
bool factsSeasonPattern(std::string_view text) {
  // Adding to i, not subtracting from size(), keeps the unsigned bound from wrapping on empty
  // text.
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if ((text[i] == 'S' || text[i] == 's') && text[i + 1] >= '0' && text[i + 1] <= '9') return true;
  }
  return false;
}

// Holds the category words of the exact list in normalizeUnit3DTypeCandidate. Keep the two in
// step: one missing here would be returned by inferUnit3DType as a release type.
bool factsCategoryWord(std::string_view word) {
  std::string w = strings::ToUpper(strings::TrimSpace(word));
  return w == "TV" || w == "FILM" || w == "SHOW" || w == "MOVIE" || w == "SERIES" || w == "TVSHOW" ||
         w == "EPISODE";
}

}  // namespace

std::string resolveUnit3DCategory(const api::PreparedMetadata& meta) {
  if (auto c = factsExplicitCategory(meta.ExternalIDs.Category); !c.empty()) return c;
  if (auto c = factsExplicitCategory(meta.DarodIrarCategory); !c.empty()) return c;
  if (std::string c = api::NormalizeCategory(meta.Release.Category); c == "TV" || c == "MOVIE") return c;
  // Zero or less counts as unknown and falls back to the parsed release value.
  int64_t season = meta.SeasonInt > 0 ? meta.SeasonInt : meta.Release.Season;
  int64_t episode = meta.EpisodeInt > 0 ? meta.EpisodeInt : meta.Release.Episode;
  if (season > 0 || episode > 0) return "TV";
  return factsSeasonPattern(meta.ReleaseName) ? "TV" : "MOVIE";
}

// Drops dashes, underscores and spaces before comparing: "Web-DL" becomes WEBDL, and "BluRay
// REMUX" becomes BLURAYREMUX, which then matches by its REMUX part. DISC and ENCODE count just as
// whole words.
std::string normalizeUnit3DTypeCandidate(std::string_view word) {
  std::string_view trimmed = strings::TrimSpace(word);
  if (trimmed.empty()) return "";
  std::string w;
  for (char c : strings::ToUpper(trimmed)) {
    if (c != '-' && c != '_' && c != ' ') w.push_back(c);
  }
  static const std::array<std::string_view, 14> exact{"TV",     "HDTV",   "DISC",   "SHOW",   "FILM",
                                                      "MOVIE",  "REMUX",  "WEBDL",  "SERIES", "TVSHOW",
                                                      "WEBRIP", "DVDRIP", "ENCODE", "EPISODE"};
  for (std::string_view e : exact) {
    if (w == e) return w;
  }
  for (std::string_view part : {"WEBDL", "WEBRIP", "DVDRIP", "HDTV", "REMUX"}) {
    if (strings::Contains(w, part)) return std::string(part);
  }
  return "";
}

std::string inferUnit3DType(const api::PreparedMetadata& meta) {
  for (const std::string* word : {&meta.Type, &meta.Release.Type}) {
    std::string t = normalizeUnit3DTypeCandidate(*word);
    if (!t.empty() && !factsCategoryWord(t)) return t;
  }
  std::string name = strings::ToUpper(strings::TrimSpace(meta.ReleaseName));
  std::string source = strings::ToUpper(strings::TrimSpace(meta.Source));
  if (source.empty()) source = strings::ToUpper(strings::TrimSpace(meta.Release.Source));
  auto has = [](const std::string& text, std::initializer_list<std::string_view> words) {
    for (std::string_view w : words) {
      if (strings::Contains(text, w)) return true;
    }
    return false;
  };
  const bool encoded = !strings::TrimSpace(meta.VideoEncode).empty();
  // The name outranks the disc type and the source, and REMUX is tested first, so a name with both
  // REMUX and HDTV is a REMUX.
  if (has(name, {"REMUX"})) return "REMUX";
  if (has(name, {"WEB-DL", "WEBDL"})) return "WEBDL";
  if (has(name, {"WEBRIP", "WEB-RIP"})) return "WEBRIP";
  if (has(name, {"DVDRIP"})) return "DVDRIP";
  if (has(name, {"HDTV"})) return "HDTV";
  if (isDiscType(meta.DiscType)) return "DISC";
  if (has(source, {"WEB-DL", "WEBDL"})) return "WEBDL";
  if (has(source, {"WEBRIP", "WEB-RIP"})) return "WEBRIP";
  if (has(source, {"HDTV"})) return "HDTV";
  if (has(source, {"BLURAY", "BDRIP"})) return "ENCODE";
  // Must follow the longer WEB words, which contain it; tested earlier, an unencoded WEBRIP source
  // would become WEBDL.
  if (has(source, {"WEB"})) return encoded ? "WEBRIP" : "WEBDL";
  if (encoded) return "ENCODE";
  return "";
}

std::string resolveResolution(const api::PreparedMetadata& meta) {
  std::string resolution(strings::TrimSpace(meta.Release.Resolution));
  if (!resolution.empty()) return resolution;
  std::string lower = strings::ToLower(meta.ReleaseName);
  // Highest first, so a name with both 2160p and 1080p gives 2160p.
  for (std::string_view token :
       {"8640p", "4320p", "2160p", "1440p", "1080p", "1080i", "720p", "576p", "576i", "480p", "480i"}) {
    if (strings::Contains(lower, token)) return std::string(token);
  }
  return "";
}

bool isDiscType(std::string_view discType) {
  std::string d = strings::ToUpper(strings::TrimSpace(discType));
  return d == "DVD" || d == "BDMV" || d == "HDDVD";
}

bool isSDResolution(std::string_view resolution) {
  std::string r = strings::ToLower(strings::TrimSpace(resolution));
  return r == "480i" || r == "480p" || r == "576i" || r == "576p";
}

}  // namespace pomex::trackers::impl::unit3d
