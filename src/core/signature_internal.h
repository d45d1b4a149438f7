// The override signature that keys the prepared-record cache, and the external-id selection of a
// request for one path.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "api/prepared_metadata.h"
#include "api/request.h"

namespace pomex::core {

// The set override parts as "key=value" joined by "|", in a fixed order; "" when none is set.
// Screenshot parts come from shots when it is given.
std::string overrideSignature(const api::ExternalIDOverrides& externalIDs, const api::TrackerConfigOverrides& tracker,
                              const api::ReleaseNameOverrides& releaseName, const api::MetadataOverrides& metadata,
                              const api::TrackerSiteOverrides& site, const api::ClientOverrides& client,
                              const api::TorrentOverrides& torrent, const api::ImageHostOverrides& imageHost,
                              const api::ScreenshotOverrides* screenshots);

api::ExternalIDSelection resolveExternalIDSelection(const std::map<std::string, api::ExternalIDSelection>& selections,
                                                    std::string_view sourcePath);
// Each id the selection sets replaces the override's.
api::ExternalIDOverrides mergeExternalIDOverrides(api::ExternalIDOverrides overrides,
                                                  const api::ExternalIDSelection& selection);
bool hasExternalIDOverrides(const api::ExternalIDOverrides& ids);

// The request's external-id overrides merged with its selection for the path.
api::ExternalIDOverrides effectiveExternalIDOverrides(const api::Request& req, std::string_view sourcePath);
// The signature of the request's overrides for the path.
std::string requestOverrideSignature(const api::Request& req, std::string_view sourcePath);
// The signature of a record's own overrides.
std::string metaOverrideSignature(const api::PreparedMetadata& meta);

}  // namespace pomex::core
