// What the core and the services return to the front end: upload outcomes, duplicate checks,
// previews, the upload review, the file browser listing and tracker-account records.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "api/prepared_metadata.h"
#include "api/provider_metadata.h"
#include "api/record_members.h"
#include "api/request.h"
#include "api/stored_records.h"
#include "base/error.h"
#include "base/json.h"
#include "base/time.h"

namespace pomex::api {

// What an upload run returns.
struct Result {
  int64_t UploadedCount = 0;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<Result> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const Result&, const Result&) = default;
};

// The tracker service's outcome.
// What one torrent client answered to an injection: "added" (accepted, no state yet), "checking"
// (hashing the files), "seeding" (complete), "held" (see below), or "error" with the client's
// words in Message.
inline constexpr std::string_view kClientStateAdded = "added";
inline constexpr std::string_view kClientStateChecking = "checking";
inline constexpr std::string_view kClientStateSeeding = "seeding";
inline constexpr std::string_view kClientStateError = "error";
// The client already holds this torrent (the same info hash) under another tracker: it was not
// added for this one, and this tracker's torrent is not in the client. Message says under which.
inline constexpr std::string_view kClientStateHeld = "held";

struct ClientInjection {
  std::string Client;       // the client's name in the settings
  std::string State;        // one of the states above
  std::string ClientState;  // the client's own word for it ("checkingUP"), when it gave one
  std::string SavePath;     // where the client was told the files are; "" when it chose
  bool HashCheck = false;   // the client checks the files before seeding
  std::string Message;
  // The info hash the client knows the torrent by, which it is asked again with; "" when unknown.
  std::string Hash{};
  // Why what the client was handed may not be the upload (the site's torrent differs): the
  // answer is an error in these words whatever state the client reads.
  std::string Warning{};

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<ClientInjection> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const ClientInjection&, const ClientInjection&) = default;
};

// Earlier answers read again from their clients: each answer as it is now, and whether its client
// answered for it in this reading (one it could not be asked of comes back as it was, unread).
struct ClientReading {
  std::vector<api::ClientInjection> Answers;
  std::vector<bool> Read;

  ClientReading() = default;
  // Answers that all came from their clients.
  ClientReading(std::vector<api::ClientInjection> answers)  // NOLINT(google-explicit-constructor)
      : Answers(std::move(answers)), Read(Answers.size(), true) {}
  bool read(size_t i) const { return i < Read.size() && Read[i]; }
};

// One injection: the answer of every client it went to, in name order.
struct InjectResult {
  std::vector<api::ClientInjection> Clients;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<InjectResult> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const InjectResult&, const InjectResult&) = default;
};

struct UploadSummary {
  int64_t Uploaded = 0;
  std::vector<api::UploadedTorrent> UploadedTorrents;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<UploadSummary> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const UploadSummary&, const UploadSummary&) = default;
};

// One torrent found on a tracker by a duplicate search.
struct DupeEntry {
  std::string Name;
  int64_t SizeBytes = 0;
  bool SizeKnown = false;
  std::string SizeText;
  std::vector<std::string> Files;
  int64_t FileCount = 0;
  bool Trumpable = false;
  std::string Link;
  std::string Download;
  std::vector<std::string> Flags;
  std::string ID;
  std::string Type;
  std::string Res;
  bool Internal = false;
  std::string BDInfo;
  std::string Description;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<DupeEntry> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const DupeEntry&, const DupeEntry&) = default;
};

struct DupeEpisodeMatch {
  std::string ID;
  std::string Name;
  std::string Link;
  std::string Tracker;
  bool Internal = false;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<DupeEpisodeMatch> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const DupeEpisodeMatch&, const DupeEpisodeMatch&) = default;
};

// Why an entry counts as a duplicate.
struct DupeMatch {
  std::string FilenameMatch;
  int64_t FileCountMatch = 0;
  std::string SizeMatch;
  std::string TrumpableID;
  std::string MatchedID;
  std::string MatchedName;
  std::string MatchedLink;
  std::string MatchedDownload;
  std::string MatchedReason;
  bool SeasonPackExists = false;
  std::string SeasonPackName;
  std::string SeasonPackLink;
  std::string SeasonPackID;
  bool SeasonPackContainsEpisode = false;
  std::vector<api::DupeEpisodeMatch> MatchedEpisodeIDs;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<DupeMatch> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const DupeMatch&, const DupeMatch&) = default;
};

// One tracker's duplicate check.
struct DupeCheckResult {
  std::string Tracker;
  std::vector<api::DupeEntry> Raw;
  std::vector<api::DupeEntry> Filtered;
  bool HasDupes = false;
  bool ContentFail = false;
  api::DupeMatch Match;
  std::vector<std::string> Notes;
  bool Skipped = false;
  std::string SkipReason;
  std::string SkipCode;
  std::vector<std::string> SkipRules;
  std::string Status;
  std::string Error;
  Time CheckedAt;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<DupeCheckResult> FromJSON(const ::pomex::json::Value& v);
  POMEX_API_RECORD_MEMBERS(DupeCheckResult);
};

struct DupeCheckSummary {
  std::string SourcePath;
  std::vector<api::DupeCheckResult> Results;
  std::vector<std::string> Notes;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<DupeCheckSummary> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const DupeCheckSummary&, const DupeCheckSummary&) = default;
};

// One provider's view of the title.
struct ExternalPreview {
  std::string Provider;
  int64_t ID = 0;
  std::string Source;
  std::string Title;
  int64_t Year = 0;
  std::string Overview;
  std::string PosterURL;
  std::string BackdropURL;
  std::string Category;
  std::string OriginalTitle;
  std::string ReleaseDate;
  std::string FirstAirDate;
  std::string LastAirDate;
  std::string OriginalLanguage;
  std::string TMDBType;
  int64_t Runtime = 0;
  std::string Genres;
  std::string Keywords;
  std::string YouTube;
  std::string IMDBType;
  double Rating = 0;
  int64_t RatingCount = 0;
  int64_t RuntimeMinutes = 0;
  std::string Country;
  std::string Premiered;
  int64_t IMDBID = 0;
  int64_t TVDBID = 0;
  std::optional<api::TMDBMetadata> TMDB;
  std::optional<api::IMDBMetadata> IMDB;
  std::optional<api::TVDBMetadata> TVDB;
  std::optional<api::TVmazeMetadata> TVmaze;
  std::optional<api::AniListMetadata> AniList;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<ExternalPreview> FromJSON(const ::pomex::json::Value& v);
  POMEX_API_RECORD_MEMBERS(ExternalPreview);
};

// What one tracker holds about the release.
struct TrackerPreview {
  std::string Tracker;
  std::string TrackerID;
  std::string TorrentURL;
  std::string InfoHash;
  int64_t TMDBID = 0;
  int64_t IMDBID = 0;
  int64_t TVDBID = 0;
  int64_t MALID = 0;
  std::string Category;
  std::string Description;
  std::string DescriptionHTML;
  std::vector<std::string> ImageURLs;
  std::string Filename;
  bool Matched = false;
  std::string UpdatedAt;  // RFC 3339 text to the second

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<TrackerPreview> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const TrackerPreview&, const TrackerPreview&) = default;
};

struct MetadataPreview {
  std::string SourcePath;
  std::string TrackerName;
  std::string ReleaseName;
  std::vector<std::string> Warnings;
  // The failed side lookups among Warnings, with the setting each one depends on.
  std::vector<api::SideLookupWarning> SideLookupWarnings;
  // A DVD's damaged information file ("VTS_01_0.IFO") and the copy read in its place
  // ("VTS_01_0.BUP"); both empty when the disc read whole.
  std::string DVDDamagedIFO;
  std::string DVDIFOReadFrom;
  api::ReleaseNameOverrides ReleaseNameOverrides;
  api::ExternalIDs ExternalIDs;
  api::ExternalIDCandidates ExternalIDCandidates;
  std::vector<api::ExternalIDInfo> ExternalIDInfo;
  std::vector<api::ExternalPreview> ExternalPreview;
  std::optional<api::BlurayMetadata> Bluray;
  std::vector<api::TrackerPreview> TrackerData;
  std::map<std::string, std::vector<api::RuleFailure>> TrackerRuleFailures;
  // Tracker id to the name its upload gives the release, for the trackers that name it their
  // own way; the others upload under ReleaseName.
  std::map<std::string, std::string> TrackerReleaseNames;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<MetadataPreview> FromJSON(const ::pomex::json::Value& v);
  POMEX_API_RECORD_MEMBERS(MetadataPreview);
};

// The members of DescriptionBuilderGroup in another order.
struct PreparationDescription {
  std::string GroupKey;
  std::vector<std::string> Trackers;
  std::string RawDescription;
  std::string RawDescriptionHTML;
  std::string Description;
  std::string DescriptionHTML;
  bool HasOverride = false;
  api::ImageHostFeedback ImageHost;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<PreparationDescription> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const PreparationDescription&, const PreparationDescription&) = default;
};

struct PreparationPreview {
  std::string SourcePath;
  std::vector<api::PreparationDescription> Descriptions;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<PreparationPreview> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const PreparationPreview&, const PreparationPreview&) = default;
};

struct DescriptionBuilderPreview {
  std::string SourcePath;
  std::vector<api::DescriptionBuilderGroup> Groups;
  // Saved descriptions no group of the chosen trackers shows: kept for the trackers they were
  // saved for.
  std::vector<api::DescriptionEditNote> UnusedEdits;
  // Saved descriptions dropped with the release's stored facts when its ids changed.
  std::vector<api::DescriptionEditNote> DroppedEdits;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<DescriptionBuilderPreview> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const DescriptionBuilderPreview&, const DescriptionBuilderPreview&) = default;
};

struct TrackerDryRunFile {
  std::string Field;
  std::string Path;
  bool Present = false;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<TrackerDryRunFile> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const TrackerDryRunFile&, const TrackerDryRunFile&) = default;
};

// A further request of a dry run.
struct TrackerDryRunDebugSection {
  std::string Title;
  std::string Endpoint;
  std::map<std::string, std::string> Payload;
  std::vector<api::TrackerDryRunFile> Files;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<TrackerDryRunDebugSection> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const TrackerDryRunDebugSection&, const TrackerDryRunDebugSection&) = default;
};

struct TrackerQuestionnaireField {
  std::string Key;  // the answer's key in the request's questionnaire answers
  std::string Label;
  std::string Kind;
  std::vector<std::string> Options;
  std::string Value;
  std::string Placeholder;
  std::string Help;
  bool Required = false;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<TrackerQuestionnaireField> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const TrackerQuestionnaireField&, const TrackerQuestionnaireField&) = default;
};

// Questions a tracker needs answered before an upload.
struct TrackerQuestionnaire {
  std::string Tracker;
  std::vector<api::TrackerQuestionnaireField> Fields;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<TrackerQuestionnaire> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const TrackerQuestionnaire&, const TrackerQuestionnaire&) = default;
};

// What the upload to one tracker would send.
struct TrackerDryRunEntry {
  std::string Tracker;
  std::string Status;
  std::string Message;
  bool Banned = false;
  std::string BannedReason;
  std::string BannedCheckError;
  std::string ReleaseName;
  std::string OriginalReleaseName;
  std::string UploadReleaseName;
  bool ReleaseNameChanged = false;
  std::string ReleaseNameChangeReason;
  std::string DescriptionGroup;
  std::string Description;
  std::string Endpoint;
  std::map<std::string, std::string> Payload;
  std::vector<api::TrackerDryRunFile> Files;
  std::vector<api::TrackerDryRunDebugSection> DebugSections;
  std::optional<api::TrackerQuestionnaire> Questionnaire;
  api::ImageHostFeedback ImageHost;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<TrackerDryRunEntry> FromJSON(const ::pomex::json::Value& v);
  POMEX_API_RECORD_MEMBERS(TrackerDryRunEntry);
};

struct TrackerDryRunPreview {
  std::string SourcePath;
  std::vector<api::TrackerDryRunEntry> Trackers;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<TrackerDryRunPreview> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const TrackerDryRunPreview&, const TrackerDryRunPreview&) = default;
};

struct TrackerReview {
  std::string Tracker;
  bool Banned = false;
  std::string BannedReason;
  std::vector<api::RuleFailure> RuleFailures;
  api::DupeCheckResult DupeCheck;
  api::TrackerDryRunEntry DryRun;
  std::optional<api::TrackerQuestionnaire> Questionnaire;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<TrackerReview> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const TrackerReview&, const TrackerReview&) = default;
};

struct UploadReview {
  std::string SourcePath;
  std::vector<api::TrackerReview> Trackers;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<UploadReview> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const UploadReview&, const UploadReview&) = default;
};

struct BrowseDirectoryEntry {
  std::string Name;
  std::string Path;
  bool IsDir = false;
  int64_t Size = 0;
  std::string ModifiedAt;  // RFC 3339 text to the second

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<BrowseDirectoryEntry> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const BrowseDirectoryEntry&, const BrowseDirectoryEntry&) = default;
};

struct BrowseDirectoryResponse {
  std::string CurrentPath;
  std::string ParentPath;
  std::string Mode;  // "file" or "folder"
  std::vector<api::BrowseDirectoryEntry> Entries;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<BrowseDirectoryResponse> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const BrowseDirectoryResponse&, const BrowseDirectoryResponse&) = default;
};

// The kinds of login a tracker supports.
struct TrackerAuthCapability {
  std::string TrackerID;
  std::string DisplayName;
  std::string AuthKind;
  bool SupportsCookieFile = false;
  bool SupportsLogin = false;
  bool SupportsAutoLogin = false;
  bool SupportsTOTP = false;
  bool SupportsManual2FA = false;
  bool RequiresAPIKey = false;
  bool RequiresPasskey = false;
  std::vector<std::string> Notes;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<TrackerAuthCapability> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const TrackerAuthCapability&, const TrackerAuthCapability&) = default;
};

// A one-time code typed by the user.
struct TrackerAuthLoginRequest {
  std::string Code;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<TrackerAuthLoginRequest> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const TrackerAuthLoginRequest&, const TrackerAuthLoginRequest&) = default;
};

// The state of one tracker's stored login.
struct TrackerAuthStatus {
  std::string TrackerID;
  std::string DisplayName;
  std::string State;
  int64_t CookieCount = 0;
  std::string LastCheckedAt;
  std::string LastError;
  bool EncryptedStorage = false;
  bool Needs2FA = false;
  std::string ChallengeID;
  std::string Message;
  // The sites (cookie domains) whose cookies an import found beside the tracker's and left out.
  std::vector<std::string> CookiesLeftOut;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<TrackerAuthStatus> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const TrackerAuthStatus&, const TrackerAuthStatus&) = default;
};

}  // namespace pomex::api
