// The prepared-metadata cache: per source path, the last record with its duplicate summary.
#include "core/cache_internal.h"

#include <map>
#include <mutex>

#include "base/format.h"
#include "base/strings.h"
#include "core/core.h"
#include "core/errors_internal.h"
#include "core/preview_record_internal.h"
#include "core/request_apply_internal.h"
#include "core/signature_internal.h"
#include "core/tracker_names_internal.h"
#include "redaction/redaction.h"
#include "base/error.h"

namespace pomex::core {

// Replaces the whole entry for the path, duplicate summary and signature included, and stamps it
// with the current time. The copies are made before the lock is taken, so readers do not wait for
// them.
void Core::storeDupeCacheEntry(const std::string& sourcePath, const api::PreparedMetadata& meta,
                               const api::DupeCheckSummary& summary, const std::string& signature,
                               bool requestRefreshed, internal::cachedRecordKind kind) {
  if (strings::TrimSpace(sourcePath).empty()) return;
  internal::dupeCacheEntry entry{deepCopyPreparedMetadata(meta), deepCopyDupeCheckSummary(summary), signature,
                                 Time::Now().UTC(), requestRefreshed, false};
  std::unique_lock lock(dupeMu_);
  auto it = dupeCache_.find(sourcePath);
  // True when the path has a record made by more than the preparation. It must be read under the
  // same lock as the store below, or another thread could change the answer in between.
  const bool heldPreview = it != dupeCache_.end() && !it->second.prepareOnly;
  // A record of the preparation alone never replaces one the whole metadata road made (under other
  // overrides, say): the later steps of that road would lose the analyser's facts they rely on.
  if (kind == internal::cachedRecordKind::preparation && heldPreview) return;
  // Inherit takes the flag from the entry about to be replaced, so it has to be read before the
  // assignment below. With no entry the flag is false, and the record counts as a preview.
  if (kind == internal::cachedRecordKind::inherit) entry.prepareOnly = it != dupeCache_.end() && it->second.prepareOnly;
  else entry.prepareOnly = kind == internal::cachedRecordKind::preparation;
  dupeCache_[sourcePath] = std::move(entry);
}

// Drops the whole record, so the next lookup for the path is a miss. A blank path does nothing.
void Core::clearDupeCache(const std::string& sourcePath) {
  std::string path(strings::TrimSpace(sourcePath));
  if (path.empty()) return;
  std::unique_lock lock(dupeMu_);
  dupeCache_.erase(path);
}

// Empties just the description groups and keeps the rest of the record, with its signature and
// time. A request without groups can then match the record again in
// cachedPreparedMetaMatchesRequest.
void Core::dropCachedDescriptionGroups(const std::string& sourcePath) {
  std::unique_lock lock(dupeMu_);
  if (auto it = dupeCache_.find(sourcePath); it != dupeCache_.end()) it->second.meta.DescriptionGroups.clear();
}

// An empty signature accepts whatever record the path has; any other must equal the stored one
// exactly. The second value tells a miss from a found record that happens to be empty.
std::pair<api::PreparedMetadata, bool> Core::getDupeCache(const std::string& sourcePath,
                                                          const std::string& signature) const {
  if (strings::TrimSpace(sourcePath).empty()) return {{}, false};
  std::shared_lock lock(dupeMu_);
  auto it = dupeCache_.find(sourcePath);
  // The signature test is skipped when the caller passes none, so "" finds a record stored under
  // "abc" while "abd" does not.
  if (it == dupeCache_.end() || (!signature.empty() && signature != it->second.signature)) return {{}, false};
  return {it->second.meta, true};
}

// Looks in two steps. A record with the request's exact signature wins; failing that, a record of
// another signature will do, provided that neither it nor the request carries external id
// overrides. The caller must therefore still check whether the record reflects the request.
std::pair<internal::dupeCacheEntry, bool> Core::getGUICachedMetaEntry(const std::string& sourcePath, const std::string& signature,
                                                            const api::ExternalIDOverrides& externalIDs) const {
  if (!strings::TrimSpace(signature).empty()) {
    std::shared_lock lock(dupeMu_);
    auto it = dupeCache_.find(sourcePath);
    if (it != dupeCache_.end() && it->second.signature == signature) return {it->second, true};
  }
  // Overridden ids can point to another title, so a record made under a different signature must
  // not stand in for this request.
  if (hasExternalIDOverrides(externalIDs)) return {{}, false};
  // The first lock has been released by now, so the entry is looked up afresh instead of reusing
  // the earlier iterator, which another thread may have invalidated.
  std::shared_lock lock(dupeMu_);
  auto it = dupeCache_.find(sourcePath);
  if (it != dupeCache_.end() && !hasExternalIDOverrides(it->second.meta.ExternalIDOverrides)) {
    return {it->second, true};
  }
  return {{}, false};
}

// Hands the signature back with the entry, so that a caller who refreshes the record can store it
// under the same signature without working it out again.
Core::GUILookup Core::lookupGUICachedMetaEntry(const std::string& sourcePath, const api::Request& req) const {
  auto ids = effectiveExternalIDOverrides(req, sourcePath);
  std::string sig = requestOverrideSignature(req, sourcePath);
  auto [entry, found] = getGUICachedMetaEntry(sourcePath, sig, ids);
  return {sig, std::move(entry), found};
}

// Gives the cached record brought into line with the request. A miss is an empty record with
// false, not an error; errors come from applying the request. A hit either matches already and is
// copied out, or has the request applied and, where allowed, is stored again.
Result<std::pair<api::PreparedMetadata, bool>> Core::resolveGUICachedPreparedMeta(const Context& ctx,
                                                                                 const std::string& sourcePath,
                                                                                 const api::Request& req) {
  auto lookup = lookupGUICachedMetaEntry(sourcePath, req);
  if (!lookup.found) return std::make_pair(api::PreparedMetadata{}, false);
  // Both tests are needed: the flag says the record has been refreshed since it was made or
  // imported, and the comparison says it was for the same choices. An imported record has the flag
  // off, so its first use takes the longer way below.
  if (lookup.entry.requestRefreshed && cachedPreparedMetaMatchesRequest(sourcePath, lookup.entry.meta, req)) {
    return std::make_pair(deepCopyPreparedMetadata(lookup.entry.meta), true);
  }
  POMEX_ASSIGN_OR_RETURN(auto refreshed, applyRequestToCachedPreparedMeta(ctx, lookup.entry.meta, req));
  if (cacheableGUIPreparedMetaRequest(req)) {
    // Stored with an empty duplicate summary, which replaces the one held before. The true flag
    // lets the next identical request take the short way above.
    storeDupeCacheEntry(sourcePath, refreshed, {}, lookup.signature, true);
  }
  return std::make_pair(std::move(refreshed), true);
}

// Compares field by field and gives up at the first difference. A false answer costs a refresh,
// while a wrong true would hand out a record made for other choices, so a new request field that
// affects the record needs a test here too.
bool cachedPreparedMetaMatchesRequest(const std::string& sourcePath, const api::PreparedMetadata& meta,
                                      const api::Request& req) {
  if (strings::TrimSpace(meta.SourcePath) != strings::TrimSpace(sourcePath)) return false;
  if (meta.Mode != req.Mode) return false;
  if (!(meta.Options == req.Options)) return false;
  // An empty tracker list in the request means no wish, and matches whatever trackers the record
  // has. A list that is not empty must name the same set.
  if (!req.Trackers.empty() && !sameTrackerSet(meta.Trackers, req.Trackers)) return false;
  if (!requestedTrackersRemoveApplied(meta.TrackersRemove, req.TrackersRemove)) return false;
  if (!requestedTrackerIDsApplied(meta.TrackerIDs, req.TrackerIDOverrides)) return false;
  if (strings::TrimSpace(meta.DescriptionOverride) != strings::TrimSpace(req.DescriptionOverrideRaw)) return false;
  if (!(meta.MetadataOverrides == req.MetadataOverrides) ||
      !(meta.TrackerConfigOverrides == req.TrackerConfigOverrides) ||
      !(meta.TrackerSiteOverrides == req.TrackerSiteOverrides) || !(meta.ClientOverrides == req.ClientOverrides) ||
      !(meta.ImageHostOverrides == req.ImageHostOverrides) ||
      !(meta.ScreenshotOverrides == req.ScreenshotOverrides) || !(meta.TorrentOverrides == req.TorrentOverrides)) {
    return false;
  }
  // A request that ignores duplicates for some trackers never matches, whatever the record holds.
  if (meta.IgnoreTrackerRuleFailures != req.IgnoreTrackerRuleFailures || !req.IgnoreDupesFor.empty()) return false;
  // The record holds the effective overrides, so the request's must be worked out the same way
  // before the two are compared.
  if (!(meta.ExternalIDOverrides == effectiveExternalIDOverrides(req, sourcePath))) return false;
  if (!(meta.ReleaseNameOverrides == req.ReleaseNameOverrides)) return false;
  if (meta.TrackerQuestionnaireAnswers != req.TrackerQuestionnaireAnswers) return false;
  // Missing groups count as an empty list: a record that has description groups does not match a
  // request that sends none.
  const std::vector<api::DescriptionBuilderGroup> none;
  const auto& reqGroups = req.DescriptionGroups ? *req.DescriptionGroups : none;
  return meta.DescriptionGroups == reqGroups;
}

// Refuses requests with one-time exceptions or their own description text, because the cached
// record also serves later requests. Rule failures, for instance, are filtered by
// IgnoreTrackerRuleFailuresFor, and a cached result would hide them from a request that never
// asked for that.
bool cacheableGUIPreparedMetaRequest(const api::Request& req) {
  return !req.SkipDupeCheck && req.IgnoreDupesFor.empty() && req.IgnoreTrackerRuleFailuresFor.empty() &&
         strings::TrimSpace(req.DescriptionOverrideRaw).empty() &&
         (!req.DescriptionGroups || req.DescriptionGroups->empty());
}

// Turns the request's paths into the one path used as the cache key. Callers go through here
// before a lookup or store, so that both use the validated form.
Result<std::string> Core::resolveSinglePreparedMetaPath(const Context& ctx, const std::vector<std::string>& paths) {
  if (paths.empty()) return Unexpected(ErrInvalidInput);
  if (!services_.Filesystem) return Unexpected(errors::New("core: filesystem service not configured"));
  auto valid = services_.Filesystem->ValidatePaths(ctx, paths);
  if (!valid) return Unexpected(wrapCoreError(valid.error()));
  return singleReleasePath(*valid);
}

// Read-only: the record is copied out as cached, even when it was found through the looser lookup,
// and the request is not applied to it. Both a miss and a record of the preparation alone give an
// empty record with false.
Result<std::pair<api::PreparedMetadata, bool>> Core::ExportGUICachedPreparedMeta(const Context& ctx,
                                                                                 const api::Request& req) {
  // The work sits in a lambda so that each early return, those of the macro included, passes
  // through the one warning below.
  auto run = [&]() -> Result<std::pair<api::PreparedMetadata, bool>> {
    if (ctx.Done()) return Unexpected(Errorf("core: export cached prepared metadata canceled: %w", ctx.Err()));
    POMEX_ASSIGN_OR_RETURN(auto path, resolveSinglePreparedMetaPath(ctx, req.Paths));
    auto lookup = lookupGUICachedMetaEntry(path, req);
    // A record of the preparation alone lacks the analyser's facts and the tracker data: a run
    // core seeded with it would refuse for reasons the release does not have.
    if (lookup.found && lookup.entry.prepareOnly) {
      log().Debugf("core: gui prepared metadata export skipped path=%s: preparation only", path);
      return std::make_pair(api::PreparedMetadata{}, false);
    }
    if (lookup.found) {
      log().Debugf("core: gui prepared metadata export hit path=%s meta_no_seed=%t", path,
                   lookup.entry.meta.Options.NoSeed);
      return std::make_pair(deepCopyPreparedMetadata(lookup.entry.meta), true);
    }
    log().Debugf("core: gui prepared metadata export miss path=%s", path);
    return std::make_pair(api::PreparedMetadata{}, false);
  };
  auto out = run();
  // The message may carry values from the request, so it is redacted for the log; the caller gets
  // the error unchanged.
  if (!out) log().Warnf("core: gui prepared metadata export blocked err=%s", redaction::RedactValue(out.error().Message()));
  return out;
}

// Asks for the path alone, with no signature, so it shows the last record whichever request made
// it. The overrides are returned beside the preview so that the caller can see under which ids it
// was made.
Result<std::optional<api::CachedMetadataPreview>> Core::CachedMetadataPreviewOf(const Context& ctx,
                                                                                std::string sourcePath) {
  POMEX_ASSIGN_OR_RETURN(auto path, resolveSinglePreparedMetaPath(ctx, {std::move(sourcePath)}));
  api::PreparedMetadata meta;
  {
    std::shared_lock lock(dupeMu_);
    auto it = dupeCache_.find(path);
    // A record of the preparation alone is no preview of the release.
    if (it == dupeCache_.end() || it->second.prepareOnly) return std::optional<api::CachedMetadataPreview>();
    // Copied under the lock so that the preview can be built after it is released, without holding
    // up stores.
    meta = deepCopyPreparedMetadata(it->second.meta);
  }
  api::CachedMetadataPreview out{buildMetadataPreview(meta, cfg_, fn()), meta.ExternalIDOverrides};
  return std::optional<api::CachedMetadataPreview>(std::move(out));
}

// Answers from the cached preview alone. With no record, or one of the preparation alone, the
// result is an empty map, which here means nothing was checked and not that the trackers passed.
Result<std::map<std::string, std::vector<api::RuleFailure>>> Core::RuleFailuresOfTrackersChosenSince(
    const Context& ctx, std::string sourcePath, const std::vector<std::string>& trackers) {
  POMEX_ASSIGN_OR_RETURN(auto path, resolveSinglePreparedMetaPath(ctx, {std::move(sourcePath)}));
  api::PreparedMetadata meta;
  {
    std::shared_lock lock(dupeMu_);
    auto it = dupeCache_.find(path);
    if (it == dupeCache_.end() || it->second.prepareOnly) return std::map<std::string, std::vector<api::RuleFailure>>{};
    // The rule check takes a context and may run long, so it works on a copy with the lock already
    // released.
    meta = deepCopyPreparedMetadata(it->second.meta);
  }
  return fn().RuleFailuresOfTrackersNotChecked(ctx, trackers, meta, log(), cfg_);
}

// Stores a record made elsewhere under the signature of the request, so that later lookups for the
// same request find it at once.
Status Core::ImportPreparedMetadataForGUI(const Context& ctx, const api::Request& req,
                                          const api::PreparedMetadata& meta) {
  auto run = [&]() -> Status {
    if (ctx.Done()) return Unexpected(Errorf("core: import prepared metadata canceled: %w", ctx.Err()));
    POMEX_ASSIGN_OR_RETURN(auto path, resolveSinglePreparedMetaPath(ctx, req.Paths));
    // The false flag makes the first resolveGUICachedPreparedMeta apply the request and refresh
    // the record before handing it out. The duplicate summary starts empty.
    storeDupeCacheEntry(path, meta, {}, requestOverrideSignature(req, path), false);
    log().Debugf("core: gui prepared metadata import stored path=%s request_no_seed=%t meta_no_seed=%t", path,
                 req.Options.NoSeed, meta.Options.NoSeed);
    return OkStatus();
  };
  auto st = run();
  if (!st) log().Warnf("core: gui prepared metadata import blocked err=%s", redaction::RedactValue(st.error().Message()));
  return st;
}

size_t Core::PreparedRecordsHeld() const {
  std::shared_lock lock(dupeMu_);
  return dupeCache_.size();
}

// Copies this core's records into the next one and reports how many were held and how many the
// next core has afterwards. This core keeps its own records.
api::PreparedRecordCarry Core::CarryPreparedRecordsTo(api::PreparedRecordCarrier& next, bool withDescriptions) const {
  std::map<std::string, internal::dupeCacheEntry> records;
  {
    std::shared_lock lock(dupeMu_);
    // A snapshot under this core's lock, released before the other core's lock is taken. The two
    // are never held together, so two cores carrying to each other cannot deadlock.
    records = dupeCache_;
  }
  api::PreparedRecordCarry out;
  out.held = records.size();
  auto* to = dynamic_cast<Core*>(&next);
  // A carrier of another type cannot take the records: held is still reported, and kept stays at
  // its default.
  if (to == nullptr) return out;
  if (to == this) {
    out.kept = out.held;
    return out;
  }
  std::unique_lock lock(to->dupeMu_);
  // The record made last stands: one the new core made itself after this one's, or this one's
  // when a preparation still running here stored it after the new core's.
  for (auto& [path, entry] : records) {
    // Changes the snapshot alone; the descriptions in this core's cache remain.
    if (!withDescriptions) entry.meta.DescriptionGroups.clear();
    auto [it, added] = to->dupeCache_.try_emplace(path, entry);
    // The entry was passed to try_emplace as a plain value, so it is still whole here and can be
    // compared. On equal times the next core's record stays. The count below rises either way,
    // since the path is held there whichever record won.
    if (!added && it->second.updatedAt < entry.updatedAt) it->second = std::move(entry);
    ++out.kept;
  }
  return out;
}

// Works on the given record without touching the cache; storing the result is left to the caller.
// The flag passed on is true just when there is no metadata service to run a refresh afterwards.
Result<api::PreparedMetadata> Core::applyRequestToCachedPreparedMeta(const Context& ctx,
                                                                     const api::PreparedMetadata& meta,
                                                                     const api::Request& req) {
  if (!services_.Metadata) {
    auto derived = applyRequestToPreparedMetaWithDerivedFields(log(), true, meta, req, cfg_, fn());
    if (!derived) return Unexpected(wrapCoreError(derived.error()));
    return std::move(*derived);
  }
  auto applied = applyRequestToPreparedMetaWithDerivedFields(log(), false, meta, req, cfg_, fn());
  if (!applied) return Unexpected(wrapCoreError(applied.error()));
  auto refreshed = services_.Metadata->RefreshPreparedMetadata(ctx, std::move(*applied));
  if (!refreshed) return Unexpected(wrapCoreError(refreshed.error()));
  // Filtered last, because the refresh may have set the failures anew. Without a metadata service
  // this step is not reached.
  refreshed->TrackerRuleFailures =
      filterTrackerRuleFailures(refreshed->TrackerRuleFailures, req.IgnoreTrackerRuleFailuresFor);
  return std::move(*refreshed);
}

// Fills gaps from the configuration. A false switch cannot be told from an unset one, so a setting
// that is on in the configuration stays on even if the request has it off.
Result<api::UploadOptions> Core::applyDefaultOptions(api::UploadOptions o) const {
  if (o.InteractionMode.empty()) o.InteractionMode = std::string(api::kInteractionInteractive);
  if (o.Screens < 1) o.Screens = cfg_.ScreenshotHandling.Screens;
  if (!o.OnlyID) o.OnlyID = cfg_.Metadata.OnlyID;
  if (!o.SkipAutoTorrent) o.SkipAutoTorrent = cfg_.Metadata.SkipAutoTorrent;
  if (!o.KeepImages) o.KeepImages = cfg_.Metadata.KeepImages;
  // Reached with a value below 1 when neither side gave a usable one: a request of 0 with a
  // configured 4 gives 4, while 0 with 0 is refused.
  if (o.Screens < 1) return Unexpected(ErrInvalidInput);
  return o;
}

}  // namespace pomex::core
