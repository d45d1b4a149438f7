// Helpers of the history methods.
#pragma once

#include <vector>

#include "api/stored_records.h"

namespace pomex::guiapp {

// The override stored without a tracker group, else the first with text, else the first.
api::DescriptionOverride preferredHistoryDescriptionOverride(const std::vector<api::DescriptionOverride>& list);

}  // namespace pomex::guiapp
