// The dry run's masking of what the tracker service would send, and the choice of each ready
// tracker's torrent file.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "api/request.h"
#include "api/results.h"

namespace pomex::core {

// The trimmed path of the first present "torrent" file, or "".
std::string trackerDryRunTorrentPath(const api::TrackerDryRunEntry& entry);
// New entries with messages, endpoints and paths sanitised and payloads redacted; the given
// entries keep their real paths for the injection.
std::vector<api::TrackerDryRunEntry> sanitizeTrackerDryRunEntries(const std::vector<api::TrackerDryRunEntry>& entries);
// What each field sends, with only the credentials and the held secrets masked: values under
// sensitive keys become "[REDACTED]", JSON documents are masked inside, other texts keep all
// but the secrets a credential pattern finds.
std::map<std::string, std::string> redactDryRunPayload(const std::map<std::string, std::string>& payload);
std::vector<api::TrackerDryRunFile> sanitizeTrackerDryRunFiles(const std::vector<api::TrackerDryRunFile>& files);
std::vector<api::TrackerDryRunDebugSection> sanitizeTrackerDryRunDebugSections(
    const std::vector<api::TrackerDryRunDebugSection>& sections);
api::ImageHostFeedback sanitizeDryRunImageHostFeedback(const api::ImageHostFeedback& feedback);
// Entries that reuse pictures the run itself sent (host key → how many) say they were uploaded,
// and how many, unless an entry of that host says so already.
void sayDryRunImageUploads(std::vector<api::TrackerDryRunEntry>& entries, const std::map<std::string, int64_t>& sent);

}  // namespace pomex::core
