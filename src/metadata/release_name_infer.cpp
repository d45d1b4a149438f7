// Category and type words that settle which layout names a release.
#include "base/regex.h"
#include "base/strings.h"
#include "metadata/media_details.h"
#include "pathutil/pathutil.h"

namespace pomex::metadata {

// Decides whether a release is a movie or TV, then settles a type word that fits. Database records
// and season or episode numbers come first, then stated words, then patterns in the path, with
// MOVIE as the fallback. The type step takes the category as an argument: web signals win, and for
// TV an episode word gives way to a type read from source or path.
std::string normalizeNamingCategory(std::string_view text) {
  std::string u = strings::ToUpper(strings::TrimSpace(text));
  return u == "MOVIE" || u == "TV" ? u : "";
}

std::string inferCategoryFromMetadata(const api::PreparedMetadata& meta) {
  static const Regexp tvFolder = Regexp::MustCompile(R"((?i)[\\/](tv|tvshows?|series)[\\/])");
  // An episode such as 1x02 matches but a size such as 1920x1080 does not, since at most two
  // digits may stand before the x.
  static const Regexp episodeMarker = Regexp::MustCompile(
      R"((?i)\bS\d{1,2}(?:E\d{1,3})?\b|\b\d{1,2}x\d{2,3}\b|\b(?:season|series)\s*\d+\b|\b(19\d{2}|20\d{2})[.-]\d{2}[.-]\d{2}\b)");
  static const Regexp groupMarker = Regexp::MustCompile(R"((?i)subsplease)");
  static const Regexp numberedEpisode = Regexp::MustCompile(R"((?i)-\s*\d{1,3}\s*\(1080p\))");
  if (meta.ExternalMetadata.TVDB || meta.ExternalMetadata.TVmaze) return "TV";
  int64_t season = meta.SeasonInt > 0 ? meta.SeasonInt : meta.Release.Season;
  int64_t episode = meta.EpisodeInt > 0 ? meta.EpisodeInt : meta.Release.Episode;
  if (season > 0 || episode > 0) return "TV";
  // Any word but MOVIE or TV comes back empty and leaves the choice to the checks below. A season
  // or episode number has already outweighed a stated MOVIE here.
  if (auto c = normalizeNamingCategory(meta.Release.Category); !c.empty()) return c;
  if (!strings::TrimSpace(meta.DailyEpisodeDate).empty()) return "TV";
  std::string type = strings::ToUpper(strings::TrimSpace(meta.Release.Type));
  if (strings::Contains(type, "TV") || strings::Contains(type, "SERIES") || strings::Contains(type, "EPISODE")) {
    return "TV";
  }
  std::string path = strings::ReplaceAll(meta.SourcePath, "\\", "/");
  std::string base = pathutil::Base(meta.SourcePath);
  if (tvFolder.MatchString(path) || episodeMarker.MatchString(base) ||
      (groupMarker.MatchString(path) && numberedEpisode.MatchString(base))) {
    return "TV";
  }
  return "MOVIE";
}

std::string normalizeReleaseTypeForCategory(std::string_view category, std::string_view type,
                                            std::string_view source, std::string_view path) {
  static const std::vector<std::string_view> episodeLike = {"EP",     "TV",     "EPS",     "SEASON",
                                                            "SERIES", "TVSHOW", "EPISODE", "SEASONPACK"};
  std::string t = normalizeReleaseType(type);
  // Runs before the category check, so a web signal also decides the type of a movie.
  if (auto web = webReleaseTypeFromSignals(t, source, path); !web.empty()) return web;
  if (strings::TrimSpace(category) != "TV") return t;
  bool episodic = std::find(episodeLike.begin(), episodeLike.end(), t) != episodeLike.end();
  if (!episodic && !t.empty()) return t;
  if (auto s = inferReleaseTypeFromSource(source); !s.empty()) return s;
  if (auto n = inferReleaseTypeFromName(path); !n.empty()) return n;
  // TV with EPISODE and no hint in source or path ends as ENCODE, while an empty type stays empty.
  return episodic ? "ENCODE" : "";
}

}  // namespace pomex::metadata
