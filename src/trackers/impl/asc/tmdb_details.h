// What the ASC description fetches from TMDB while it is built: the home page and vote average,
// the cast with characters and portraits, the seasons and the current episode. The TMDB client
// itself belongs to the metadata service; the composition root hands it in as a TMDBFetcher, so
// that every TMDB request (its time-out, reply cap and cache files) goes through that one client.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace pomex::trackers::impl::asc {

// One TMDB request, as the metadata service's localized-data lookup takes it.
struct TMDBQuery {
  std::string dataType;  // "main" or "episode"
  std::string category;  // "movie" or "tv"
  int64_t id = 0;
  int64_t season = 0;
  int64_t episode = 0;
  std::string language;
  std::string appendToResponse;
  std::string cachePath;  // blank: no cache
};

// The answer (a JSON object, as text) of one request made with the API key, or the failure.
using TMDBFetcher =
    std::function<Result<std::string>(const Context& ctx, std::string_view apiKey, const TMDBQuery& query)>;

struct richCreditItem {
  int64_t ID = 0;
  std::string Name;
  std::string Character;
  std::string ProfilePath;
};

struct richSeasonItem {
  std::string AirDate;
  std::optional<int64_t> EpisodeCount;
  int64_t ID = 0;
  std::string Name;
  std::string Overview;
  std::string PosterPath;
  int64_t SeasonNumber = 0;
};

struct richMedia {
  std::string homepage;
  double voteAverage = 0;
};

struct richEpisode {
  std::string name;
  std::string overview;
  std::string stillPath;
};

// The data root's cache/tmdb_localized_<id>_<suffix>.json; "" without a data root or when the
// folder cannot be made.
std::string tmdbCachePath(std::string_view dbPath, int64_t id, std::string_view suffix);

// category: "MOVIE" or "TV". Each is one request (or one cache entry).
Result<richMedia> fetchRichMedia(const Context& ctx, const TMDBFetcher& fetch, std::string_view apiKey, int64_t id,
                                 std::string_view category, const std::string& cachePath);
Result<std::vector<richCreditItem>> fetchRichCredits(const Context& ctx, const TMDBFetcher& fetch,
                                                     std::string_view apiKey, int64_t id, std::string_view category,
                                                     const std::string& cachePath);
Result<std::vector<richSeasonItem>> fetchRichSeasons(const Context& ctx, const TMDBFetcher& fetch,
                                                     std::string_view apiKey, int64_t id, const std::string& cachePath);
Result<richEpisode> fetchRichEpisode(const Context& ctx, const TMDBFetcher& fetch, std::string_view apiKey, int64_t id,
                                     int64_t season, int64_t episode, const std::string& cachePath);

// The home page as it may stand inside "[url=...]": an absolute http(s) URL with a host and no
// user information, serialised again, with no character that could end the attribute or the
// tag, escaped or not. "" for anything else.
std::string sanitizeHomepageURL(std::string_view text);
// Any of [ ] " ' or a control character (below 32, or 127).
bool containsBBCodeURLAttributeUnsafeChar(std::string_view text);

}  // namespace pomex::trackers::impl::asc
