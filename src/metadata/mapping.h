// Provider answers turned into the provider records of a release; pure functions.
#pragma once

#include <optional>
#include <string_view>

#include "api/provider_metadata.h"
#include "api/stored_records.h"
#include "metadata/imdb/client.h"
#include "metadata/tmdb/client.h"
#include "metadata/tvdb/tvdb.h"
#include "metadata/tvmaze/tvmaze.h"

namespace pomex::metadata {

// The mappers that return an optional give nullopt when no usable ID is found, so a caller can
// tell a missing provider from a record with blank fields.
std::optional<api::TMDBMetadata> mapTMDBMetadata(const api::ExternalIDs& ids, const tmdb::MetadataResult& r);
std::optional<api::AniListMetadata> mapAniListMetadata(const tmdb::AniListMetadataResult& r);
std::optional<api::IMDBMetadata> mapIMDBMetadata(const imdb::Info& r);
std::optional<api::TVDBMetadata> mapTVDBMetadata(int64_t id, std::string_view fallbackName,
                                                 const tvdb::SeriesMetadata& s);
// Precedence follows the call order: the record passed as target keeps its filled text fields.
void mergeTVDBMetadata(api::TVDBMetadata* target, const std::optional<api::TVDBMetadata>& source);
std::optional<api::TVmazeMetadata> mapTVmazeMetadata(const tvmaze::SearchResult& r);
std::vector<api::TVDBEpisodeMetadata> mapTVDBEpisodes(const std::vector<tvdb::Episode>& episodes);
// Call it once the record holds both its episode list and its English episode text, because it
// copies from one to the other.
void applySelectedTVDBEpisodeText(api::TVDBMetadata* record, int64_t episodeID);
bool tvdbHasEnglishContent(const std::optional<api::TVDBMetadata>& m);
int64_t parseYearFromDate(std::string_view text);

}  // namespace pomex::metadata
