/*
 * Lays a request over a copy of a prepared record and answers the smaller questions that depend on
 * both, such as which trackers are left out. The duplicate choices are settled in one place, which
 * feeds both the applied record and the removal list of a preview. Request overrides are first
 * copied into the record, then written to its effective fields, and only then are the derived
 * values rebuilt from them. Debug counts like dry run wherever a function here asks for either.
 * The incoming record is not changed by the functions that return a new one; the void helpers work
 * in place on what they are given.
 */
#include "core/request_apply_internal.h"

#include <algorithm>
#include <set>

#include "base/strings.h"
#include "base/tracker_id.h"
#include "core/tracker_names_internal.h"
#include "core/tracker_state_internal.h"

namespace pomex::core {

// DryRun is only switched on here, never off, so a dry run asked for without SiteCheck stays one.
// Code that reads DryRun or Trackers must therefore work on the returned request.
api::Request normalizeExecutionRequest(api::Request req) {
  if (req.Execution.SiteCheck) req.Options.DryRun = true;
  std::string site = NormalizeTrackerID(req.Execution.SiteUploadTracker);
  if (!site.empty()) req.Trackers = {site};
  return req;
}

bool dryRunOrDebug(const api::UploadOptions& opts) { return opts.DryRun || opts.Debug; }

// Outside dry run and debug the request's own removals are not added, so the record must already
// have had the request applied, which merges them into TrackersRemove.
std::vector<std::string> trackerResolutionRemoveForRequest(const api::Request& req, const api::PreparedMetadata& meta) {
  if (dryRunOrDebug(req.Options)) return mergeTrackerRemovals({}, req.TrackersRemove);
  return meta.TrackersRemove;
}

// Unlike trackerResolutionRemoveForRequest, this merges the request's removals itself and so also
// suits a cached record that has not had the request applied.
std::vector<std::string> requestPreparedMetaTrackersRemove(const api::PreparedMetadata& meta, const api::Request& req) {
  if (dryRunOrDebug(req.Options)) return mergeTrackerRemovals(req.TrackersRemove, {});
  auto [removal, matched] = duplicateTrackerStateForRequest(meta, req);
  return mergeTrackerRemovals(mergeTrackerRemovals(req.TrackersRemove, removal), matched);
}

api::PreparedMetadata trackerDryRunProcessingMeta(const api::PreparedMetadata& meta, const api::Request& req) {
  api::PreparedMetadata out = deepCopyPreparedMetadata(meta);
  if (dryRunOrDebug(req.Options)) out.BlockedTrackers.clear();
  return out;
}

Result<std::string> singleReleasePath(const std::vector<std::string>& validated) {
  std::vector<std::string> distinct;
  // Repeats collapse before counting: {"/a", "/a"} gives "/a", while {"/a", "/b"} and an empty
  // list are both invalid input.
  for (const auto& p : validated) {
    if (std::find(distinct.begin(), distinct.end(), p) == distinct.end()) distinct.push_back(p);
  }
  if (distinct.size() != 1) return Unexpected(ErrInvalidInput);
  return distinct.front();
}

// Matched trackers also sit in the record's removal list, so lifting a duplicate means taking the
// name out of both lists. With removals {A, B} and matches {B}, SkipDupeCheck gives {A} and {}. It
// takes precedence over IgnoreDupesFor, which lifts only the trackers it names. Callers merge the
// request's own removals back in afterwards.
std::pair<std::vector<std::string>, std::vector<std::string>> duplicateTrackerStateForRequest(
    const api::PreparedMetadata& meta, const api::Request& req) {
  std::vector<std::string> removal = meta.TrackersRemove;
  std::vector<std::string> matched = meta.MatchedTrackers;
  if (req.SkipDupeCheck) {
    removal = removeReviewedTrackerNames(removal, matched);
    if (matched.empty()) {
      std::erase_if(removal, [](const std::string& n) { return strings::TrimSpace(n).empty(); });
    }
    // Cleared last, because the lines above still need the matches to know which removals to lift.
    matched.clear();
  } else if (!req.IgnoreDupesFor.empty()) {
    removal = removeReviewedTrackerNames(removal, req.IgnoreDupesFor);
    matched = removeReviewedTrackerNames(matched, req.IgnoreDupesFor);
  }
  return {removal, matched};
}

namespace {

// Keys are trimmed and lower-cased, values only trimmed. Keys that become equal collapse and the
// later one in map order wins: of "ABC" and "abc", the value under "abc" stays.
std::map<std::string, std::string> normalizedIDs(const std::map<std::string, std::string>& in) {
  std::map<std::string, std::string> out;
  for (const auto& [k, v] : in) {
    std::string key = strings::ToLower(strings::TrimSpace(k));
    std::string value(strings::TrimSpace(v));
    if (key.empty() || value.empty()) continue;
    out[key] = value;
  }
  return out;
}

}  // namespace

// Both sides are normalized before merging, so an override for "ABC" replaces the ID under "abc".
// A blank override value is dropped on the way and cannot erase an existing ID.
std::map<std::string, std::string> mergeTrackerIDOverrides(const std::map<std::string, std::string>& ids,
                                                           const std::map<std::string, std::string>& overrides) {
  auto out = normalizedIDs(ids);
  for (auto& [k, v] : normalizedIDs(overrides)) out[k] = v;
  return out;
}

void applyOriginalLanguageOverrideToPreparedMeta(api::PreparedMetadata* meta,
                                                 const std::optional<std::string>& language) {
  // An absent or blank language leaves the metadata as it is, and only the sources already present
  // are changed; none is created.
  if (!meta || !language) return;
  std::string lang(strings::TrimSpace(*language));
  if (lang.empty()) return;
  auto& em = meta->ExternalMetadata;
  if (em.TMDB) em.TMDB->OriginalLanguage = lang;
  if (em.IMDB) em.IMDB->OriginalLanguage = lang;
  if (em.TVDB) em.TVDB->OriginalLanguage = lang;
  if (em.TVmaze) em.TVmaze->Language = lang;
}

// An unset override keeps the record's value, while one set to false does overwrite true. A blank
// Distributor clears the field, whereas a blank language is ignored.
void applyMetadataOverridesToPreparedMeta(api::PreparedMetadata* meta) {
  if (!meta) return;
  const auto& o = meta->MetadataOverrides;
  if (o.Distributor) meta->Distributor = std::string(strings::TrimSpace(*o.Distributor));
  if (o.OriginalLanguage) applyOriginalLanguageOverrideToPreparedMeta(meta, o.OriginalLanguage);
  if (o.PersonalRelease) meta->PersonalRelease = *o.PersonalRelease;
  if (o.Commentary) meta->HasCommentary = *o.Commentary;
  if (o.WebDV) meta->WebDV = *o.WebDV;
  if (o.StreamOptimized) meta->StreamOptimized = *o.StreamOptimized ? 1 : 0;
  if (o.Anime) meta->Anime = *o.Anime;
}

void applyTorrentOverridesToPreparedMeta(api::PreparedMetadata* meta) {
  if (!meta || !meta->TorrentOverrides.InfoHash) return;
  meta->InfoHash = strings::ToLower(strings::TrimSpace(*meta->TorrentOverrides.InfoHash));
}

// An empty tracker list filters nothing. For a named tracker only the warnings survive, and its
// entry goes when there are none: if A has a warning and a failure of another severity, naming A
// leaves just the warning, and other trackers keep everything. Names are compared normalized, but
// the result keeps the original keys.
std::map<std::string, std::vector<api::RuleFailure>> filterTrackerRuleFailures(
    const std::map<std::string, std::vector<api::RuleFailure>>& failures, const std::vector<std::string>& trackers) {
  if (failures.empty()) return {};
  if (trackers.empty()) return failures;
  std::set<std::string> ignore;
  for (const auto& t : trackers) {
    std::string id = NormalizeTrackerID(t);
    if (!id.empty()) ignore.insert(id);
  }
  std::map<std::string, std::vector<api::RuleFailure>> out;
  for (const auto& [key, list] : failures) {
    if (!ignore.contains(NormalizeTrackerID(key))) {
      out[key] = list;
      continue;
    }
    std::vector<api::RuleFailure> warnings;
    for (const auto& f : list) {
      if (f.Severity == "warning") warnings.push_back(f);
    }
    if (!warnings.empty()) out[key] = std::move(warnings);
  }
  return out;
}

Result<api::PreparedMetadata> applyRequestToPreparedMetaWithDerivedFields(api::Logger& logger, bool derive,
                                                                          const api::PreparedMetadata& meta,
                                                                          const api::Request& req,
                                                                          const config::Config& cfg,
                                                                          const PackageFunctions& fn) {
  api::PreparedMetadata out = deepCopyPreparedMetadata(meta);
  auto ids = meta.TrackerIDs;
  auto [removal, matched] = duplicateTrackerStateForRequest(meta, req);

  out.Mode = req.Mode;
  out.Options = req.Options;
  out.Paths = req.Paths;
  // Without groups in the request the record's own stay; an empty set given on purpose replaces
  // them.
  if (req.DescriptionGroups) out.DescriptionGroups = *req.DescriptionGroups;
  out.Trackers = req.Trackers;
  out.MatchedTrackers = matched;
  // The request's removals are merged in again because lifting a duplicate may have taken the same
  // name out of the list.
  out.TrackersRemove = mergeTrackerRemovals(mergeTrackerRemovals(req.TrackersRemove, removal), matched);
  out.TrackerIDs = mergeTrackerIDOverrides(ids, req.TrackerIDOverrides);
  out.DescriptionOverride = std::string(strings::TrimSpace(req.DescriptionOverrideRaw));
  out.MetadataOverrides = req.MetadataOverrides;
  out.TrackerConfigOverrides = req.TrackerConfigOverrides;
  out.TrackerSiteOverrides = req.TrackerSiteOverrides;
  out.ClientOverrides = req.ClientOverrides;
  out.ImageHostOverrides = req.ImageHostOverrides;
  out.ScreenshotOverrides = req.ScreenshotOverrides;
  out.TorrentOverrides = req.TorrentOverrides;
  out.ExternalIDOverrides = req.ExternalIDOverrides;
  out.ReleaseNameOverrides = req.ReleaseNameOverrides;
  out.BlockedTrackers = cloneBlockedTrackers(meta.BlockedTrackers);
  out.IgnoreTrackerRuleFailures = req.IgnoreTrackerRuleFailures;
  out.TrackerQuestionnaireAnswers = req.TrackerQuestionnaireAnswers;

  // Reads the overrides from out, so it must follow the assignments above. It comes before the
  // derived steps so that they work on the overridden values.
  applyMetadataOverridesToPreparedMeta(&out);
  if (derive) {
    // A failure in either step returns the error and drops the partly changed copy; the input
    // record is untouched.
    POMEX_RETURN_IF_ERROR(fn.ApplyRequestScopedAudioPolicy(&out, logger, cfg));
    POMEX_RETURN_IF_ERROR(fn.RebuildReleaseName(&out, logger));
  }
  applyTorrentOverridesToPreparedMeta(&out);
  out.TrackerRuleFailures = filterTrackerRuleFailures(out.TrackerRuleFailures, req.IgnoreTrackerRuleFailuresFor);

  // Makes the same choice as duplicateTrackerStateForRequest, here for block reasons and
  // cross-seeds, so that all the duplicate state in the record agrees.
  if (req.SkipDupeCheck) {
    out.BlockedTrackers = removeTrackerDupeBlockReason(out.BlockedTrackers);
    out.CrossSeedTorrents.clear();
  } else if (!req.IgnoreDupesFor.empty()) {
    out.BlockedTrackers = removeTrackerBlockReasonForTrackers(out.BlockedTrackers, api::kBlockReasonDupe,
                                                              req.IgnoreDupesFor);
    out.CrossSeedTorrents = removeCrossSeedTorrentsForTrackers(out.CrossSeedTorrents, req.IgnoreDupesFor);
  }
  return out;
}

// A removal that is also a match is lifted and blank names are dropped: removals {A, B} with
// matches {B} leave {A}. The loop reads the input record, whose matches are still there.
api::PreparedMetadata dupeCheckDryRunProcessingMeta(const api::PreparedMetadata& meta) {
  api::PreparedMetadata out = deepCopyPreparedMetadata(meta);
  std::vector<std::string> remove;
  for (const auto& n : meta.TrackersRemove) {
    if (strings::TrimSpace(n).empty() || containsTrackerName(meta.MatchedTrackers, n)) continue;
    remove.push_back(n);
  }
  out.TrackersRemove = std::move(remove);
  out.MatchedTrackers.clear();
  out.CrossSeedTorrents.clear();
  out.BlockedTrackers = removeTrackerDupeBlockReason(meta.BlockedTrackers);
  return out;
}

void annotateDryRunReleaseNames(std::vector<api::TrackerDryRunEntry>& entries, const api::PreparedMetadata& meta) {
  // The first non-blank of release name, name without tag and file name serves as the original for
  // all entries.
  std::string original(strings::TrimSpace(meta.ReleaseName));
  if (original.empty()) original = std::string(strings::TrimSpace(meta.ReleaseNameNoTag));
  if (original.empty()) original = std::string(strings::TrimSpace(meta.Filename));
  for (auto& e : entries) {
    e.OriginalReleaseName = original;
    std::string own(strings::TrimSpace(e.ReleaseName));
    e.UploadReleaseName = own.empty() ? original : own;
    // An entry without its own name takes the original and so counts as unchanged. With no
    // original at all nothing counts as changed, even if the tracker supplies a name.
    e.ReleaseNameChanged = !e.OriginalReleaseName.empty() && !e.UploadReleaseName.empty() &&
                           e.OriginalReleaseName != e.UploadReleaseName;
    // A reason given by the tracker is kept; the general text only fills a blank one.
    if (e.ReleaseNameChanged && strings::TrimSpace(e.ReleaseNameChangeReason).empty()) {
      e.ReleaseNameChangeReason = "tracker naming rules";
    }
  }
}

}  // namespace pomex::core
