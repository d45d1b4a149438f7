// BJS's form: the fields of every release (titles, synopsis, tags, the technical sheet, the
// running time), then those of a film, a series or an anime, each from the providers' records
// with the stored answers first where the site allows one.
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "base/format.h"
#include "base/strings.h"
#include "languageutil/portuguese.h"
#include "trackers/impl/bjs/adapter.h"
#include "trackers/impl/commonhttp/ptbr.h"
#include "trackers/impl/commonhttp/runtime.h"

namespace pomex::trackers::impl::bjs {

namespace kit = commonhttp;

namespace {

// A question without a stored answer gives "", which kit::FirstNonBlank passes over in favour of
// the next source.
std::string answerOf(const Answers& answers, const char* key) {
  auto it = answers.find(key);
  return it == answers.end() ? "" : it->second;
}

// The whole trimmed name has to match, in any case; a text that merely contains one of these words
// doesn't count.
bool isPortuguese(std::string_view lang) {
  const std::string l = strings::ToLower(strings::TrimSpace(lang));
  return l == "portuguese" || l == "portugu\u00eas" || l == "pt";
}

// The first name not blank, trimmed, of the TMDB list; with no TMDB list the IMDb persons'.
std::string firstPerson(const std::vector<std::string>* tmdb, const std::vector<api::IMDBPerson>* imdb) {
  // A TMDB list with entries settles the matter: if all its names are blank the result is "", and
  // the IMDb persons aren't tried.
  if (tmdb && !tmdb->empty()) {
    for (const std::string& n : *tmdb)
      if (auto t = strings::TrimSpace(n); !t.empty()) return std::string(t);
    return "";
  }
  if (imdb)
    for (const api::IMDBPerson& p : *imdb)
      if (auto t = strings::TrimSpace(p.Name); !t.empty()) return std::string(t);
  return "";
}

// A provider without a record is passed as a null pointer, which firstPerson treats like an empty
// list. The pointers refer into meta and are used only during the call.
std::string resolveDirectors(const api::PreparedMetadata& meta) {
  const auto& ext = meta.ExternalMetadata;
  return firstPerson(ext.TMDB ? &ext.TMDB->Directors : nullptr, ext.IMDB ? &ext.IMDB->Directors : nullptr);
}

// Same order of providers as resolveDirectors. For a series buildFields puts this name in
// "diretor" and the director in "diretorserie".
std::string resolveCreators(const api::PreparedMetadata& meta) {
  const auto& ext = meta.ExternalMetadata;
  return firstPerson(ext.TMDB ? &ext.TMDB->Creators : nullptr, ext.IMDB ? &ext.IMDB->Creators : nullptr);
}

// Blank names are dropped before joining, so no stray comma appears; without a TMDB record the
// result is "".
std::string resolveNetworks(const api::PreparedMetadata& meta) {
  std::vector<std::string> names;
  if (const auto& tmdb = meta.ExternalMetadata.TMDB)
    for (const auto& n : tmdb->Networks)
      if (auto t = strings::TrimSpace(n.Name); !t.empty()) names.emplace_back(t);
  return strings::Join(names, ", ");
}

// The names keep TMDB's order. Each code is passed twice, the second time in the place where
// resolveLanguage passes "Outro".
std::string resolveCountries(const api::PreparedMetadata& meta) {
  std::vector<std::string> names;
  if (const auto& tmdb = meta.ExternalMetadata.TMDB)
    for (const std::string& c : tmdb->OriginCountry) names.push_back(::pomex::languageutil::ISO3166PortugueseName(c, c));
  return strings::Join(names, ", ");
}

// The Brazilian poster goes before TMDB's general one. Without a TMDB record the result is "", and
// buildFields then leaves "image" out of the form.
std::string resolvePoster(const api::PreparedMetadata& meta) {
  const auto& tmdb = meta.ExternalMetadata.TMDB;
  if (!tmdb) return "";
  if (auto p = strings::TrimSpace(kit::PtBRLocalization(meta).Poster); !p.empty()) return std::string(p);
  return std::string(strings::TrimSpace(tmdb->Poster));
}

// The Brazilian trailer is preferred and TMDB's general one comes second; with neither the field
// is sent empty.
std::string resolveYouTube(const api::PreparedMetadata& meta) {
  if (auto t = strings::TrimSpace(kit::PtBRLocalization(meta).TrailerURL); !t.empty()) return std::string(t);
  if (const auto& tmdb = meta.ExternalMetadata.TMDB) return std::string(strings::TrimSpace(tmdb->YouTube));
  return "";
}

}  // namespace

// A closed list: " mkv" becomes "MKV", while a container not named here, or a blank one, becomes
// "Outro".
std::string resolveContainer(const api::PreparedMetadata& meta) {
  const std::string c = strings::ToLower(strings::TrimSpace(meta.Container));
  for (std::string_view known : {"ts", "avi", "mp4", "mkv", "vob", "m2ts"})
    if (c == known) return strings::ToUpper(c);
  return "Outro";
}

// One Portuguese track decides it. ["English", "Portuguese"] gives "Dual Áudio", ["Portuguese"]
// alone "Dublado", and a list without Portuguese, or an empty one, "Legendado". Subtitles aren't
// looked at.
std::string resolveAudio(const api::PreparedMetadata& meta) {
  for (const std::string& lang : meta.AudioLanguages)
    if (isPortuguese(lang)) return meta.AudioLanguages.size() > 1 ? "Dual \u00c1udio" : "Dublado";
  return "Legendado";
}

// Reports only whether a Portuguese subtitle is present; subtitles in other languages alone still
// give "Nenhuma".
std::string resolveSubtitle(const api::PreparedMetadata& meta) {
  for (const std::string& lang : meta.SubtitleLanguages)
    if (isPortuguese(lang)) return "Embutida";
  return "Nenhuma";
}

// Portuguese is kept apart from the general lookup because its label depends on the country: "pt"
// with PT among the origin countries gives "Português (pt)", and otherwise plain "Português".
std::string resolveLanguage(const api::PreparedMetadata& meta) {
  const auto& tmdb = meta.ExternalMetadata.TMDB;
  const std::string code = tmdb ? strings::ToLower(strings::TrimSpace(tmdb->OriginalLanguage)) : "";
  if (code.empty()) return "Outro";
  if (code != "pt") return ::pomex::languageutil::ISO639PortugueseName(code, "Outro");
  // tmdb can't be null here: without a record the code is empty and the method has already
  // returned.
  for (const std::string& c : tmdb->OriginCountry)
    if (strings::ToUpper(strings::TrimSpace(c)) == "PT") return "Portugu\u00eas (pt)";
  return "Portugu\u00eas";
}

// Returns width, then height. The scan letter is cut first, so "1080p" and "1080i" both give 1920
// and 1080; a height outside the three listed, such as 576, gives "0" twice.
std::pair<std::string, std::string> resolveResolution(const api::PreparedMetadata& meta) {
  std::string_view r = strings::TrimSpace(meta.Release.Resolution);
  if (strings::HasSuffix(r, "p")) r.remove_suffix(1);
  if (strings::HasSuffix(r, "i")) r.remove_suffix(1);
  if (r == "720") return {"1280", "720"};
  if (r == "1080") return {"1920", "1080"};
  if (r == "2160") return {"3840", "2160"};
  return {"0", "0"};
}

// The encode name goes before the codec name, so "x265" is found through its "265". When no known
// piece matches, the answer is VideoCodec as written, even if the text searched was VideoEncode.
std::string resolveVideoCodec(const api::PreparedMetadata& meta) {
  const std::string c = strings::ToLower(kit::FirstNonBlank({meta.VideoEncode, meta.VideoCodec}));
  auto has = [&](std::string_view s) { return strings::Contains(c, s); };
  if (has("265") || has("hevc")) return "H.265";
  if (has("264") || has("avc")) return "H.264";
  if (has("av1")) return "AV1";
  if (has("vp9")) return "VP9";
  if (has("xvid")) return "XviD";
  if (auto v = strings::TrimSpace(meta.VideoCodec); !v.empty()) return std::string(v);
  return "Outro";
}

// The first match wins, so longer names have to stand before the shorter ones they contain:
// "DTS-HD MA 5.1" would stop at "DTS" and "DD+ 5.1" at "DD" if those tests came earlier.
std::string resolveAudioCodec(const api::PreparedMetadata& meta) {
  const std::string a = strings::ToUpper(strings::TrimSpace(meta.Audio));
  auto has = [&](std::string_view s) { return strings::Contains(a, s); };
  if (has("DTS:X")) return "DTS-X";
  if (has("ATMOS")) return "E-AC-3 JOC";
  if (has("TRUEHD")) return "TrueHD";
  if (has("DTS-HD")) return "DTS-HD";
  if (has("FLAC")) return "FLAC";
  if (has("LPCM") || has("PCM")) return "PCM";
  if (has("DTS")) return "DTS";
  if (has("DD+") || has("E-AC-3")) return "E-AC-3";
  if (has("DD") || has("AC3")) return "AC3";
  if (has("AAC")) return "AAC";
  return "Outro";
}

std::string resolveQuality(const api::PreparedMetadata& meta) {
  constexpr int64_t kGiB = int64_t{1} << 30;
  const std::string t = strings::ToUpper(strings::TrimSpace(meta.Type));
  // Only BDMV discs are graded by size; other disc types are reported as DVD9.
  if (t == "DISC") {
    if (!strings::EqualFold(strings::TrimSpace(meta.DiscType), "BDMV")) return "DVD9";
    // Largest limit first, each one strict: 60 GiB fails the 66 test and gives "BD66", exactly 50
    // GiB gives "BD50", and 25 GiB or less, an unset size of 0 included, gives "BD25".
    if (meta.SourceSize > 66 * kGiB) return "BD100";
    if (meta.SourceSize > 50 * kGiB) return "BD66";
    if (meta.SourceSize > 25 * kGiB) return "BD50";
    return "BD25";
  }
  if (t == "HDTV") return "HDTV";
  if (t == "REMUX") return "Remux";
  if (t == "WEBDL") return "WEB-DL";
  if (t == "WEBRIP") return "WEBRip";
  return "Outro";
}

// The IMDb id is preferred. Without it a TMDB id is sent with its kind, as "tv/123" or
// "movie/123". With neither the field stays blank, and validateFields then answers with
// kReasonNoID.
std::string resolveIDLink(const api::PreparedMetadata& meta) {
  if (meta.ExternalIDs.IMDBID > 0) return kit::IMDbIDText(meta.ExternalIDs.IMDBID);
  if (meta.ExternalIDs.TMDBID > 0)
    return (strings::EqualFold(kit::FormCategory(meta), "TV") ? "tv/" : "movie/") +
           std::to_string(meta.ExternalIDs.TMDBID);
  return "";
}

// A film gives "2019". A series gives a span, "2019-2022", or "2019-" with an open end while IMDb
// has no end year.
std::string resolveYearLabel(const api::PreparedMetadata& meta) {
  const int64_t year = kit::FormYear(meta);
  if (!strings::EqualFold(kit::FormCategory(meta), "TV")) return std::to_string(year);
  const auto& imdb = meta.ExternalMetadata.IMDB;
  if (imdb && imdb->EndYear > 0) return Sprintf("%d-%d", year, imdb->EndYear);
  return Sprintf("%d-", year);
}

std::string resolveReleaseDate(const api::PreparedMetadata& meta) {
  static constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const auto& tmdb = meta.ExternalMetadata.TMDB;
  if (!tmdb) return "";
  // A film's release date is taken first and a series' first air date second, so the same method
  // serves both categories.
  const std::string d = kit::FirstNonBlank({tmdb->ReleaseDate, tmdb->FirstAirDate});
  // Gives -1 for a non-digit, so std::stoi never sees text it would throw on. It indexes d
  // directly and may be called only after the length check below.
  auto digits = [&](size_t from, size_t n) {
    for (size_t i = from; i < from + n; ++i)
      if (d[i] < '0' || d[i] > '9') return -1;
    return std::stoi(d.substr(from, n));
  };
  if (d.size() != 10 || d[4] != '-' || d[7] != '-') return "";
  const int y = digits(0, 4), m = digits(5, 2), day = digits(8, 2);
  // February is allowed 29 days here and the leap test below refuses the 29th in other years:
  // "2024-02-29" gives "29 Feb 2024", "2023-02-29" gives "".
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 0 || m < 1 || m > 12 || day < 1 || day > kDays[m - 1]) return "";
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (m == 2 && day == 29 && !leap) return "";
  return d.substr(8, 2) + " " + std::string(kMonths[m - 1]) + " " + d.substr(0, 4);
}

std::string resolveRemasterTitle(const api::PreparedMetadata& meta) {
  // The release parser spells the cut without its apostrophe ("Directors Cut").
  static constexpr std::pair<std::string_view, std::string_view> kEditions[] = {{"director's cut", "Director's Cut"},
                                                                                {"directors cut", "Director's Cut"},
                                                                                {"extended", "Extended Edition"},
                                                                                {"imax", "IMAX"},
                                                                                {"open matte", "Open Matte"},
                                                                                {"noir", "Noir Edition"},
                                                                                {"theatrical", "Theatrical Cut"},
                                                                                {"uncut", "Uncut"},
                                                                                {"unrated", "Unrated"},
                                                                                {"uncensored", "Uncensored"}};
  // Fixes the order of the labels in the result, whatever order they are found in. A label has to
  // be spelled here exactly as where it is added, or the final loop drops it.
  static constexpr std::string_view kOrder[] = {"Dolby Atmos",  "Remux",      "Director's Cut", "Extended Edition",
                                                "IMAX",         "Open Matte", "Noir Edition",   "Theatrical Cut",
                                                "Uncut",        "Unrated",    "Uncensored",     "10-bit",
                                                "Dolby Vision", "HDR10+",     "HDR10",          "Com coment\u00e1rios"};
  std::vector<std::string_view> labels;
  const std::string edition = strings::ToLower(strings::TrimSpace(meta.Edition));
  // At most one edition label is taken, the first in table order that occurs in the text, so the
  // order of kEditions decides when an edition names two of them.
  for (const auto& [piece, label] : kEditions) {
    if (strings::Contains(edition, piece)) {
      labels.push_back(label);
      break;
    }
  }
  if (strings::Contains(strings::ToUpper(strings::TrimSpace(meta.Audio)), "ATMOS")) labels.emplace_back("Dolby Atmos");
  if (meta.BitDepth == "10") labels.emplace_back("10-bit");
  const std::string hdr = strings::ToUpper(strings::TrimSpace(meta.HDR));
  if (strings::Contains(hdr, "DV") || strings::Contains(hdr, "DOLBY VISION")) labels.emplace_back("Dolby Vision");
  // "HDR10+" contains "HDR", so it is tested first and the two labels exclude each other. Dolby
  // Vision is separate and can stand beside either.
  if (strings::Contains(hdr, "HDR10+")) {
    labels.emplace_back("HDR10+");
  } else if (strings::Contains(hdr, "HDR")) {
    labels.emplace_back("HDR10");
  }
  if (strings::EqualFold(strings::TrimSpace(meta.Type), "REMUX")) labels.emplace_back("Remux");
  if (meta.HasCommentary) labels.emplace_back("Com coment\u00e1rios");
  std::vector<std::string> out;
  // A 10-bit remux with Atmos and "DV HDR" comes out as "Dolby Atmos / Remux / 10-bit / Dolby
  // Vision / HDR10". Going through kOrder also means a label appears at most once.
  for (std::string_view l : kOrder)
    if (std::find(labels.begin(), labels.end(), l) != labels.end()) out.emplace_back(l);
  return strings::Join(out, " / ");
}

// Searches the tags, genres and keywords of all sources as one text and answers "1" on a hit, "2"
// otherwise.
std::string resolveAdult(const api::PreparedMetadata& meta) {
  std::vector<std::string> texts = {kit::PtBRTags(meta), kit::PtBRLocalization(meta).Genres};
  const auto& ext = meta.ExternalMetadata;
  if (ext.TMDB) {
    texts.push_back(ext.TMDB->Keywords);
    texts.push_back(ext.TMDB->Genres);
  }
  if (ext.IMDB) texts.push_back(ext.IMDB->Genres);
  texts.push_back(meta.Release.Genre);
  // Accents are removed because the words below are written without them: "Erótico" becomes
  // "erotico" and matches.
  const std::string text = kit::StripDiacritics(strings::ToLower(strings::Join(texts, " ")));
  // This word counts only for a release marked as anime; the list below applies to all.
  if (meta.Anime && strings::Contains(text, "hentai")) return "1";
  for (std::string_view w : {"xxx", "erotic", "erotico", "porn", "adult", "adulto", "orgy", "orgia"})
    if (strings::Contains(text, w)) return "1";
  return "2";
}

std::string resolveCast(const api::PreparedMetadata& meta) {
  constexpr size_t kMaxCast = 5;
  std::vector<std::string> names;
  // Trims before comparing, so " Ana" and "Ana" count as one person, and ignores names once five
  // are held. Blank and repeated names don't use up a place.
  auto take = [&](std::string_view name) {
    std::string t(strings::TrimSpace(name));
    if (t.empty() || names.size() >= kMaxCast || std::find(names.begin(), names.end(), t) != names.end()) return;
    names.push_back(std::move(t));
  };
  const auto& ext = meta.ExternalMetadata;
  // The IMDb stars stand in only when TMDB has no cast entries; the two lists are never mixed.
  if (ext.TMDB && !ext.TMDB->Cast.empty()) {
    for (const std::string& n : ext.TMDB->Cast) take(n);
  } else if (ext.IMDB) {
    for (const api::IMDBPerson& p : ext.IMDB->Stars) take(p.Name);
  }
  return strings::Join(names, ", ");
}

// Builds the whole form in layers: a common set, then the fields of the category, then those that
// depend on anime. buildQuestionnaire and validateFields read the result, so a source left blank
// here is what makes them ask a question or hold the upload.
Fields buildFields(std::string_view description, std::string_view token, const Answers& answers,
                   const api::PreparedMetadata& meta) {
  const api::TMDBLocalizedData& loc = kit::PtBRLocalization(meta);
  const auto& tmdb = meta.ExternalMetadata.TMDB;
  const auto& imdb = meta.ExternalMetadata.IMDB;
  const std::string category = strings::ToUpper(kit::FormCategory(meta));
  // Split into hours and minutes for the two duration fields: 135 minutes becomes "2" and "15".
  const int64_t runtime = kit::ResolveRuntimeMinutes(meta);
  auto [width, height] = resolveResolution(meta);
  // For the synopsis and the tags a stored answer goes before the provider's text. In "type",
  // anime is tested before the category, so an anime series is sent as "13" and not as "1".
  Fields f = {
      {"auth", std::string(token)},
      {"submit", "true"},
      {"duracaotipo", "selectbox"},
      {"duracaoHR", std::to_string(runtime / 60)},
      {"duracaoMIN", std::to_string(runtime % 60)},
      {"fichatecnica", std::string(description)},
      {"titulobrasileiro", kit::FirstNonBlank({loc.Title, tmdb ? tmdb->Title : "", meta.Release.Title})},
      {"title", kit::FirstNonBlank({tmdb ? tmdb->OriginalTitle : "", meta.Release.Title})},
      {"sinopse", kit::FirstNonBlank({answerOf(answers, "overview"), kit::PtBROverview(meta)})},
      {"tags", kit::FirstNonBlank({answerOf(answers, "tags"), kit::PtBRTags(meta)})},
      {"type", meta.Anime         ? "13"
               : category == "TV" ? "1"
                                  : "0"},
      {"year", resolveYearLabel(meta)},
      {"imdblink", resolveIDLink(meta)},
      {"formato", resolveContainer(meta)},
      {"qualidade", resolveQuality(meta)},
      {"resolucaow", width},
      {"resolucaoh", height},
      {"codecvideo", resolveVideoCodec(meta)},
      {"codecaudio", resolveAudioCodec(meta)},
      {"audio", resolveAudio(meta)},
      {"idioma", resolveLanguage(meta)},
      {"tipolegenda", resolveSubtitle(meta)},
      {"remaster_title", resolveRemasterTitle(meta)},
      {"release", std::string(strings::TrimSpace(meta.ServiceLongName))},
      {"traileryoutube", resolveYouTube(meta)},
  };
  // A category other than these two gets neither block, and so no "diretor" field.
  if (category == "MOVIE") {
    f["adulto"] = resolveAdult(meta);
    f["diretor"] = resolveDirectors(meta);
    f["datalancamento"] = resolveReleaseDate(meta);
  } else if (category == "TV") {
    // validateFields looks at "diretor" for a series too, so it is the creator's name that decides
    // there.
    f["diretor"] = resolveCreators(meta);
    f["tipo"] = meta.TVPack ? "season" : "episode";
    f["season"] = std::to_string(meta.SeasonInt);
    f["episode"] = std::to_string(meta.EpisodeInt);
    f["network"] = resolveNetworks(meta);
    // Counts the seasons in IMDb's summary, with "0" when there is no IMDb record; it isn't the
    // season being uploaded.
    f["numtemporadas"] = std::to_string(imdb ? imdb->SeasonsSummary.size() : 0);
    f["pais"] = resolveCountries(meta);
    f["diretorserie"] = resolveDirectors(meta);
    f["avaliacao"] = kit::IMDbRatingText(meta);
    f["datalancamento"] = resolveReleaseDate(meta);
  }
  // The rating, cast and IMDb flag are sent for releases that aren't anime. An anime film gets
  // "tipo" instead, which the film block doesn't set, and an anime series gets "adulto", which the
  // series block doesn't set.
  if (!meta.Anime) {
    f["validimdb"] = "yes";
    f["imdbrating"] = kit::IMDbRatingText(meta);
    f["elenco"] = resolveCast(meta);
  } else if (category == "MOVIE") {
    f["tipo"] = "movie";
  } else if (category == "TV") {
    f["adulto"] = resolveAdult(meta);
  }
  // "repack" and "image" are added only when there is something to send; otherwise the key is
  // absent rather than empty.
  if (!strings::TrimSpace(meta.Repack).empty()) f["repack"] = "on";
  if (std::string poster = resolvePoster(meta); !poster.empty()) f["image"] = poster;
  return f;
}

}  // namespace pomex::trackers::impl::bjs
