// The pure steps of the image upload: target and scope normalisation, the reuse of stored links,
// failures and the trackers they leave without images.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "api/prepared_metadata.h"
#include "api/screenshots.h"
#include "base/error.h"
#include "core/package_functions.h"

namespace pomex::core {

std::vector<api::TrackerBlockReason> blockedReasonsForTracker(
    const std::map<std::string, std::vector<api::TrackerBlockReason>>& blocked, std::string_view tracker);

// Trimmed; blank or "global" (any case) gives "global"; "tracker:x" gives "tracker:X" (or
// "global" for a blank x); anything else stays as it is, trimmed.
std::string normalizeImageUploadUsageScope(std::string_view scope);
// The tracker trimmed and upper-cased, appended unless blank or already present.
void appendUniqueNormalizedTracker(std::vector<std::string>& list, std::string_view tracker);
ImageUploadTarget normalizeImageUploadTarget(std::string_view host, std::string_view scope,
                                             const std::vector<std::string>& trackers);
// Absolute against the working folder and cleaned; letter case kept; blank gives "".
std::string normalizedUploadImagePath(std::string_view path);

// Whether the links hold at least n distinct images for the target's host and scope.
bool uploadedLinksCoverTarget(const std::vector<api::UploadedImageLink>& links, size_t n,
                              const ImageUploadTarget& target);
std::vector<api::UploadImageHostFailure> filterUploadFailuresForRecoveredTrackers(
    const std::vector<api::UploadImageHostFailure>& failures, const std::vector<std::string>& recovered);
std::vector<std::string> uploadFailureTrackers(const std::vector<api::UploadImageHostFailure>& failures);
std::vector<std::string> uploadTargetHosts(const std::vector<ImageUploadTarget>& targets);
std::vector<std::string> uploadTargetTrackers(const std::vector<ImageUploadTarget>& targets);
std::vector<std::string> sortedMapKeys(const std::set<std::string>& keys);
// The message of the error one level down (the service's, without "core: "), else its own.
std::string uploadFailureMessage(const Error& err);

}  // namespace pomex::core
