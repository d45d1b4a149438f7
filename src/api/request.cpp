/*
 * Lists the JSON fields of an upload request and of the option records nested in it, and works out
 * which external ids apply to a path. Each JSONFields list is turned into a ToJSON and a FromJSON
 * by the macro after it, so a member missing from its list is neither written nor read. Request
 * comes last and pulls the other records in as members, each encoded through its own ToJSON. At
 * the end, ExternalIDSelectionForPath finds the ids chosen for a path and ApplyExternalIDSelection
 * lays them over the overrides.
 */
#include "api/request.h"

#include "api/record_json.h"
#include "pathutil/pathutil.h"

namespace pomex::api {

// V is the Writer or the Reader, so the same calls either copy the members out or fill them in.
// The order of the calls is the order of the keys in the output. When reading, a key missing from
// the input leaves its member as a new record has it.
template <class V>
void JSONFields(UploadOptions& s, V& v) {
  v("Debug", s.Debug);
  v("DryRun", s.DryRun);
  v("RunLogLevel", s.RunLogLevel);
  v("Screens", s.Screens);
  v("NoSeed", s.NoSeed);
  v("SkipAutoTorrent", s.SkipAutoTorrent);
  v("OnlyID", s.OnlyID);
  v("KeepFolder", s.KeepFolder);
  v("KeepImages", s.KeepImages);
  v("CaptureDVDMenus", s.CaptureDVDMenus);
  v("InteractionMode", s.InteractionMode);
}
// Has to stand after its JSONFields: the functions it defines are not templates, so they see only
// overloads declared above this line.
POMEX_API_RECORD_JSON(UploadOptions)

template <class V>
void JSONFields(ExecutionOptions& s, V& v) {
  v("QueueName", s.QueueName);
  v("QueueLimit", s.QueueLimit);
  v("SiteCheck", s.SiteCheck);
  v("SiteUploadTracker", s.SiteUploadTracker);
}
POMEX_API_RECORD_JSON(ExecutionOptions)

template <class V>
void JSONFields(ImageHostWarning& s, V& v) {
  v("Host", s.Host);
  v("Message", s.Message);
}
POMEX_API_RECORD_JSON(ImageHostWarning)

template <class V>
void JSONFields(ImageHostFeedback& s, V& v) {
  v("Status", s.Status);
  v("SelectedHost", s.SelectedHost);
  // The plain call writes an empty vector as null; NonNil would write [].
  v("AllowedHosts", s.AllowedHosts);
  v("Warnings", s.Warnings);
  v("Reuploaded", s.Reuploaded);
  v("Message", s.Message);
}
POMEX_API_RECORD_JSON(ImageHostFeedback)

template <class V>
void JSONFields(DescriptionEditNote& s, V& v) {
  v("GroupKey", s.GroupKey);
  v("Trackers", s.Trackers);
  v("Description", s.Description);
  v("DescriptionHTML", s.DescriptionHTML);
  v("Reason", s.Reason);
}
POMEX_API_RECORD_JSON(DescriptionEditNote)

template <class V>
void JSONFields(DescriptionBuilderGroup& s, V& v) {
  v("GroupKey", s.GroupKey);
  v("Trackers", s.Trackers);
  v("Description", s.Description);
  v("DescriptionHTML", s.DescriptionHTML);
  v("RawDescription", s.RawDescription);
  v("RawDescriptionHTML", s.RawDescriptionHTML);
  v("HasOverride", s.HasOverride);
  v("ImageHost", s.ImageHost);
  v("OtherEdits", s.OtherEdits);
}
POMEX_API_RECORD_JSON(DescriptionBuilderGroup)

template <class V>
void JSONFields(MetadataOverrides& s, V& v) {
  v("Distributor", s.Distributor);
  v("OriginalLanguage", s.OriginalLanguage);
  v("PersonalRelease", s.PersonalRelease);
  v("Commentary", s.Commentary);
  v("WebDV", s.WebDV);
  v("StreamOptimized", s.StreamOptimized);
  v("Anime", s.Anime);
}
POMEX_API_RECORD_JSON(MetadataOverrides)

template <class V>
void JSONFields(TrackerConfigOverrides& s, V& v) {
  v("Anon", s.Anon);
  v("Draft", s.Draft);
  v("ModQ", s.ModQ);
  v("Channel", s.Channel);
}
POMEX_API_RECORD_JSON(TrackerConfigOverrides)

template <class V>
void JSONFields(TIKOverrides& s, V& v) {
  v("Foreign", s.Foreign);
  v("Opera", s.Opera);
  v("Asian", s.Asian);
  v("DiscType", s.DiscType);
}
POMEX_API_RECORD_JSON(TIKOverrides)

template <class V>
void JSONFields(TrackerSiteOverrides& s, V& v) {
  // The extra level shows in the JSON: Foreign is found at TIK.Foreign within this record, not at
  // its top.
  v("TIK", s.TIK);
}
POMEX_API_RECORD_JSON(TrackerSiteOverrides)

template <class V>
void JSONFields(ClientOverrides& s, V& v) {
  v("Client", s.Client);
  v("QbitCategory", s.QbitCategory);
  v("QbitTag", s.QbitTag);
  v("ForceRecheck", s.ForceRecheck);
}
POMEX_API_RECORD_JSON(ClientOverrides)

template <class V>
void JSONFields(ImageHostOverrides& s, V& v) {
  v("PreferredHost", s.PreferredHost);
  v("SkipUpload", s.SkipUpload);
}
POMEX_API_RECORD_JSON(ImageHostOverrides)

template <class V>
void JSONFields(ScreenshotOverrides& s, V& v) {
  v("ManualFrames", s.ManualFrames);
  v("ComparisonPaths", s.ComparisonPaths);
  v("ComparisonPrimaryIndex", s.ComparisonPrimaryIndex);
  v("MenuPaths", s.MenuPaths);
}
POMEX_API_RECORD_JSON(ScreenshotOverrides)

template <class V>
void JSONFields(TorrentOverrides& s, V& v) {
  v("InfoHash", s.InfoHash);
  v("MaxPieceSizeMiB", s.MaxPieceSizeMiB);
  v("NoHash", s.NoHash);
  v("Rehash", s.Rehash);
}
POMEX_API_RECORD_JSON(TorrentOverrides)

template <class V>
void JSONFields(ExternalIDOverrides& s, V& v) {
  // The same five ids appear in ExternalIDSelection and in ApplyExternalIDSelection. A new id has
  // to be added in all three places, or a selection of it is lost on the way.
  v("TMDBID", s.TMDBID);
  v("IMDBID", s.IMDBID);
  v("TVDBID", s.TVDBID);
  v("TVmazeID", s.TVmazeID);
  v("MALID", s.MALID);
}
POMEX_API_RECORD_JSON(ExternalIDOverrides)

template <class V>
void JSONFields(ExternalIDSelection& s, V& v) {
  v("TMDBID", s.TMDBID);
  v("IMDBID", s.IMDBID);
  v("TVDBID", s.TVDBID);
  v("TVmazeID", s.TVmazeID);
  v("MALID", s.MALID);
}
POMEX_API_RECORD_JSON(ExternalIDSelection)

template <class V>
void JSONFields(ReleaseNameOverrides& s, V& v) {
  v("Category", s.Category);
  v("Type", s.Type);
  v("Source", s.Source);
  v("Resolution", s.Resolution);
  v("Tag", s.Tag);
  v("Service", s.Service);
  v("Edition", s.Edition);
  v("Season", s.Season);
  v("Episode", s.Episode);
  v("EpisodeTitle", s.EpisodeTitle);
  v("ManualYear", s.ManualYear);
  v("ManualDate", s.ManualDate);
  v("UseSeasonEpisode", s.UseSeasonEpisode);
  v("NoSeason", s.NoSeason);
  v("NoYear", s.NoYear);
  v("NoAKA", s.NoAKA);
  v("NoTag", s.NoTag);
  v("NoEdition", s.NoEdition);
  v("NoDub", s.NoDub);
  v("NoDual", s.NoDual);
  v("DualAudio", s.DualAudio);
  v("Region", s.Region);
}
// The second macro defines the special members and the comparison that the header only declares.
// It needs the semicolon because its text ends in a defaulted operator== without one; the JSON
// macro ends in a function body and needs none.
POMEX_API_RECORD_JSON(ReleaseNameOverrides)
POMEX_API_RECORD_DEFAULTS(ReleaseNameOverrides);

template <class V>
void JSONFields(Request& s, V& v) {
  // When reading, the first member that fails stops the rest from being read, and FromJSON returns
  // that error instead of a half-filled request.
  v("Paths", s.Paths);
  v("Mode", s.Mode);
  v("Options", s.Options);
  v("Execution", s.Execution);
  v("DescriptionGroups", s.DescriptionGroups);
  v("Trackers", s.Trackers);
  v("TrackersRemove", s.TrackersRemove);
  v("IgnoreTrackerRuleFailures", s.IgnoreTrackerRuleFailures);
  v("IgnoreTrackerRuleFailuresFor", s.IgnoreTrackerRuleFailuresFor);
  v("IgnoreDupesFor", s.IgnoreDupesFor);
  v("SkipDupeCheck", s.SkipDupeCheck);
  v("SkipDupeAsActual", s.SkipDupeAsActual);
  v("DoubleDupeCheck", s.DoubleDupeCheck);
  v("SourceLookupURL", s.SourceLookupURL);
  v("DescriptionOverrideRaw", s.DescriptionOverrideRaw);
  v("DescriptionOverrideURL", s.DescriptionOverrideURL);
  v("DescriptionOverrideGroup", s.DescriptionOverrideGroup);
  // The member has the name of its type, and the key follows it. Renaming the member alone leaves
  // the JSON unchanged, because the key is a separate string.
  v("MetadataOverrides", s.MetadataOverrides);
  v("TrackerConfigOverrides", s.TrackerConfigOverrides);
  v("TrackerSiteOverrides", s.TrackerSiteOverrides);
  v("ClientOverrides", s.ClientOverrides);
  v("ImageHostOverrides", s.ImageHostOverrides);
  v("ScreenshotOverrides", s.ScreenshotOverrides);
  v("TorrentOverrides", s.TorrentOverrides);
  v("TrackerIDOverrides", s.TrackerIDOverrides);
  v("ExternalIDOverrides", s.ExternalIDOverrides);
  v("ExternalIDSelections", s.ExternalIDSelections);
  v("ReleaseNameOverrides", s.ReleaseNameOverrides);
  v("TrackerQuestionnaireAnswers", s.TrackerQuestionnaireAnswers);
  v("PlaylistSelections", s.PlaylistSelections);
  v("PlaylistSelectionsUseAll", s.PlaylistSelectionsUseAll);
  v("ConfirmBDMVRescan", s.ConfirmBDMVRescan);
}
POMEX_API_RECORD_JSON(Request)
POMEX_API_RECORD_DEFAULTS(Request);

// Looks in three steps, from cheap to wide: the path as given, the path cleaned, then each key
// cleaned as well. The last is needed because keys may be spelled uncleaned too. If Clean turns
// both "/m//film" and "/m/film/" into "/m/film", a key of the first form is found for a path of
// the second only by the loop.
std::optional<ExternalIDSelection> ExternalIDSelectionForPath(
    const std::map<std::string, ExternalIDSelection>& selections, std::string_view path) {
  // The raw spelling goes first, so an exact key wins over another key that cleans to the same
  // path.
  if (auto it = selections.find(std::string(path)); it != selections.end()) return it->second;
  const std::string cleaned = pathutil::Clean(path);
  // Without this stop, an empty path could match a key that also cleans to nothing.
  if (cleaned.empty()) return std::nullopt;
  if (auto it = selections.find(cleaned); it != selections.end()) return it->second;
  // Runs in key order, so of two keys that clean to the same path the smaller one is used. It
  // cleans every key it passes, which is why the two direct lookups come first.
  for (const auto& [key, selection] : selections) {
    if (pathutil::Clean(key) == cleaned) return selection;
  }
  // No entry for the path, which differs from an entry found with none of its ids set.
  return std::nullopt;
}

// Each id is decided by itself and the selection wins where it has one. With overrides of TMDBID
// 603 and IMDBID 133093, a selection of only TMDBID 604 gives 604 and 133093. A selection cannot
// clear an id, since an unset one leaves the override in place. The overrides are taken by value,
// so the caller must use the returned record.
ExternalIDOverrides ApplyExternalIDSelection(ExternalIDOverrides overrides, const ExternalIDSelection& selection) {
  if (selection.TMDBID) overrides.TMDBID = selection.TMDBID;
  if (selection.IMDBID) overrides.IMDBID = selection.IMDBID;
  if (selection.TVDBID) overrides.TVDBID = selection.TVDBID;
  if (selection.TVmazeID) overrides.TVmazeID = selection.TVmazeID;
  if (selection.MALID) overrides.MALID = selection.MALID;
  return overrides;
}

}  // namespace pomex::api
