/*
 * Translates prepared metadata into the exact words and ids that BTN's upload form takes. The
 * dropdown mappers turn the record's own text into a form value through word tables, then fall
 * back to the autofilled value and a fixed default. The scene name is built from the results of
 * the codec and source mappers, so name and dropdowns agree. Genres and countries are normalised
 * to plain lower-case words before they are matched against alias tables. The tables and compiled
 * patterns are constants or are built on first use, and nothing changes them afterwards.
 */
#include "trackers/impl/btn/fields.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/regex.h"
#include "base/strings.h"
#include "trackers/impl/btn/names.h"

namespace pomex::trackers::impl::btn {
namespace {

using Row = std::pair<std::string_view, std::string_view>;

// The spellings the form accepts, compared exactly: "MKV" passes and "mkv" does not. A value
// produced by a word table or mapper has to appear here too, or firstAllowed drops it.
constexpr std::array<std::string_view, 11> kFormatValues = {"AVI", "MKV", "VOB", "MPEG", "MP4",  "ISO",
                                                            "WMV", "TS",  "M4V", "M2TS", "Mixed"};
// Keys are lower-case because mapContainer lowers its text before the lookup. The whole text has
// to match, so the order of the rows does not matter.
constexpr std::array<Row, 11> kContainerWords = {{{"avi", "AVI"},
                                                  {"mkv", "MKV"},
                                                  {"vob", "VOB"},
                                                  {"mpg", "MPEG"},
                                                  {"mpeg", "MPEG"},
                                                  {"mp4", "MP4"},
                                                  {"iso", "ISO"},
                                                  {"wmv", "WMV"},
                                                  {"ts", "TS"},
                                                  {"m4v", "M4V"},
                                                  {"m2ts", "M2TS"}}};

// "DVDR" and "BD" have no row in the codec words, so they can come only from the autofill.
constexpr std::array<std::string_view, 12> kBitrateValues = {"XViD",  "MPEG2", "DiVX", "DVDR",       "VC-1", "H.264",
                                                             "H.265", "WMV",   "BD",   "x264-Hi10P", "VP9",  "Mixed"};
// mapCodec searches for these words inside longer text and takes the first row that fits, so order
// counts. Text holding both "vc-1" and "wmv" gives "VC-1".
constexpr std::array<Row, 15> kCodecWords = {{{"xvid", "XViD"},
                                              {"divx", "DiVX"},
                                              {"mpeg-2", "MPEG2"},
                                              {"mpeg2", "MPEG2"},
                                              {"vc-1", "VC-1"},
                                              {"wmv", "WMV"},
                                              {"vp9", "VP9"},
                                              {"avc", "H.264"},
                                              {"h.264", "H.264"},
                                              {"h264", "H.264"},
                                              {"x264", "H.264"},
                                              {"hevc", "H.265"},
                                              {"h.265", "H.265"},
                                              {"h265", "H.265"},
                                              {"x265", "H.265"}}};

// "HDTV", "DVDRip" and "HDDVD" are set by mapSource itself and not by the word table below.
// "Mixed" can come only from the autofill.
constexpr std::array<std::string_view, 20> kMediaValues = {
    "HDTV", "PDTV",  "DSR",    "DVDRip", "TVRip", "VHSRip", "Bluray", "BDRip", "BRRip", "DVD5",
    "DVD9", "HDDVD", "WEB-DL", "WEBRip", "BD5",   "BD9",    "BD25",   "BD50",  "Mixed", "Unknown"};
// Matched against the whole source text, after mapSource has tried the disc type and release type.
constexpr std::array<Row, 16> kSourceWords = {{{"bluray", "Bluray"},
                                               {"blu-ray", "Bluray"},
                                               {"bdrip", "BDRip"},
                                               {"brrip", "BRRip"},
                                               {"dvd5", "DVD5"},
                                               {"dvd9", "DVD9"},
                                               {"web-dl", "WEB-DL"},
                                               {"webrip", "WEBRip"},
                                               {"pdtv", "PDTV"},
                                               {"dsr", "DSR"},
                                               {"tvrip", "TVRip"},
                                               {"vhsrip", "VHSRip"},
                                               {"bd5", "BD5"},
                                               {"bd9", "BD9"},
                                               {"bd25", "BD25"},
                                               {"bd50", "BD50"}}};

// Used to check the autofilled value only. The right-hand side of each row below is one of these,
// which mapResolution relies on.
constexpr std::array<std::string_view, 7> kResolutionValues = {"SD",    "720p",  "1080i",          "1080p",
                                                               "2160p", "Mixed", "Portable Device"};
// Sizes the form lacks go to one it has: "1440p" becomes "1080p", and "4320p" becomes "2160p".
// Heights such as "576p" have no row and fall through to the autofill.
constexpr std::array<Row, 12> kResolutionWords = {{{"4k", "2160p"},
                                                   {"8k", "2160p"},
                                                   {"sd", "SD"},
                                                   {"720p", "720p"},
                                                   {"1080i", "1080i"},
                                                   {"1080p", "1080p"},
                                                   {"1440p", "1080p"},
                                                   {"2160p", "2160p"},
                                                   {"4320p", "2160p"},
                                                   {"8640p", "2160p"},
                                                   {"mixed", "Mixed"},
                                                   {"portable device", "Portable Device"}}};

// Keyed by dropdown value, with the spellings of that codec in a release name. "DVDR", "BD" and
// "Mixed" have no row, so they leave the name's codec words alone. The word boundaries keep a
// match from starting or ending inside a longer word.
constexpr std::array<Row, 9> kCodecPatterns = {{{"H.264", R"((?i)\b(x264|h\.264|h264|avc)\b)"},
                                                {"H.265", R"((?i)\b(x265|h\.265|h265|hevc)\b)"},
                                                {"x264-Hi10P", R"((?i)\b(x264-hi10p|hi10p)\b)"},
                                                {"XViD", R"((?i)\b(xvid)\b)"},
                                                {"DiVX", R"((?i)\b(divx)\b)"},
                                                {"MPEG2", R"((?i)\b(mpeg-2|mpeg2)\b)"},
                                                {"VC-1", R"((?i)\b(vc-1)\b)"},
                                                {"WMV", R"((?i)\b(wmv)\b)"},
                                                {"VP9", R"((?i)\b(vp9)\b)"}}};

// One form label with the texts that select it. Aliases pass through the same normalising as the
// input, so punctuation in them would do no harm.
struct GenreRow {
  std::string_view label;
  std::vector<std::string_view> aliases;
};

// The order of the rows is the order of the labels in the result, whatever order the provider
// used. The table is built on the first call and shared from then on.
const std::vector<GenreRow>& genreTable() {
  static const std::vector<GenreRow> table = {
      {"Action", {"action"}},
      {"Adventure", {"adventure"}},
      {"Animation", {"animation"}},
      {"Anime", {"anime"}},
      {"Awards Show", {"awards show"}},
      {"Children", {"children", "kids"}},
      {"Comedy", {"comedy"}},
      {"Crime", {"crime"}},
      {"Documentary", {"documentary"}},
      {"Drama", {"drama"}},
      {"Family", {"family"}},
      {"Fantasy", {"fantasy"}},
      {"Food", {"food"}},
      {"Game Show", {"game show"}},
      {"History", {"history"}},
      {"Home and Garden", {"home and garden", "home garden"}},
      {"Horror", {"horror"}},
      {"Indie", {"indie"}},
      {"Martial Arts", {"martial arts"}},
      {"Mini-Series", {"mini series", "miniseries"}},
      {"Musical", {"musical", "music"}},
      {"Mystery", {"mystery"}},
      {"News", {"news"}},
      {"Podcast", {"podcast"}},
      {"Reality", {"reality"}},
      {"Romance", {"romance"}},
      {"Science Fiction", {"science fiction", "sci fi", "scifi"}},
      {"Soap", {"soap"}},
      {"Sport", {"sport", "sports"}},
      {"Suspense", {"suspense"}},
      {"Talk Show", {"talk show"}},
      {"Thriller", {"thriller"}},
      {"Travel", {"travel"}},
      {"War", {"war"}},
      {"Western", {"western"}},
  };
  return table;
}

// One group per country, in id order (the first group is id "1"); aliases separated by ",".
constexpr std::array<std::string_view, 113> kCountryGroups = {
    "se,swe,sweden",
    "us,usa,united states,united states of america",
    "ru,rus,russia,russian federation",
    "fi,fin,finland",
    "ca,can,canada",
    "fr,fra,france",
    "de,deu,germany",
    "cn,chn,china",
    "it,ita,italy",
    "dk,dnk,denmark",
    "no,nor,norway",
    "gb,uk,gbr,united kingdom",
    "ie,irl,ireland",
    "pl,pol,poland",
    "nl,nld,netherlands",
    "be,bel,belgium",
    "jp,jpn,japan",
    "br,bra,brazil",
    "ar,arg,argentina",
    "au,aus,australia",
    "nz,nzl,new zealand",
    "es,esp,spain",
    "pt,prt,portugal",
    "mx,mex,mexico",
    "sg,sgp,singapore",
    "za,zaf,south africa",
    "kr,kor,south korea",
    "jm,jam,jamaica",
    "lu,lux,luxembourg",
    "hk,hkg,hong kong",
    "bz,blz,belize",
    "dz,dza,algeria",
    "ao,ago,angola",
    "at,aut,austria",
    "yu,yug,yugoslavia",
    "ws,wsm,western samoa",
    "my,mys,malaysia",
    "do,dom,dominican republic",
    "gr,grc,greece",
    "gt,gtm,guatemala",
    "il,isr,israel",
    "pk,pak,pakistan",
    "cz,cze,czech republic,czechia",
    "rs,srb,serbia",
    "sc,syc,seychelles",
    "tw,twn,taiwan",
    "pr,pri,puerto rico",
    "cl,chl,chile",
    "cu,cub,cuba",
    "cg,cog,congo",
    "af,afg,afghanistan",
    "tr,tur,turkey",
    "uz,uzb,uzbekistan",
    "ch,che,switzerland",
    "ki,kir,kiribati",
    "ph,phl,philippines",
    "bf,bfa,burkina faso",
    "ng,nga,nigeria",
    "is,isl,iceland",
    "nr,nru,nauru",
    "si,svn,slovenia",
    "al,alb,albania",
    "tm,tkm,turkmenistan",
    "ba,bih,bosnia herzegovina,bosnia and herzegovina",
    "ad,and,andorra",
    "lt,ltu,lithuania",
    "in,ind,india",
    "an,ant,netherlands antilles",
    "ua,ukr,ukraine",
    "ve,ven,venezuela",
    "hu,hun,hungary",
    "ro,rou,romania",
    "vu,vut,vanuatu",
    "vn,vnm,vietnam",
    "tt,tto,trinidad,trinidad and tobago",
    "hn,hnd,honduras",
    "kg,kgz,kyrgyzstan",
    "ec,ecu,ecuador",
    "bs,bhs,bahamas",
    "pe,per,peru",
    "kh,khm,cambodia",
    "bb,brb,barbados",
    "bd,bgd,bangladesh",
    "la,lao,laos",
    "uy,ury,uruguay",
    "ag,atg,antigua barbuda,antigua and barbuda",
    "py,pry,paraguay",
    "su,sun,soviet,soviet union,ussr,union of soviet socialist repu",
    "th,tha,thailand",
    "sn,sen,senegal",
    "tg,tgo,togo",
    "kp,prk,north korea",
    "hr,hrv,croatia",
    "ee,est,estonia",
    "co,col,colombia",
    "lb,lbn,lebanon",
    "lv,lva,latvia",
    "cr,cri,costa rica",
    "eg,egy,egypt",
    "bg,bgr,bulgaria",
    "isle de muerte",
    "fj,fji,fiji",
    "mk,mkd,macedonia",
    "kw,kwt,kuwait",
    "lk,lka,sri lanka",
    "ir,irn,iran",
    "arab league",
    "sa,sau,saudi arabia",
    "scotland",
    "sk,svk,slovakia",
    "id,idn,indonesia",
    "wales",
    "bn,brn,brunei"};

// Maps each alias to its country id as text. The id is the group's position plus one, so "uk" in
// the twelfth group gives "12". Inserting, removing or moving a group therefore changes the ids of
// those after it.
const std::unordered_map<std::string, std::string>& countryAliases() {
  static const auto table = [] {
    std::unordered_map<std::string, std::string> out;
    for (size_t i = 0; i < kCountryGroups.size(); ++i) {
      // Aliases are stored as written, without normalising. A new one has to be lower-case, with
      // single blanks and none of the punctuation that normalizeBTNCountryAlias removes, or no
      // lookup will find it. If an alias occurs twice, emplace keeps the first id.
      for (const auto& alias : strings::Split(kCountryGroups[i], ",")) out.emplace(alias, std::to_string(i + 1));
    }
    return out;
  }();
  return table;
}

// Exact comparison, including case. An empty text is in none of the tables, so a mapper that found
// nothing can pass its empty value on.
template <size_t N>
bool allowed(const std::array<std::string_view, N>& values, std::string_view v) {
  return std::find(values.begin(), values.end(), v) != values.end();
}

// Returns an empty view when no row matches, which callers read as "no value". The views point at
// string literals, so they stay valid after the call. Keys are compared exactly, so the caller
// lowers and trims first.
template <size_t N>
std::string_view lookup(const std::array<Row, N>& rows, std::string_view key) {
  for (const auto& [k, v] : rows) {
    if (k == key) return v;
  }
  return {};
}

// A field missing from the page and one left blank give the same empty text, which firstAllowed
// then rejects.
std::string field(const AutofillFields& autofill, const std::string& name) {
  auto it = autofill.find(name);
  return it == autofill.end() ? std::string() : it->second;
}

// The first candidate the dropdown allows; the last resort always is.
template <size_t N>
std::string firstAllowed(const std::array<std::string_view, N>& values, std::string_view own,
                         const std::string& autofill, std::string_view lastResort) {
  // The record wins over the site's pre-selection. The autofilled text is compared as it stands,
  // so surrounding blanks would make it fail.
  if (allowed(values, own)) return std::string(own);
  if (allowed(values, autofill)) return autofill;
  return std::string(lastResort);
}

std::string lowerTrim(std::string_view s) { return strings::ToLower(strings::TrimSpace(s)); }

// Trim, lower-case, "&" -> " and ", the given punctuation -> blank, single blanks between words.
std::string normalizeWords(std::string_view text, std::string_view punctuation) {
  // "&" is replaced with blanks around it, so "Home&Garden" becomes "home and garden" and not one
  // word. The extra blanks this and the punctuation leave behind are removed by the split and join
  // at the end.
  std::string s = strings::ReplaceAll(lowerTrim(text), "&", " and ");
  for (char& c : s) {
    if (punctuation.find(c) != std::string_view::npos) c = ' ';
  }
  return strings::Join(strings::Fields(s), " ");
}

}  // namespace

// The disc type is asked only when the container text is not in the table. Thus "mkv" gives "MKV"
// even with a disc type set, and an empty container on a BDMV disc gives "M2TS".
std::string mapContainer(const AutofillFields& autofill, const api::PreparedMetadata& meta) {
  std::string value(lookup(kContainerWords, lowerTrim(meta.Container)));
  if (value.empty()) {
    const auto disc = strings::TrimSpace(meta.DiscType);
    if (strings::EqualFold(disc, api::kDiscTypeBDMV)) {
      value = "M2TS";
    } else if (strings::EqualFold(disc, api::kDiscTypeDVD)) {
      value = "VOB";
    }
  }
  return firstAllowed(kFormatValues, value, field(autofill, "format"), "Mixed");
}

// Ten-bit AVC has its own dropdown value and is tested before the word table, which would call it
// plain "H.264". Otherwise the encode text is searched in full before the codec text, so an encode
// of "x265" with a codec of "avc" gives "H.265".
std::string mapCodec(const AutofillFields& autofill, const api::PreparedMetadata& meta) {
  const std::string encode = lowerTrim(meta.VideoEncode);
  const std::string codec = lowerTrim(meta.VideoCodec);
  const auto depth = strings::TrimSpace(meta.BitDepth);
  std::string value;
  // Ten bits alone are not enough: HEVC with a depth of "10" fails the AVC test and goes on to the
  // word table as "H.265".
  const bool hi10 = strings::Contains(encode, "hi10") || depth == "10";
  const bool avc =
      strings::Contains(encode, "x264") || strings::Contains(codec, "avc") || strings::Contains(codec, "h.264");
  if (hi10 && avc) {
    value = "x264-Hi10P";
  } else {
    for (const std::string* text : {&encode, &codec}) {
      for (const auto& [word, v] : kCodecWords) {
        if (strings::Contains(*text, word)) {
          value = v;
          break;
        }
      }
      // Ends the outer loop too; without it the codec text could overwrite what the encode text
      // gave.
      if (!value.empty()) break;
    }
  }
  return firstAllowed(kBitrateValues, value, field(autofill, "bitrate"), "Mixed");
}

// The checks run from the most specific fact to the least: disc type, release type, then source
// text. A "WEBRIP" type therefore gives "WEBRip" even when the source says "hdtv". A DVD disc is
// entered as "DVD9" whatever its size.
std::string mapSource(const AutofillFields& autofill, const api::PreparedMetadata& meta) {
  const std::string source = lowerTrim(meta.Source);
  const std::string type = strings::ToUpper(strings::TrimSpace(meta.Type));
  const std::string resolution = strings::ToUpper(strings::TrimSpace(meta.Release.Resolution));
  const auto disc = strings::TrimSpace(meta.DiscType);
  std::string value;
  if (strings::EqualFold(disc, api::kDiscTypeDVD)) {
    value = "DVD9";
  } else if (strings::EqualFold(disc, api::kDiscTypeHDDVD)) {
    value = "HDDVD";
  } else if (type == "WEBDL") {
    value = "WEB-DL";
  } else if (type == "WEBRIP") {
    value = "WEBRip";
  } else if (type == "HDTV" || source == "hdtv") {
    value = "HDTV";
  } else if (type == "DVDRIP") {
    // An SD release from a Blu-ray source is a rip in the form's terms. "blu-ray" with "SD" gives
    // "BDRip", while the same source at "1080p" goes to the table and gives "Bluray".
    value = "DVDRip";
  } else if (resolution == "SD" && (source == "bluray" || source == "blu-ray")) {
    value = "BDRip";
  } else {
    value = lookup(kSourceWords, source);
  }
  return firstAllowed(kMediaValues, value, field(autofill, "media"), "Unknown");
}

// The record's value is returned without a check against the dropdown, because the word table
// yields allowed values only. For "576p" the table has nothing, so the autofill decides, and
// failing that the result is "SD".
std::string mapResolution(const AutofillFields& autofill, const api::PreparedMetadata& meta) {
  if (auto v = lookup(kResolutionWords, lowerTrim(meta.Release.Resolution)); !v.empty()) return std::string(v);
  const std::string fromSite(strings::TrimSpace(field(autofill, "resolution")));
  if (allowed(kResolutionValues, fromSite)) return fromSite;
  return "SD";
}

// Rewrites the source words first and then the codec words, case ignored. With "H.264" and
// "Bluray", "Show.S01E01.1080p.blu-ray.x264-GRP" becomes "Show.S01E01.1080p.Bluray.H.264-GRP". An
// empty argument skips its step, and a name without such words is left as it is, since nothing is
// inserted.
std::string applyBTNNameMapping(std::string_view name, std::string_view bitrate, std::string_view media) {
  // The closing word boundary makes "bd50" match as a whole rather than as "bd5" with a "0" left
  // over. The patterns are static because compiling them on each call would be wasted work.
  static const Regexp sourcePattern = Regexp::MustCompile(
      R"((?i)\b(bluray|blu-ray|bdrip|brrip|web-dl|webrip|hdtv|dvdrip|hddvd|dvd5|dvd9|bd5|bd9|bd25|bd50)\b)");
  static const auto codecPatterns = [] {
    std::vector<std::pair<std::string_view, Regexp>> out;
    for (const auto& [value, pattern] : kCodecPatterns) out.emplace_back(value, Regexp::MustCompile(pattern));
    return out;
  }();
  std::string out(name);
  if (!media.empty()) out = sourcePattern.ReplaceAllLiteralString(out, media);
  if (!bitrate.empty()) {
    // Applies just the pattern of the chosen codec. A name that carries a different codec's word
    // keeps it.
    for (const auto& [value, re] : codecPatterns) {
      if (value == bitrate) {
        out = re.ReplaceAllLiteralString(out, bitrate);
        break;
      }
    }
  }
  return out;
}

// Uses the same mappers as the dropdowns with the same inputs, so the name cannot state another
// codec or source than the form when both get the same autofill.
std::string resolveSceneName(const api::PreparedMetadata& meta, const AutofillFields& autofill) {
  return applyBTNNameMapping(resolveUploadName(meta), mapCodec(autofill, meta), mapSource(autofill, meta));
}

// "Sci-Fi/Drama & Comedy" becomes "sci fi drama and comedy". Commas go as well, so a list of
// genres turns into one run of words.
std::string normalizeBTNGenreText(std::string_view text) { return normalizeWords(text, "/;:.,-_()"); }

// The blanks added at both ends let a word match at the start or end of the text, yet not inside
// another word: "war" is found in "drama war" but not in "award". This works only if both
// arguments are already normalised.
bool normalizedBTNGenreContains(std::string_view text, std::string_view alias) {
  return strings::Contains(" " + std::string(text) + " ", " " + std::string(alias) + " ");
}

// Genres without a matching alias are left out, and the result is empty when none match. "Sci-Fi,
// Drama" is normalised to "sci fi drama" and gives "Drama, Science Fiction", in table order.
std::string mapBTNGenres(std::string_view genres) {
  const std::string text = normalizeBTNGenreText(genres);
  if (text.empty()) return {};
  std::vector<std::string> labels;
  for (const auto& row : genreTable()) {
    for (const auto& alias : row.aliases) {
      if (normalizedBTNGenreContains(text, normalizeBTNGenreText(alias))) {
        labels.emplace_back(row.label);
        // One alias is enough; going on would add the label twice for text such as "sport sports".
        break;
      }
    }
  }
  return strings::Join(labels, ", ");
}

// A blank TVDB language does not count as an answer, so IMDb is asked next. The result is empty
// when neither has one.
std::string resolveBTNOriginalLanguage(const api::PreparedMetadata& meta) {
  const auto& ext = meta.ExternalMetadata;
  if (ext.TVDB) {
    if (auto lang = strings::TrimSpace(ext.TVDB->OriginalLanguage); !lang.empty()) return std::string(lang);
  }
  if (ext.IMDB) return std::string(strings::TrimSpace(ext.IMDB->OriginalLanguage));
  return {};
}

// Takes the two- and three-letter codes and the full word, and nothing longer: "en-US" and an
// empty text both give false.
bool isBTNEnglishLanguage(std::string_view language) {
  const std::string l = lowerTrim(language);
  return l == "en" || l == "eng" || l == "english";
}

// Removes a different set of marks than the genre version, apostrophes among them.
// "Bosnia-Herzegovina" becomes "bosnia herzegovina", which is an alias in the table.
std::string normalizeBTNCountryAlias(std::string_view text) { return normalizeWords(text, ".,-_'()"); }

// The first provider with a country decides, in the order TVDB, TMDB, IMDb. If the table does not
// know that country the result is empty, and the later providers are not tried.
std::string resolveCountryID(const api::PreparedMetadata& meta) {
  const auto& ext = meta.ExternalMetadata;
  std::string country;
  if (ext.TVDB && !ext.TVDB->OriginalCountry.empty()) {
    country = ext.TVDB->OriginalCountry;
  } else if (ext.TMDB && !ext.TMDB->OriginCountry.empty()) {
    country = ext.TMDB->OriginCountry.front();
  } else if (ext.IMDB && !ext.IMDB->Country.empty()) {
    // IMDb's text may list several countries, and the first one counts: "United States, Canada"
    // gives "United States" and so id "2". Without a comma, find returns npos and substr takes the
    // whole text.
    const std::string_view c = ext.IMDB->Country;
    country = strings::TrimSpace(c.substr(0, c.find(',')));
  }
  if (country.empty()) return {};
  const auto& aliases = countryAliases();
  auto it = aliases.find(normalizeBTNCountryAlias(country));
  return it == aliases.end() ? std::string() : it->second;
}

}  // namespace pomex::trackers::impl::btn
