// BTN's upload form, first half: the season and episode the site is told, the check that blocks
// a TV upload without them, the autofill request and the reading of the page the site answers
// it with. The final fields are built from these in payload.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/prepared_metadata.h"
#include "base/error.h"
#include "trackers/impl/btn/fields.h"

namespace pomex::trackers::impl::btn {

inline constexpr std::string_view kUploadTypeEpisode = "Episode";
inline constexpr std::string_view kUploadTypeSeason = "Season";

// IMDb's episode for the canonical season and episode (or the only one), or null.
const api::IMDBEpisode* preferredBTNIMDBEpisode(const api::PreparedMetadata& meta);
int64_t btnIMDBEpisodeNumber(std::string_view episodeText);
// {season, episode}: TVDB's, else IMDb's, else the canonical ones.
std::pair<int64_t, int64_t> resolveBTNTVSeasonEpisode(const api::PreparedMetadata& meta);
// "Episode" for a single episode, else "Season".
std::string btnUploadType(const api::PreparedMetadata& meta);

std::string btnTVPayloadMetadataMessage(const api::PreparedMetadata& meta);
// The message and, when it is not empty, the error that stops the upload.
std::pair<std::string, Error> validateBTNTVPayloadMetadata(const api::PreparedMetadata& meta);

// The autofill request's form values (one per name, in this order) and the upload type.
using FormValues = std::vector<std::pair<std::string, std::string>>;
std::pair<FormValues, std::string> buildBTNAutofillPayload(const api::PreparedMetadata& meta);

AutofillFields extractAutofillFields(std::string_view page);
std::string selectedBTNAutofillOptionValue(std::string_view selectInner);
std::string stripHTML(std::string_view text);
// Whether the site recognised the release.
bool validateAutofill(const AutofillFields& fields, std::string_view uploadType);

}  // namespace pomex::trackers::impl::btn
