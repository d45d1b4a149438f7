/*
 * Turns a release into the id strings that the UNIT3D sites use for type, resolution and category.
 * unit3DSiteResolvers is the way in: it finds a site's row by id and returns the resolvers that
 * the site has of its own. Those take the plain words worked out in ids_facts, such as WEBDL or
 * 1080p, and look them up in a constant table, often after rules that must win over the table. An
 * empty string means that no id was found; where a table has another fallback, it is the last
 * argument of the lookup. The tables are built on first use and don't change afterwards.
 */
#include "trackers/impl/unit3d/ids_sites.h"

#include <map>
#include <utility>

#include "base/strings.h"
#include "trackers/impl/unit3d/ids_facts.h"
#include "trackers/impl/unit3d/names_rhd.h"
#include "trackers/impl/unit3d/specials_acm.h"
#include "trackers/trackerdata/unit3d_ids.h"

namespace pomex::trackers::impl::unit3d {

namespace {

using IDTable = std::map<std::string, std::string, std::less<>>;

// Keys match exactly, so callers pass words already in the table's case. The std::less<>
// comparator lets find take a string_view without building a string.
std::string idsLookup(const IDTable& table, std::string_view key, std::string_view fallback) {
  auto it = table.find(key);
  return it == table.end() ? std::string(fallback) : it->second;
}

std::string idsUpper(std::string_view s) { return strings::ToUpper(strings::TrimSpace(s)); }
std::string idsLower(std::string_view s) { return strings::ToLower(strings::TrimSpace(s)); }
// Trims and ignores case, but trims s alone, so word must be given without spaces around it.
bool idsEquals(std::string_view s, std::string_view word) { return strings::EqualFold(strings::TrimSpace(s), word); }

// The shared answer for sites whose own category rules don't apply; it depends on nothing but TV
// or MOVIE.
std::string idsGenericCategoryID(const api::PreparedMetadata& meta) {
  return trackerdata::CategoryID(resolveUnit3DCategory(meta));
}

// The fallback covers both an empty type and a type the table lacks.
std::string idsByType(const IDTable& table, const api::PreparedMetadata& meta, std::string_view fallback) {
  return idsLookup(table, inferUnit3DType(meta), fallback);
}

// Has no DVDRIP entry. A site that uses it either tests for DVDRIP beforehand, as ITT and OTW do,
// or lets it take the fallback.
const IDTable& idsCommonTypes() {
  static const IDTable t{{"DISC", "1"}, {"REMUX", "2"}, {"ENCODE", "3"}, {"WEBDL", "4"}, {"WEBRIP", "5"}, {"HDTV", "6"}};
  return t;
}

std::string idsByResolution(const IDTable& table, const api::PreparedMetadata& meta, std::string_view fallback) {
  return idsLookup(table, resolveResolution(meta), fallback);
}

// Release genre, TMDB keywords and genres, IMDb genres: joined, lower-cased.
std::string idsGenreText(const api::PreparedMetadata& meta) {
  const auto& tmdb = meta.ExternalMetadata.TMDB;
  const auto& imdb = meta.ExternalMetadata.IMDB;
  // A missing TMDB or IMDb record counts as an empty part. The separators remain, so callers
  // search the result for words and don't test it for emptiness.
  std::vector<std::string> parts{
      std::string(strings::TrimSpace(meta.Release.Genre)),
      tmdb ? std::string(strings::TrimSpace(tmdb->Keywords)) : "",
      tmdb ? std::string(strings::TrimSpace(tmdb->Genres)) : "",
      imdb ? std::string(strings::TrimSpace(imdb->Genres)) : "",
  };
  return strings::ToLower(strings::Join(parts, ","));
}

}  // namespace

// ---- type ids by table ----

std::string resolveUnit3DA4KTypeID(const api::PreparedMetadata& meta) {
  // WEBRIP, HDTV and DVDRIP have no id here and give an empty string.
  static const IDTable t{{"DISC", "1"}, {"REMUX", "2"}, {"ENCODE", "3"}, {"WEBDL", "4"}};
  return idsByType(t, meta, "");
}
std::string resolveUnit3DBLUTypeID(const api::PreparedMetadata& meta) {
  static const IDTable t{{"DISC", "1"}, {"REMUX", "3"}, {"ENCODE", "12"}, {"WEBDL", "4"}, {"WEBRIP", "5"}, {"HDTV", "6"}};
  return idsByType(t, meta, "");
}
// Unknown types and DVDRIP take "3", the id of ENCODE, so this result is never empty.
std::string resolveUnit3DEMUWTypeID(const api::PreparedMetadata& meta) { return idsByType(idsCommonTypes(), meta, "3"); }
std::string resolveUnit3DPTTypeID(const api::PreparedMetadata& meta) {
  static const IDTable t{{"DISC", "1"}, {"REMUX", "2"}, {"ENCODE", "3"}, {"WEBDL", "4"}, {"WEBRIP", "39"}, {"HDTV", "6"}};
  return idsByType(t, meta, "");
}
std::string resolveUnit3DRFTypeID(const api::PreparedMetadata& meta) {
  static const IDTable t{{"DISC", "43"}, {"REMUX", "40"}, {"ENCODE", "41"}, {"WEBDL", "42"}, {"WEBRIP", "45"}, {"HDTV", "35"}};
  return idsByType(t, meta, "");
}
std::string resolveUnit3DSHRITypeID(const api::PreparedMetadata& meta) {
  // Encodes, WEBRIPs and DVDRIPs share the id "15".
  static const IDTable t{{"DISC", "26"},   {"REMUX", "7"}, {"ENCODE", "15"}, {"WEBDL", "27"},
                         {"WEBRIP", "15"}, {"HDTV", "33"}, {"DVDRIP", "15"}};
  return idsByType(t, meta, "");
}
std::string resolveUnit3DUTPTypeID(const api::PreparedMetadata& meta) { return idsByType(idsCommonTypes(), meta, "3"); }
std::string resolveUnit3DYUSTypeID(const api::PreparedMetadata& meta) {
  static const IDTable t{{"DISC", "17"}, {"REMUX", "2"}, {"ENCODE", "3"}, {"WEBDL", "4"}, {"WEBRIP", "5"}, {"HDTV", "6"}};
  return idsByType(t, meta, "");
}
std::string resolveUnit3DZNTHTypeID(const api::PreparedMetadata& meta) {
  // DVDRIP has an id of its own here, so it needs no rule before the lookup.
  static const IDTable t{{"DISC", "1"},   {"REMUX", "2"}, {"ENCODE", "3"}, {"WEBDL", "4"},
                         {"WEBRIP", "5"}, {"HDTV", "6"},  {"DVDRIP", "11"}};
  return idsByType(t, meta, "");
}

// ---- type ids with rules ----

std::string resolveUnit3DITTTypeID(const api::PreparedMetadata& meta) {
  std::string name = idsUpper(meta.ReleaseName);
  // The markers go before the inferred type because they can contain it: "WEB-DLMux" holds WEB-DL
  // and would be inferred as WEBDL with id "4", but DLMUX gives "27". The first element spells out
  // std::pair to fix the element type of the braced list.
  for (auto [marker, id] : {std::pair{"DLMUX", "27"}, {"BDMUX", "29"}, {"WEBMUX", "26"}, {"DVDMUX", "39"}, {"BDRIP", "25"}}) {
    if (strings::Contains(name, marker)) return id;
  }
  if (inferUnit3DType(meta) == "DVDRIP") return "24";
  return idsByType(idsCommonTypes(), meta, "");
}

// Reduces the many spellings to the three keys of the codec table in resolveUnit3DOETypeID: "x265"
// and "H.265" both give HEVC. Other codecs give an empty string.
std::string normalizeUnit3DVideoCodec(std::string_view codec) {
  std::string c = idsUpper(codec);
  auto any = [&c](std::initializer_list<std::string_view> words) {
    for (std::string_view w : words) {
      if (strings::Contains(c, w)) return true;
    }
    return false;
  };
  if (any({"AV1"})) return "AV1";
  if (any({"HEVC", "H.265", "H265", "X265"})) return "HEVC";
  if (any({"AVC", "H.264", "H264", "X264"})) return "AVC";
  return "";
}

std::string resolveUnit3DOETypeID(const api::PreparedMetadata& meta) {
  std::string type = inferUnit3DType(meta);
  // Folded into ENCODE so that DVDRIPs are also split by codec.
  if (type == "DVDRIP") type = "ENCODE";
  if (type == "DISC") return "19";
  if (type == "REMUX") return "20";
  if (type == "WEBDL") return "21";
  // Here the id depends on the codec: a WEBRIP in x265 gives "10", one in H.264 gives "15", and an
  // unrecognized codec gives "16". HDTV and unknown types end at the same "16" below.
  if (type == "ENCODE" || type == "WEBRIP") {
    static const IDTable byCodec{{"AV1", "14"}, {"AVC", "15"}, {"HEVC", "10"}};
    return idsLookup(byCodec, normalizeUnit3DVideoCodec(meta.VideoCodec), "16");
  }
  return "16";
}

std::string resolveUnit3DOTWTypeID(const api::PreparedMetadata& meta) {
  // The disc tests come before inferUnit3DType, which reads the release name ahead of the disc
  // type and could answer REMUX for a disc. After BDMV has returned, "7" is left for DVD and
  // HDDVD.
  if (idsEquals(meta.DiscType, "BDMV")) return "1";
  if (isDiscType(meta.DiscType)) return "7";
  if (inferUnit3DType(meta) == "DVDRIP") return "8";
  return idsByType(idsCommonTypes(), meta, "");
}

std::string resolveUnit3DSTCTypeID(const api::PreparedMetadata& meta) {
  // Packs are split by web or not and by SD or not: a 1080p WEBDL pack gives "13", a 480p one
  // "14". An unknown resolution is not SD, so it lands on "13" or "18".
  if (meta.TVPack) {
    std::string type = inferUnit3DType(meta);
    const bool web = type == "WEBDL" || type == "WEBRIP";
    const bool sd = isSDResolution(resolveResolution(meta));
    if (web) return sd ? "14" : "13";
    return sd ? "17" : "18";
  }
  return idsByType(idsCommonTypes(), meta, "");
}

// Takes no account of the release type: the id follows from film, TV pack or single episode.
std::string resolveUnit3DTLZTypeID(const api::PreparedMetadata& meta) {
  if (resolveUnit3DCategory(meta) == "MOVIE") return "1";
  return meta.TVPack ? "4" : "3";
}

std::string resolveUnit3DTOSTypeID(const api::PreparedMetadata& meta) {
  // Tested before 3D, so a DVD marked 3D still gets "7".
  if (idsEquals(meta.DiscType, "DVD")) return "7";
  if (idsEquals(meta.Is3D, "3D")) return "8";
  return idsByType(idsCommonTypes(), meta, "");
}

std::string resolveTIKDiscType(const api::PreparedMetadata& meta) {
  // A set override ends the search even when it is blank or has no id in the table. Upper-casing
  // it lets "pal dvd9" match the key "PAL DVD9".
  if (meta.TrackerSiteOverrides.TIK.DiscType) return idsUpper(*meta.TrackerSiteOverrides.TIK.DiscType);
  if (idsEquals(meta.Is3D, "3D")) return "3D";
  std::string source = idsUpper(meta.Source);
  if (source.empty()) source = idsUpper(meta.Release.Source);
  // The space keeps a size or DVD word from forming across the seam between name and source.
  std::string text = idsUpper(meta.ReleaseName) + " " + source;
  for (std::string_view size : {"BD100", "BD66", "BD50", "BD25"}) {
    if (strings::Contains(text, size)) return std::string(size);
  }
  if (idsEquals(meta.DiscType, "DVD") || strings::Contains(text, "DVD")) {
    // Without a PAL mark the disc counts as NTSC, and without DVD5 as DVD9. A name with "PAL" and
    // "DVD5" gives "PAL DVD5", which the table below maps to "10".
    const bool dvd5 = strings::Contains(text, "DVD5");
    if (strings::Contains(text, "PAL")) return dvd5 ? "PAL DVD5" : "PAL DVD9";
    return dvd5 ? "NTSC DVD5" : "NTSC DVD9";
  }
  // A Blu-ray disc whose name and source show none of the four sizes.
  if (idsEquals(meta.DiscType, "BDMV")) return "CUSTOM";
  return "";
}

std::string resolveUnit3DTIKTypeID(const api::PreparedMetadata& meta) {
  // The keys must stay letter for letter the strings that resolveTIKDiscType returns; a word
  // without an entry gives an empty id.
  static const IDTable t{{"CUSTOM", "1"},    {"BD100", "3"},     {"BD66", "4"},     {"BD50", "5"},
                         {"BD25", "6"},      {"NTSC DVD9", "7"}, {"NTSC DVD5", "8"}, {"PAL DVD9", "9"},
                         {"PAL DVD5", "10"}, {"3D", "11"}};
  return idsLookup(t, resolveTIKDiscType(meta), "");
}

// ---- category ids ----

bool hasEnglishLanguage(const std::vector<std::string>& languages) {
  for (const std::string& l : languages) {
    std::string v = idsLower(l);
    if (v == "en" || v == "eng" || v == "en-gb" || v == "en-us" || v == "english") return true;
  }
  return false;
}

bool hasAdultToken(std::string_view text) {
  std::string t = idsLower(text);
  if (t.empty()) return false;
  for (std::string_view w : {"adult", "porn", "pornography", "xxx", "erotic", "hentai"}) {
    if (strings::Contains(t, w)) return true;
  }
  return false;
}

std::string resolveUnit3DBLUCategoryID(const api::PreparedMetadata& meta) {
  // Looks at the edition before the category, so a FANRES edition gets "3" whether it is a film or
  // TV.
  if (strings::Contains(idsUpper(meta.Edition), "FANRES")) return "3";
  return idsGenericCategoryID(meta);
}

std::string resolveUnit3DCBRCategoryID(const api::PreparedMetadata& meta) {
  // Anime films are left to the shared category ids; just anime on TV has one of its own.
  if (meta.Anime && resolveUnit3DCategory(meta) == "TV") return "4";
  return idsGenericCategoryID(meta);
}

std::string resolveUnit3DIHDCategoryID(const api::PreparedMetadata& meta) {
  if (meta.Anime) return resolveUnit3DCategory(meta) == "TV" ? "3" : "4";
  return idsGenericCategoryID(meta);
}

// Gathers all the facts first and then returns at the first that applies, so the order of the
// tests is the site's ranking. Moving one changes the id of each release that meets two of them.
std::string resolveUnit3DLDUCategoryID(const api::PreparedMetadata& meta) {
  // A MAL id marks the release as anime even when the Anime flag is off.
  const bool anime = meta.Anime || meta.ExternalIDs.MALID != 0;
  std::string edition = idsLower(meta.Edition);
  const bool fanEdit = strings::Contains(edition, "fanedit") || strings::Contains(edition, "fanres");
  const bool is3D = idsEquals(meta.Is3D, "3D");
  std::string genres = idsGenreText(meta);
  const bool adult = hasAdultToken(genres);
  const bool documentary = strings::Contains(genres, "documentary");
  const bool musical = strings::Contains(genres, "musical");
  // English in either the audio or the subtitles is enough; with no languages listed at all, the
  // release counts as not English.
  const bool english = hasEnglishLanguage(meta.AudioLanguages) || hasEnglishLanguage(meta.SubtitleLanguages);
  const bool dubbed = strings::Contains(idsLower(meta.Audio), "dubbed");
  // TV has fewer classes: fan edits, 3D, adult and musical are not looked at. A documentary pack
  // gives "40", as that test comes before the pack test, and the dubbed test is reached by English
  // single episodes.
  if (resolveUnit3DCategory(meta) == "TV") {
    if (anime) return "9";
    if (documentary) return "40";
    if (!english) return "29";
    if (meta.TVPack) return "2";
    if (dubbed) return "31";
    return "41";
  }
  // For films, anime beats everything and 3D beats the genres: a 3D documentary gives "21", not
  // "17". Language matters within the adult class and again after the genres.
  if (anime) return "8";
  if (fanEdit) return "12";
  if (is3D) return "21";
  if (adult) return english ? "6" : "45";
  if (documentary) return "17";
  if (musical) return "25";
  if (!english) return "22";
  if (dubbed) return "27";
  return "1";
}

std::string resolveUnit3DR4ECategoryID(const api::PreparedMetadata& meta) {
  bool documentary = false;
  if (meta.ExternalMetadata.TMDB) {
    // Splits the ids and compares each as a whole, so "18, 99" matches but "990" does not. Without
    // a TMDB record the release is taken as no documentary.
    for (const std::string& id : strings::Split(meta.ExternalMetadata.TMDB->GenreIDs, ",")) {
      if (strings::TrimSpace(id) == "99") documentary = true;
    }
  }
  if (resolveUnit3DCategory(meta) == "TV") return documentary ? "2" : "79";
  return documentary ? "66" : "70";
}

bool isTIKForeign(const api::PreparedMetadata& meta) {
  // An override decides in both directions: a set false also skips the detection below.
  if (meta.TrackerSiteOverrides.TIK.Foreign) return *meta.TrackerSiteOverrides.TIK.Foreign;
  std::string original = meta.ExternalMetadata.TMDB ? idsLower(meta.ExternalMetadata.TMDB->OriginalLanguage) : "";
  // Another original language settles it, even with an English dub. If it is English or unknown,
  // the release is foreign when neither audio nor subtitles list English, which includes both
  // lists being empty.
  if (!original.empty() && original != "en") return true;
  return !hasEnglishLanguage(meta.AudioLanguages) && !hasEnglishLanguage(meta.SubtitleLanguages);
}

bool isTIKOpera(const api::PreparedMetadata& meta) {
  if (meta.TrackerSiteOverrides.TIK.Opera) return *meta.TrackerSiteOverrides.TIK.Opera;
  // This text includes the TMDB keywords, so a keyword alone is enough.
  std::string genres = idsGenreText(meta);
  return strings::Contains(genres, "opera") || strings::Contains(genres, "musical");
}

bool isTIKAsian(const api::PreparedMetadata& meta) {
  if (meta.TrackerSiteOverrides.TIK.Asian) return *meta.TrackerSiteOverrides.TIK.Asian;
  if (!meta.ExternalMetadata.TMDB) return false;
  const auto& tmdb = *meta.ExternalMetadata.TMDB;
  static const std::vector<std::string> countries{"JP", "KR", "CN", "HK", "TW", "TH", "VN", "IN", "ID", "MY", "PH", "SG"};
  // One matching country of origin suffices; the original language is tried after that. Countries
  // are compared in upper case and languages in lower case, as the two lists are written.
  for (const std::string& c : tmdb.OriginCountry) {
    if (std::find(countries.begin(), countries.end(), idsUpper(c)) != countries.end()) return true;
  }
  static const std::vector<std::string> languages{"ja", "ko", "zh", "th", "vi", "hi", "ta", "te", "ml", "id", "ms"};
  return std::find(languages.begin(), languages.end(), idsLower(tmdb.OriginalLanguage)) != languages.end();
}

// Foreign ranks above opera, and opera above Asian. A film with original language "ja" is
// therefore "3"; "6" takes a film not held foreign, such as one from HK with original language
// "en" and English audio.
std::string resolveUnit3DTIKCategoryID(const api::PreparedMetadata& meta) {
  const bool tv = resolveUnit3DCategory(meta) == "TV";
  if (isTIKForeign(meta)) return tv ? "4" : "3";
  if (isTIKOpera(meta)) return "5";
  if (tv) return "2";
  return isTIKAsian(meta) ? "6" : "1";
}

std::string resolveUnit3DTOSCategoryID(const api::PreparedMetadata& meta) {
  // The group tag may carry a leading dash, which is dropped before the search for the French
  // subtitle marks.
  std::string group = idsLower(strings::TrimPrefix(meta.Tag, "-"));
  const bool frenchSubs = strings::Contains(group, "vostfr") || strings::Contains(group, "subfrench");
  if (resolveUnit3DCategory(meta) == "TV") {
    if (meta.TVPack) return frenchSubs ? "9" : "8";
    return frenchSubs ? "7" : "2";
  }
  return frenchSubs ? "6" : "1";
}

// ---- resolution ids ----

std::string resolveUnit3DA4KResolutionID(const api::PreparedMetadata& meta) {
  // Everything below 2160p, and an unknown resolution, gives "10".
  static const IDTable t{{"4320p", "1"}, {"2160p", "2"}};
  return idsByResolution(t, meta, "10");
}
std::string resolveUnit3DBLUResolutionID(const api::PreparedMetadata& meta) {
  static const IDTable t{{"8640p", "10"}, {"4320p", "11"}, {"2160p", "1"}, {"1440p", "2"}, {"1080p", "2"}, {"1080i", "3"},
                         {"720p", "5"},   {"576p", "6"},   {"576i", "7"},  {"480p", "8"},  {"480i", "9"}};
  return idsByResolution(t, meta, "10");
}
std::string resolveUnit3DEMUWResolutionID(const api::PreparedMetadata& meta) {
  // 540p can come just from the release's own resolution field, since resolveResolution doesn't
  // look for it in names.
  static const IDTable t{{"4320p", "1"}, {"2160p", "2"}, {"1080p", "3"}, {"1080i", "4"},
                         {"720p", "5"},  {"576p", "6"},  {"540p", "7"},  {"480p", "8"}};
  return idsByResolution(t, meta, "10");
}
std::string resolveUnit3DIHDResolutionID(const api::PreparedMetadata& meta) {
  // 1440p shares the id of 1080p, and 720p and lower take the fallback.
  static const IDTable t{{"4320p", "1"}, {"2160p", "2"}, {"1440p", "3"}, {"1080p", "3"}, {"1080i", "4"}};
  return idsByResolution(t, meta, "10");
}
std::string resolveUnit3DPTResolutionID(const api::PreparedMetadata& meta) {
  static const IDTable t{{"4320p", "1"}, {"2160p", "2"}, {"1440p", "13"}, {"1080p", "3"}, {"1080i", "4"}, {"720p", "5"},
                         {"576p", "6"},  {"576i", "7"},  {"540p", "11"},  {"480p", "8"},  {"480i", "9"}};
  return idsByResolution(t, meta, "10");
}
std::string resolveUnit3DRFResolutionID(const api::PreparedMetadata& meta) {
  static const IDTable t{{"4320p", "1"}, {"2160p", "2"}, {"1080p", "3"}, {"1080i", "4"}, {"720p", "5"},
                         {"576p", "6"},  {"576i", "7"},  {"480p", "8"},  {"480i", "9"}};
  return idsByResolution(t, meta, "10");
}
std::string resolveUnit3DUTPResolutionID(const api::PreparedMetadata& meta) {
  // The fallback is "11" here, where the other tables in this group use "10".
  static const IDTable t{{"4320p", "1"}, {"2160p", "2"}, {"1080p", "3"}, {"1080i", "4"}};
  return idsByResolution(t, meta, "11");
}

// ---- per-site table ----

SiteResolvers unit3DSiteResolvers(std::string_view id) {
  using F = std::string (*)(const api::PreparedMetadata&);
  // A null pointer means that the site has no resolver of its own for that id.
  struct Row {
    F type, resolution, category;
  };
  static const std::map<std::string, Row, std::less<>> rows{
      {"ACM", {resolveUnit3DACMTypeID, resolveUnit3DACMResolutionID, nullptr}},
      {"A4K", {resolveUnit3DA4KTypeID, resolveUnit3DA4KResolutionID, nullptr}},
      {"BLU", {resolveUnit3DBLUTypeID, resolveUnit3DBLUResolutionID, resolveUnit3DBLUCategoryID}},
      {"CBR", {nullptr, nullptr, resolveUnit3DCBRCategoryID}},
      {"EMUW", {resolveUnit3DEMUWTypeID, resolveUnit3DEMUWResolutionID, nullptr}},
      {"IHD", {nullptr, resolveUnit3DIHDResolutionID, resolveUnit3DIHDCategoryID}},
      {"ITT", {resolveUnit3DITTTypeID, nullptr, nullptr}},
      {"LDU", {nullptr, nullptr, resolveUnit3DLDUCategoryID}},
      {"OE", {resolveUnit3DOETypeID, nullptr, nullptr}},
      {"OTW", {resolveUnit3DOTWTypeID, nullptr, nullptr}},
      {"PT", {resolveUnit3DPTTypeID, resolveUnit3DPTResolutionID, nullptr}},
      {"R4E", {nullptr, nullptr, resolveUnit3DR4ECategoryID}},
      {"RF", {resolveUnit3DRFTypeID, resolveUnit3DRFResolutionID, nullptr}},
      {"RHD", {nullptr, resolveUnit3DRHDResolutionID, nullptr}},
      {"SHRI", {resolveUnit3DSHRITypeID, nullptr, nullptr}},
      {"STC", {resolveUnit3DSTCTypeID, nullptr, nullptr}},
      {"TIK", {resolveUnit3DTIKTypeID, nullptr, resolveUnit3DTIKCategoryID}},
      {"TLZ", {resolveUnit3DTLZTypeID, nullptr, nullptr}},
      {"TOS", {resolveUnit3DTOSTypeID, nullptr, resolveUnit3DTOSCategoryID}},
      {"UTP", {resolveUnit3DUTPTypeID, resolveUnit3DUTPResolutionID, nullptr}},
      {"YUS", {resolveUnit3DYUSTypeID, nullptr, nullptr}},
      {"ZNTH", {resolveUnit3DZNTHTypeID, nullptr, nullptr}},
  };
  SiteResolvers out;
  // The id is trimmed and upper-cased first, so "blu" finds BLU; the keys must therefore be
  // written in upper case.
  auto it = rows.find(idsUpper(id));
  if (it == rows.end()) return out;
  // Copies just the resolvers that are set. The others keep their default, as do all three for a
  // site without a row.
  if (it->second.type) out.typeID = it->second.type;
  if (it->second.resolution) out.resolutionID = it->second.resolution;
  if (it->second.category) out.categoryID = it->second.category;
  return out;
}

}  // namespace pomex::trackers::impl::unit3d
