/*
 * Maps the repository's release and history records to and from JSON, and picks the description
 * override that a history view shows. Each record has one JSONFields list that hands a visitor the
 * key and a reference to the member, and the macro under the list ties it to the record's ToJSON
 * and FromJSON. Records nested in another, as in HistoryOverview, pass through the outer list as
 * single members. Keys appear in the text in the order of the calls, so moving a line changes the
 * output. PreferredDescriptionOverride stands apart from this and works only on the vector it is
 * given.
 */
#include "api/stored_records.h"

#include "api/record_json.h"
#include "base/strings.h"

namespace pomex::api {

// The record comes by non-const reference because decoding fills the members through the same list
// that encoding reads. A new member needs a line here as well as in the struct: one that is not
// visited is neither written nor read, and the compiler does not notice.
template <class V>
void JSONFields(FileMetadata& s, V& v) {
  v("Path", s.Path);
  v("InfoHash", s.InfoHash);
  v("UpdatedAt", s.UpdatedAt);
  v("DiscType", s.DiscType);
  v("VideoPath", s.VideoPath);
  // An empty list is written as null, not as [], and null reads back as an empty list.
  v("FileList", s.FileList);
  v("SourceSize", s.SourceSize);
  v("Scene", s.Scene);
  v("SceneName", s.SceneName);
  v("SceneIMDB", s.SceneIMDB);
  v("Category", s.Category);
  v("Type", s.Type);
  v("Artist", s.Artist);
  v("Title", s.Title);
  v("Subtitle", s.Subtitle);
  v("Alt", s.Alt);
  v("Year", s.Year);
  v("Month", s.Month);
  v("Day", s.Day);
  v("Source", s.Source);
  v("Resolution", s.Resolution);
  v("Codec", s.Codec);
  v("Audio", s.Audio);
  v("HDR", s.HDR);
  v("Ext", s.Ext);
  v("Language", s.Language);
  v("Site", s.Site);
  v("Genre", s.Genre);
  v("Channels", s.Channels);
  v("Collection", s.Collection);
  v("Region", s.Region);
  v("Size", s.Size);
  v("Group", s.Group);
  v("Disc", s.Disc);
  v("Edition", s.Edition);
  v("Other", s.Other);
  v("Cut", s.Cut);
}
// Records that declare POMEX_API_RECORD_MEMBERS in the header also need POMEX_API_RECORD_DEFAULTS
// here; the others default operator== in the header and take this macro alone.
POMEX_API_RECORD_JSON(FileMetadata)
POMEX_API_RECORD_DEFAULTS(FileMetadata);

template <class V>
void JSONFields(ExternalIDs& s, V& v) {
  v("SourcePath", s.SourcePath);
  v("TMDBID", s.TMDBID);
  v("IMDBID", s.IMDBID);
  v("TVDBID", s.TVDBID);
  v("TVmazeID", s.TVmazeID);
  v("MALID", s.MALID);
  // Plain text in this record, whereas FileMetadata and TrackerMetadata hold an api::Category.
  v("Category", s.Category);
  v("SourceTMDB", s.SourceTMDB);
  v("SourceIMDB", s.SourceIMDB);
  v("SourceTVDB", s.SourceTVDB);
  v("SourceTVmaze", s.SourceTVmaze);
  v("SourceMAL", s.SourceMAL);
  v("UpdatedAt", s.UpdatedAt);
}
POMEX_API_RECORD_JSON(ExternalIDs)

template <class V>
void JSONFields(ExternalMetadata& s, V& v) {
  v("SourcePath", s.SourcePath);
  // A provider without a value is written as null and comes back as an empty optional, so absence
  // stays distinct from a record whose fields are all zero.
  v("TMDB", s.TMDB);
  v("IMDB", s.IMDB);
  v("TVDB", s.TVDB);
  v("TVmaze", s.TVmaze);
  v("AniList", s.AniList);
  v("Bluray", s.Bluray);
  v("UpdatedAt", s.UpdatedAt);
}
POMEX_API_RECORD_JSON(ExternalMetadata)
POMEX_API_RECORD_DEFAULTS(ExternalMetadata);

template <class V>
void JSONFields(DVDDarodIrar& s, V& v) {
  v("SourcePath", s.SourcePath);
  v("IFOPath", s.IFOPath);
  v("VOBPath", s.VOBPath);
  v("VOBSet", s.VOBSet);
  v("Width", s.Width);
  v("Height", s.Height);
  v("FrameRate", s.FrameRate);
  v("ScanType", s.ScanType);
  v("Resolution", s.Resolution);
  v("HighFrameRate", s.HighFrameRate);
  // The member is a string, so JSON text held in it is written as one escaped string and not as a
  // nested object.
  v("DarodIrarJSON", s.DarodIrarJSON);
  v("DarodIrarText", s.DarodIrarText);
  v("VOBDarodIrarRaw", s.VOBDarodIrarRaw);
  v("UpdatedAt", s.UpdatedAt);
}
POMEX_API_RECORD_JSON(DVDDarodIrar)

template <class V>
void JSONFields(DescriptionOverride& s, V& v) {
  v("SourcePath", s.SourcePath);
  v("GroupKey", s.GroupKey);
  v("Description", s.Description);
  v("UpdatedAt", s.UpdatedAt);
  v("Trackers", s.Trackers);
}
POMEX_API_RECORD_JSON(DescriptionOverride)

template <class V>
void JSONFields(PlaylistSelection& s, V& v) {
  v("SourcePath", s.SourcePath);
  v("SelectedPlaylists", s.SelectedPlaylists);
  v("UseAll", s.UseAll);
  v("UpdatedAt", s.UpdatedAt);
}
POMEX_API_RECORD_JSON(PlaylistSelection)

template <class V>
void JSONFields(TrackerMetadata& s, V& v) {
  v("SourcePath", s.SourcePath);
  v("Tracker", s.Tracker);
  v("TrackerID", s.TrackerID);
  v("InfoHash", s.InfoHash);
  v("TMDBID", s.TMDBID);
  v("IMDBID", s.IMDBID);
  v("TVDBID", s.TVDBID);
  v("MALID", s.MALID);
  v("Category", s.Category);
  v("Description", s.Description);
  v("ImageURLs", s.ImageURLs);
  v("Filename", s.Filename);
  v("Matched", s.Matched);
  v("UpdatedAt", s.UpdatedAt);
}
POMEX_API_RECORD_JSON(TrackerMetadata)

template <class V>
void JSONFields(TrackerRuleFailure& s, V& v) {
  v("SourcePath", s.SourcePath);
  v("Tracker", s.Tracker);
  v("Rule", s.Rule);
  v("Reason", s.Reason);
  v("Severity", s.Severity);
  v("CreatedAt", s.CreatedAt);
}
POMEX_API_RECORD_JSON(TrackerRuleFailure)

template <class V>
void JSONFields(TrackerTimestamp& s, V& v) {
  v("Tracker", s.Tracker);
  v("UpdatedAt", s.UpdatedAt);
}
POMEX_API_RECORD_JSON(TrackerTimestamp)

template <class V>
void JSONFields(UploadRecord& s, V& v) {
  v("Tracker", s.Tracker);
  v("Status", s.Status);
  v("CreatedAt", s.CreatedAt);
  // The fourth key here, though records such as TrackerMetadata open with it; the order follows
  // the struct, and a test compares the whole text.
  v("SourcePath", s.SourcePath);
  v("RequestSent", s.RequestSent);
  v("Reason", s.Reason);
  // This key, CanHandToClient and HandOverMend travel in the JSON although the repository does not
  // store them. Text that lacks them decodes to the defaults "", false and "".
  v("ClientsNotRead", s.ClientsNotRead);
  v("ID", s.ID);
  v("CanHandToClient", s.CanHandToClient);
  v("HandOverMend", s.HandOverMend);
}
POMEX_API_RECORD_JSON(UploadRecord)

template <class V>
void JSONFields(TrackerUploadStanding& s, V& v) {
  v("Tracker", s.Tracker);
  v("Standing", s.Standing);
  v("Beside", s.Beside);
  v("TookBefore", s.TookBefore);
}
POMEX_API_RECORD_JSON(TrackerUploadStanding)

template <class V>
void JSONFields(HistoryEntry& s, V& v) {
  v("SourcePath", s.SourcePath);
  v("ReleaseTitle", s.ReleaseTitle);
  v("ReleaseSource", s.ReleaseSource);
  v("ReleaseResolution", s.ReleaseResolution);
  v("MetadataUpdatedAt", s.MetadataUpdatedAt);
  v("LatestUploadStatus", s.LatestUploadStatus);
  v("LatestUploadAt", s.LatestUploadAt);
  v("RuleFailureCount", s.RuleFailureCount);
  v("RuleWarningCount", s.RuleWarningCount);
  v("UnansweredTrackers", s.UnansweredTrackers);
  v("ReleaseGroup", s.ReleaseGroup);
  v("ReleaseEdition", s.ReleaseEdition);
  v("ReleaseOther", s.ReleaseOther);
  v("ReleaseCut", s.ReleaseCut);
}
POMEX_API_RECORD_JSON(HistoryEntry)

template <class V>
void JSONFields(HistoryOverview& s, V& v) {
  // The first seven keys match those of HistoryEntry in name and order, but the two lists are
  // separate, so a change to one does not reach the other.
  v("SourcePath", s.SourcePath);
  v("ReleaseTitle", s.ReleaseTitle);
  v("ReleaseSource", s.ReleaseSource);
  v("ReleaseResolution", s.ReleaseResolution);
  v("MetadataUpdatedAt", s.MetadataUpdatedAt);
  v("LatestUploadStatus", s.LatestUploadStatus);
  v("LatestUploadAt", s.LatestUploadAt);
  v("StatusLabel", s.StatusLabel);
  v("Metadata", s.Metadata);
  v("ExternalIDs", s.ExternalIDs);
  v("ExternalMetadata", s.ExternalMetadata);
  v("ReleaseNameOverrides", s.ReleaseNameOverrides);
  v("DescriptionOverride", s.DescriptionOverride);
  v("DescriptionOverrides", s.DescriptionOverrides);
  v("PlaylistSelection", s.PlaylistSelection);
  v("TrackerMetadata", s.TrackerMetadata);
  v("TrackerRuleFailures", s.TrackerRuleFailures);
  v("Screenshots", s.Screenshots);
  v("FinalSelections", s.FinalSelections);
  v("UploadedImages", s.UploadedImages);
  v("UploadHistory", s.UploadHistory);
  // Decoding takes this list as given and does not derive it from UploadHistory, so whoever fills
  // an overview must keep the two in step.
  v("UploadStandings", s.UploadStandings);
}
POMEX_API_RECORD_JSON(HistoryOverview)
POMEX_API_RECORD_DEFAULTS(HistoryOverview);

// Each rule needs its own pass, because a later override with a blank key must beat an earlier one
// that has text. The result is a copy and does not depend on the vector's lifetime.
DescriptionOverride PreferredDescriptionOverride(const std::vector<DescriptionOverride>& overrides) {
  for (const auto& o : overrides) {
    // Only the key counts here, so this override is returned even when its description is empty.
    // Trimming makes " " as blank as "".
    if (strings::TrimSpace(o.GroupKey).empty()) return o;
  }
  for (const auto& o : overrides) {
    // With keys A and B, where A's description is two spaces and B's is "text", A is passed over
    // and B is returned.
    if (!strings::TrimSpace(o.Description).empty()) return o;
  }
  // Reached when no key and no description settled it; front() on an empty vector is undefined,
  // hence the check.
  if (!overrides.empty()) return overrides.front();
  return {};
}

}  // namespace pomex::api
