// Background tracker uploads: the records the front end receives and the helpers the other
// job kinds share.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "api/services.h"
#include "base/error.h"
#include "base/json.h"
#include "logging/logger.h"

namespace pomex::guiapp {

inline constexpr std::string_view kUploadJobEventPrefix = "upload:job:";
// A job the user cancelled until its run has returned: a torrent being hashed is not stopped,
// the rest of the upload is.
inline constexpr std::string_view kUploadJobCanceling = "canceling";
// The end of a job, and of its unfinished rows, that the program's stop cancelled.
inline constexpr std::string_view kUploadStoppedMessage = "the program stopped while the upload was under way";
// A row whose tracker the upload left out: nothing was sent to its site. Its message says why.
inline constexpr std::string_view kUploadTrackerSkipped = "skipped";
// Progress events of one job go out at most this often; the last one is always sent.
inline constexpr std::chrono::milliseconds kUploadEventInterval{150};
// An upload that ended while a client was still checking its torrent (or had not listed it yet)
// has the client reader ask the clients again this often, for this long at the most; its rows and
// its stored record follow what they say. Past that, a page that shows it has it read again.
inline constexpr std::chrono::seconds kUploadClientFollowInterval{5};
inline constexpr std::chrono::minutes kUploadClientFollowLimit{30};

struct TrackerUploadTrackerState {
  std::string Tracker;
  std::string Status;
  std::string Task;
  std::string TaskStatus;
  std::string Message;
  // The failed later step of a tracker that ended "uploaded-with-warnings".
  std::string Warning;
  // The site took the upload and its torrent can be handed to the client again
  // (HandTrackerUploadToClient); a second upload is never offered for such a tracker.
  bool CanHandToClient = false;
  // Where a hand-over again would change nothing (every client that did not take the torrent
  // holds it under another tracker): what the user can do instead. Empty otherwise.
  std::string HandOverMend;
  // The site's own end said it took the upload; the row stays running until the steps after it
  // (the hand-over to the client) have ended too, and is never failed by them. Not shown.
  bool SiteAccepted = false;
  // The upload request had reached the site when the tracker's upload ended without the site's
  // answer (a time-out, a cancel): the site may hold the upload, and a second one would be a copy.
  bool SentUnanswered = false;
  // The release group the tracker bans, when that ban refused the upload (and so stopped it for
  // every tracker of the job); a retry leaves the tracker out while it still bans the group.
  std::string BannedGroup;
  // What each torrent client answered to the hand-over of this tracker's torrent; null in JSON
  // before any answered.
  std::vector<api::ClientInjection> Clients;
  // The description the site took, as the upload sent it, and whether it was the user's saved
  // text; "" before the site took the upload.
  std::string Description{};
  bool DescriptionEdited{};
  int64_t CompletedPieces = 0;
  int64_t TotalPieces = 0;
  int64_t Percent = 0;
  double HashRateMiB = 0;
  int64_t UploadedCount = 0;
  std::string StartedAt;
  std::string FinishedAt;
  json::Value ToJSON() const;
};

struct TrackerUploadSnapshot {
  std::string JobID;
  std::string SourcePath;
  std::string Status;
  std::string CurrentTask;
  std::string CurrentTaskStatus;
  std::string CurrentMessage;
  int64_t CurrentCompletedPieces = 0;
  int64_t CurrentTotalPieces = 0;
  int64_t CurrentPercent = 0;
  double CurrentHashRateMiB = 0;
  // While the torrent is hashed: the seconds its hashing has left at the pace seen so far; -1
  // when not known (no hashing, or no pace yet). Hashing cannot be stopped: a cancel waits for it.
  int64_t CurrentSecondsLeft = -1;
  std::vector<TrackerUploadTrackerState> Trackers;
  // Null in JSON when no tracker failed.
  std::vector<std::string> FailedTrackers;
  int64_t UploadedCount = 0;
  std::string Error;
  std::string StartedAt;
  std::string FinishedAt;
  // The job was canceled by the program's stop (a shut-down), not by the user.
  bool Stopped = false;
  json::Value ToJSON() const;
};

// A stored upload's torrent handed to the torrent clients again.
struct StoredHandOverAnswer {
  int64_t RecordID = 0;
  std::string Tracker;
  std::string SourcePath;
  // Every client took it: it seeds, or checks the files. Otherwise Words says why not.
  bool Took = false;
  std::string Words;
  // What each client answered; null in JSON when none did.
  std::vector<api::ClientInjection> Clients;
  json::Value ToJSON() const;
};

}  // namespace pomex::guiapp
