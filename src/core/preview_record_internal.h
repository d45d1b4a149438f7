// The metadata preview record the front end's metadata screen shows, built from a prepared record
// and the settings. Everything here is pure: no files, no network, no cache.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/prepared_metadata.h"
#include "api/results.h"
#include "api/stored_records.h"
#include "config/config.h"
#include "core/package_functions.h"

namespace pomex::core {

api::MetadataPreview buildMetadataPreview(const api::PreparedMetadata& meta, const config::Config& cfg,
                                          const PackageFunctions& fn);
// One entry per tracker (keyed trimmed and upper-cased), the best-informed record kept; empty
// for no records.
std::vector<api::TrackerPreview> buildTrackerPreview(const std::vector<api::TrackerMetadata>& records,
                                                     const config::Config& cfg, const PackageFunctions& fn);
// The tracker's torrent page (/torrents/<id> on the announce host), or "".
std::string trackerTorrentURL(std::string_view tracker, std::string_view torrentID, const config::Config& cfg);
std::string trackerBaseURL(std::string_view tracker, const config::Config& cfg);
// The announce URL's scheme, host and port with path "/": the passkey never leaves it.
std::string baseFromAnnounce(std::string_view announce);
std::vector<api::ExternalIDInfo> buildExternalIDInfo(const api::ExternalIDs& ids);
std::vector<api::ExternalPreview> buildExternalPreviews(const api::ExternalIDs& ids,
                                                        const api::ExternalMetadata& external);
std::string anilistPreviewOriginalLanguage(const std::optional<api::AniListMetadata>& anilist);
// The tracker the record's ids came from, or "".
std::string trackerNameForExternalIDs(const api::PreparedMetadata& meta);
// The leading four-byte year of a date text, or 0.
int64_t yearFromDate(std::string_view date);
std::string firstNonEmpty(std::initializer_list<std::string_view> texts);

// The selected Blu-ray candidate's region and publisher taken into the record, in place.
void applyBlurayCandidateToPreparedMeta(api::PreparedMetadata* meta);

}  // namespace pomex::core
