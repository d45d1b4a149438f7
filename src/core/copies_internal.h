// Independent copies of prepared records and duplicate summaries. The records own all their
// storage (lists, maps and optional values held by value; the generic map copies deeply), so an
// ordinary copy shares nothing with the original; these name that copy for every record the core
// hands between its cache, its callers and other threads.
#pragma once

#include <optional>

#include "api/any_map.h"
#include "api/prepared_metadata.h"
#include "api/provider_metadata.h"
#include "api/request.h"
#include "api/results.h"
#include "api/stored_records.h"

namespace pomex::core {

inline api::PreparedMetadata deepCopyPreparedMetadata(const api::PreparedMetadata& meta) { return meta; }
inline api::DupeCheckSummary deepCopyDupeCheckSummary(const api::DupeCheckSummary& s) { return s; }
inline api::DupeCheckResult deepCopyDupeCheckResult(const api::DupeCheckResult& r) { return r; }
inline api::ExternalMetadata deepCopyExternalMetadata(const api::ExternalMetadata& m) { return m; }
inline std::optional<api::TMDBMetadata> deepCopyTMDBMetadata(const std::optional<api::TMDBMetadata>& m) { return m; }
inline std::optional<api::IMDBMetadata> deepCopyIMDBMetadata(const std::optional<api::IMDBMetadata>& m) { return m; }
inline std::optional<api::BlurayMetadata> deepCopyBlurayMetadata(const std::optional<api::BlurayMetadata>& m) {
  return m;
}
inline api::AnyMap deepCopyStringInterfaceMap(const api::AnyMap& m) { return m; }
inline api::MetadataOverrides deepCopyMetadataOverrides(const api::MetadataOverrides& o) { return o; }
inline api::TrackerConfigOverrides deepCopyTrackerConfigOverrides(const api::TrackerConfigOverrides& o) { return o; }
inline api::TrackerSiteOverrides deepCopyTrackerSiteOverrides(const api::TrackerSiteOverrides& o) { return o; }
inline api::ClientOverrides deepCopyClientOverrides(const api::ClientOverrides& o) { return o; }
inline api::TorrentOverrides deepCopyTorrentOverrides(const api::TorrentOverrides& o) { return o; }
inline api::ExternalIDOverrides deepCopyExternalIDOverrides(const api::ExternalIDOverrides& o) { return o; }
inline api::ReleaseNameOverrides deepCopyReleaseNameOverrides(const api::ReleaseNameOverrides& o) { return o; }

}  // namespace pomex::core
