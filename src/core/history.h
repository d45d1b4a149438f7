// Helpers of the history and playlist operations.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "api/stored_records.h"

namespace pomex::core {

// The override stored without a tracker group, else the first with text, else the first.
api::DescriptionOverride preferredHistoryDescriptionOverride(const std::vector<api::DescriptionOverride>& list);
// The key a release's playlist choice is stored under.
std::string playlistSelectionKey(std::string_view path);

}  // namespace pomex::core
