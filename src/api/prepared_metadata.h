// Everything known about one release while it is prepared and uploaded, with the small records
// that only it carries.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/any_map.h"
#include "api/provider_metadata.h"
#include "api/record_members.h"
#include "api/request.h"
#include "api/stored_records.h"
#include "base/error.h"
#include "base/json.h"
#include "base/time.h"

namespace pomex::api {

// Why a release may not go to a tracker. A tracker present in the map is blocked even with no
// reasons; its reasons are kept without repeats.
using TrackerBlockReason = std::string;
inline constexpr std::string_view kBlockReasonDupe = "dupe";
inline constexpr std::string_view kBlockReasonClaim = "claim";
inline constexpr std::string_view kBlockReasonAudio = "audio";

inline constexpr std::string_view kDiscTypeBDMV = "BDMV";
inline constexpr std::string_view kDiscTypeDVD = "DVD";
inline constexpr std::string_view kDiscTypeHDDVD = "HDDVD";

// The tags of the parsed release name; zero and empty mean the name has no such tag.
struct ReleaseInfo {
  std::string Category;  // "MOVIE", "TV" or empty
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
  int64_t Season = 0;
  int64_t Episode = 0;
  std::vector<std::string> Edition;
  std::vector<std::string> Other;
  // The cuts the name carries ("Directors.Cut", "Extended.Cut", "Uncut").
  std::vector<std::string> Cut;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<ReleaseInfo> FromJSON(const ::pomex::json::Value& v);
  POMEX_API_RECORD_MEMBERS(ReleaseInfo);
};

// An entry of the user's tag table.
struct TagOverride {
  std::string Type;
  std::string Source;
  std::string Template;
  bool PersonalRelease = false;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<TagOverride> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const TagOverride&, const TagOverride&) = default;
};

struct ExternalIDCandidate {
  std::string Provider;
  int64_t ID = 0;
  std::string Title;
  std::string OriginalTitle;
  int64_t Year = 0;
  std::string Category;
  std::string MediaType;
  std::string Overview;
  std::string PosterURL;
  double Similarity = 0;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<ExternalIDCandidate> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const ExternalIDCandidate&, const ExternalIDCandidate&) = default;
};

struct ExternalIDCandidates {
  std::vector<api::ExternalIDCandidate> TMDB;
  std::vector<api::ExternalIDCandidate> IMDB;
  bool TMDBAutoSelected = false;
  bool IMDBAutoSelected = false;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<ExternalIDCandidates> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const ExternalIDCandidates&, const ExternalIDCandidates&) = default;
};

struct ExternalIDInfo {
  std::string Provider;
  int64_t ID = 0;
  std::string Source;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<ExternalIDInfo> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const ExternalIDInfo&, const ExternalIDInfo&) = default;
};

struct TrackerMatch {
  std::string ID;  // torrent id on the tracker
  std::string TrackerID;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<TrackerMatch> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const TrackerMatch&, const TrackerMatch&) = default;
};

// A torrent of the torrent client that matches the release.
struct TorrentMatch {
  std::string Hash;
  std::string Name;
  std::string SavePath;
  std::string ContentPath;
  int64_t Size = 0;
  std::string Category;
  int64_t Seeders = 0;
  std::string Tracker;
  bool HasWorkingTracker = false;
  std::string Comment;
  std::vector<std::string> TrackerURLsRaw;
  std::vector<api::TrackerMatch> TrackerURLs;
  bool HasTracker = false;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<TorrentMatch> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const TorrentMatch&, const TorrentMatch&) = default;
};

// A torrent that is on a tracker.
struct UploadedTorrent {
  std::string Tracker;
  std::string TorrentID;
  std::string DownloadURL;
  std::string TorrentURL;  // the torrent's page
  std::string TorrentPath;  // local torrent file
  // The upload record of the attempt that made it (0: none); in-process only, not in JSON.
  int64_t RecordID = 0;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<UploadedTorrent> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const UploadedTorrent&, const UploadedTorrent&) = default;
};

struct ClientSearchResult {
  std::string InfoHash;
  std::map<std::string, std::string> TrackerIDs;
  bool FoundTrackerMatch = false;
  std::vector<api::TorrentMatch> TorrentComments;
  std::string PieceSizeConstraint;
  std::string FoundPreferredPiece;
  std::vector<std::string> MatchedTrackers;
  std::string TorrentPath;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<ClientSearchResult> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const ClientSearchResult&, const ClientSearchResult&) = default;
};

struct TorrentResult {
  std::string Path;
  std::string InfoHash;
  std::string URL;
  std::string Tracker;
  bool CrossSeed = false;
  // The upload record of the tracker's attempt (0: none); in-process only, not in JSON.
  int64_t RecordID = 0;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<TorrentResult> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const TorrentResult&, const TorrentResult&) = default;
};

struct PlaylistItem {
  std::string File;
  int64_t Size = 0;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<PlaylistItem> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const PlaylistItem&, const PlaylistItem&) = default;
};

// One Blu-ray playlist.
struct PlaylistInfo {
  std::string File;
  double Duration = 0;  // seconds
  std::vector<api::PlaylistItem> Items;
  double Score = 0;
  std::string Edition;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<PlaylistInfo> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const PlaylistInfo&, const PlaylistInfo&) = default;
};

// A Blu-ray's playlists that read, highest score first, with a sentence for each damaged one:
// left out, or read from its copy in BDMV/BACKUP.
struct PlaylistListing {
  std::vector<api::PlaylistInfo> Playlists;
  std::vector<std::string> Skipped;
  std::vector<std::string> FromBackup;
  // A clip a listed playlist plays that holds nothing, the sentence starting with the playlist's
  // file name: "00000.mpls plays 00001.m2ts, which is an empty file". Absent in older answers.
  std::vector<std::string> EmptyClips;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<PlaylistListing> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const PlaylistListing&, const PlaylistListing&) = default;
};

// One tracker rule that the release breaks.
struct RuleFailure {
  std::string Rule;
  std::string Reason;
  api::RuleFailureSeverity Severity;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<RuleFailure> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const RuleFailure&, const RuleFailure&) = default;
};

// A side lookup that failed while the metadata was prepared (the torrent client's search for
// the same content, a tracker's claims): the metadata stands without it. Setting names the
// setting that points the lookup somewhere ("torrent_clients", "trackers.AITHER.api_key").
struct SideLookupWarning {
  std::string Lookup;  // "client_search", "tracker_claims"
  std::string Tracker;
  std::string Setting;
  std::string Message;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<SideLookupWarning> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const SideLookupWarning&, const SideLookupWarning&) = default;
};

inline constexpr std::string_view kSideLookupClientSearch = "client_search";
inline constexpr std::string_view kSideLookupTrackerClaims = "tracker_claims";

// Everything known about one release, keyed by SourcePath.
struct PreparedMetadata {
  std::string SourcePath;
  std::string SourceLookupURL;
  bool SourceLookupActive = false;
  std::string SourceLookupMode;
  std::string SourceLookupTracker;
  std::string SourceLookupTrackerID;
  std::vector<std::string> LookupWarnings;
  std::vector<api::SideLookupWarning> SideLookupWarnings;
  std::vector<std::string> Paths;
  std::string DiscType;
  std::string VideoPath;
  std::vector<std::string> FileList;
  int64_t SourceSize = 0;
  std::string DarodIrarJSONPath;
  std::string DarodIrarTextPath;
  std::string DVDIFOPath;
  // The copy ("VTS_01_0.BUP") every reader took in place of DVDIFOPath, which is damaged; empty
  // when DVDIFOPath reads whole.
  std::string DVDIFOReadFrom;
  std::string DVDVOBPath;
  std::string DVDVOBSet;
  std::string DVDVOBDarodIrarJSON;
  std::string DVDVOBDarodIrarText;
  std::string DarodIrarUniqueID;
  bool Scene = false;
  std::string SceneName;
  int64_t SceneTMDBID = 0;
  int64_t SceneIMDB = 0;
  int64_t SceneTVDBID = 0;
  int64_t SceneTVmazeID = 0;
  int64_t SceneMALID = 0;
  std::string SceneNFOPath;
  bool SceneNFONew = false;
  bool SceneRenamed = false;
  std::string SceneRenamedReason;
  api::Mode Mode;
  std::vector<api::DescriptionBuilderGroup> DescriptionGroups;
  std::vector<std::string> Trackers;
  api::UploadOptions Options;
  std::vector<std::string> TrackersRemove;
  std::vector<std::string> MatchedTrackers;
  std::string Tag;
  api::ReleaseInfo Release;
  std::optional<api::TagOverride> TagOverride;
  std::string DescriptionOverride;
  api::MetadataOverrides MetadataOverrides;
  api::TrackerConfigOverrides TrackerConfigOverrides;
  api::TrackerSiteOverrides TrackerSiteOverrides;
  api::ClientOverrides ClientOverrides;
  api::ImageHostOverrides ImageHostOverrides;
  api::ScreenshotOverrides ScreenshotOverrides;
  api::TorrentOverrides TorrentOverrides;
  std::string DescriptionTemplate;
  bool PersonalRelease = false;
  std::string InfoHash;
  std::map<std::string, std::string> TrackerIDs;
  bool FoundTrackerMatch = false;
  std::vector<api::TorrentMatch> TorrentComments;
  std::string PieceSizeConstraint;
  std::string FoundPreferredPiece;
  std::string StoredInfoHash;
  Time StoredUpdatedAt;
  bool StoredDataFresh = false;
  std::vector<api::TrackerMetadata> TrackerData;
  std::vector<api::UploadedTorrent> CrossSeedTorrents;
  std::string ClientTorrentPath;
  std::string TorrentPath;
  std::string DarodIrarCategory;
  int64_t DarodIrarTMDBID = 0;
  int64_t DarodIrarIMDBID = 0;
  int64_t DarodIrarTVDBID = 0;
  std::string ArrSource;
  int64_t ArrTMDBID = 0;
  int64_t ArrIMDBID = 0;
  int64_t ArrTVDBID = 0;
  int64_t ArrTVmazeID = 0;
  int64_t ArrYear = 0;
  std::vector<std::string> ArrGenres;
  std::string ArrReleaseGroup;
  int64_t MismatchedDarodIrarTMDBID = 0;
  int64_t MismatchedDarodIrarIMDBID = 0;
  int64_t MismatchedDarodIrarTVDBID = 0;
  api::ExternalIDOverrides ExternalIDOverrides;
  api::ReleaseNameOverrides ReleaseNameOverrides;
  std::map<std::string, std::map<std::string, std::string>> TrackerQuestionnaireAnswers;
  int64_t SeasonInt = 0;
  int64_t EpisodeInt = 0;
  std::string SeasonStr;
  std::string EpisodeStr;
  std::string TVDBAiredDate;
  std::vector<std::string> TVDBAirsDays;
  std::string TVDBAirsTime;
  std::string TVDBAirsTimezone;
  std::string TVDBAirsTimezoneSource;
  bool TVPack = false;
  std::string DailyEpisodeDate;
  bool TMDBDateMatch = false;
  bool Anime = false;
  int64_t MALID = 0;
  std::string EpisodeTitle;
  std::string EpisodeOverview;
  int64_t EpisodeYear = 0;
  std::vector<api::PlaylistInfo> SelectedBDMVPlaylists;
  api::ExternalIDs ExternalIDs;
  api::ExternalIDCandidates ExternalIDCandidates;
  api::ExternalMetadata ExternalMetadata;
  std::vector<std::string> AudioLanguages;
  std::vector<std::string> SubtitleLanguages;
  std::string Container;
  std::string Audio;
  std::string Channels;
  bool HasCommentary = false;
  std::string Is3D;
  std::string Source;
  std::string Type;
  std::string UHD;
  std::string HDR;
  std::string Distributor;
  std::string Region;
  std::string VideoCodec;
  std::string VideoEncode;
  bool HasEncodeSettings = false;
  std::string BitDepth;
  std::string Edition;
  std::string Repack;
  bool WebDV = false;
  bool ValidDarodIrar = false;
  bool ValidDarodIrarSettings = false;
  int64_t StreamOptimized = 0;  // 1 when optimised for streaming
  std::string Service;
  std::string ServiceLongName;
  std::string Filename;
  std::string ReleaseName;
  std::string ReleaseNameNoTag;
  std::string ReleaseNameClean;
  std::vector<std::string> ReleaseNameMissing;
  std::map<std::string, std::vector<api::TrackerBlockReason>> BlockedTrackers;
  bool IgnoreTrackerRuleFailures = false;
  std::map<std::string, std::vector<api::RuleFailure>> TrackerRuleFailures;
  api::AnyMap BDInfo;  // the parsed Blu-ray report of the selected playlists
  // (SeasonInt, EpisodeInt) as they are.
  std::pair<int64_t, int64_t> CanonicalSeasonEpisode() const { return {SeasonInt, EpisodeInt}; }
  // SeasonInt and EpisodeInt where they are 1 or more, else the parsed name's values as they are.
  std::pair<int64_t, int64_t> SeasonEpisodeWithParsedFallback() const;
  // The fallback season or episode is above 0.
  bool HasTVSeasonEpisodeSignal() const;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<PreparedMetadata> FromJSON(const ::pomex::json::Value& v);
  POMEX_API_RECORD_MEMBERS(PreparedMetadata);
};

// Records a failed side lookup once, and its message among LookupWarnings so that every reader
// of the plain warnings sees it too.
void AddSideLookupWarning(PreparedMetadata& meta, SideLookupWarning warning);

// The TMDB texts localized for "pt-BR" (exact key), when the record has them.
std::optional<TMDBLocalizedData> ExtractLocalizedPTBR(const PreparedMetadata& meta);

}  // namespace pomex::api
