// The technical values of the ASC upload form: the site's own option ids for container,
// quality, resolution, codecs, audio, subtitles and languages, and the upload title.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "api/prepared_metadata.h"

namespace pomex::trackers::impl::asc {

std::string resolveContainer(const api::PreparedMetadata& m);
std::string resolveQuality(const api::PreparedMetadata& m);
// The keys "width" and "height"; empty text where no size is known.
std::map<std::string, std::string> resolveResolution(const api::PreparedMetadata& m);
std::string resolveVideoCodec(const api::PreparedMetadata& m);
std::string resolveAudioCodec(const api::PreparedMetadata& m);
std::string resolveAudio(const api::PreparedMetadata& m);
std::string resolveSubtitle(const api::PreparedMetadata& m);
std::string resolveLanguage(const api::PreparedMetadata& m);
std::string resolveAnimeLanguage(const api::PreparedMetadata& m);
std::string resolveAnimeAudioLanguage(const api::PreparedMetadata& m);
std::string resolveUploadTitle(const api::PreparedMetadata& m);

std::string seasonEpisodeText(const api::PreparedMetadata& m);
// The first "<3-4 digits>p" or "...i" (either case) as a number; 0 without one.
int64_t parseResolutionHeight(std::string_view text);
// Whether any entry equals value, both trimmed, ignoring case.
bool containsFold(const std::vector<std::string>& entries, std::string_view value);

}  // namespace pomex::trackers::impl::asc
