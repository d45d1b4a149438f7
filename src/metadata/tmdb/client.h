// The TMDB client (API version 3) with its AniList companion: external-id lookups, title
// searches, the metadata record, localized data with its cache, season and episode lookups,
// and the anime records of AniList.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/logger.h"
#include "api/provider_metadata.h"
#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "base/time.h"

namespace pomex::httpclient {
class Client;
}

namespace pomex::metadata::tmdb {

inline constexpr std::chrono::seconds kRequestTimeout{15};
// Details with appended credits and images stay far below this; a longer answer is refused.
inline constexpr int64_t kMaxResponseBytes = int64_t{16} << 20;
// AniList search answers are small lists; a longer one is refused.
inline constexpr int64_t kMaxAniListSearchBytes = int64_t{4} << 20;
inline constexpr int64_t kMaxAniListMetadataBytes = 1048576;
inline constexpr int kAniListAttempts = 3;
inline constexpr int kMaxRankedResults = 8;
inline constexpr int kMaxNames = 5;

// "tmdb: not found": a 404, or an id of 0 where one is needed.
extern const Error ErrNotFound;

// The warning the user sees when TMDB answers 401.
inline constexpr std::string_view kRefusedKeyWarning = "TMDB refused the API key";
// The warning the user sees when no TMDB key is set: nothing is asked of TMDB.
inline constexpr std::string_view kMissingKeyWarning = "TMDB skipped: no TMDB API key is set";

using Company = api::TMDBCompany;
using Network = api::TMDBNetwork;
using Country = api::TMDBCountry;
using AniListMetadataResult = api::AniListMetadata;

struct SearchInput {
  std::string Filename;  // the title, or a whole release name
  int64_t SearchYear = 0;
  std::string Category;  // "MOVIE", "TV" or ""
  std::string SecondaryTitle;
  bool Unattended = false;
  bool DontSwitch = false;  // never retry with the other category
  bool Debug = false;
};

struct Candidate {
  int64_t TMDBID = 0;
  std::string Title;
  std::string OriginalTitle;
  int64_t Year = 0;
  std::string Overview;
  std::string PosterPath;
  double Similarity = 0;
};

struct SearchOutcome {
  int64_t TMDBID = 0;  // 0 when nothing was chosen
  std::string Category;
  std::vector<Candidate> Candidates;  // best first
  bool AutoSelected = false;
};

struct IMDbInfo {
  std::string Title;
  std::string OriginalTitle;
  std::string LocalizedTitle;
  std::string OriginalLanguage;
  int64_t Year = 0;
};

struct FindInput {
  std::string IMDbID;
  int64_t TVDBID = 0;
  int64_t SearchYear = 0;
  std::string Filename;
  std::string CategoryPreference;
  std::optional<tmdb::IMDbInfo> IMDbInfo;
  bool Unattended = false;
  bool Debug = false;
};

struct FindResult {
  std::string Category;
  int64_t TMDBID = 0;
  std::string OriginalLanguage;
  bool FilenameSearch = false;  // from the title search, not an id lookup
  std::vector<Candidate> Candidates;
  bool AutoSelected = false;
};

struct MetadataInput {
  int64_t TMDBID = 0;
  std::string Category;  // "MOVIE" or "TV"; empty means "MOVIE"
  int64_t SearchYear = 0;
  int64_t IMDbID = 0;
  int64_t TVDBID = 0;
  std::string ManualLanguage;
  bool Anime = false;
  int64_t MALManual = 0;
  std::string AKA;
  std::string OriginalLanguage;
  std::string Poster;
  bool QuickieSearch = false;
  std::string Filename;
  bool Debug = false;
  bool AddLogo = false;
  std::vector<std::string> LogoLanguages;
  std::string ManualSeason;
  std::string Season;
};

struct MetadataResult {
  std::string Title;
  int64_t Year = 0;
  std::string ReleaseDate;
  std::string FirstAirDate;
  std::string LastAirDate;
  int64_t IMDbID = 0;
  int64_t TVDBID = 0;
  std::vector<std::string> OriginCountry;
  std::string OriginalLanguage;
  std::string OriginalTitle;
  std::string Keywords;
  std::string Genres;
  std::string GenreIDs;
  std::vector<std::string> Creators;
  std::vector<std::string> Directors;
  std::vector<std::string> Cast;
  int64_t MALID = 0;
  bool Anime = false;
  std::string Demographic;
  std::string RetrievedAKA;
  std::optional<std::map<std::string, std::string>> LocalizedTitles;
  std::string Poster;
  std::string TMDBPosterPath;
  std::string Logo;
  std::string TMDBLogo;
  std::string Backdrop;
  std::string Overview;
  std::string TMDBType;
  int64_t Runtime = 0;
  std::string YouTube;
  std::string Certification;
  std::vector<Company> ProductionCompanies;
  std::vector<Country> ProductionCountries;
  std::vector<Network> Networks;
  bool IMDbMismatch = false;
  int64_t MismatchedIMDbID = 0;
};

struct LocalizedDataInput {
  std::string DataType;  // "main", "season" or "episode"
  std::string Category;  // for "main": "movie" or "tv"; empty means "movie"
  int64_t TMDBID = 0;
  int64_t Season = 0;
  int64_t Episode = 0;
  std::string Language;
  std::string AppendToResponse;
  std::string CachePath;  // blank: no cache
};

struct CrewMember {
  std::string Name;
  std::string Job;
  std::string Department;
};

struct GuestStar {
  std::string Name;
  std::string Character;
  std::string ProfilePath;
};

struct EpisodeDetails {
  std::string Name;
  std::string Overview;
  std::string AirDate;
  std::string StillPath;
  std::string StillURL;
  double VoteAverage = 0;
  int64_t EpisodeNumber = 0;
  int64_t SeasonNumber = 0;
  int64_t Runtime = 0;
  std::vector<CrewMember> Crew;
  std::vector<GuestStar> GuestStars;
  std::string Director;
  std::string Writer;
  std::string IMDbID;
};

struct SeasonEpisode {
  std::string AirDate;
  int64_t EpisodeNumber = 0;
  std::string EpisodeType;
  int64_t ID = 0;
  std::string Name;
  std::string Overview;
  int64_t Runtime = 0;
  int64_t SeasonNumber = 0;
  std::string StillPath;
  double VoteAverage = 0;
  int64_t VoteCount = 0;
};

struct PosterImage {
  std::string FilePath;
  int64_t Width = 0;
  int64_t Height = 0;
};

struct CastMember {
  std::string Name;
  std::string Character;
};

struct SeasonDetails {
  int64_t ID = 0;
  std::string AirDate;
  std::string Name;
  std::string Overview;
  std::string PosterPath;
  int64_t SeasonNumber = 0;
  double VoteAverage = 0;
  int64_t VoteCount = 0;
  std::vector<SeasonEpisode> Episodes;
  std::vector<PosterImage> Images;
  std::vector<CastMember> Credits;
};

struct AnimeResult {
  std::string Romaji;
  int64_t MALID = 0;
  std::string English;
  std::string SeasonYear;  // empty when unknown
  int64_t Episodes = 0;
  std::string Demographic;
};

// Where the client's requests go; the defaults come from the endpoint table.
struct Addresses {
  std::string api;        // the API root, with its "/3"
  std::string images;     // image host prefix for the original size
  std::string videoSite;  // trailer watch pages
  std::string anilist;    // the AniList GraphQL API
};
Addresses DefaultAddresses();

// The query pairs of one request.
using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// Safe for concurrent use: nothing in it changes after construction.
class Client {
 public:
  // A null http gets a client with a 15-second time-out per request; a null logger discards.
  Client(std::shared_ptr<const httpclient::Client> http, std::shared_ptr<api::Logger> logger, std::string_view apiKey,
         Addresses addresses);

  // Title search and id lookup. Neither fails: failed requests count as no results and leave
  // a lookup warning in the context.
  Result<SearchOutcome> SearchID(const Context& ctx, const SearchInput& input) const;
  Result<FindResult> FindByExternalID(const Context& ctx, const FindInput& input) const;
  // The title of the first translation in language; "" when there is none.
  Result<std::string> GetTranslations(const Context& ctx, int64_t tmdbID, std::string_view category,
                                      std::string_view language) const;

  Result<MetadataResult> FetchMetadata(const Context& ctx, const MetadataInput& input) const;
  Result<std::string> GetKeywords(const Context& ctx, int64_t tmdbID, std::string_view category) const;
  Result<std::vector<std::string>> GetDirectors(const Context& ctx, int64_t tmdbID, std::string_view category) const;

  Result<json::Value> GetLocalizedData(const Context& ctx, const LocalizedDataInput& input) const;
  Result<EpisodeDetails> GetEpisodeDetails(const Context& ctx, int64_t seriesID, int64_t season, int64_t episode) const;
  Result<SeasonDetails> GetSeasonDetails(const Context& ctx, int64_t seriesID, int64_t season) const;
  // (season, episode) of the episode aired on the date.
  Result<std::pair<int64_t, int64_t>> DailyToSeasonEpisode(const Context& ctx, int64_t seriesID,
                                                           const Time& airDate) const;

  // AniList. ResolveAnime never fails: failures are logged and left as a lookup warning.
  Result<AnimeResult> ResolveAnime(const Context& ctx, std::string_view title, const MetadataInput& input) const;
  Result<AniListMetadataResult> FetchAniListMetadata(const Context& ctx, int64_t malID) const;

  // One GET of the API under path with the pairs (api_key among them), decoded.
  Result<json::Value> getJSON(const Context& ctx, std::string_view path, QueryPairs query) const;
  const std::string& apiKey() const { return apiKey_; }
  const Addresses& addresses() const { return addresses_; }
  api::Logger& logger() const { return *logger_; }

 private:
  Result<json::Value> postAniList(const Context& ctx, const std::string& body, int64_t maxBytes,
                                  std::string_view what) const;
  Result<SearchOutcome> searchTMDb(const Context& ctx, const std::string& category, const SearchInput& input) const;
  std::vector<Candidate> selectCandidates(const Context& ctx, const std::vector<json::Value>& results,
                                          std::string_view query, int64_t year, std::string_view category,
                                          std::string_view secondary) const;

  std::shared_ptr<const httpclient::Client> http_;
  std::shared_ptr<api::Logger> logger_;
  std::string apiKey_;
  Addresses addresses_;
};

// NewClient as the metadata service makes it: the endpoint table's addresses.
std::shared_ptr<Client> NewClient(std::shared_ptr<const httpclient::Client> http, std::shared_ptr<api::Logger> logger,
                                  std::string_view apiKey);

// Lower case, "&" as "and", blank pairs halved once, trimmed.
std::string NormalizeTitle(std::string_view text);
// The number of an IMDb id, a bare number or a title page URL; 0 when none.
int64_t ExtractIMDbID(std::string_view text);

}  // namespace pomex::metadata::tmdb
