// What a caller asks of the core for one release, and the option and override records it carries.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/record_members.h"
#include "base/error.h"
#include "base/json.h"

namespace pomex::api {

// Who asks: "gui" (the desktop front end) or "cli"; any other value is neither.
using Mode = std::string;
inline constexpr std::string_view kModeGUI = "gui";
inline constexpr std::string_view kModeCLI = "cli";

// How far a run may ask the user; empty means "interactive".
using InteractionMode = std::string;
inline constexpr std::string_view kInteractionInteractive = "interactive";
inline constexpr std::string_view kInteractionUnattended = "unattended";
inline constexpr std::string_view kInteractionUnattendedConfirm = "unattended_confirm";

struct UploadOptions {
  bool Debug = false;
  bool DryRun = false;
  std::string RunLogLevel;
  int64_t Screens = 0;
  bool NoSeed = false;
  bool SkipAutoTorrent = false;
  bool OnlyID = false;
  bool KeepFolder = false;
  bool KeepImages = false;
  bool CaptureDVDMenus = false;
  api::InteractionMode InteractionMode;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<UploadOptions> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const UploadOptions&, const UploadOptions&) = default;
};

struct ExecutionOptions {
  std::string QueueName;
  int64_t QueueLimit = 0;
  bool SiteCheck = false;
  std::string SiteUploadTracker;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<ExecutionOptions> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const ExecutionOptions&, const ExecutionOptions&) = default;
};

struct ImageHostWarning {
  std::string Host;
  std::string Message;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<ImageHostWarning> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const ImageHostWarning&, const ImageHostWarning&) = default;
};

struct ImageHostFeedback {
  std::string Status;
  std::string SelectedHost;
  std::vector<std::string> AllowedHosts;
  std::vector<api::ImageHostWarning> Warnings;
  bool Reuploaded = false;
  std::string Message;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<ImageHostFeedback> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const ImageHostFeedback&, const ImageHostFeedback&) = default;
};

// A description the user saved that a group shows without using it: saved for other trackers
// than the group serves (Trackers), or for a set no longer known (Trackers empty).
struct DescriptionEditNote {
  std::string GroupKey;
  std::vector<std::string> Trackers;
  std::string Description;
  std::string DescriptionHTML;
  // Why it is not used any more, when it was dropped ("" for an edit kept for its trackers).
  std::string Reason;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<DescriptionEditNote> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const DescriptionEditNote&, const DescriptionEditNote&) = default;
};

// One description shared by a set of trackers.
struct DescriptionBuilderGroup {
  std::string GroupKey;
  std::vector<std::string> Trackers;
  std::string Description;
  std::string DescriptionHTML;
  std::string RawDescription;
  std::string RawDescriptionHTML;
  bool HasOverride = false;
  api::ImageHostFeedback ImageHost;
  // The user's descriptions saved for other trackers of this kind, offered, never used unasked.
  std::vector<api::DescriptionEditNote> OtherEdits;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<DescriptionBuilderGroup> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const DescriptionBuilderGroup&, const DescriptionBuilderGroup&) = default;
};

// Absent members are not overridden; present ones override even when empty.
struct MetadataOverrides {
  std::optional<std::string> Distributor;
  std::optional<std::string> OriginalLanguage;
  std::optional<bool> PersonalRelease;
  std::optional<bool> Commentary;
  std::optional<bool> WebDV;
  std::optional<bool> StreamOptimized;
  std::optional<bool> Anime;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<MetadataOverrides> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const MetadataOverrides&, const MetadataOverrides&) = default;
};

struct TrackerConfigOverrides {
  std::optional<bool> Anon;
  std::optional<bool> Draft;
  std::optional<bool> ModQ;
  std::optional<std::string> Channel;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<TrackerConfigOverrides> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const TrackerConfigOverrides&, const TrackerConfigOverrides&) = default;
};

struct TIKOverrides {
  std::optional<bool> Foreign;
  std::optional<bool> Opera;
  std::optional<bool> Asian;
  std::optional<std::string> DiscType;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<TIKOverrides> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const TIKOverrides&, const TIKOverrides&) = default;
};

struct TrackerSiteOverrides {
  api::TIKOverrides TIK;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<TrackerSiteOverrides> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const TrackerSiteOverrides&, const TrackerSiteOverrides&) = default;
};

struct ClientOverrides {
  std::optional<std::string> Client;
  std::optional<std::string> QbitCategory;
  std::optional<std::string> QbitTag;
  std::optional<bool> ForceRecheck;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<ClientOverrides> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const ClientOverrides&, const ClientOverrides&) = default;
};

struct ImageHostOverrides {
  std::optional<std::string> PreferredHost;
  std::optional<bool> SkipUpload;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<ImageHostOverrides> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const ImageHostOverrides&, const ImageHostOverrides&) = default;
};

struct ScreenshotOverrides {
  std::vector<int64_t> ManualFrames;
  std::vector<std::string> ComparisonPaths;
  std::optional<int64_t> ComparisonPrimaryIndex;
  std::vector<std::string> MenuPaths;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<ScreenshotOverrides> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const ScreenshotOverrides&, const ScreenshotOverrides&) = default;
};

struct TorrentOverrides {
  std::optional<std::string> InfoHash;
  std::optional<int64_t> MaxPieceSizeMiB;
  std::optional<bool> NoHash;
  std::optional<bool> Rehash;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<TorrentOverrides> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const TorrentOverrides&, const TorrentOverrides&) = default;
};

// An IMDb id is its number without the "tt" prefix.
struct ExternalIDOverrides {
  std::optional<int64_t> TMDBID;
  std::optional<int64_t> IMDBID;
  std::optional<int64_t> TVDBID;
  std::optional<int64_t> TVmazeID;
  std::optional<int64_t> MALID;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<ExternalIDOverrides> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const ExternalIDOverrides&, const ExternalIDOverrides&) = default;
};

struct ExternalIDSelection {
  std::optional<int64_t> TMDBID;
  std::optional<int64_t> IMDBID;
  std::optional<int64_t> TVDBID;
  std::optional<int64_t> TVmazeID;
  std::optional<int64_t> MALID;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<ExternalIDSelection> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const ExternalIDSelection&, const ExternalIDSelection&) = default;
};

// Each member replaces, or with the No… members suppresses, a part of the built name.
struct ReleaseNameOverrides {
  std::optional<std::string> Category;
  std::optional<std::string> Type;
  std::optional<std::string> Source;
  std::optional<std::string> Resolution;
  std::optional<std::string> Tag;
  std::optional<std::string> Service;
  std::optional<std::string> Edition;
  std::optional<std::string> Season;
  std::optional<std::string> Episode;
  std::optional<std::string> EpisodeTitle;
  std::optional<int64_t> ManualYear;
  std::optional<std::string> ManualDate;
  std::optional<bool> UseSeasonEpisode;
  std::optional<bool> NoSeason;
  std::optional<bool> NoYear;
  std::optional<bool> NoAKA;
  std::optional<bool> NoTag;
  std::optional<bool> NoEdition;
  std::optional<bool> NoDub;
  std::optional<bool> NoDual;
  std::optional<bool> DualAudio;
  std::optional<std::string> Region;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<ReleaseNameOverrides> FromJSON(const ::pomex::json::Value& v);
  POMEX_API_RECORD_MEMBERS(ReleaseNameOverrides);
};

// One release as a caller asks for it, with every override the user set.
struct Request {
  std::vector<std::string> Paths;
  api::Mode Mode;
  api::UploadOptions Options;
  api::ExecutionOptions Execution;
  std::optional<std::vector<api::DescriptionBuilderGroup>> DescriptionGroups;  // absent leaves the prepared groups; present (even empty) replaces them
  std::vector<std::string> Trackers;
  std::vector<std::string> TrackersRemove;
  bool IgnoreTrackerRuleFailures = false;
  std::vector<std::string> IgnoreTrackerRuleFailuresFor;
  std::vector<std::string> IgnoreDupesFor;
  bool SkipDupeCheck = false;
  bool SkipDupeAsActual = false;
  bool DoubleDupeCheck = false;
  std::string SourceLookupURL;
  std::string DescriptionOverrideRaw;
  std::string DescriptionOverrideURL;
  std::string DescriptionOverrideGroup;
  api::MetadataOverrides MetadataOverrides;
  api::TrackerConfigOverrides TrackerConfigOverrides;
  api::TrackerSiteOverrides TrackerSiteOverrides;
  api::ClientOverrides ClientOverrides;
  api::ImageHostOverrides ImageHostOverrides;
  api::ScreenshotOverrides ScreenshotOverrides;
  api::TorrentOverrides TorrentOverrides;
  std::map<std::string, std::string> TrackerIDOverrides;
  api::ExternalIDOverrides ExternalIDOverrides;
  std::map<std::string, api::ExternalIDSelection> ExternalIDSelections;
  api::ReleaseNameOverrides ReleaseNameOverrides;
  std::map<std::string, std::map<std::string, std::string>> TrackerQuestionnaireAnswers;
  std::map<std::string, std::vector<std::string>> PlaylistSelections;
  std::map<std::string, bool> PlaylistSelectionsUseAll;
  bool ConfirmBDMVRescan = false;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<Request> FromJSON(const ::pomex::json::Value& v);
  POMEX_API_RECORD_MEMBERS(Request);
};

// The selection for a source path: under the path as given, else under its cleaned form, else
// under the first key (in key order) that cleans to the same path.
std::optional<ExternalIDSelection> ExternalIDSelectionForPath(
    const std::map<std::string, ExternalIDSelection>& selections, std::string_view path);

// overrides with each id present in the selection replacing the same id.
ExternalIDOverrides ApplyExternalIDSelection(ExternalIDOverrides overrides, const ExternalIDSelection& selection);

}  // namespace pomex::api
