// Helpers of the history and playlist operations.
#pragma once

#include <optional>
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

// Whether an upload record may have reached its site: the site took it, its attempt has no end
// yet, or its request went out and no answer came. A record that sent nothing (a tracker left
// out, a refusal before sending) did not.
bool uploadRecordMayHaveReached(const api::UploadRecord& r);

// What a release's upload records say of one tracker: its latest record that may have reached
// the site (else its latest), and a newer record that sent nothing beside it, never in its place.
struct TrackerUploadStanding {
  std::string Tracker;  // upper-cased
  api::UploadRecord Standing;
  std::optional<api::UploadRecord> Beside;
};
// Each tracker's standing, in the order of their latest records (records given newest first).
std::vector<TrackerUploadStanding> trackerUploadStandings(const std::vector<api::UploadRecord>& newestFirst);

// Puts the caller's prefix on a repository failure ("core: %w", "gui: %w").
using ErrorWrapper = Error (*)(const Error&);
// The stored releases with their history labels.
Result<std::vector<api::HistoryEntry>> listHistoryEntries(const Context& ctx, api::MetadataRepository& repo,
                                                          ErrorWrapper wrap);
// One stored release whole; lookups that find nothing leave their fields empty.
Result<api::HistoryOverview> loadHistoryOverview(const Context& ctx, api::MetadataRepository& repo,
                                                 const std::string& path, ErrorWrapper wrap);

}  // namespace pomex::core
