/*
 * Names the JSON keys of the prepared release record and of the smaller records listed with it,
 * and holds the few functions that work on the prepared record. Each JSONFields template hands a
 * visitor one key and one field at a time, and the macro after it is given the record's type. The
 * functions at the end choose between two sources of season and episode numbers, look up one
 * localized entry, and add lookup warnings without duplicates. They work only on the record passed
 * to them and keep nothing between calls.
 */
#include "api/prepared_metadata.h"

#include <algorithm>

#include "api/record_json.h"

namespace pomex::api {

// The visitor gets a mutable reference to each field, so one list can serve a visitor that reads
// the record and one that fills it. A field added to the struct reaches no visitor until it is
// listed here. The keys are plain text apart from the member names, so renaming a member leaves
// its key alone.
template <class V>
void JSONFields(ReleaseInfo& s, V& v) {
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
  v("Season", s.Season);
  v("Episode", s.Episode);
  v("Edition", s.Edition);
  v("Other", s.Other);
  v("Cut", s.Cut);
}
// This record and PreparedMetadata also take the defaults macro; the other records here take only
// the JSON one.
POMEX_API_RECORD_JSON(ReleaseInfo)
POMEX_API_RECORD_DEFAULTS(ReleaseInfo);

template <class V>
void JSONFields(TagOverride& s, V& v) {
  v("Type", s.Type);
  v("Source", s.Source);
  v("Template", s.Template);
  v("PersonalRelease", s.PersonalRelease);
}
POMEX_API_RECORD_JSON(TagOverride)

template <class V>
void JSONFields(ExternalIDCandidate& s, V& v) {
  // Provider and ID belong together: an ID says nothing without the provider it came from.
  v("Provider", s.Provider);
  v("ID", s.ID);
  v("Title", s.Title);
  v("OriginalTitle", s.OriginalTitle);
  v("Year", s.Year);
  v("Category", s.Category);
  v("MediaType", s.MediaType);
  v("Overview", s.Overview);
  v("PosterURL", s.PosterURL);
  v("Similarity", s.Similarity);
}
POMEX_API_RECORD_JSON(ExternalIDCandidate)

template <class V>
void JSONFields(ExternalIDCandidates& s, V& v) {
  v("TMDB", s.TMDB);
  v("IMDB", s.IMDB);
  // Each provider has a flag of its own beside its list, so an automatic choice can be noted for
  // one and not for the other.
  v("TMDBAutoSelected", s.TMDBAutoSelected);
  v("IMDBAutoSelected", s.IMDBAutoSelected);
}
POMEX_API_RECORD_JSON(ExternalIDCandidates)

template <class V>
void JSONFields(ExternalIDInfo& s, V& v) {
  v("Provider", s.Provider);
  v("ID", s.ID);
  v("Source", s.Source);
}
POMEX_API_RECORD_JSON(ExternalIDInfo)

template <class V>
void JSONFields(TrackerMatch& s, V& v) {
  v("ID", s.ID);
  v("TrackerID", s.TrackerID);
}
POMEX_API_RECORD_JSON(TrackerMatch)

template <class V>
void JSONFields(TorrentMatch& s, V& v) {
  v("Hash", s.Hash);
  v("Name", s.Name);
  v("SavePath", s.SavePath);
  v("ContentPath", s.ContentPath);
  v("Size", s.Size);
  v("Category", s.Category);
  v("Seeders", s.Seeders);
  v("Tracker", s.Tracker);
  v("HasWorkingTracker", s.HasWorkingTracker);
  v("Comment", s.Comment);
  v("TrackerURLsRaw", s.TrackerURLsRaw);
  v("TrackerURLs", s.TrackerURLs);
  v("HasTracker", s.HasTracker);
}
POMEX_API_RECORD_JSON(TorrentMatch)

template <class V>
void JSONFields(UploadedTorrent& s, V& v) {
  v("Tracker", s.Tracker);
  v("TorrentID", s.TorrentID);
  v("DownloadURL", s.DownloadURL);
  v("TorrentURL", s.TorrentURL);
  v("TorrentPath", s.TorrentPath);
}
POMEX_API_RECORD_JSON(UploadedTorrent)

template <class V>
void JSONFields(ClientSearchResult& s, V& v) {
  // All of these keys occur in PreparedMetadata too, as flat fields and not as a nested record.
  // Changing a key here does not change it there.
  v("InfoHash", s.InfoHash);
  v("TrackerIDs", s.TrackerIDs);
  v("FoundTrackerMatch", s.FoundTrackerMatch);
  v("TorrentComments", s.TorrentComments);
  v("PieceSizeConstraint", s.PieceSizeConstraint);
  v("FoundPreferredPiece", s.FoundPreferredPiece);
  v("MatchedTrackers", s.MatchedTrackers);
  v("TorrentPath", s.TorrentPath);
}
POMEX_API_RECORD_JSON(ClientSearchResult)

template <class V>
void JSONFields(TorrentResult& s, V& v) {
  v("Path", s.Path);
  v("InfoHash", s.InfoHash);
  v("URL", s.URL);
  v("Tracker", s.Tracker);
  v("CrossSeed", s.CrossSeed);
}
POMEX_API_RECORD_JSON(TorrentResult)

template <class V>
void JSONFields(PlaylistItem& s, V& v) {
  // The keys of the playlist items and of the playlists are lower case, unlike the member names
  // and the other records. They must be kept so for JSON that already uses them.
  v("file", s.File);
  v("size", s.Size);
}
POMEX_API_RECORD_JSON(PlaylistItem)

template <class V>
void JSONFields(PlaylistInfo& s, V& v) {
  v("file", s.File);
  v("duration", s.Duration);
  v("items", s.Items);
  v("score", s.Score);
  v("edition", s.Edition);
}
POMEX_API_RECORD_JSON(PlaylistInfo)

template <class V>
void JSONFields(PlaylistListing& s, V& v) {
  // The outer keys are capitalised again, so one listing mixes both styles: "Playlists" on the
  // outside and "file" or "score" within each entry.
  v("Playlists", s.Playlists);
  v("Skipped", s.Skipped);
  v("FromBackup", s.FromBackup);
  v("EmptyClips", s.EmptyClips);
}
POMEX_API_RECORD_JSON(PlaylistListing)

template <class V>
void JSONFields(RuleFailure& s, V& v) {
  v("Rule", s.Rule);
  v("Reason", s.Reason);
  // The severity is handed over as it stands. An empty or unknown word is not replaced here; it
  // counts as blocking only once NormalizeRuleFailureSeverity judges it.
  v("Severity", s.Severity);
}
POMEX_API_RECORD_JSON(RuleFailure)

template <class V>
void JSONFields(SideLookupWarning& s, V& v) {
  // AddSideLookupWarning compares whole records of this type, so two warnings that differ in one
  // compared field are kept as two.
  v("Lookup", s.Lookup);
  v("Tracker", s.Tracker);
  v("Setting", s.Setting);
  v("Message", s.Message);
}
POMEX_API_RECORD_JSON(SideLookupWarning)

template <class V>
void JSONFields(PreparedMetadata& s, V& v) {
  v("SourcePath", s.SourcePath);
  v("SourceLookupURL", s.SourceLookupURL);
  v("SourceLookupActive", s.SourceLookupActive);
  v("SourceLookupMode", s.SourceLookupMode);
  v("SourceLookupTracker", s.SourceLookupTracker);
  v("SourceLookupTrackerID", s.SourceLookupTrackerID);
  // Holds the plain message texts, while SideLookupWarnings holds the full records.
  // AddSideLookupWarning feeds both.
  v("LookupWarnings", s.LookupWarnings);
  // This field and DVDIFOReadFrom go through OmitEmpty; all the others in the record use the plain
  // call.
  v.OmitEmpty("SideLookupWarnings", s.SideLookupWarnings);
  v("Paths", s.Paths);
  v("DiscType", s.DiscType);
  v("VideoPath", s.VideoPath);
  v("FileList", s.FileList);
  v("SourceSize", s.SourceSize);
  v("DarodIrarJSONPath", s.DarodIrarJSONPath);
  v("DarodIrarTextPath", s.DarodIrarTextPath);
  v("DVDIFOPath", s.DVDIFOPath);
  v.OmitEmpty("DVDIFOReadFrom", s.DVDIFOReadFrom);
  v("DVDVOBPath", s.DVDVOBPath);
  v("DVDVOBSet", s.DVDVOBSet);
  v("DVDVOBDarodIrarJSON", s.DVDVOBDarodIrarJSON);
  v("DVDVOBDarodIrarText", s.DVDVOBDarodIrarText);
  v("DarodIrarUniqueID", s.DarodIrarUniqueID);
  v("Scene", s.Scene);
  v("SceneName", s.SceneName);
  v("SceneTMDBID", s.SceneTMDBID);
  v("SceneIMDB", s.SceneIMDB);
  v("SceneTVDBID", s.SceneTVDBID);
  v("SceneTVmazeID", s.SceneTVmazeID);
  v("SceneMALID", s.SceneMALID);
  v("SceneNFOPath", s.SceneNFOPath);
  v("SceneNFONew", s.SceneNFONew);
  v("SceneRenamed", s.SceneRenamed);
  v("SceneRenamedReason", s.SceneRenamedReason);
  v("Mode", s.Mode);
  v("DescriptionGroups", s.DescriptionGroups);
  v("Trackers", s.Trackers);
  v("Options", s.Options);
  v("TrackersRemove", s.TrackersRemove);
  v("MatchedTrackers", s.MatchedTrackers);
  v("Tag", s.Tag);
  // The parsed release stays a nested record, so its Type, Source, Audio, Channels, HDR, Region
  // and Edition do not clash with the top-level keys of the same names.
  v("Release", s.Release);
  v("TagOverride", s.TagOverride);
  v("DescriptionOverride", s.DescriptionOverride);
  v("MetadataOverrides", s.MetadataOverrides);
  v("TrackerConfigOverrides", s.TrackerConfigOverrides);
  v("TrackerSiteOverrides", s.TrackerSiteOverrides);
  v("ClientOverrides", s.ClientOverrides);
  v("ImageHostOverrides", s.ImageHostOverrides);
  v("ScreenshotOverrides", s.ScreenshotOverrides);
  v("TorrentOverrides", s.TorrentOverrides);
  v("DescriptionTemplate", s.DescriptionTemplate);
  v("PersonalRelease", s.PersonalRelease);
  v("InfoHash", s.InfoHash);
  v("TrackerIDs", s.TrackerIDs);
  v("FoundTrackerMatch", s.FoundTrackerMatch);
  v("TorrentComments", s.TorrentComments);
  v("PieceSizeConstraint", s.PieceSizeConstraint);
  v("FoundPreferredPiece", s.FoundPreferredPiece);
  v("StoredInfoHash", s.StoredInfoHash);
  v("StoredUpdatedAt", s.StoredUpdatedAt);
  v("StoredDataFresh", s.StoredDataFresh);
  v("TrackerData", s.TrackerData);
  v("CrossSeedTorrents", s.CrossSeedTorrents);
  v("ClientTorrentPath", s.ClientTorrentPath);
  v("TorrentPath", s.TorrentPath);
  v("DarodIrarCategory", s.DarodIrarCategory);
  // IDs are kept apart by where they came from (the Scene, DarodIrar and Arr groups), so a value
  // from one source does not overwrite that of another.
  v("DarodIrarTMDBID", s.DarodIrarTMDBID);
  v("DarodIrarIMDBID", s.DarodIrarIMDBID);
  v("DarodIrarTVDBID", s.DarodIrarTVDBID);
  v("ArrSource", s.ArrSource);
  v("ArrTMDBID", s.ArrTMDBID);
  v("ArrIMDBID", s.ArrIMDBID);
  v("ArrTVDBID", s.ArrTVDBID);
  v("ArrTVmazeID", s.ArrTVmazeID);
  v("ArrYear", s.ArrYear);
  v("ArrGenres", s.ArrGenres);
  v("ArrReleaseGroup", s.ArrReleaseGroup);
  v("MismatchedDarodIrarTMDBID", s.MismatchedDarodIrarTMDBID);
  v("MismatchedDarodIrarIMDBID", s.MismatchedDarodIrarIMDBID);
  v("MismatchedDarodIrarTVDBID", s.MismatchedDarodIrarTVDBID);
  v("ExternalIDOverrides", s.ExternalIDOverrides);
  v("ReleaseNameOverrides", s.ReleaseNameOverrides);
  v("TrackerQuestionnaireAnswers", s.TrackerQuestionnaireAnswers);
  // These numbers are the first choice of SeasonEpisodeWithParsedFallback; the text forms that
  // follow play no part in it.
  v("SeasonInt", s.SeasonInt);
  v("EpisodeInt", s.EpisodeInt);
  v("SeasonStr", s.SeasonStr);
  v("EpisodeStr", s.EpisodeStr);
  v("TVDBAiredDate", s.TVDBAiredDate);
  v("TVDBAirsDays", s.TVDBAirsDays);
  v("TVDBAirsTime", s.TVDBAirsTime);
  v("TVDBAirsTimezone", s.TVDBAirsTimezone);
  v("TVDBAirsTimezoneSource", s.TVDBAirsTimezoneSource);
  v("TVPack", s.TVPack);
  v("DailyEpisodeDate", s.DailyEpisodeDate);
  v("TMDBDateMatch", s.TMDBDateMatch);
  v("Anime", s.Anime);
  v("MALID", s.MALID);
  v("EpisodeTitle", s.EpisodeTitle);
  v("EpisodeOverview", s.EpisodeOverview);
  v("EpisodeYear", s.EpisodeYear);
  v("SelectedBDMVPlaylists", s.SelectedBDMVPlaylists);
  v("ExternalIDs", s.ExternalIDs);
  v("ExternalIDCandidates", s.ExternalIDCandidates);
  // ExtractLocalizedPTBR reads the TMDB part of this field, which may be absent.
  v("ExternalMetadata", s.ExternalMetadata);
  v("AudioLanguages", s.AudioLanguages);
  v("SubtitleLanguages", s.SubtitleLanguages);
  v("Container", s.Container);
  v("Audio", s.Audio);
  v("Channels", s.Channels);
  v("HasCommentary", s.HasCommentary);
  v("Is3D", s.Is3D);
  v("Source", s.Source);
  v("Type", s.Type);
  v("UHD", s.UHD);
  v("HDR", s.HDR);
  v("Distributor", s.Distributor);
  v("Region", s.Region);
  v("VideoCodec", s.VideoCodec);
  v("VideoEncode", s.VideoEncode);
  v("HasEncodeSettings", s.HasEncodeSettings);
  v("BitDepth", s.BitDepth);
  v("Edition", s.Edition);
  v("Repack", s.Repack);
  v("WebDV", s.WebDV);
  v("ValidDarodIrar", s.ValidDarodIrar);
  v("ValidDarodIrarSettings", s.ValidDarodIrarSettings);
  v("StreamOptimized", s.StreamOptimized);
  v("Service", s.Service);
  v("ServiceLongName", s.ServiceLongName);
  v("Filename", s.Filename);
  v("ReleaseName", s.ReleaseName);
  v("ReleaseNameNoTag", s.ReleaseNameNoTag);
  v("ReleaseNameClean", s.ReleaseNameClean);
  v("ReleaseNameMissing", s.ReleaseNameMissing);
  v("BlockedTrackers", s.BlockedTrackers);
  v("IgnoreTrackerRuleFailures", s.IgnoreTrackerRuleFailures);
  v("TrackerRuleFailures", s.TrackerRuleFailures);
  v("BDInfo", s.BDInfo);
}
POMEX_API_RECORD_JSON(PreparedMetadata)
POMEX_API_RECORD_DEFAULTS(PreparedMetadata);

std::pair<int64_t, int64_t> PreparedMetadata::SeasonEpisodeWithParsedFallback() const {
  // Season and episode fall back separately, so the pair can mix both sources: SeasonInt 0 and
  // EpisodeInt 5 with a parsed season 2 and episode 7 give {2, 5}. Anything below 1 counts as not
  // set. The parsed number is returned unchecked, so the result can still be 0.
  const int64_t season = SeasonInt >= 1 ? SeasonInt : Release.Season;
  const int64_t episode = EpisodeInt >= 1 ? EpisodeInt : Release.Episode;
  return {season, episode};
}

bool PreparedMetadata::HasTVSeasonEpisodeSignal() const {
  const auto [season, episode] = SeasonEpisodeWithParsedFallback();
  // One positive number is enough, so a season without an episode, such as {3, 0}, counts as a
  // signal. A special numbered season 0 counts only through its episode.
  return season > 0 || episode > 0;
}

std::optional<TMDBLocalizedData> ExtractLocalizedPTBR(const PreparedMetadata& meta) {
  // The TMDB part must be tested before it is dereferenced on the next line.
  if (!meta.ExternalMetadata.TMDB) return std::nullopt;
  const auto& localized = meta.ExternalMetadata.TMDB->Localized;
  // The key must match exactly; an entry under "pt" or "pt-br" is not found. Using find also
  // leaves the map as it was, with no empty entry added for a missing language.
  auto it = localized.find("pt-BR");
  if (it == localized.end()) return std::nullopt;
  // An entry that exists is returned even if its fields are blank, so a caller cannot take a
  // result as proof of usable text. It is returned by value, not as a reference into meta.
  return it->second;
}

// The two lists are checked for duplicates separately and by different rules. If two trackers give
// the same message, the text is added once but both records are kept, because their Tracker
// differs. A text already present from elsewhere does not stop its record from being added. New
// entries go to the end, so both lists stay in order of first arrival.
void AddSideLookupWarning(PreparedMetadata& meta, SideLookupWarning warning) {
  if (std::find(meta.LookupWarnings.begin(), meta.LookupWarnings.end(), warning.Message) == meta.LookupWarnings.end()) {
    // The message is copied here, because the whole warning is still needed for the comparison
    // below.
    meta.LookupWarnings.push_back(warning.Message);
  }
  if (std::find(meta.SideLookupWarnings.begin(), meta.SideLookupWarnings.end(), warning) ==
      meta.SideLookupWarnings.end()) {
    // The move comes last, after the final read of warning; moving it earlier would leave its text
    // unspecified for the checks above.
    meta.SideLookupWarnings.push_back(std::move(warning));
  }
}

}  // namespace pomex::api
