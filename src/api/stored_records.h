// The units in which the repository stores a release, and the history records built from them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/category.h"
#include "api/provider_metadata.h"
#include "api/record_members.h"
#include "api/request.h"
#include "api/screenshots.h"
#include "base/error.h"
#include "base/json.h"
#include "base/time.h"

namespace pomex::api {

// Upload record statuses: pending while the upload runs, then one of the final ones.
inline constexpr std::string_view kUploadStatusPending = "pending";
inline constexpr std::string_view kUploadStatusPendingInternal = "pending-internal";
inline constexpr std::string_view kUploadStatusUploaded = "uploaded";
// The site accepted the upload and a later local step (its torrent file) failed.
inline constexpr std::string_view kUploadStatusUploadedWithWarnings = "uploaded-with-warnings";
inline constexpr std::string_view kUploadStatusFailed = "failed";
inline constexpr std::string_view kUploadStatusCanceled = "canceled";
// The program stopped while the upload was under way (a shut-down, not the user's cancel); the
// record's request-sent flag says whether the site may have it.
inline constexpr std::string_view kUploadStatusStopped = "stopped";
// How a record reads that was left pending by a program that stopped before its request went
// out: nothing reached the site. Never stored; the repository reads such a record so.
inline constexpr std::string_view kUploadStatusNotSent = "not-sent";

// "blocking" or "warning"; anything but exactly "warning" blocks.
using RuleFailureSeverity = std::string;
inline constexpr std::string_view kRuleFailureBlocking = "blocking";
inline constexpr std::string_view kRuleFailureWarning = "warning";

// The stored snapshot of a release; unlike ReleaseInfo it keeps no season or episode.
struct FileMetadata {
  std::string Path;
  std::string InfoHash;
  Time UpdatedAt;
  std::string DiscType;
  std::string VideoPath;
  std::vector<std::string> FileList;
  int64_t SourceSize = 0;
  bool Scene = false;
  std::string SceneName;
  int64_t SceneIMDB = 0;
  api::Category Category;
  std::string Type;
  std::string Artist;
  std::string Title;
  std::string Subtitle;
  std::string Alt;
  int64_t Year = 0;
  int64_t Month = 0;
  int64_t Day = 0;
  std::string Source;
  std::string Resolution;
  std::vector<std::string> Codec;
  std::vector<std::string> Audio;
  std::vector<std::string> HDR;
  std::string Ext;
  std::vector<std::string> Language;
  std::string Site;
  std::string Genre;
  std::string Channels;
  std::string Collection;
  std::string Region;
  std::string Size;
  std::string Group;
  std::string Disc;
  std::vector<std::string> Edition;
  std::vector<std::string> Other;
  std::vector<std::string> Cut;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<FileMetadata> FromJSON(const ::pomex::json::Value& v);
  POMEX_API_RECORD_MEMBERS(FileMetadata);
};

// The release's ids at the metadata services; 0 when unknown.
struct ExternalIDs {
  std::string SourcePath;
  int64_t TMDBID = 0;
  int64_t IMDBID = 0;
  int64_t TVDBID = 0;
  int64_t TVmazeID = 0;
  int64_t MALID = 0;
  std::string Category;
  std::string SourceTMDB;
  std::string SourceIMDB;
  std::string SourceTVDB;
  std::string SourceTVmaze;
  std::string SourceMAL;
  Time UpdatedAt;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<ExternalIDs> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const ExternalIDs&, const ExternalIDs&) = default;
};

// The provider records of a release; a provider that gave nothing is absent.
struct ExternalMetadata {
  std::string SourcePath;
  std::optional<api::TMDBMetadata> TMDB;
  std::optional<api::IMDBMetadata> IMDB;
  std::optional<api::TVDBMetadata> TVDB;
  std::optional<api::TVmazeMetadata> TVmaze;
  std::optional<api::AniListMetadata> AniList;
  std::optional<api::BlurayMetadata> Bluray;
  Time UpdatedAt;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<ExternalMetadata> FromJSON(const ::pomex::json::Value& v);
  POMEX_API_RECORD_MEMBERS(ExternalMetadata);
};

// The media facts of a DVD-Video release.
struct DVDDarodIrar {
  std::string SourcePath;
  std::string IFOPath;
  std::string VOBPath;
  std::string VOBSet;
  int64_t Width = 0;
  int64_t Height = 0;
  std::string FrameRate;
  std::string ScanType;
  std::string Resolution;
  bool HighFrameRate = false;
  std::string DarodIrarJSON;
  std::string DarodIrarText;
  std::string VOBDarodIrarRaw;
  Time UpdatedAt;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<DVDDarodIrar> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const DVDDarodIrar&, const DVDDarodIrar&) = default;
};

// A user's description for one group of trackers.
struct DescriptionOverride {
  std::string SourcePath;
  std::string GroupKey;
  std::string Description;
  Time UpdatedAt;
  // The trackers it was saved for, upper-case and sorted; empty for an edit stored before the
  // trackers were kept with it.
  std::vector<std::string> Trackers;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<DescriptionOverride> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const DescriptionOverride&, const DescriptionOverride&) = default;
};

// A description edit a change of the release's ids dropped with its old facts, kept so that the
// Description step says so, with the text, until the user saves or resets an edit of the release.
struct DroppedDescriptionEdit {
  std::string SourcePath;
  std::string GroupKey;
  // As the edit had them: upper-case and sorted, or empty.
  std::vector<std::string> Trackers;
  std::string Description;
  // What changed ("TMDB 603 → 550").
  std::string Reason;
  Time DroppedAt;
  friend bool operator==(const DroppedDescriptionEdit&, const DroppedDescriptionEdit&) = default;
};

// The Blu-ray playlists chosen for a release.
struct PlaylistSelection {
  std::string SourcePath;
  std::vector<std::string> SelectedPlaylists;
  bool UseAll = false;
  Time UpdatedAt;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<PlaylistSelection> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const PlaylistSelection&, const PlaylistSelection&) = default;
};

// What one tracker holds about the release.
struct TrackerMetadata {
  std::string SourcePath;
  std::string Tracker;
  std::string TrackerID;
  std::string InfoHash;
  int64_t TMDBID = 0;
  int64_t IMDBID = 0;
  int64_t TVDBID = 0;
  int64_t MALID = 0;
  api::Category Category;
  std::string Description;
  std::vector<std::string> ImageURLs;
  std::string Filename;
  bool Matched = false;
  Time UpdatedAt;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<TrackerMetadata> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const TrackerMetadata&, const TrackerMetadata&) = default;
};

// One stored rule failure.
struct TrackerRuleFailure {
  std::string SourcePath;
  std::string Tracker;
  std::string Rule;
  std::string Reason;
  api::RuleFailureSeverity Severity;
  Time CreatedAt;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<TrackerRuleFailure> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const TrackerRuleFailure&, const TrackerRuleFailure&) = default;
};

// When a tracker was last looked up.
struct TrackerTimestamp {
  std::string Tracker;
  Time UpdatedAt;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<TrackerTimestamp> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const TrackerTimestamp&, const TrackerTimestamp&) = default;
};

// One upload attempt.
struct UploadRecord {
  std::string Tracker;
  std::string Status;
  Time CreatedAt;
  std::string SourcePath;
  // The upload request had gone out and no answer of the site was stored: the site may hold it.
  bool RequestSent = false;
  // Why a failed upload failed, redacted and short; "" otherwise.
  std::string Reason;
  // Not stored: shown words when the torrent clients' answers kept with the record have not been
  // read since the program started (what it says of them is older); "" otherwise.
  std::string ClientsNotRead{};
  // The stored row's id, carried to the page so that what is said of a record lands on it; 0 for
  // a record not read from the repository.
  int64_t ID = 0;
  // Not stored: the site took the upload and its torrent clients do not seed its torrent (they
  // cannot find the files, or do not hold it), and the torrent file they were handed is still
  // there: it can be handed to them again, with the settings as they are now. False otherwise.
  bool CanHandToClient{};
  // Not stored: where handing it over again would change nothing (each client that does not seed
  // it holds it under another tracker), what the user can do instead; "" otherwise.
  std::string HandOverMend{};

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<UploadRecord> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const UploadRecord&, const UploadRecord&) = default;
};

// What a release's upload records say of one tracker's site: the record that stands for what the
// site may hold, and a newer record that sent nothing beside it, never in its place.
struct TrackerUploadStanding {
  std::string Tracker;  // upper-cased
  UploadRecord Standing;
  std::optional<UploadRecord> Beside;
  // An older record says the site took the release: the standing one went out after it and got
  // no answer, so the site holds the release and may hold a second copy.
  bool TookBefore = false;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<TrackerUploadStanding> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const TrackerUploadStanding&, const TrackerUploadStanding&) = default;
};

// What an upload attempt came to, written over its record in one statement.
struct UploadRecordOutcome {
  std::string Status;
  bool RequestSent = false;
  std::string Reason;
  // Reason is the torrent clients' words, kept apart from the record's own warnings (the site's):
  // only the clients' part is written, and a plain "uploaded" keeps the warning of its own.
  bool ClientsPart = false;
};

// One stored release in the history list.
struct HistoryEntry {
  std::string SourcePath;
  std::string ReleaseTitle;
  std::string ReleaseSource;
  std::string ReleaseResolution;
  Time MetadataUpdatedAt;
  std::string LatestUploadStatus;
  Time LatestUploadAt;
  int64_t RuleFailureCount = 0;
  int64_t RuleWarningCount = 0;
  // The trackers whose latest upload of the release went out unanswered (RequestSent).
  std::vector<std::string> UnansweredTrackers;
  // What tells two stored releases of one title apart: the parsed group, edition and other tags
  // (REPACK, PROPER, REMASTERED and the like) and cuts (Directors.Cut, Extended.Cut, Uncut).
  std::string ReleaseGroup;
  std::vector<std::string> ReleaseEdition;
  std::vector<std::string> ReleaseOther;
  std::vector<std::string> ReleaseCut;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<HistoryEntry> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const HistoryEntry&, const HistoryEntry&) = default;
};

// Everything stored about one release, for the history view.
struct HistoryOverview {
  std::string SourcePath;
  std::string ReleaseTitle;
  std::string ReleaseSource;
  std::string ReleaseResolution;
  Time MetadataUpdatedAt;
  std::string LatestUploadStatus;
  Time LatestUploadAt;
  std::string StatusLabel;
  api::FileMetadata Metadata;
  api::ExternalIDs ExternalIDs;
  api::ExternalMetadata ExternalMetadata;
  api::ReleaseNameOverrides ReleaseNameOverrides;
  api::DescriptionOverride DescriptionOverride;
  std::vector<api::DescriptionOverride> DescriptionOverrides;
  api::PlaylistSelection PlaylistSelection;
  std::vector<api::TrackerMetadata> TrackerMetadata;
  std::vector<api::TrackerRuleFailure> TrackerRuleFailures;
  std::vector<api::Screenshot> Screenshots;
  std::vector<api::ScreenshotFinalSelection> FinalSelections;
  std::vector<api::UploadedImageLink> UploadedImages;
  std::vector<api::UploadRecord> UploadHistory;  // newest first
  // Each tracker's standing, as the upload standings rule reads UploadHistory.
  std::vector<api::TrackerUploadStanding> UploadStandings;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<HistoryOverview> FromJSON(const ::pomex::json::Value& v);
  POMEX_API_RECORD_MEMBERS(HistoryOverview);
};

// The override a history view shows: the first with a blank group key, else the first with a
// non-blank description, else the first; empty when there are none.
DescriptionOverride PreferredDescriptionOverride(const std::vector<DescriptionOverride>& overrides);

}  // namespace pomex::api
