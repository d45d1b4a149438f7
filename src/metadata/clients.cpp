/*
 * Joins the abstract provider interfaces to the concrete clients by plain forwarding. Each adapter
 * in the unnamed namespace holds its client through a shared_ptr, passes calls on with the same
 * arguments and returns the client's Result as it came, errors included. The Adapt functions at
 * the end are how other code gets one: they move the client pointer into a new adapter and return
 * it as an interface. The adapters keep no state beyond that pointer, so what two adapters over
 * one client share is the client itself. The pointer is dereferenced without a check, so callers
 * must pass a non-null client.
 */
#include "metadata/clients.h"

#include <nlohmann/json.hpp>

namespace pomex::metadata {

// The destructors are the interfaces' only virtual functions with a body. Defining them here, out
// of line, lets ABIs that use key functions emit each vtable and its type information once, in
// this object file.
TMDBClient::~TMDBClient() = default;
AniListClient::~AniListClient() = default;
IMDBClient::~IMDBClient() = default;
imdbEpisodeClient::~imdbEpisodeClient() = default;
TVDBClient::~TVDBClient() = default;
TVmazeClient::~TVmazeClient() = default;
// No adapter below implements this interface, but the definition is still needed: the destructor
// of any derived class calls it.
ArrLookupClient::~ArrLookupClient() = default;
BluraySiteClient::~BluraySiteClient() = default;
TheXEMClient::~TheXEMClient() = default;

namespace {

// One record answers both TMDB and AniList, as the client type does.
class tmdbAdapter final : public TMDBClient, public AniListClient {
 public:
  // Taken by value and moved, so handing over the pointer costs no extra reference count. The same
  // holds for the other adapters.
  explicit tmdbAdapter(std::shared_ptr<tmdb::Client> c) : c_(std::move(c)) {}
  Result<std::pair<int64_t, int64_t>> DailyToSeasonEpisode(const Context& ctx, int64_t id, const Time& date) override {
    return c_->DailyToSeasonEpisode(ctx, id, date);
  }
  Result<tmdb::MetadataResult> FetchMetadata(const Context& ctx, const tmdb::MetadataInput& in) override {
    return c_->FetchMetadata(ctx, in);
  }
  Result<tmdb::FindResult> FindByExternalID(const Context& ctx, const tmdb::FindInput& in) override {
    return c_->FindByExternalID(ctx, in);
  }
  Result<tmdb::EpisodeDetails> GetEpisodeDetails(const Context& ctx, int64_t id, int64_t s, int64_t e) override {
    return c_->GetEpisodeDetails(ctx, id, s, e);
  }
  Result<json::Value> GetLocalizedData(const Context& ctx, const tmdb::LocalizedDataInput& in) override {
    return c_->GetLocalizedData(ctx, in);
  }
  Result<tmdb::SeasonDetails> GetSeasonDetails(const Context& ctx, int64_t id, int64_t s) override {
    return c_->GetSeasonDetails(ctx, id, s);
  }
  Result<tmdb::SearchOutcome> SearchID(const Context& ctx, const tmdb::SearchInput& in) override {
    return c_->SearchID(ctx, in);
  }
  // The one override that comes from AniListClient; those above belong to TMDBClient.
  Result<tmdb::AniListMetadataResult> FetchAniListMetadata(const Context& ctx, int64_t malID) override {
    return c_->FetchAniListMetadata(ctx, malID);
  }

 private:
  // Shared ownership: the client lives at least as long as any adapter over it, even after the
  // caller drops its own pointer.
  std::shared_ptr<tmdb::Client> c_;
};

// Both bases must stay public. AdaptIMDB hands the object out as IMDBClient only, and a
// dynamic_cast to imdbEpisodeClient finds the second base through this class; with private
// inheritance the cast would give null.
class imdbAdapter final : public IMDBClient, public imdbEpisodeClient {
 public:
  explicit imdbAdapter(std::shared_ptr<imdb::Client> c) : c_(std::move(c)) {}
  Result<imdb::Info> GetInfo(const Context& ctx, std::string_view id, std::string_view lang, bool debug) override {
    return c_->GetInfo(ctx, id, lang, debug);
  }
  Result<imdb::SearchResult> Search(const Context& ctx, const imdb::SearchInput& in) override {
    return c_->Search(ctx, in);
  }
  Result<imdb::EpisodeLookup> GetEpisodeInfo(const Context& ctx, std::string_view id, bool debug) override {
    return c_->GetEpisodeInfo(ctx, id, debug);
  }

 private:
  std::shared_ptr<imdb::Client> c_;
};

class tvdbAdapter final : public TVDBClient {
 public:
  explicit tvdbAdapter(std::shared_ptr<tvdb::Client> c) : c_(std::move(c)) {}
  // The two ids are neighbouring string_views, so swapping them here would still compile. Keep the
  // interface's order, IMDb first.
  Result<tvdb::ExternalMatch> GetByExternalID(const Context& ctx, std::string_view imdbID, std::string_view tmdbID,
                                              bool tvMovie) override {
    return c_->GetByExternalID(ctx, imdbID, tmdbID, tvMovie);
  }
  Result<tvdb::EpisodeTranslation> GetEpisodeTranslation(const Context& ctx, int64_t id,
                                                         std::string_view lang) override {
    return c_->GetEpisodeTranslation(ctx, id, lang);
  }
  Result<tvdb::EpisodesResult> GetEpisodes(const Context& ctx, int64_t id, const tvdb::EpisodeQuery& q) override {
    return c_->GetEpisodes(ctx, id, q);
  }
  Result<tvdb::EpisodesResult> GetEpisodesWithLanguage(const Context& ctx, int64_t id, const tvdb::EpisodeQuery& q,
                                                       std::string_view lang) override {
    return c_->GetEpisodesWithLanguage(ctx, id, q, lang);
  }
  Result<tvdb::SeriesMetadata> GetSeriesMetadata(const Context& ctx, int64_t id) override {
    return c_->GetSeriesMetadata(ctx, id);
  }
  Result<tvdb::SeriesMetadata> GetSeriesMetadataWithLanguage(const Context& ctx, int64_t id,
                                                             std::string_view lang) override {
    return c_->GetSeriesMetadataWithLanguage(ctx, id, lang);
  }

 private:
  std::shared_ptr<tvdb::Client> c_;
};

class tvmazeAdapter final : public TVmazeClient {
 public:
  explicit tvmazeAdapter(std::shared_ptr<tvmaze::Client> c) : c_(std::move(c)) {}
  Result<tvmaze::EpisodeData> GetEpisodeByDate(const Context& ctx, int64_t id, std::string_view date) override {
    return c_->GetEpisodeByDate(ctx, id, date);
  }
  // Season comes before episode; both are int64_t, so the compiler would not notice them
  // exchanged.
  Result<tvmaze::EpisodeData> GetEpisodeByNumber(const Context& ctx, int64_t id, int64_t s, int64_t e,
                                                 const tvmaze::EpisodeLookupContext& l) override {
    return c_->GetEpisodeByNumber(ctx, id, s, e, l);
  }
  Result<tvmaze::SearchResult> Search(const Context& ctx, const tvmaze::SearchInput& in) override {
    return c_->Search(ctx, in);
  }

 private:
  std::shared_ptr<tvmaze::Client> c_;
};

class bluraySiteAdapter final : public BluraySiteClient {
 public:
  explicit bluraySiteAdapter(std::shared_ptr<bluraysite::Client> c) : c_(std::move(c)) {}
  // The optional inside the Result is passed through untouched, so an error and a successful
  // lookup without a value stay distinct for the caller.
  Result<std::optional<api::BlurayMetadata>> Lookup(const Context& ctx, const bluraysite::LookupInput& in) override {
    return c_->Lookup(ctx, in);
  }

 private:
  std::shared_ptr<bluraysite::Client> c_;
};

class thexemAdapter final : public TheXEMClient {
 public:
  explicit thexemAdapter(std::shared_ptr<thexem::Client> c) : c_(std::move(c)) {}
  Result<thexem::SceneNumber> MapAbsoluteEpisode(const Context& ctx, int64_t id, int64_t absolute) override {
    return c_->MapAbsoluteEpisode(ctx, id, absolute);
  }
  Result<int64_t> MatchSeasonByName(const Context& ctx, int64_t id, std::string_view title) override {
    return c_->MatchSeasonByName(ctx, id, title);
  }

 private:
  std::shared_ptr<thexem::Client> c_;
};

}  // namespace

std::shared_ptr<TheXEMClient> AdaptTheXEM(std::shared_ptr<thexem::Client> client) {
  return std::make_shared<thexemAdapter>(std::move(client));
}

std::shared_ptr<BluraySiteClient> AdaptBluraySite(std::shared_ptr<bluraysite::Client> client) {
  return std::make_shared<bluraySiteAdapter>(std::move(client));
}

// Builds the adapter that has both bases but exposes only the TMDB side; callers wanting the other
// interface use AdaptAniList.
std::shared_ptr<TMDBClient> AdaptTMDB(std::shared_ptr<tmdb::Client> client) {
  return std::make_shared<tmdbAdapter>(std::move(client));
}
// Makes a second adapter object even when AdaptTMDB was given the same client. Both then forward
// to that one client.
std::shared_ptr<AniListClient> AdaptAniList(std::shared_ptr<tmdb::Client> client) {
  return std::make_shared<tmdbAdapter>(std::move(client));
}
// The static type hides GetEpisodeInfo, yet the object behind the pointer still offers it to a
// dynamic_cast.
std::shared_ptr<IMDBClient> AdaptIMDB(std::shared_ptr<imdb::Client> client) {
  return std::make_shared<imdbAdapter>(std::move(client));
}
std::shared_ptr<TVDBClient> AdaptTVDB(std::shared_ptr<tvdb::Client> client) {
  return std::make_shared<tvdbAdapter>(std::move(client));
}
std::shared_ptr<TVmazeClient> AdaptTVmaze(std::shared_ptr<tvmaze::Client> client) {
  return std::make_shared<tvmazeAdapter>(std::move(client));
}

}  // namespace pomex::metadata
