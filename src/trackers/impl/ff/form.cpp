/*
 * Turns prepared release metadata into the text fields of FF's upload form. formFields is the
 * entry for the form: it sets the common fields, then adds an anime, movie or TV group whose
 * values come from the resolve functions. Source wording is looked up in one table shared by the
 * three groups, while codec and resolution are matched on the metadata's text. The functions keep
 * no state and report no errors; what isn't recognised falls to a default.
 */
#include <array>
#include <utility>

#include "base/format.h"
#include "base/strings.h"
#include "trackers/impl/ff/adapter.h"

namespace pomex::trackers::impl::ff {

namespace {

std::string trimmed(std::string_view s) { return std::string(strings::TrimSpace(s)); }
std::string lower(std::string_view s) { return strings::ToLower(s); }

// One source key, in lower case, with the wording the form takes for it in each of the three
// groups.
struct sourceRow {
  std::string_view key, movie, tv, anime;
};
constexpr std::array kSources = {
    sourceRow{"dvd", "DVD", "DVD", "DVD"},
    sourceRow{"web", "WebRIP", "WebRIP", "Anime Series"},
    sourceRow{"webdl", "WebRIP", "WebRIP", "Anime Series"},
    sourceRow{"webrip", "WebRIP", "WebRIP", "Anime Series"},
    sourceRow{"hdtv", "HDTV", "HDTV", "Anime Series"},
    sourceRow{"bluray", "BluRay", "BluRay", "BluRay"},
    sourceRow{"blu-ray", "BluRay", "BluRay", "BluRay"},
};
// Used when no key matches, so an unknown or empty source still gives a value: BluRay for a movie,
// HDTV for TV.
constexpr sourceRow kOtherSource{"", "BluRay", "HDTV", "Anime Series"};

const sourceRow& sourceOf(const api::PreparedMetadata& meta) {
  std::string key = lower(strings::TrimSpace(meta.Source));
  // The whole trimmed, lowercased text must equal a key: " BluRay " finds "bluray", while "BluRay
  // Disc" falls through to kOtherSource. The rows are constants, so the returned reference stays
  // valid.
  for (const sourceRow& row : kSources)
    if (row.key == key) return row;
  return kOtherSource;
}

bool isDVD(const api::PreparedMetadata& meta) { return strings::EqualFold(strings::TrimSpace(meta.Source), "DVD"); }

std::string encoder(const api::PreparedMetadata& meta) {
  // Either field is enough: a video encode of "x265" gives x265 even when the codec text doesn't
  // mention HEVC.
  return strings::Contains(lower(meta.VideoCodec), "hevc") || strings::Contains(lower(meta.VideoEncode), "265")
             ? "x265"
             : "x264";
}

}  // namespace

std::string categoryOf(const api::PreparedMetadata& meta) {
  std::string c = trimmed(meta.ExternalIDs.Category);
  // The category from the external ids wins; the other field is read only when that one is blank.
  return c.empty() ? trimmed(meta.DarodIrarCategory) : c;
}

std::string resolveTypeID(const api::PreparedMetadata& meta) {
  // Anime is tested first, so the category has no say in the type of an anime release.
  if (meta.Anime) return "44";
  return strings::EqualFold(categoryOf(meta), "TV") ? "7" : "19";
}

bool isSD(const api::PreparedMetadata& meta) {
  std::string r = trimmed(meta.Release.Resolution);
  // Only these two heights count as SD; a missing resolution is therefore treated as HD by the
  // callers.
  return strings::EqualFold(r, "480p") || strings::EqualFold(r, "576p");
}

std::string resolveMovieType(const api::PreparedMetadata& meta) { return isDVD(meta) ? "DVDR" : encoder(meta); }

std::string resolveMovieSource(const api::PreparedMetadata& meta) { return std::string(sourceOf(meta).movie); }

std::string resolveTVType(const api::PreparedMetadata& meta) {
  if (isDVD(meta)) return "DVDR";
  // DVD is already handled, so this catches any source containing "web": WEBRip at 480p gives
  // Web-SD. Other sources use the encoder, so HDTV at 720p with x264 gives x264-HD.
  if (strings::Contains(lower(meta.Source), "web")) return isSD(meta) ? "Web-SD" : "Web-HD";
  return encoder(meta) + (isSD(meta) ? "-SD" : "-HD");
}

std::string resolveTVSource(const api::PreparedMetadata& meta) { return std::string(sourceOf(meta).tv); }

std::string resolveAnimeType(const api::PreparedMetadata& meta) {
  if (meta.SeasonInt == 0) return "TVSpecial";
  return strings::EqualFold(categoryOf(meta), "MOVIE") ? "Movie" : "TVSeries";
}

std::string resolveAnimeSource(const api::PreparedMetadata& meta) { return std::string(sourceOf(meta).anime); }

std::string resolveAnimeVCodec(const api::PreparedMetadata& meta) {
  if (strings::Contains(lower(meta.VideoCodec), "vc-1")) return "VC1";
  if (strings::Contains(lower(meta.VideoEncode), "h.264")) return "h264";
  return "x264";
}

std::string resolveIMDbURL(const api::PreparedMetadata& meta) {
  if (meta.ExternalMetadata.IMDB) return trimmed(meta.ExternalMetadata.IMDB->IMDbURL);
  // The number is padded to seven digits, so 4242 becomes tt0004242; longer ids are not cut.
  if (meta.ExternalIDs.IMDBID > 0) return Sprintf("https://www.imdb.com/title/tt%07d", meta.ExternalIDs.IMDBID);
  return "";
}

std::string resolveName(const api::PreparedMetadata& meta) {
  // A scene name is sent as it stands apart from outer spaces. Otherwise the first candidate that
  // isn't blank is used with its spaces turned to dots, so "My Film 2020" becomes "My.Film.2020".
  if (std::string scene = trimmed(meta.SceneName); meta.Scene && !scene.empty()) return scene;
  for (std::string_view candidate :
       {std::string_view(meta.ReleaseNameClean), std::string_view(meta.ReleaseName), std::string_view(meta.Filename)})
    if (std::string t = trimmed(candidate); !t.empty()) return strings::ReplaceAll(t, " ", ".");
  return "";
}

std::map<std::string, std::string> formFields(const api::PreparedMetadata& meta, const std::string& description) {
  std::map<std::string, std::string> f = {
      {"MAX_FILE_SIZE", "10000000"},
      {"tags", ""},
      {"type", resolveTypeID(meta)},
      {"descr", description},
  };
  // Exactly one group of fields is added, so a form doesn't mix anime_, movie_ and tv_ names.
  if (meta.Anime) {
    f["anime_type"] = resolveAnimeType(meta);
    f["anime_source"] = resolveAnimeSource(meta);
    f["anime_container"] = "mkv";
    f["anime_v_res"] = meta.Release.Resolution;
    f["anime_v_dar"] = "16_9";
    f["anime_v_codec"] = resolveAnimeVCodec(meta);
  } else if (strings::ToUpper(categoryOf(meta)) == "MOVIE") {
    f["movie_type"] = resolveMovieType(meta);
    f["movie_source"] = resolveMovieSource(meta);
    f["movie_imdb"] = resolveIMDbURL(meta);
    f["pack"] = "0";
  } else {
    f["tv_type"] = resolveTVType(meta);
    f["tv_source"] = resolveTVSource(meta);
    f["tv_imdb"] = resolveIMDbURL(meta);
    f["pack"] = meta.TVPack ? "1" : "0";
  }
  return f;
}

}  // namespace pomex::trackers::impl::ff
