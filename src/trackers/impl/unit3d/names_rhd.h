// RHD's torrent names, assembled token by token with the German title and language tokens, and
// RHD's resolution ids.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "api/prepared_metadata.h"

namespace pomex::trackers::impl::unit3d {

// Never empty: RHD names come from the metadata alone.
std::string buildRHDName(const api::PreparedMetadata& meta);
// The release name without its group, searched for marker words.
std::string rhdMarkerText(const api::PreparedMetadata& meta);
// Whether one of the words stands alone (between non-ASCII-alphanumerics or the text's ends).
bool rhdMarkerMatches(std::string_view text, const std::vector<std::string_view>& words);
std::vector<std::string> resolveRHDTypeAndSource(const api::PreparedMetadata& meta);
std::string resolveRHDLanguage(const api::PreparedMetadata& meta);
std::vector<std::string> normalizedRHDAudioLanguages(const std::vector<std::string>& audioLanguages);
bool isGermanLanguage(std::string_view text);
std::string getRHDLanguageName(std::string_view code);
std::string resolveUnit3DRHDResolutionID(const api::PreparedMetadata& meta);

}  // namespace pomex::trackers::impl::unit3d
