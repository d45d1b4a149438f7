// AR's upload form values: the category id from resolution tiers, packs, anime and adult words;
// the dotted title rebuilt from the release path; the tags; the poster.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "api/prepared_metadata.h"

namespace pomex::trackers::impl::ar {

std::string resolveTypeID(const api::PreparedMetadata& meta);
std::string resolveARName(const api::PreparedMetadata& meta);
std::string resolveTags(const api::PreparedMetadata& meta);
std::string resolvePoster(const api::PreparedMetadata& meta);

// Trimmed, ".." folded to "." until none is left, "." trimmed at both ends.
std::string collapseDots(std::string_view text);
// Trimmed, blank ones dropped, the first of entries equal ignoring case kept.
std::vector<std::string> uniqueStrings(const std::vector<std::string>& items);
// Whether the text after the last "." of a name is a media file's extension, so that cutting
// it leaves the release name (a folder's name may end in ".H.264-GRP").
bool hasMediaExtension(std::string_view name);

}  // namespace pomex::trackers::impl::ar
