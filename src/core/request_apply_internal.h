// Applying a request to a copy of a prepared record, and the small request rewrites shared by the
// core's operations.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/logger.h"
#include "api/prepared_metadata.h"
#include "api/request.h"
#include "api/results.h"
#include "config/config.h"
#include "base/error.h"
#include "core/copies_internal.h"
#include "core/package_functions.h"

namespace pomex::core {

// SiteCheck turns on DryRun; a non-blank SiteUploadTracker replaces Trackers.
api::Request normalizeExecutionRequest(api::Request req);

// A new record reflecting the request. With derive the audio policy and the release name are
// recomputed here (fn); only they can fail. Without it they are left to the metadata service.
Result<api::PreparedMetadata> applyRequestToPreparedMetaWithDerivedFields(api::Logger& logger, bool derive,
                                                                          const api::PreparedMetadata& meta,
                                                                          const api::Request& req,
                                                                          const config::Config& cfg,
                                                                          const PackageFunctions& fn);
// (removal list, matched list) adjusted for the request's duplicate choices.
std::pair<std::vector<std::string>, std::vector<std::string>> duplicateTrackerStateForRequest(
    const api::PreparedMetadata& meta, const api::Request& req);
std::map<std::string, std::string> mergeTrackerIDOverrides(const std::map<std::string, std::string>& ids,
                                                           const std::map<std::string, std::string>& overrides);
void applyMetadataOverridesToPreparedMeta(api::PreparedMetadata* meta);
void applyOriginalLanguageOverrideToPreparedMeta(api::PreparedMetadata* meta,
                                                 const std::optional<std::string>& language);
void applyTorrentOverridesToPreparedMeta(api::PreparedMetadata* meta);
std::map<std::string, std::vector<api::RuleFailure>> filterTrackerRuleFailures(
    const std::map<std::string, std::vector<api::RuleFailure>>& failures, const std::vector<std::string>& trackers);

// A copy without "dupe" reasons, matched trackers and cross-seeds, for dry-run duplicate checks.
api::PreparedMetadata dupeCheckDryRunProcessingMeta(const api::PreparedMetadata& meta);
void annotateDryRunReleaseNames(std::vector<api::TrackerDryRunEntry>& entries, const api::PreparedMetadata& meta);

bool dryRunOrDebug(const api::UploadOptions& opts);
// The removals that tracker resolution honours for the request.
std::vector<std::string> trackerResolutionRemoveForRequest(const api::Request& req, const api::PreparedMetadata& meta);
// The trackers a preview leaves out: with debug or dry run only the request's removals, otherwise
// also the record's removals and matched trackers after the request's duplicate choices.
std::vector<std::string> requestPreparedMetaTrackersRemove(const api::PreparedMetadata& meta, const api::Request& req);
// With debug or dry run a copy without blocked trackers, otherwise the record as it is.
api::PreparedMetadata trackerDryRunProcessingMeta(const api::PreparedMetadata& meta, const api::Request& req);
// The one release path of validated paths: their distinct values (compared exactly) must be
// exactly one, else the invalid-input error.
Result<std::string> singleReleasePath(const std::vector<std::string>& validated);


}  // namespace pomex::core
