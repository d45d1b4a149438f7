// The constructor of each tracker's search, one per file named after the tracker. A constructor
// answering null leaves its tracker out of the registry, so the service skips it as "dupe search
// not implemented for tracker <ID>".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "trackers/dupechecking/handler.h"
#include "trackers/trackerdata/client.h"

namespace pomex::trackers::dupechecking {

HandlerPtr newUnit3DHandler(const HandlerDeps& deps);
// The UNIT3D torrent filter query of a release, or none without a TMDB id or a known category.
std::optional<trackers::trackerdata::Query> buildUnit3DSearchParams(std::string_view tracker,
                                                                    const api::PreparedMetadata& meta);
std::string resolveUnit3DDupeCategoryID(std::string_view tracker, std::string_view text);
std::string resolveUnit3DDupeTypeID(std::string_view tracker, std::string_view text);
std::string resolveUnit3DDupeResolutionID(std::string_view tracker, std::string_view text);

// HDB's category, codec and medium numbers and the release type they are read from.
int64_t hdbCategoryID(const api::PreparedMetadata& meta);
int64_t hdbCodecID(const api::PreparedMetadata& meta);
int64_t hdbMediumID(const api::PreparedMetadata& meta);
std::string resolveHDBType(const api::PreparedMetadata& meta);
std::string normalizeHDBType(std::string_view text);
bool isHDBCategoryType(std::string_view text);
std::string inferHDBTypeFromSource(std::string_view text);
std::string inferHDBTypeFromPath(std::string_view path);
bool isHDBMovieCategory(const api::PreparedMetadata& meta);
bool isHDBTVCategory(const api::PreparedMetadata& meta);

// MTV's feed helpers.
bool isMTVMovieCategory(const api::PreparedMetadata& meta);
bool isMTVTVCategory(const api::PreparedMetadata& meta);
std::string cleanMTVSearchTitle(const api::PreparedMetadata& meta);
int64_t parsePositiveInt(std::string_view text);
int64_t parsePositiveInt64(std::string_view text);

HandlerPtr newANTHandler(const HandlerDeps& deps);
HandlerPtr newBHDHandler(const HandlerDeps& deps);
HandlerPtr newBTNHandler(const HandlerDeps& deps);
HandlerPtr newHDBHandler(const HandlerDeps& deps);
HandlerPtr newPTPHandler(const HandlerDeps& deps);
HandlerPtr newBHDTVHandler(const HandlerDeps& deps);
HandlerPtr newDCHandler(const HandlerDeps& deps);
HandlerPtr newGPWHandler(const HandlerDeps& deps);
HandlerPtr newMTVHandler(const HandlerDeps& deps);
HandlerPtr newNBLHandler(const HandlerDeps& deps);
HandlerPtr newARHandler(const HandlerDeps& deps);
HandlerPtr newRTFHandler(const HandlerDeps& deps);
HandlerPtr newSPDHandler(const HandlerDeps& deps);
HandlerPtr newTLHandler(const HandlerDeps& deps);
HandlerPtr newTVCHandler(const HandlerDeps& deps);
HandlerPtr newAZHandler(const HandlerDeps& deps);
HandlerPtr newBJSHandler(const HandlerDeps& deps);
HandlerPtr newBTHandler(const HandlerDeps& deps);
HandlerPtr newCZHandler(const HandlerDeps& deps);
HandlerPtr newCZTHandler(const HandlerDeps& deps);
HandlerPtr newFFHandler(const HandlerDeps& deps);
HandlerPtr newFLHandler(const HandlerDeps& deps);
HandlerPtr newHDSHandler(const HandlerDeps& deps);
HandlerPtr newHDTHandler(const HandlerDeps& deps);
HandlerPtr newISHandler(const HandlerDeps& deps);
HandlerPtr newPHDHandler(const HandlerDeps& deps);
HandlerPtr newPTSHandler(const HandlerDeps& deps);
HandlerPtr newTHRHandler(const HandlerDeps& deps);

}  // namespace pomex::trackers::dupechecking
