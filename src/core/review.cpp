// The upload review: per tracker, what an upload of the cached record would do.
#include <set>

#include "base/format.h"
#include "base/strings.h"
#include "base/tracker_id.h"
#include "core/cache_internal.h"
#include "core/core.h"
#include "core/errors_internal.h"
#include "core/not_prepared.h"
#include "core/request_apply_internal.h"
#include "core/review_internal.h"
#include "core/signature_internal.h"
#include "core/tracker_names_internal.h"
#include "core/tracker_state_internal.h"
#include "base/error.h"

namespace pomex::core {

namespace {

// Used as the exact key into the TMDB localizations, unlike the category below, which is compared
// without regard to case.
constexpr std::string_view kLocalePTBR = "pt-BR";
constexpr std::string_view kCategoryTV = "TV";
constexpr std::string_view kDupeSkippedReason = "dupe check skipped";
constexpr std::string_view kDupeSkippedStatus = "skipped";
constexpr std::string_view kStatusBlocked = "blocked";

bool blank(std::string_view s) { return strings::TrimSpace(s).empty(); }

bool sameTrimmedFold(std::string_view a, std::string_view b) {
  return strings::EqualFold(strings::TrimSpace(a), strings::TrimSpace(b));
}

// Blank names drop out and the order is kept. Repeats are not removed.
std::vector<std::string> normalizedTrackerIDs(const std::vector<std::string>& trackers) {
  std::vector<std::string> out;
  for (const auto& t : trackers) {
    auto id = NormalizeTrackerID(t);
    if (!id.empty()) out.push_back(std::move(id));
  }
  return out;
}

// The trackers a result speaks for: its label split, or its own id when the split is empty.
std::vector<std::string> resultTrackers(const api::DupeCheckResult& r) {
  auto ids = splitTrackerLabel(r.Tracker);
  if (ids.empty()) {
    auto id = NormalizeTrackerID(r.Tracker);
    if (!id.empty()) ids.push_back(std::move(id));
  }
  return ids;
}

}  // namespace

// One source naming the category is enough, so a record whose external IDs lack it can still count
// as TV through its release or TMDB data.
bool localizedPTBRIsTV(const api::PreparedMetadata& meta) {
  if (sameTrimmedFold(kCategoryTV, meta.ExternalIDs.Category)) return true;
  if (sameTrimmedFold(kCategoryTV, meta.Release.Category)) return true;
  const auto& tmdb = meta.ExternalMetadata.TMDB;
  return tmdb && sameTrimmedFold(kCategoryTV, tmdb->Category);
}

// Any sign of a season, an episode, a pack or a daily date makes a TV record scoped. Season 2 of a
// show needs its own overview, a TV record with none of these is served by the general one, and a
// film is not scoped even if a season number is set.
bool localizedPTBRNeedsScopedOverview(const api::PreparedMetadata& meta) {
  if (!localizedPTBRIsTV(meta)) return false;
  return meta.SeasonInt > 0 || meta.EpisodeInt > 0 || meta.TVPack || !blank(meta.SeasonStr) ||
         !blank(meta.EpisodeStr) || !blank(meta.DailyEpisodeDate);
}

// Title and genres are always required; which overview counts depends on the scope. A general
// overview does not make up for a missing episode overview on a scoped record.
bool localizedPTBRComplete(const api::PreparedMetadata& meta, const api::TMDBLocalizedData& data) {
  if (blank(data.Title) || blank(data.Genres)) return false;
  if (localizedPTBRNeedsScopedOverview(meta)) return !blank(data.EpisodeOverview);
  return !blank(data.Overview);
}

// A partial translation counts as missing, so the review asks for the metadata again.
bool hasLocalizedPTBR(const api::PreparedMetadata& meta) {
  const auto& tmdb = meta.ExternalMetadata.TMDB;
  if (!tmdb) return false;
  auto it = tmdb->Localized.find(std::string(kLocalePTBR));
  return it != tmdb->Localized.end() && localizedPTBRComplete(meta, it->second);
}

// IDs from the two stored sources count only while the stored data is fresh and belongs to this
// very source path. The last three are fields of the record itself and need just be nonzero.
bool hasKnownTMDBID(const api::PreparedMetadata& meta) {
  if (meta.StoredDataFresh && sameTrimmedFold(meta.ExternalIDs.SourcePath, meta.SourcePath) &&
      meta.ExternalIDs.TMDBID != 0) {
    return true;
  }
  if (meta.StoredDataFresh && sameTrimmedFold(meta.ExternalMetadata.SourcePath, meta.SourcePath) &&
      meta.ExternalMetadata.TMDB && meta.ExternalMetadata.TMDB->TMDBID != 0) {
    return true;
  }
  return meta.DarodIrarTMDBID != 0 || meta.SceneTMDBID != 0 || meta.ArrTMDBID != 0;
}

// A lookup is worth making only if some tracker wants the localization, the record lacks a
// complete one, and a TMDB ID is known to look it up by. An empty tracker list gives false.
bool uploadReviewNeedsPTBRMetadata(const std::vector<std::string>& trackers, const api::PreparedMetadata& meta,
                                    const PackageFunctions& fn) {
  bool needs = false;
  for (const auto& t : trackers) needs = needs || fn.NeedsPTBRLocalizedMetadata(t);
  return needs && !hasLocalizedPTBR(meta) && hasKnownTMDBID(meta);
}

// Keeps first-seen order: {"dupe", "", "dupe", "rule"} gives "dupe, rule". If only blanks remain,
// the text falls back to "blocked", so the message is not left empty.
std::string formatBlockedReasons(const std::vector<api::TrackerBlockReason>& reasons) {
  std::vector<std::string> parts;
  for (size_t i = 0; i < reasons.size(); ++i) {
    bool repeated = false;
    for (size_t j = 0; j < i && !repeated; ++j) repeated = reasons[j] == reasons[i];
    if (repeated) continue;
    auto r = strings::TrimSpace(reasons[i]);
    if (!r.empty()) parts.emplace_back(r);
  }
  if (parts.empty()) return std::string(kStatusBlocked);
  return strings::Join(parts, ", ");
}

// A result may speak for several trackers in one label, so each gets its own copy with its single
// ID as Tracker. When two results name the same tracker, the later one wins.
std::map<std::string, api::DupeCheckResult> mapDupeResults(const std::vector<api::DupeCheckResult>& results) {
  std::map<std::string, api::DupeCheckResult> out;
  for (const auto& r : results) {
    auto ids = splitTrackerLabel(r.Tracker);
    if (ids.empty()) {
      auto id = NormalizeTrackerID(r.Tracker);
      if (!id.empty()) out[id] = r;
      continue;
    }
    for (const auto& id : ids) {
      api::DupeCheckResult c = r;
      c.Tracker = id;
      out[id] = std::move(c);
    }
  }
  return out;
}

// A cached summary can stand in for a new check only in dry run or debug, and only if it speaks
// for every tracker asked about. Results for A and B cover {A}, but not {A, C}.
bool dryRunDupeSummaryCoversTrackers(const api::DupeCheckSummary& summary, const api::Request& req,
                                     const std::vector<std::string>& trackers) {
  if (!dryRunOrDebug(req.Options) || summary.Results.empty() || trackers.empty()) return false;
  std::set<std::string> covered;
  for (const auto& r : summary.Results) {
    for (auto& id : resultTrackers(r)) covered.insert(std::move(id));
  }
  for (const auto& id : normalizedTrackerIDs(trackers)) {
    if (!covered.contains(id)) return false;
  }
  return true;
}

// In dry run or debug the two ignore lists are emptied in the local copy before comparing. The
// review still honours IgnoreDupesFor, since it applies the caller's list after the summary.
bool cachedDupeSummaryMatchesRequest(const std::string& sourcePath, const api::PreparedMetadata& meta,
                                     api::Request req) {
  if (dryRunOrDebug(req.Options)) {
    req.IgnoreTrackerRuleFailuresFor.clear();
    req.IgnoreDupesFor.clear();
  }
  return cachedPreparedMetaMatchesRequest(sourcePath, meta, req);
}

// For the listed trackers the review replaces the cache, even where it has nothing: if A had a
// cached entry and the review found none, A disappears. Entries of trackers outside the list stay
// as cached, and reviewed values for them are ignored.
template <typename T>
std::map<std::string, std::vector<T>> mergeReviewedTrackerMap(const std::map<std::string, std::vector<T>>& cached,
                                                              const std::map<std::string, std::vector<T>>& reviewed,
                                                              const std::vector<std::string>& trackers) {
  auto out = removeReviewedTrackerMapEntries(cached, trackers).value_or(std::map<std::string, std::vector<T>>{});
  for (const auto& id : normalizedTrackerIDs(trackers)) {
    auto v = lookupTrackerMapValue(reviewed, id);
    if (!v.empty()) out[id] = std::move(v);
  }
  return out;
}

BlockMap mergeReviewedTrackerBlocks(const BlockMap& cached, const BlockMap& reviewed,
                                    const std::vector<std::string>& trackers) {
  return mergeReviewedTrackerMap(cloneBlockedTrackers(cached), reviewed, trackers);
}

std::map<std::string, std::vector<api::RuleFailure>> mergeReviewedTrackerRuleFailures(
    const std::map<std::string, std::vector<api::RuleFailure>>& cached,
    const std::map<std::string, std::vector<api::RuleFailure>>& reviewed, const std::vector<std::string>& trackers) {
  return mergeReviewedTrackerMap(cached, reviewed, trackers);
}

// Follows the same rule as the maps: the cached torrents of the listed trackers go, and only
// reviewed torrents of those trackers come in.
std::vector<api::UploadedTorrent> mergeReviewedTrackerCrossSeeds(const std::vector<api::UploadedTorrent>& cached,
                                                                 const std::vector<api::UploadedTorrent>& reviewed,
                                                                 const std::vector<std::string>& trackers) {
  auto out = removeCrossSeedTorrentsForTrackers(cached, trackers);
  for (const auto& t : reviewed) {
    auto id = NormalizeTrackerID(t.Tracker);
    if (!id.empty() && containsTrackerName(trackers, id)) out.push_back(t);
  }
  return out;
}

// Cached names outside the list stay as written; added ones are normalized and put in only once.
std::vector<std::string> mergeReviewedTrackerNames(const std::vector<std::string>& cached,
                                                   const std::vector<std::string>& reviewed,
                                                   const std::vector<std::string>& trackers) {
  auto out = removeReviewedTrackerNames(cached, trackers);
  for (const auto& n : reviewed) {
    auto id = NormalizeTrackerID(n);
    if (id.empty() || !containsTrackerName(trackers, id)) continue;
    if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(std::move(id));
  }
  return out;
}

// Starts from the cached record, so the options and overrides of this one request do not leak into
// what is stored. The external metadata is taken over whole because it is not kept per tracker;
// the rest is merged for the reviewed trackers only.
api::PreparedMetadata mergeUploadReviewCacheMeta(const std::vector<std::string>& trackers,
                                                 const api::PreparedMetadata& cached,
                                                 const api::PreparedMetadata& reviewed) {
  api::PreparedMetadata out = deepCopyPreparedMetadata(cached);
  out.ExternalMetadata = reviewed.ExternalMetadata;
  out.BlockedTrackers = mergeReviewedTrackerBlocks(cached.BlockedTrackers, reviewed.BlockedTrackers, trackers);
  out.CrossSeedTorrents = mergeReviewedTrackerCrossSeeds(cached.CrossSeedTorrents, reviewed.CrossSeedTorrents, trackers);
  out.TrackerRuleFailures =
      mergeReviewedTrackerRuleFailures(cached.TrackerRuleFailures, reviewed.TrackerRuleFailures, trackers);
  out.TrackersRemove = mergeReviewedTrackerNames(cached.TrackersRemove, reviewed.TrackersRemove, trackers);
  out.MatchedTrackers = mergeReviewedTrackerNames(cached.MatchedTrackers, reviewed.MatchedTrackers, trackers);
  return out;
}

TrackerResolution resolveUploadReviewTrackers(const Core& core, const api::Request& req,
                                              const api::PreparedMetadata& meta) {
  auto removal = trackerResolutionRemoveForRequest(req, meta);
  // In the GUI, naming a matched tracker brings it back for review. With trackers {A, B}, matches
  // {B} and record removals {B, C}, B is lifted and C stays removed. The request's own removals
  // are merged in again, so an explicit removal outweighs the naming.
  if (req.Mode == api::kModeGUI && !req.Trackers.empty() && !meta.MatchedTrackers.empty()) {
    std::vector<std::string> named;
    for (const auto& t : req.Trackers) {
      if (containsTrackerName(meta.MatchedTrackers, t)) named.push_back(t);
    }
    removal = mergeTrackerRemovals(removeReviewedTrackerNames(removal, named), req.TrackersRemove);
  }
  // Off in the GUI, for a single-site upload and in debug; dry run alone does not turn it off.
  bool fallback = req.Mode != api::kModeGUI && blank(req.Execution.SiteUploadTracker) && !req.Options.Debug;
  return resolveTrackersPreservingExplicitEmpty(req.Trackers, removal, core.settings(), core.log(), fallback,
                                                fallback, core.fn());
}

// Without a metadata service, or when no lookup is needed, the record comes back as it is rather
// than as an error. The lookup gets a copy that carries the resolved trackers in place of the
// record's own list.
Result<api::PreparedMetadata> resolveUploadReviewPTBRMetadata(const Core& core, const Context& ctx,
                                                              const std::vector<std::string>& trackers,
                                                              const api::PreparedMetadata& meta) {
  const auto& metadata = core.services().Metadata;
  if (!metadata || !uploadReviewNeedsPTBRMetadata(trackers, meta, core.fn())) return meta;
  api::PreparedMetadata copy = deepCopyPreparedMetadata(meta);
  copy.Trackers = trackers;
  auto resolved = metadata->ResolveExternalIDs(ctx, std::move(copy));
  if (!resolved) return Unexpected(wrapCoreError(resolved.error()));
  return std::move(*resolved);
}

// Works only from a cached record and does not prepare one: if none is found, the caller gets the
// not-prepared error. The request is settled first, then the record, the trackers, the duplicates,
// the torrent and the dry run, each step using the results of those before it. Two versions of the
// record exist from the torrent step on: meta keeps the block reasons for the report, processing
// goes to the services.
Result<api::UploadReview> Core::BuildUploadReview(const Context& ctx, api::Request req) {
  // Comes first because the later checks for dry run and for the tracker list must see the
  // rewritten request.
  req = normalizeExecutionRequest(std::move(req));
  POMEX_ASSIGN_OR_RETURN(req, resolveDescriptionOverrideRequest(ctx, req));
  if (req.Paths.empty()) return Unexpected(ErrInvalidInput);
  if (!services_.Filesystem) return Unexpected(errors::New("core: filesystem service not configured"));
  if (!services_.Dupes) return Unexpected(errors::New("core: dupe service not configured"));
  if (!services_.Torrents) return Unexpected(errors::New("core: torrent service not configured"));
  if (!services_.Trackers) return Unexpected(errors::New("core: tracker service not configured"));
  auto valid = services_.Filesystem->ValidatePaths(ctx, req.Paths);
  if (!valid) return Unexpected(wrapCoreError(valid.error()));
  std::vector<std::string> paths;
  for (const auto& p : *valid) {
    if (std::find(paths.begin(), paths.end(), p) == paths.end()) paths.push_back(p);
  }
  if (paths.size() != 1) return Unexpected(ErrInvalidInput);
  const std::string path = paths.front();
  POMEX_ASSIGN_OR_RETURN(auto opts, applyDefaultOptions(req.Options));
  // Tested after the defaults are applied, so it is the effective count that must be at least one.
  if (opts.Screens < 1) return Unexpected(ErrInvalidInput);
  req.Paths = {path};
  req.Options = opts;
  req.ExternalIDOverrides = effectiveExternalIDOverrides(req, path);
  // Taken once path, options and ID overrides are final, since all of them belong to the request
  // that the stored entry stands for.
  const std::string signature = requestOverrideSignature(req, path);

  auto lookup = lookupGUICachedMetaEntry(path, req);
  if (!lookup.found) return Unexpected(MetadataNotPrepared("upload review", path));
  const bool gui = req.Mode == api::kModeGUI;
  std::optional<api::PreparedMetadata> cacheBase;
  std::optional<api::DupeCheckSummary> cachedSummary;
  api::PreparedMetadata meta;
  if (gui) {
    // A refreshed entry that fits the request is used as it is. One not yet refreshed gets the
    // request applied and still serves as the base for storing. One refreshed for a different
    // request also gets the request applied but gives no base, so a review of named trackers is
    // then not stored.
    bool matches = lookup.entry.requestRefreshed && cachedPreparedMetaMatchesRequest(path, lookup.entry.meta, req);
    if (!lookup.entry.requestRefreshed || matches) cacheBase = deepCopyPreparedMetadata(lookup.entry.meta);
    if (matches) {
      meta = deepCopyPreparedMetadata(lookup.entry.meta);
    } else {
      POMEX_ASSIGN_OR_RETURN(meta, applyRequestToCachedPreparedMeta(ctx, lookup.entry.meta, req));
    }
  } else {
    // Outside the GUI the request is always applied anew; all that can be reused is the duplicate
    // summary.
    if (lookup.entry.requestRefreshed && cachedDupeSummaryMatchesRequest(path, lookup.entry.meta, req)) {
      cachedSummary = deepCopyDupeCheckSummary(lookup.entry.dupeSummary);
    }
    POMEX_ASSIGN_OR_RETURN(meta, applyRequestToCachedPreparedMeta(ctx, lookup.entry.meta, req));
  }

  auto resolution = resolveUploadReviewTrackers(*this, req, meta);
  // Returned as a success before any duplicate check or torrent creation.
  if (resolution.explicitlyEmpty) return api::UploadReview{.SourcePath = meta.SourcePath, .Trackers = {}};
  const auto& trackers = resolution.trackers;
  // Needs the resolved trackers, and comes before the record is set aside for the cache so that
  // the fetched metadata is stored with it.
  POMEX_ASSIGN_OR_RETURN(meta, resolveUploadReviewPTBRMetadata(*this, ctx, trackers, meta));

  std::map<std::string, api::DupeCheckResult> dupeByTracker;
  if (req.SkipDupeCheck) {
    meta.BlockedTrackers = removeTrackerDupeBlockReason(meta.BlockedTrackers);
    meta.CrossSeedTorrents.clear();
    // No check runs here, so each tracker gets a result marked as skipped, and the review can say
    // why there is no finding.
    for (const auto& id : normalizedTrackerIDs(trackers)) {
      api::DupeCheckResult r;
      r.Tracker = id;
      r.Skipped = true;
      r.SkipReason = std::string(kDupeSkippedReason);
      r.Status = std::string(kDupeSkippedStatus);
      dupeByTracker[id] = std::move(r);
    }
  } else {
    api::DupeCheckSummary summary;
    if (cachedSummary && dryRunDupeSummaryCoversTrackers(*cachedSummary, req, trackers)) {
      summary = std::move(*cachedSummary);
    } else {
      auto checked = services_.Dupes->Check(ctx, meta, trackers);
      if (!checked) return Unexpected(wrapCoreError(checked.error()));
      summary = appendPathedDupeResults(std::move(*checked), meta.MatchedTrackers);
    }
    // The summary goes in first and the ignored trackers are lifted after it; the other way round,
    // the check could put back the blocks the user chose to ignore. The results map still shows
    // what was found for them.
    applyDupeSummaryToPreparedMeta(&meta, summary);
    meta.BlockedTrackers = removeTrackerBlockReasonForTrackers(meta.BlockedTrackers, api::kBlockReasonDupe,
                                                               req.IgnoreDupesFor);
    meta.CrossSeedTorrents = removeCrossSeedTorrentsForTrackers(meta.CrossSeedTorrents, req.IgnoreDupesFor);
    dupeByTracker = mapDupeResults(summary.Results);
  }

  // Decided now so the stored record carries no torrent path; written only once the review succeeded.
  std::optional<std::pair<api::PreparedMetadata, bool>> toStore;
  if (gui && cacheableGUIPreparedMetaRequest(req)) {
    // A review without named trackers is stored whole. One for named trackers covers only part of
    // the cached state, so it is merged into the base.
    if (req.Trackers.empty()) {
      toStore.emplace(deepCopyPreparedMetadata(meta), true);
    } else if (cacheBase) {
      toStore.emplace(mergeUploadReviewCacheMeta(trackers, *cacheBase, meta), false);
    }
  }

  // Blocks are cleared only in this copy, so a dry run is built for blocked trackers too while
  // meta still holds the reasons reported below.
  api::PreparedMetadata processing = deepCopyPreparedMetadata(meta);
  if (dryRunOrDebug(req.Options)) processing.BlockedTrackers.clear();
  // The groups the upload will send, resolved as it resolves them: each saved edit lies only on
  // the group of the very trackers it was saved for.
  POMEX_ASSIGN_OR_RETURN(processing.DescriptionGroups, resolveCanonicalDescriptionGroups(ctx, meta, req));
  auto torrent = services_.Torrents->Create(ctx, processing);
  if (!torrent) return Unexpected(wrapCoreError(torrent.error()));
  // The dry run reads the torrent from the record, so the path must be set before it is built. It
  // goes into processing only.
  processing.TorrentPath = torrent->Path;
  auto entries = services_.Trackers->BuildUploadDryRun(ctx, processing, trackers);
  if (!entries) return Unexpected(wrapCoreError(entries.error()));
  // Must run before the loop below moves the entries out.
  annotateDryRunReleaseNames(*entries, processing);
  std::map<std::string, api::TrackerDryRunEntry> entryByTracker;
  for (auto& e : *entries) {
    auto id = NormalizeTrackerID(e.Tracker);
    if (!id.empty()) entryByTracker[id] = std::move(e);
  }

  api::UploadReview review;
  review.SourcePath = meta.SourcePath;
  // The review follows the order of the resolved trackers. A tracker without a dry-run entry keeps
  // a default one, with its ID filled in.
  for (const auto& id : normalizedTrackerIDs(trackers)) {
    api::TrackerReview tr;
    tr.Tracker = id;
    tr.RuleFailures = lookupTrackerMapValue(meta.TrackerRuleFailures, id);
    if (auto it = dupeByTracker.find(id); it != dupeByTracker.end()) tr.DupeCheck = it->second;
    if (auto it = entryByTracker.find(id); it != entryByTracker.end()) tr.DryRun = it->second;
    if (tr.DryRun.Tracker.empty()) tr.DryRun.Tracker = id;
    tr.Banned = tr.DryRun.Banned;
    tr.BannedReason = tr.DryRun.BannedReason;
    // Block reasons come before a failed ban check, and either one overwrites the status from the
    // dry run. The reasons {"dupe", "rule"} give "tracker blocked: dupe, rule".
    auto reasons = lookupTrackerMapValue(meta.BlockedTrackers, id);
    if (!reasons.empty()) {
      tr.DryRun.Status = std::string(kStatusBlocked);
      tr.DryRun.Message = "tracker blocked: " + formatBlockedReasons(reasons);
    } else if (!blank(tr.DryRun.BannedCheckError)) {
      tr.DryRun.Status = std::string(kStatusBlocked);
      tr.DryRun.Message = std::string(strings::TrimSpace(tr.DryRun.BannedCheckError));
    }
    tr.Questionnaire = tr.DryRun.Questionnaire;
    review.Trackers.push_back(std::move(tr));
  }

  if (toStore) storeDupeCacheEntry(path, toStore->first, {}, signature, toStore->second);
  return review;
}

}  // namespace pomex::core
