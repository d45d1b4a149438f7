// BTN's release names: dots for blanks, no diacritics, audio tags written together, no episode
// title unless the file itself carries one, always a group suffix ("-NOGRP" without a group);
// and the site's internal groups.
#pragma once

#include <string>
#include <string_view>

#include "api/prepared_metadata.h"

namespace pomex::trackers::impl::btn {

// Never empty: with every source empty it is the group suffix alone.
std::string resolveUploadName(const api::PreparedMetadata& meta);
std::string btnEpisodeTitleFilename(const api::PreparedMetadata& meta);
std::string stripEpisodeTitle(std::string_view name, std::string_view title, std::string_view filename);
std::string cleanAndNormalizeBTNName(std::string_view name);
std::string applyBTNNoGroupSuffix(std::string_view name, const api::PreparedMetadata& meta);
bool hasBTNGroupSuffix(std::string_view name);
bool hasBTNNoGroupSuffix(std::string_view name);
// "unk", "nogrp", "nogroup" or "unknown", after trimming and lower-casing.
bool isNoGroupTag(std::string_view tag);
bool isBTNInternalGroup(const api::PreparedMetadata& meta);

}  // namespace pomex::trackers::impl::btn
