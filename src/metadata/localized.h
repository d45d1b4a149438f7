// Brazilian-Portuguese TMDB data: the requests, their cache files and the reading of answers.
#pragma once

#include <string>
#include <string_view>

#include "api/logger.h"
#include "api/prepared_metadata.h"
#include "base/context.h"
#include "base/json.h"
#include "metadata/clients.h"

namespace pomex::metadata {

bool needsPTBRLocalizedMetadata(std::string_view tracker);
std::string localizedCacheSlug(std::string_view text);
// <data root>/cache/tmdb_localized_…json; "" without a database path or cache folder.
std::string localizedTMDBCachePath(std::string_view dbPath, const tmdb::LocalizedDataInput& in);
std::string formatBRContentRating(std::string_view text);
std::string firstCertification(const json::Value* releaseDates);
std::string localizedTVContentRating(const json::Value* main);
std::string localizedMovieReleaseRating(const json::Value* main);
std::string localizedPosterURL(std::string_view text);
// Any of the three answers may be null.
api::TMDBLocalizedData parseTMDBLocalizedData(const json::Value* main, const json::Value* season,
                                              const json::Value* episode);
api::TMDBLocalizedData mergeLocalizedPTBR(const api::TMDBLocalizedData& stored, const api::TMDBLocalizedData& fresh);
bool localizedPTBRComplete(bool needsEpisodeText, const api::TMDBLocalizedData& d);
// Fetches and merges the "pt-BR" entry of the TMDB record when a chosen tracker needs it.
void applyLocalizedPTBR(const Context& ctx, TMDBClient* client, const std::string& dbPath, api::Logger& logger,
                        const api::PreparedMetadata& meta, const api::ExternalIDs& ids, api::ExternalMetadata* records);

}  // namespace pomex::metadata
