// The text fields of a UNIT3D upload form: fixed flags, copies of the release's facts and ids,
// the site's category, type and resolution ids, the TV numbers, and the site's own extras.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "api/prepared_metadata.h"
#include "base/error.h"
#include "trackers/adapter.h"

namespace pomex::trackers::impl::unit3d {

// Field name to value; the form sends the fields in no fixed order.
using Unit3DFields = std::map<std::string, std::string>;

Result<Unit3DFields> buildUnit3DData(std::string_view name, std::string_view description, std::string_view darodirar,
                                     std::string_view bdinfo, const UploadRequest& req);
void applyUnit3DAdditionalPayload(Unit3DFields& fields, const UploadRequest& req);

// Per-tracker ids: the site's resolver when it has one, else the default numbering.
Result<std::string> resolveUnit3DTypeIDForTracker(std::string_view tracker, const api::PreparedMetadata& meta);
std::string resolveUnit3DResolutionIDForTracker(std::string_view tracker, const api::PreparedMetadata& meta);
std::string resolveUnit3DCategoryIDForTracker(std::string_view tracker, const api::PreparedMetadata& meta);
std::string resolveKeywordsForTracker(std::string_view tracker, const api::PreparedMetadata& meta);

// Default numbering.
std::string resolveUnit3DCategoryID(const api::PreparedMetadata& meta);
Result<std::string> resolveUnit3DTypeID(const api::PreparedMetadata& meta);
// "10" when the resolution has no id.
std::string resolveUnit3DResolutionID(const api::PreparedMetadata& meta);
std::string resolveExplicitUnit3DCategory(std::string_view word);
bool isUnit3DCategoryType(std::string_view word);

// TV fields.
int64_t resolveTVDBID(const api::PreparedMetadata& meta);
bool shouldIncludeUnit3DTVFields(std::string_view category, const api::PreparedMetadata& meta);
bool hasExplicitMovieSignal(const api::PreparedMetadata& meta);
std::string resolveSeason(const api::PreparedMetadata& meta);
std::string resolveEpisode(const api::PreparedMetadata& meta);

// The message, empty when the canonical numbers the table carries are complete; the error is
// "trackers: <tracker> <message>".
std::pair<std::string, Error> validateUnit3DTVPayloadMetadata(std::string_view tracker, const Unit3DFields& fields,
                                                              const api::PreparedMetadata& meta);
std::string unit3DTVPayloadMetadataMessage(const Unit3DFields& fields, const api::PreparedMetadata& meta);
bool hasParsedSeasonSignal(const api::PreparedMetadata& meta);
bool hasParsedEpisodeSignal(const api::PreparedMetadata& meta);
// Season and episode of the first "S<n>[E<n>]" in the text (any case); 0 when absent.
std::pair<int64_t, int64_t> parseSeasonEpisode(std::string_view text);
int64_t parseSeasonEpisodeToken(std::string_view token, std::string_view prefix);
// Decimal digits only, else 0.
int64_t unit3dAtoi(std::string_view text);
inline std::string boolFlag(bool v) { return v ? "1" : "0"; }

}  // namespace pomex::trackers::impl::unit3d
