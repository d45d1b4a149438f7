// Progress records and the reporters that carry them: a long operation calls the reporter its
// caller put into the operation's context, so no service needs to know who listens.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "api/results.h"
#include "base/context.h"
#include "base/error.h"
#include "base/json.h"

namespace pomex::api {

// Tasks and statuses of upload progress.
inline constexpr std::string_view kUploadTaskTorrent = "torrent";
inline constexpr std::string_view kUploadTaskTrackerUpload = "tracker_upload";
inline constexpr std::string_view kUploadTaskClientInjection = "client_injection";
inline constexpr std::string_view kUploadTaskUpload = "upload";
inline constexpr std::string_view kProgressRunning = "running";
inline constexpr std::string_view kProgressCompleted = "completed";
inline constexpr std::string_view kProgressFailed = "failed";
// A tracker's end when the caller cancelled its upload.
inline constexpr std::string_view kProgressCanceled = "canceled";
// A tracker's end when the upload left it out (its rules or a block turn the release away):
// nothing was sent to its site.
inline constexpr std::string_view kProgressSkipped = "skipped";

struct MetadataProgressUpdate {
  std::string Path;
  std::string Phase;
  std::string Message;
  std::string Status;
  std::string Level;
  std::string Timestamp;
  // How far a long read has come (a disc's stream files): files and bytes; 0 when not counted.
  int64_t Completed = 0;
  int64_t Total = 0;
  int64_t BytesRead = 0;
  int64_t BytesTotal = 0;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<MetadataProgressUpdate> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const MetadataProgressUpdate&, const MetadataProgressUpdate&) = default;
};

struct DupeProgressUpdate {
  std::string SourcePath;
  std::string Tracker;
  std::string Status;
  std::string Message;
  int64_t Completed = 0;
  int64_t Total = 0;
  api::DupeCheckResult Result;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<DupeProgressUpdate> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const DupeProgressUpdate&, const DupeProgressUpdate&) = default;
};

struct UploadProgressUpdate {
  std::string SourcePath;
  std::string Tracker;
  std::string Task;
  std::string Status;
  std::string Message;
  int64_t CompletedPieces = 0;
  int64_t TotalPieces = 0;
  int64_t Percent = 0;
  double HashRateMiB = 0;  // MiB per second
  std::string Timestamp;   // RFC 3339 to the second, UTC
  // The clients' answers, on the updates of the client-injection task.
  std::vector<api::ClientInjection> Clients;
  // Set on a tracker's completed end when the site took the upload but a later local step
  // failed: that step's failure, which makes the row "uploaded-with-warnings". On a failed end
  // of a client injection: why the torrent is not known to seed, in the user's words.
  std::string Warning;
  // On the end of a client-injection task, the torrent it handed over, so that a failed hand-over
  // can be made again without a second upload. Never in JSON: a download URL may carry a passkey.
  std::optional<api::TorrentResult> Torrent;
  // On a tracker's end that came without the site's answer (a time-out, a cancel) once its upload
  // request had gone out: the site may hold the upload.
  bool SentUnanswered = false;
  // On a tracker's failed end when the tracker bans the release group: the group as checked.
  // That refusal stopped the upload to every tracker chosen; a retry leaves the tracker out while
  // it still bans the group.
  std::string BannedGroup;
  // On a tracker's skipped end when its rules turned it away: why, in the rules' words. The row
  // is found turned away by this field, never by its message.
  std::string TurnedAway;
  // On a tracker's completed end: the description the upload sent the site, and whether it was
  // the user's own text (a saved edit) rather than one it built.
  std::string Description{};
  bool DescriptionEdited{};

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<UploadProgressUpdate> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const UploadProgressUpdate&, const UploadProgressUpdate&) = default;
};

struct DVDMenuProgressUpdate {
  std::string Phase;
  std::string Message;
  int64_t DiscoveredMenus = 0;
  int64_t VisitedStates = 0;
  int64_t VisitedButtons = 0;
  int64_t CapturedCount = 0;
  int64_t WarningCount = 0;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<DVDMenuProgressUpdate> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const DVDMenuProgressUpdate&, const DVDMenuProgressUpdate&) = default;
};

// Reporters run on the emitting thread; parallel work may call one from several threads at once.
using MetadataProgressReporter = std::function<void(const MetadataProgressUpdate&)>;
using DupeProgressReporter = std::function<void(const DupeProgressUpdate&)>;
using UploadProgressReporter = std::function<void(const UploadProgressUpdate&)>;
using DVDMenuProgressReporter = std::function<void(const DVDMenuProgressUpdate&)>;

// A context carrying the reporter; with no reporter, ctx itself.
Context WithMetadataProgressReporter(const Context& ctx, MetadataProgressReporter reporter);
Context WithDupeProgressReporter(const Context& ctx, DupeProgressReporter reporter);
Context WithUploadProgressReporter(const Context& ctx, UploadProgressReporter reporter);
Context WithDVDMenuProgressReporter(const Context& ctx, DVDMenuProgressReporter reporter);

// Calls the context's reporter of that kind once with the update, before returning; nothing
// happens without one. The update is passed on unchanged.
void EmitMetadataProgress(const Context& ctx, const MetadataProgressUpdate& update);
void EmitDupeProgress(const Context& ctx, const DupeProgressUpdate& update);
void EmitUploadProgress(const Context& ctx, const UploadProgressUpdate& update);
void ReportDVDMenuProgress(const Context& ctx, const DVDMenuProgressUpdate& update);

}  // namespace pomex::api
