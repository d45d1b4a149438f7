// Which of a release's upload records stand for what each tracker's site may hold. Every reader of
// that (the client reader, the history, the steps, the page) takes this answer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "api/stored_records.h"

namespace pomex::api {

// Whether a status says the site took the upload.
bool UploadStatusSiteTook(std::string_view status);

// Whether an upload record may have reached its site: the site took it, its attempt has no end
// yet, or its request went out and no answer came. A record that sent nothing (a tracker left
// out, a refusal before sending) did not.
bool UploadRecordMayHaveReached(const UploadRecord& r);

// Each tracker's standing, in the order of their latest records (records given newest first):
// its latest record that may have reached the site (else its latest), with a newer record that
// sent nothing beside it.
std::vector<TrackerUploadStanding> TrackerUploadStandings(const std::vector<UploadRecord>& newestFirst);

// The release's upload state as its standings say it: the site took it when any standing says so
// (with warnings when one of those does, or when a site that took it got an upload since that had
// no answer), else the newest standing's status; "" without records.
std::string ReleaseUploadStatus(const std::vector<TrackerUploadStanding>& standings);

// The trackers whose standing record went out and got no answer: the site may hold it.
std::vector<std::string> UnansweredUploadTrackers(const std::vector<TrackerUploadStanding>& standings);

}  // namespace pomex::api
