// Helpers of the history and playlist operations.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "api/repository.h"
#include "api/stored_records.h"
#include "base/context.h"
#include "base/error.h"

namespace pomex::core {

// The override stored without a tracker group, else the first with text, else the first.
api::DescriptionOverride preferredHistoryDescriptionOverride(const std::vector<api::DescriptionOverride>& list);
// The key a release's playlist choice is stored under.
std::string playlistSelectionKey(std::string_view path);

// Puts the caller's prefix on a repository failure ("core: %w", "gui: %w").
using ErrorWrapper = Error (*)(const Error&);
// The stored releases with their history labels.
Result<std::vector<api::HistoryEntry>> listHistoryEntries(const Context& ctx, api::MetadataRepository& repo,
                                                          ErrorWrapper wrap);
// One stored release whole; lookups that find nothing leave their fields empty.
Result<api::HistoryOverview> loadHistoryOverview(const Context& ctx, api::MetadataRepository& repo,
                                                 const std::string& path, ErrorWrapper wrap);

}  // namespace pomex::core
