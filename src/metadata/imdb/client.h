// The IMDb client: title details, episode relations and title searches over IMDb's GraphQL API.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/logger.h"
#include "base/context.h"
#include "base/error.h"

namespace pomex::httpclient {
class Client;
}

namespace pomex::metadata::imdb {

inline constexpr std::chrono::seconds kRequestTimeout{15};
// Title pages with 500 episodes stay well below this; a longer answer is refused.
inline constexpr int64_t kMaxResponseBytes = int64_t{16} << 20;
// The pause between the queries of one search cascade.
inline constexpr std::chrono::milliseconds kSearchPause{1000};

struct Person {
  std::string ID;
  std::string Name;
};

struct AKA {
  std::string Title;
  std::string Country;
  std::string Language;
  std::vector<std::string> Attributes;
};

struct EditionDetail {
  std::string DisplayName;
  int64_t Seconds = 0;
  int64_t Minutes = 0;
  std::vector<std::string> Attributes;
};

struct ReleaseDate {
  int64_t Year = 0;
  int64_t Month = 0;
  int64_t Day = 0;
};

struct Episode {
  std::string ID;
  std::string Title;
  int64_t ReleaseYear = 0;
  imdb::ReleaseDate ReleaseDate;
  int64_t Season = 0;
  std::string EpisodeText;
};

struct SeasonSummary {
  int64_t Season = 0;
  int64_t Year = 0;
  std::string YearRange;
};

struct Info {
  std::string IMDbID;
  std::string IMDbURL;
  std::string Title;
  std::string Country;
  std::string CountryList;
  int64_t Year = 0;
  int64_t EndYear = 0;
  std::string AKA;
  std::string Type;
  int64_t RuntimeMinutes = 0;
  std::string RuntimeText;
  std::string Cover;
  std::string Plot;
  std::string Genres;
  double Rating = 0;
  int64_t RatingCount = 0;
  std::string RatingText;
  std::vector<Person> Directors;
  std::vector<Person> Creators;
  std::vector<Person> Writers;
  std::vector<Person> Stars;
  std::vector<std::string> Editions;
  std::map<std::string, EditionDetail> EditionDetails;
  std::vector<imdb::AKA> Akas;
  std::vector<Episode> Episodes;
  std::vector<SeasonSummary> SeasonsSummary;
  std::vector<std::string> SoundMixes;
  int64_t TVYear = 0;
  std::string OriginalLanguage;
};

struct SeriesInfo {
  std::string SeasonID;
  std::string Season;
  std::string SeasonText;
  std::string EpisodeID;
  std::string EpisodeText;
  std::string SeriesID;
  std::string SeriesTitle;
};

struct EpisodeRef {
  std::string ID;
  std::string Title;
};

struct EpisodeLookup {
  std::string ID;
  std::string Title;
  SeriesInfo Series;
  EpisodeRef NextEpisode;
  EpisodeRef PreviousEpisode;
};

struct SearchInput {
  std::string Filename;  // the title to search for
  int64_t SearchYear = 0;
  std::string Category;  // "MOVIE" or "TV"
  std::string SecondaryTitle;
  std::string UntouchedFilename;  // the release's file or folder name
  std::string ParsedTitle;
  int64_t DurationMinutes = 0;
  bool Quickie = false;
  bool Unattended = false;
  bool Debug = false;
};

struct Candidate {
  int64_t IMDbID = 0;
  std::string Title;
  int64_t Year = 0;
  std::string Type;
  std::string Plot;
  std::string PosterURL;
  double Similarity = 0;
};

struct SearchResult {
  int64_t IMDbID = 0;  // 0 when none was chosen
  std::vector<Candidate> Candidates;
  bool AutoSelected = false;
};

// Safe for concurrent use: nothing in it changes after construction.
class Client {
 public:
  // baseURL: where every GraphQL request is posted; siteURL: the web site of the title pages.
  Client(std::shared_ptr<const httpclient::Client> http, std::shared_ptr<api::Logger> logger, std::string baseURL,
         std::string siteURL);

  // An empty Info, without failure, for an id that normalises to nothing or a title IMDb does
  // not know.
  Result<Info> GetInfo(const Context& ctx, std::string_view id, std::string_view originalLanguage, bool debug) const;
  // Never fails: failed queries count as empty results (and leave a lookup warning).
  Result<SearchResult> Search(const Context& ctx, SearchInput input) const;
  Result<EpisodeLookup> GetEpisodeInfo(const Context& ctx, std::string_view id, bool debug) const;

  // Waits out one pause of the cascade; fails when ctx ends first.
  using Sleeper = std::function<Status(const Context& ctx, std::chrono::milliseconds pause)>;

  // Tests shorten the cascade's pauses, or replace their wait to see them without waiting.
  void SetSearchPauseForTest(std::chrono::milliseconds pause) { searchPause_ = pause; }
  void SetSearchSleeperForTest(Sleeper sleep) { sleep_ = std::move(sleep); }

 private:
  struct Tree;
  Status postGraphQL(const Context& ctx, const std::string& query, Tree& destination) const;
  std::vector<Tree> runSearch(const Context& ctx, std::string title, int64_t year, const std::string& category,
                              int64_t duration, bool unfiltered) const;

  std::shared_ptr<const httpclient::Client> http_;
  std::shared_ptr<api::Logger> logger_;
  std::string baseURL_;
  std::string siteURL_;
  std::chrono::milliseconds searchPause_ = kSearchPause;
  Sleeper sleep_ = [](const Context& ctx, std::chrono::milliseconds pause) { return SleepContext(ctx, pause); };
};

// A client on its own HTTP client (15-second time-out per request) at the endpoint table's
// addresses; a null logger discards.
std::shared_ptr<Client> NewClient(std::shared_ptr<api::Logger> logger);

}  // namespace pomex::metadata::imdb
