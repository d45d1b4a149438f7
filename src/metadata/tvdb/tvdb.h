// Client of the TVDB v4 API: login with the user's API key and a bearer token, series search and
// external-id lookup, series metadata with its English names and year provenance, the episode
// list with its file cache and air schedule, and episode translations.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "api/logger.h"
#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "httpclient/client.h"

namespace pomex::metadata::tvdb {

// Absence: a 404, a zero id, a translation language that normalises to nothing.
extern const Error ErrNotFound;  // "tvdb: not found"

inline constexpr std::chrono::milliseconds kRequestTimeout = std::chrono::seconds(15);
// Bodies of exactly this size are read; one byte more fails.
inline constexpr int64_t kMaxResponseBytes = int64_t{16} << 20;
inline constexpr int kMaxEpisodePages = 20;
inline constexpr size_t kEpisodePageSize = 500;
// A request answered 401 is sent again after one new login; a second 401 is its answer.
inline constexpr int kMaxReloginsPerRequest = 1;
// The lookup warning added when no API key is set (the user sees it beside the preview).
inline constexpr std::string_view kMissingKeyWarning = "TVDB skipped: no TVDB API key is set";

struct Alias {
  std::string Name;
  std::string Language;
  friend bool operator==(const Alias&, const Alias&) = default;
};

struct SeriesSearchResult {
  int64_t TVDBID = 0;
  std::string Name;
  std::string Year;
  std::vector<Alias> Aliases;
};

struct SeriesMetadata {
  int64_t TVDBID = 0;
  std::string Name;
  std::string NameEnglish;
  int64_t SeriesYear = 0;
  std::string SeriesYearSource;
  std::string SeriesYearConfidence;
  std::string Overview;
  std::string OverviewEnglish;
  std::string Slug;
  std::string FirstAired;
  std::string Type;
  std::string Status;
  std::string Network;
  std::string OriginalCountry;
  std::string OriginalLanguage;
  bool HasEnglish = false;
  std::vector<std::string> Genres;
  std::string Poster;
  std::vector<Alias> Aliases;
};

struct EpisodeQuery {
  int64_t Season = 0;
  int64_t Episode = 0;
  int64_t Absolute = 0;
  std::string AiredDate;
  std::string CacheBasePath;  // blank: the client's cache folder
  bool Debug = false;
};

struct Episode {
  int64_t ID = 0;
  int64_t SeasonNumber = 0;
  int64_t Number = 0;
  int64_t AbsoluteNumber = 0;
  std::string SeasonName;
  std::string Name;
  std::string Overview;
  int64_t Year = 0;
  std::string Aired;
  std::string Image;
  friend bool operator==(const Episode&, const Episode&) = default;
};

struct EpisodesData {
  std::vector<Episode> Episodes;
  std::vector<Alias> Aliases;
  std::string Slug;
  std::string SeriesTitle;
  int64_t SeriesYear = 0;
  std::string SeriesYearSource;
  std::string SeriesYearConfidence;
  std::vector<std::string> AirsDays;
  std::string AirsTime;
  std::string AirsTimezone;
  std::string AirsTimezoneSource;
};

// The episode list and the year-qualified series title.
struct EpisodesResult {
  EpisodesData Data;
  std::string SeriesAlias;
};

struct EpisodeTranslation {
  std::string Name;
  std::string Overview;
};

struct EpisodeMatch {
  std::string SeasonName;
  std::string Name;
  std::string Overview;
  int64_t SeasonNumber = 0;
  int64_t Number = 0;
  int64_t Year = 0;
  int64_t ID = 0;
  std::string Aired;
  std::string Image;
};

struct SearchResult {
  std::vector<SeriesSearchResult> Results;
  int64_t SelectedID = 0;
};

struct ExternalMatch {
  int64_t TVDBID = 0;  // 0 when none
  std::string Name;
};

struct SeriesTranslation {
  std::string Name;
  std::string Overview;
  std::vector<std::string> Aliases;
};

class Client;
// Applied once, in order, while the client is built.
using Option = std::function<void(Client&)>;

// Every operation may run on several threads at once. The only lock guards the bearer token:
// concurrent first calls wait for one login, each honouring its own context while it waits.
class Client {
 public:
  Client() = default;
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Whether an API key is set; without one every request fails with "tvdb: api key missing".
  bool HasAPIKey() const { return !apiKey_.empty(); }
  const std::string& baseURL() const { return baseURL_; }

  Result<SearchResult> SearchSeries(const Context& ctx, std::string_view query, std::string_view yearHint) const;
  // widen: accept an episode's series or a movie when no series item answers.
  Result<ExternalMatch> GetByExternalID(const Context& ctx, std::string_view imdbID, std::string_view tmdbID,
                                        bool widen) const;
  Result<SeriesMetadata> GetSeriesMetadata(const Context& ctx, int64_t seriesID) const;
  Result<SeriesMetadata> GetSeriesMetadataWithLanguage(const Context& ctx, int64_t seriesID,
                                                       std::string_view language) const;
  Result<EpisodesResult> GetEpisodes(const Context& ctx, int64_t seriesID, const EpisodeQuery& query) const;
  Result<EpisodesResult> GetEpisodesWithLanguage(const Context& ctx, int64_t seriesID, const EpisodeQuery& query,
                                                 std::string_view language) const;
  Result<EpisodeTranslation> GetEpisodeTranslation(const Context& ctx, int64_t episodeID,
                                                   std::string_view language) const;
  // "" when the episode lists no IMDb id.
  Result<std::string> GetIMDBFromEpisodeID(const Context& ctx, int64_t episodeID) const;

  // The request routine every operation goes through (exposed for the package's tests): decode
  // receives the JSON answer of a 2xx status, and its error is reported as a decode failure.
  Status getJSON(const Context& ctx, std::string_view path, const std::vector<std::pair<std::string, std::string>>& params,
                 const std::function<Status(const json::Value&)>& decode) const;
  Result<SeriesTranslation> fetchSeriesTranslation(const Context& ctx, int64_t seriesID,
                                                   std::string_view language) const;
  std::string token() const;
  api::Logger& logger() const { return *logger_; }
  const std::string& cacheDir() const { return cacheDir_; }

 private:
  friend std::shared_ptr<Client> NewClient(std::shared_ptr<const httpclient::Client>, std::shared_ptr<api::Logger>,
                                           std::string_view, std::string_view, const std::vector<Option>&);
  friend Option WithBaseURL(std::string);
  friend Option WithRequestTimeout(std::chrono::milliseconds);

  Status ensureToken(const Context& ctx) const;
  Status refreshToken(const Context& ctx) const;
  // Takes the login turn (waiting while another caller logs in, until ctx is done), runs login
  // when the token is empty (or always, for a refresh) and gives the turn back.
  Status loginTurn(const Context& ctx, bool refresh) const;
  Status loginLocked(const Context& ctx) const;
  Result<httpclient::Response> send(const Context& ctx, httpclient::Request req) const;

  std::string baseURL_;
  std::string apiKey_;
  std::shared_ptr<const httpclient::Client> http_;
  std::shared_ptr<api::Logger> logger_;
  std::string cacheDir_;
  std::chrono::milliseconds timeout_ = kRequestTimeout;

  mutable std::mutex mu_;  // guards authToken_ and loginBusy_
  mutable std::condition_variable loginDone_;
  mutable bool loginBusy_ = false;
  mutable std::string authToken_;
};

// http and logger may be null (a client of its own with the 15-second time-out; a discarding
// logger). The key and the cache folder are trimmed; an empty key is kept empty: no key ships
// with the program, and a client without one sends nothing.
std::shared_ptr<Client> NewClient(std::shared_ptr<const httpclient::Client> http, std::shared_ptr<api::Logger> logger,
                                  std::string_view apiKey, std::string_view cacheDir,
                                  const std::vector<Option>& options = {});

// The base address (the API host with "/v4"); the endpoint table's "tvdb" address by default.
Option WithBaseURL(std::string baseURL);
// The total time-out of each request (15 seconds by default).
Option WithRequestTimeout(std::chrono::milliseconds timeout);

// The episode of list that query names, scanning in order; false when none.
std::pair<EpisodeMatch, bool> findEpisodeMatch(const std::vector<Episode>& episodes, const EpisodeQuery& query);

}  // namespace pomex::metadata::tvdb
