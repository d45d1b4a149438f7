// ACM's own conventions: type and resolution ids, the torrent name with original titles and a
// subtitle marker, and the keywords field.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "api/prepared_metadata.h"

namespace pomex::trackers::impl::unit3d {

// "0" when ACM has no type for the release (the payload refuses it).
std::string resolveUnit3DACMTypeID(const api::PreparedMetadata& meta);
std::string resolveUnit3DACMResolutionID(const api::PreparedMetadata& meta);
// "" when there is no base release name.
std::string buildACMName(const api::PreparedMetadata& meta);
// At most ten single-word TMDB keywords, joined with ", ".
std::string resolveACMKeywords(const api::PreparedMetadata& meta);
// ACM's subtitle codes ("Eng", "Por-BR"), each once, in track order.
std::vector<std::string> acmSubtitleCodesFor(const api::PreparedMetadata& meta);
std::string resolveACMTitle(const api::PreparedMetadata& meta);
std::string resolveACMOriginalTitle(const api::PreparedMetadata& meta);
// Every [comparison=A,B]links[/comparison] block as a spoiler holding a grid of linked
// thumbnails, one column per label, thumbnails as wide as the budget allows (at most 350).
std::string convertACMComparisonToCollapse(std::string_view text, int widthBudget);
// "DVD 5", "DVD 9" or "".
std::string acmDVDType(const api::PreparedMetadata& meta);
// "UHD REMUX", "REMUX", "WEBDL", "HDTV", "SDTV" or "".
std::string acmNonDiscType(const api::PreparedMetadata& meta);

}  // namespace pomex::trackers::impl::unit3d
