/*
 * Lists, record by record, the members of the result types and the JSON key each one goes by. Each
 * JSONFields overload hands its members in turn to a visitor v, and the record's type in the first
 * parameter selects the overload; the macro after it is given the same type. Records are taken by
 * non-const reference, so a visitor may fill members as well as read them. Keys are literals
 * separate from the member names: renaming a member leaves its key alone, and a member not listed
 * is not visited, without a compile error.
 */
#include "api/results.h"

#include "api/record_json.h"

namespace pomex::api {

template <class V>
void JSONFields(ClientInjection& s, V& v) {
  v("Client", s.Client);
  v("State", s.State);
  v("ClientState", s.ClientState);
  v("SavePath", s.SavePath);
  v("HashCheck", s.HashCheck);
  v("Message", s.Message);
  v("Hash", s.Hash);
  // Warning goes through OmitEmpty, unlike the seven members before it, so this one is set apart
  // for the visitor when it is empty. Moving it to the plain call changes the JSON contract and
  // not just the style.
  v.OmitEmpty("Warning", s.Warning);
}
POMEX_API_RECORD_JSON(ClientInjection)

template <class V>
void JSONFields(InjectResult& s, V& v) {
  // Clients is the one member here handed over through NonNil; the other lists use the plain call
  // or OmitEmpty.
  v.NonNil("Clients", s.Clients);
}
POMEX_API_RECORD_JSON(InjectResult)

template <class V>
void JSONFields(Result& s, V& v) {
  v("UploadedCount", s.UploadedCount);
}
POMEX_API_RECORD_JSON(Result)

template <class V>
void JSONFields(UploadSummary& s, V& v) {
  v("Uploaded", s.Uploaded);
  v("UploadedTorrents", s.UploadedTorrents);
}
POMEX_API_RECORD_JSON(UploadSummary)

template <class V>
void JSONFields(DupeEntry& s, V& v) {
  v("Name", s.Name);
  // The size takes three keys, and all of them are passed whatever SizeKnown says. Code reading
  // SizeBytes has to look at SizeKnown too, since nothing here holds back a count that is not
  // known.
  v("SizeBytes", s.SizeBytes);
  v("SizeKnown", s.SizeKnown);
  v("SizeText", s.SizeText);
  v("Files", s.Files);
  v("FileCount", s.FileCount);
  v("Trumpable", s.Trumpable);
  v("Link", s.Link);
  v("Download", s.Download);
  v("Flags", s.Flags);
  v("ID", s.ID);
  v("Type", s.Type);
  v("Res", s.Res);
  v("Internal", s.Internal);
  v("BDInfo", s.BDInfo);
  v("Description", s.Description);
}
POMEX_API_RECORD_JSON(DupeEntry)

template <class V>
void JSONFields(DupeEpisodeMatch& s, V& v) {
  // ID, Name, Link and Internal are also keys of DupeEntry, but the lists are independent: a key
  // changed in one does not follow in the other.
  v("ID", s.ID);
  v("Name", s.Name);
  v("Link", s.Link);
  v("Tracker", s.Tracker);
  v("Internal", s.Internal);
}
POMEX_API_RECORD_JSON(DupeEpisodeMatch)

template <class V>
void JSONFields(DupeMatch& s, V& v) {
  v("FilenameMatch", s.FilenameMatch);
  v("FileCountMatch", s.FileCountMatch);
  v("SizeMatch", s.SizeMatch);
  v("TrumpableID", s.TrumpableID);
  // The Matched and SeasonPack members have similar names, and the compiler does not check a key
  // against its member. Two members of the same type swapped between keys would still build, so
  // compare both halves of each line when editing.
  v("MatchedID", s.MatchedID);
  v("MatchedName", s.MatchedName);
  v("MatchedLink", s.MatchedLink);
  v("MatchedDownload", s.MatchedDownload);
  v("MatchedReason", s.MatchedReason);
  v("SeasonPackExists", s.SeasonPackExists);
  v("SeasonPackName", s.SeasonPackName);
  v("SeasonPackLink", s.SeasonPackLink);
  v("SeasonPackID", s.SeasonPackID);
  v("SeasonPackContainsEpisode", s.SeasonPackContainsEpisode);
  v("MatchedEpisodeIDs", s.MatchedEpisodeIDs);
}
POMEX_API_RECORD_JSON(DupeMatch)

template <class V>
void JSONFields(DupeCheckResult& s, V& v) {
  v("Tracker", s.Tracker);
  v("Raw", s.Raw);
  v("Filtered", s.Filtered);
  v("HasDupes", s.HasDupes);
  v("ContentFail", s.ContentFail);
  v("Match", s.Match);
  v("Notes", s.Notes);
  // The skip members are visited whether or not Skipped is set, as are Status and Error. The list
  // has no conditions, so any agreement between them must be made where the record is filled.
  v("Skipped", s.Skipped);
  v("SkipReason", s.SkipReason);
  v("SkipCode", s.SkipCode);
  v("SkipRules", s.SkipRules);
  v("Status", s.Status);
  v("Error", s.Error);
  v("CheckedAt", s.CheckedAt);
}
// This record also takes POMEX_API_RECORD_DEFAULTS, as ExternalPreview, MetadataPreview and
// TrackerDryRunEntry do; keep the two lines together when moving it.
POMEX_API_RECORD_JSON(DupeCheckResult)
POMEX_API_RECORD_DEFAULTS(DupeCheckResult);

template <class V>
void JSONFields(DupeCheckSummary& s, V& v) {
  v("SourcePath", s.SourcePath);
  v("Results", s.Results);
  v("Notes", s.Notes);
}
POMEX_API_RECORD_JSON(DupeCheckSummary)

template <class V>
void JSONFields(ExternalPreview& s, V& v) {
  v("Provider", s.Provider);
  v("ID", s.ID);
  v("Source", s.Source);
  v("Title", s.Title);
  v("Year", s.Year);
  v("Overview", s.Overview);
  v("PosterURL", s.PosterURL);
  v("BackdropURL", s.BackdropURL);
  v("Category", s.Category);
  v("OriginalTitle", s.OriginalTitle);
  v("ReleaseDate", s.ReleaseDate);
  v("FirstAirDate", s.FirstAirDate);
  v("LastAirDate", s.LastAirDate);
  v("OriginalLanguage", s.OriginalLanguage);
  v("TMDBType", s.TMDBType);
  v("Runtime", s.Runtime);
  v("Genres", s.Genres);
  v("Keywords", s.Keywords);
  v("YouTube", s.YouTube);
  v("IMDBType", s.IMDBType);
  v("Rating", s.Rating);
  v("RatingCount", s.RatingCount);
  v("RuntimeMinutes", s.RuntimeMinutes);
  v("Country", s.Country);
  v("Premiered", s.Premiered);
  // IMDBID and TVDBID are members of their own, apart from IMDB and TVDB a few lines below. The
  // keys differ only by the ending, so take care not to cross them.
  v("IMDBID", s.IMDBID);
  v("TVDBID", s.TVDBID);
  v("TMDB", s.TMDB);
  v("IMDB", s.IMDB);
  v("TVDB", s.TVDB);
  v("TVmaze", s.TVmaze);
  v("AniList", s.AniList);
}
POMEX_API_RECORD_JSON(ExternalPreview)
POMEX_API_RECORD_DEFAULTS(ExternalPreview);

template <class V>
void JSONFields(TrackerPreview& s, V& v) {
  v("Tracker", s.Tracker);
  v("TrackerID", s.TrackerID);
  v("TorrentURL", s.TorrentURL);
  v("InfoHash", s.InfoHash);
  v("TMDBID", s.TMDBID);
  v("IMDBID", s.IMDBID);
  v("TVDBID", s.TVDBID);
  v("MALID", s.MALID);
  v("Category", s.Category);
  v("Description", s.Description);
  v("DescriptionHTML", s.DescriptionHTML);
  v("ImageURLs", s.ImageURLs);
  v("Filename", s.Filename);
  v("Matched", s.Matched);
  v("UpdatedAt", s.UpdatedAt);
}
POMEX_API_RECORD_JSON(TrackerPreview)

template <class V>
void JSONFields(MetadataPreview& s, V& v) {
  v("SourcePath", s.SourcePath);
  v("TrackerName", s.TrackerName);
  v("ReleaseName", s.ReleaseName);
  v("Warnings", s.Warnings);
  // These three and TrackerReleaseNames at the end use OmitEmpty, while Warnings just above uses
  // the plain call, so an empty Warnings and an empty SideLookupWarnings are not treated alike.
  v.OmitEmpty("SideLookupWarnings", s.SideLookupWarnings);
  v.OmitEmpty("DVDDamagedIFO", s.DVDDamagedIFO);
  v.OmitEmpty("DVDIFOReadFrom", s.DVDIFOReadFrom);
  v("ReleaseNameOverrides", s.ReleaseNameOverrides);
  v("ExternalIDs", s.ExternalIDs);
  v("ExternalIDCandidates", s.ExternalIDCandidates);
  v("ExternalIDInfo", s.ExternalIDInfo);
  v("ExternalPreview", s.ExternalPreview);
  v("Bluray", s.Bluray);
  v("TrackerData", s.TrackerData);
  v("TrackerRuleFailures", s.TrackerRuleFailures);
  v.OmitEmpty("TrackerReleaseNames", s.TrackerReleaseNames);
}
POMEX_API_RECORD_JSON(MetadataPreview)
POMEX_API_RECORD_DEFAULTS(MetadataPreview);

template <class V>
void JSONFields(PreparationDescription& s, V& v) {
  // The keys are those of DescriptionBuilderGroup without OtherEdits, with the raw pair placed
  // before the finished pair. A key shared by both records has to be changed in both places.
  v("GroupKey", s.GroupKey);
  v("Trackers", s.Trackers);
  v("RawDescription", s.RawDescription);
  v("RawDescriptionHTML", s.RawDescriptionHTML);
  v("Description", s.Description);
  v("DescriptionHTML", s.DescriptionHTML);
  v("HasOverride", s.HasOverride);
  v("ImageHost", s.ImageHost);
}
POMEX_API_RECORD_JSON(PreparationDescription)

template <class V>
void JSONFields(PreparationPreview& s, V& v) {
  v("SourcePath", s.SourcePath);
  v("Descriptions", s.Descriptions);
}
POMEX_API_RECORD_JSON(PreparationPreview)

template <class V>
void JSONFields(DescriptionBuilderPreview& s, V& v) {
  v("SourcePath", s.SourcePath);
  v("Groups", s.Groups);
  v("UnusedEdits", s.UnusedEdits);
  v("DroppedEdits", s.DroppedEdits);
}
POMEX_API_RECORD_JSON(DescriptionBuilderPreview)

template <class V>
void JSONFields(TrackerDryRunFile& s, V& v) {
  v("Field", s.Field);
  v("Path", s.Path);
  v("Present", s.Present);
}
POMEX_API_RECORD_JSON(TrackerDryRunFile)

template <class V>
void JSONFields(TrackerDryRunDebugSection& s, V& v) {
  // Endpoint, Payload and Files are also keys of TrackerDryRunEntry, where they stand beside
  // DebugSections; the two levels are listed separately.
  v("Title", s.Title);
  v("Endpoint", s.Endpoint);
  v("Payload", s.Payload);
  v("Files", s.Files);
}
POMEX_API_RECORD_JSON(TrackerDryRunDebugSection)

template <class V>
void JSONFields(TrackerQuestionnaireField& s, V& v) {
  v("Key", s.Key);
  v("Label", s.Label);
  v("Kind", s.Kind);
  v("Options", s.Options);
  v("Value", s.Value);
  v("Placeholder", s.Placeholder);
  v("Help", s.Help);
  v("Required", s.Required);
}
POMEX_API_RECORD_JSON(TrackerQuestionnaireField)

template <class V>
void JSONFields(TrackerQuestionnaire& s, V& v) {
  v("Tracker", s.Tracker);
  v("Fields", s.Fields);
}
POMEX_API_RECORD_JSON(TrackerQuestionnaire)

template <class V>
void JSONFields(TrackerDryRunEntry& s, V& v) {
  v("Tracker", s.Tracker);
  v("Status", s.Status);
  v("Message", s.Message);
  v("Banned", s.Banned);
  v("BannedReason", s.BannedReason);
  v("BannedCheckError", s.BannedCheckError);
  v("ReleaseName", s.ReleaseName);
  v("OriginalReleaseName", s.OriginalReleaseName);
  v("UploadReleaseName", s.UploadReleaseName);
  // The flag is passed as stored and is not worked out here from the three names above, so code
  // that changes a name must set the flag itself.
  v("ReleaseNameChanged", s.ReleaseNameChanged);
  v("ReleaseNameChangeReason", s.ReleaseNameChangeReason);
  v("DescriptionGroup", s.DescriptionGroup);
  v("Description", s.Description);
  v("Endpoint", s.Endpoint);
  v("Payload", s.Payload);
  v("Files", s.Files);
  v("DebugSections", s.DebugSections);
  v("Questionnaire", s.Questionnaire);
  v("ImageHost", s.ImageHost);
}
POMEX_API_RECORD_JSON(TrackerDryRunEntry)
POMEX_API_RECORD_DEFAULTS(TrackerDryRunEntry);

template <class V>
void JSONFields(TrackerDryRunPreview& s, V& v) {
  v("SourcePath", s.SourcePath);
  v("Trackers", s.Trackers);
}
POMEX_API_RECORD_JSON(TrackerDryRunPreview)

template <class V>
void JSONFields(TrackerReview& s, V& v) {
  v("Tracker", s.Tracker);
  // Banned, BannedReason and Questionnaire are also keys of TrackerDryRunEntry. They are separate
  // members here, and nothing in this list keeps the two sets in step.
  v("Banned", s.Banned);
  v("BannedReason", s.BannedReason);
  v("RuleFailures", s.RuleFailures);
  v("DupeCheck", s.DupeCheck);
  v("DryRun", s.DryRun);
  v("Questionnaire", s.Questionnaire);
}
POMEX_API_RECORD_JSON(TrackerReview)

template <class V>
void JSONFields(UploadReview& s, V& v) {
  v("SourcePath", s.SourcePath);
  v("Trackers", s.Trackers);
}
POMEX_API_RECORD_JSON(UploadReview)

template <class V>
void JSONFields(BrowseDirectoryEntry& s, V& v) {
  // From here to the end, keys begin with a lower-case letter, unlike the records above, which use
  // the member's own spelling. A new member in these records should follow the lower-case form.
  v("name", s.Name);
  v("path", s.Path);
  v("isDir", s.IsDir);
  v("size", s.Size);
  v("modifiedAt", s.ModifiedAt);
}
POMEX_API_RECORD_JSON(BrowseDirectoryEntry)

template <class V>
void JSONFields(BrowseDirectoryResponse& s, V& v) {
  v("currentPath", s.CurrentPath);
  v("parentPath", s.ParentPath);
  v("mode", s.Mode);
  v("entries", s.Entries);
}
POMEX_API_RECORD_JSON(BrowseDirectoryResponse)

template <class V>
void JSONFields(TrackerAuthCapability& s, V& v) {
  v("trackerID", s.TrackerID);
  v("displayName", s.DisplayName);
  v("authKind", s.AuthKind);
  v("supportsCookieFile", s.SupportsCookieFile);
  v("supportsLogin", s.SupportsLogin);
  v("supportsAutoLogin", s.SupportsAutoLogin);
  v("supportsTOTP", s.SupportsTOTP);
  v("supportsManual2FA", s.SupportsManual2FA);
  // Only the first letter is lowered and abbreviations keep their capitals: RequiresAPIKey becomes
  // requiresAPIKey, not requiresApiKey.
  v("requiresAPIKey", s.RequiresAPIKey);
  v("requiresPasskey", s.RequiresPasskey);
  v("notes", s.Notes);
}
POMEX_API_RECORD_JSON(TrackerAuthCapability)

template <class V>
void JSONFields(TrackerAuthLoginRequest& s, V& v) {
  v("code", s.Code);
}
POMEX_API_RECORD_JSON(TrackerAuthLoginRequest)

template <class V>
void JSONFields(TrackerAuthStatus& s, V& v) {
  v("trackerID", s.TrackerID);
  v("displayName", s.DisplayName);
  v("state", s.State);
  // The count is its own stored number, and cookiesLeftOut below is passed separately; neither is
  // derived from the other here.
  v("cookieCount", s.CookieCount);
  v("lastCheckedAt", s.LastCheckedAt);
  v("lastError", s.LastError);
  v("encryptedStorage", s.EncryptedStorage);
  v("needs2FA", s.Needs2FA);
  v("challengeID", s.ChallengeID);
  v("message", s.Message);
  v("cookiesLeftOut", s.CookiesLeftOut);
}
POMEX_API_RECORD_JSON(TrackerAuthStatus)

}  // namespace pomex::api
