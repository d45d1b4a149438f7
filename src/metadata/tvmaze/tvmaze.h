// Client of the TVmaze web API: finds a release's show (by a known TVmaze id, the TVDB id, the
// IMDb id, then by name) and reads one episode by number or by air date with its series' texts.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "api/logger.h"
#include "base/context.h"
#include "base/error.h"
#include "httpclient/client.h"

namespace pomex::metadata::tvmaze {

// A 404 or a lookup without the ids it needs; returned unwrapped.
extern const Error ErrNotFound;  // "tvmaze: not found"

inline constexpr std::chrono::milliseconds kRequestTimeout = std::chrono::seconds(10);
// Answers are a few kilobytes; a body this large is refused.
inline constexpr int64_t kMaxBodyBytes = int64_t{8} << 20;

struct SearchInput {
  std::string Filename;
  std::string Year;  // not consulted
  std::string ImdbID;
  std::string TVDBID;
  std::string ManualDate;  // while set, no show is selected automatically
  int64_t ManualID = 0;    // a known TVmaze id: taken without a search
  bool StrictIDOnly = false;
  bool AllowNameFallback = false;
  bool Debug = false;
};

struct TVNetwork {
  std::string Name;
  std::string Country;
  std::string Logo;
  std::string LogoSmall;
  friend bool operator==(const TVNetwork&, const TVNetwork&) = default;
};

struct Image {
  std::string Original;
  std::string Medium;
  friend bool operator==(const Image&, const Image&) = default;
};

struct Externals {
  std::string IMDB;
  int64_t TVDB = 0;
  // "thetvdb" (the TVDB integer) and "imdb" (the IMDb text).
  std::map<std::string, std::variant<int64_t, std::string>> Other;
  friend bool operator==(const Externals&, const Externals&) = default;
};

struct Candidate {
  int64_t ID = 0;
  std::string Name;
  std::string Premiered;
  std::string Ended;
  std::string Summary;
  std::string Status;
  std::string Type;
  std::string Language;
  std::vector<std::string> Genres;
  int64_t Runtime = 0;
  int64_t AverageRuntime = 0;
  double Rating = 0;
  int64_t Weight = 0;
  std::string OfficialSite;
  std::string Country;
  TVNetwork Network;
  TVNetwork WebChannel;
  tvmaze::Image Image;
  tvmaze::Externals Externals;
};

struct SearchResult {
  int64_t SelectedID = 0;
  int64_t IMDBID = 0;
  int64_t TVDBID = 0;
  std::vector<Candidate> Candidates;
  bool AutoSelected = false;
};

struct TVDBEpisode {
  int64_t ID = 0;
  std::string Aired;
};

struct EpisodeLookupContext {
  std::string ManualDate;
  int64_t TVDBEpisodeID = 0;
  std::vector<TVDBEpisode> TVDBEpisodeData;
  bool Debug = false;
};

struct EpisodeData {
  std::string EpisodeName;
  std::string Overview;
  int64_t SeasonNumber = 0;
  int64_t EpisodeNumber = 0;
  std::string AirDate;
  int64_t Runtime = 0;
  std::string SeriesName;
  std::string SeriesOverview;
  std::string Image;
  std::string ImageMedium;
  std::string SeriesImage;
  std::string SeriesImageMedium;
};

// Holds no mutable state; safe for concurrent use.
class Client {
 public:
  // An empty baseURL takes the endpoint table's "tvmaze" address; a null http gets a client of
  // its own. Every request is bounded by timeout and by the operation's context.
  Client(std::string baseURL, std::shared_ptr<const httpclient::Client> http, std::shared_ptr<api::Logger> logger,
         std::chrono::milliseconds timeout = kRequestTimeout);

  Result<EpisodeData> GetEpisodeByDate(const Context& ctx, int64_t showID, std::string_view date) const;
  Result<EpisodeData> GetEpisodeByNumber(const Context& ctx, int64_t showID, int64_t season, int64_t number,
                                         const EpisodeLookupContext& lookup) const;
  // Never fails: lookups that fail contribute no candidate.
  Result<SearchResult> Search(const Context& ctx, SearchInput input) const;

  const std::string& baseURL() const { return baseURL_; }
  // Whether address lies under the base address (same scheme, host and port; the base's path as
  // a prefix). Addresses taken from answers are fetched only then.
  bool UnderBase(std::string_view address) const;

 private:
  struct episodeRecord;
  Result<std::string> getBody(const Context& ctx, const std::string& address,
                              const std::vector<std::pair<std::string, std::string>>& query) const;
  Result<Candidate> getShow(const Context& ctx, const std::string& address) const;
  Result<Candidate> lookupShow(const Context& ctx, std::string_view key, std::string_view value) const;
  Result<std::vector<Candidate>> searchShows(const Context& ctx, std::string_view name) const;
  Result<episodeRecord> getEpisode(const Context& ctx, const std::string& address,
                                   const std::vector<std::pair<std::string, std::string>>& query, bool firstOfList) const;
  EpisodeData buildEpisodeData(const Context& ctx, const episodeRecord& episode) const;
  Result<EpisodeData> fallbackEpisodeByDate(const Context& ctx, int64_t showID, const EpisodeLookupContext& lookup) const;

  std::string baseURL_;
  std::shared_ptr<const httpclient::Client> http_;
  std::shared_ptr<api::Logger> logger_;
  std::chrono::milliseconds timeout_;
};

namespace internal {
std::string cleanSummary(std::string_view summary);
std::string firstTwoWords(std::string_view name);
int64_t normalizeTVDBID(std::string_view id);
}  // namespace internal

}  // namespace pomex::metadata::tvmaze
