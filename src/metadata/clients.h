// What the metadata service needs of each provider client. The service reaches the providers
// only through these, so tests give it fakes; adapters over the real clients are in clients.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "api/prepared_metadata.h"
#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "base/time.h"
#include "metadata/bluraysite/client.h"
#include "metadata/imdb/client.h"
#include "metadata/thexem/thexem.h"
#include "metadata/tmdb/client.h"
#include "metadata/tvdb/tvdb.h"
#include "metadata/tvmaze/tvmaze.h"

namespace pomex::metadata {

// The methods are pure virtual and report failure through Result, so a fake has to implement all
// of them. Ids, seasons and episodes are plain int64_t: argument order is the only thing that
// tells them apart.
class TMDBClient {
 public:
  virtual ~TMDBClient();
  // Takes a parsed Time, unlike TVmazeClient::GetEpisodeByDate, which takes the date as text.
  virtual Result<std::pair<int64_t, int64_t>> DailyToSeasonEpisode(const Context& ctx, int64_t tmdbID,
                                                                   const Time& airDate) = 0;
  virtual Result<tmdb::MetadataResult> FetchMetadata(const Context& ctx, const tmdb::MetadataInput& input) = 0;
  virtual Result<tmdb::FindResult> FindByExternalID(const Context& ctx, const tmdb::FindInput& input) = 0;
  virtual Result<tmdb::EpisodeDetails> GetEpisodeDetails(const Context& ctx, int64_t tmdbID, int64_t season,
                                                         int64_t episode) = 0;
  virtual Result<json::Value> GetLocalizedData(const Context& ctx, const tmdb::LocalizedDataInput& input) = 0;
  virtual Result<tmdb::SeasonDetails> GetSeasonDetails(const Context& ctx, int64_t tmdbID, int64_t season) = 0;
  virtual Result<tmdb::SearchOutcome> SearchID(const Context& ctx, const tmdb::SearchInput& input) = 0;
};

// Separate from TMDBClient, so code that needs just this lookup can be given a fake with one
// method. Its result type is in the tmdb namespace because tmdb::Client answers it too.
class AniListClient {
 public:
  virtual ~AniListClient();
  // Keyed by malID, not by the tmdbID used above. Both are int64_t, so passing the wrong one
  // compiles.
  virtual Result<tmdb::AniListMetadataResult> FetchAniListMetadata(const Context& ctx, int64_t malID) = 0;
};

// Implementing this interface alone is enough for a valid client; the episode lookup below is an
// optional extra.
class IMDBClient {
 public:
  virtual ~IMDBClient();
  // The id is text here, while ArrLookupResult::IMDBID is a number, so a value taken from there
  // has to be formatted first.
  virtual Result<imdb::Info> GetInfo(const Context& ctx, std::string_view id, std::string_view manualLanguage,
                                     bool debug) = 0;
  virtual Result<imdb::SearchResult> Search(const Context& ctx, const imdb::SearchInput& input) = 0;
};

// Asked of an IMDb client by dynamic_cast; not every client offers it.
class imdbEpisodeClient {
 public:
  // A pointer cast from IMDBClient to this unrelated class succeeds only if the concrete object
  // derives publicly from both. Otherwise it gives null, which the caller must test for.
  virtual ~imdbEpisodeClient();
  virtual Result<imdb::EpisodeLookup> GetEpisodeInfo(const Context& ctx, std::string_view id, bool debug) = 0;
};

// Methods are keyed by the series id, except GetEpisodeTranslation, which takes an episode id, and
// GetByExternalID, which starts from the ids of other providers.
class TVDBClient {
 public:
  virtual ~TVDBClient();
  virtual Result<tvdb::ExternalMatch> GetByExternalID(const Context& ctx, std::string_view imdbID,
                                                      std::string_view tmdbID, bool tvMovie) = 0;
  virtual Result<tvdb::EpisodeTranslation> GetEpisodeTranslation(const Context& ctx, int64_t episodeID,
                                                                 std::string_view language) = 0;
  virtual Result<tvdb::EpisodesResult> GetEpisodes(const Context& ctx, int64_t seriesID,
                                                   const tvdb::EpisodeQuery& query) = 0;
  virtual Result<tvdb::EpisodesResult> GetEpisodesWithLanguage(const Context& ctx, int64_t seriesID,
                                                               const tvdb::EpisodeQuery& query,
                                                               std::string_view language) = 0;
  virtual Result<tvdb::SeriesMetadata> GetSeriesMetadata(const Context& ctx, int64_t seriesID) = 0;
  virtual Result<tvdb::SeriesMetadata> GetSeriesMetadataWithLanguage(const Context& ctx, int64_t seriesID,
                                                                     std::string_view language) = 0;
};

class TVmazeClient {
 public:
  virtual ~TVmazeClient();
  virtual Result<tvmaze::EpisodeData> GetEpisodeByDate(const Context& ctx, int64_t showID, std::string_view date) = 0;
  virtual Result<tvmaze::EpisodeData> GetEpisodeByNumber(const Context& ctx, int64_t showID, int64_t season,
                                                         int64_t episode,
                                                         const tvmaze::EpisodeLookupContext& lookup) = 0;
  virtual Result<tvmaze::SearchResult> Search(const Context& ctx, const tvmaze::SearchInput& input) = 0;
};

// What Sonarr or Radarr knows of a release.
struct ArrLookupResult {
  // Says where the answer came from. It is not part of the answer, so Empty() ignores it.
  std::string Source;
  // Zero means unknown for this and the other numeric fields; Empty() relies on that.
  int64_t TMDBID = 0;
  int64_t IMDBID = 0;
  int64_t TVDBID = 0;
  int64_t TVmazeID = 0;
  int64_t Year = 0;
  std::vector<std::string> Genres;
  std::string ReleaseGroup;

  // True when nothing useful was learned. A record with only Source set is empty, while one with
  // only Year = 2019 is not. A new data field must be added to this test, or a record carrying
  // just that field would pass for empty.
  bool Empty() const {
    return TMDBID == 0 && IMDBID == 0 && TVDBID == 0 && TVmazeID == 0 && Year == 0 && Genres.empty() &&
           ReleaseGroup.empty();
  }
};

// The result is not optional, so a lookup that succeeds without finding anything can be recognised
// by Empty().
class ArrLookupClient {
 public:
  virtual ~ArrLookupClient();
  virtual Result<ArrLookupResult> Lookup(const Context& ctx, const api::PreparedMetadata& meta) = 0;
};

class BluraySiteClient {
 public:
  virtual ~BluraySiteClient();
  // Three outcomes: an error, success with no value, and success with metadata. Check the Result
  // before the optional inside it.
  virtual Result<std::optional<api::BlurayMetadata>> Lookup(const Context& ctx,
                                                            const bluraysite::LookupInput& input) = 0;
};

// Both lookups are keyed by the TVDB id of the show, not by an id of the service's own.
class TheXEMClient {
 public:
  virtual ~TheXEMClient();
  virtual Result<thexem::SceneNumber> MapAbsoluteEpisode(const Context& ctx, int64_t tvdbID, int64_t absolute) = 0;
  virtual Result<int64_t> MatchSeasonByName(const Context& ctx, int64_t tvdbID, std::string_view title) = 0;
};

// Adapters over the real clients.
std::shared_ptr<TMDBClient> AdaptTMDB(std::shared_ptr<tmdb::Client> client);
// Takes the TMDB client: there is no separate AniList client type.
std::shared_ptr<AniListClient> AdaptAniList(std::shared_ptr<tmdb::Client> client);
// The returned object also answers a dynamic_cast to imdbEpisodeClient.
std::shared_ptr<IMDBClient> AdaptIMDB(std::shared_ptr<imdb::Client> client);
std::shared_ptr<TVDBClient> AdaptTVDB(std::shared_ptr<tvdb::Client> client);
std::shared_ptr<TVmazeClient> AdaptTVmaze(std::shared_ptr<tvmaze::Client> client);
std::shared_ptr<BluraySiteClient> AdaptBluraySite(std::shared_ptr<bluraysite::Client> client);
std::shared_ptr<TheXEMClient> AdaptTheXEM(std::shared_ptr<thexem::Client> client);

}  // namespace pomex::metadata
