// The description builder: each tracker group's description as BBCode with its HTML preview, the
// stored overrides laid over them, and the metadata some descriptions need fetched first.
#include "core/description_builder_internal.h"

#include <algorithm>

#include "api/helpers.h"
#include "base/format.h"
#include "base/strings.h"
#include "base/tracker_id.h"
#include "core/cache_internal.h"
#include "core/core.h"
#include "core/errors_internal.h"
#include "core/request_apply_internal.h"
#include "core/review_internal.h"
#include "core/signature_internal.h"
#include "core/tracker_names_internal.h"

namespace pomex::core {

namespace {

constexpr std::string_view kPTBR = "pt-BR";

// A blank text renders to nothing; a text that cannot be rendered shows no preview.
std::string renderOrEmpty(const PackageFunctions& fn, std::string_view text) {
  if (strings::TrimSpace(text).empty()) return "";
  return fn.RenderDescription(text).value_or("");
}

// One tracker that needs the localized texts is enough; an empty list needs nothing.
bool anyNeedsPTBR(const std::vector<std::string>& trackers, const PackageFunctions& fn) {
  for (const auto& t : trackers) {
    if (fn.NeedsPTBRLocalizedMetadata(t)) return true;
  }
  return false;
}

// Builds a group from a stored edit alone, for when no release record can be found. Only the raw
// pair is filled, with the text exactly as stored, so callers must read RawDescription here and
// not Description.
api::DescriptionBuilderGroup overrideOnlyGroup(const std::string& key, const std::vector<std::string>& trackers,
                                               const api::DescriptionOverride& o, const PackageFunctions& fn) {
  api::DescriptionBuilderGroup g;
  g.GroupKey = key;
  g.Trackers = trackers;
  g.RawDescription = o.Description;
  g.RawDescriptionHTML = renderOrEmpty(fn, o.Description);
  g.HasOverride = true;
  return g;
}

// Ids are compared as exact text, so both lists must already have gone through the same
// normalization. An empty list shares nothing.
bool sharesATracker(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  return std::any_of(a.begin(), a.end(), [&](const std::string& t) { return std::find(b.begin(), b.end(), t) != b.end(); });
}

// Lays the edit saved for the description's trackers over the text of a group or of a
// preparation description, both of which carry these fields.
template <class Described>
bool layStoredEdit(Described& d, const StoredDescriptionEdits& edits, const PackageFunctions& fn) {
  // The edit is found by the described trackers, so those must be set before this runs. When none
  // fits, the description is left untouched, its override mark included.
  const StoredDescriptionEdit* e = descriptionEditForGroup(edits, d.Trackers);
  if (!e) return false;
  std::string stored(strings::TrimSpace(e->stored.Description));
  // Text and HTML are replaced together, in both the plain and raw fields, so the preview cannot
  // go on showing the text that was overridden.
  d.Description = d.RawDescription = stored;
  d.DescriptionHTML = d.RawDescriptionHTML = renderOrEmpty(fn, stored);
  d.HasOverride = true;
  return true;
}

}  // namespace

// Edits are matched to groups by comparing tracker lists with ==. Both sides must therefore pass
// through here first, whether the list comes from a stored row, a group or a request.
std::vector<std::string> descriptionEditTrackers(const std::vector<std::string>& trackers) {
  return NormalizeTrackerSet(trackers);
}

std::string descriptionGroupKind(std::string_view key) {
  std::string_view k = strings::TrimSpace(key);
  // The kind is what stands before the first bar: " Unit3D | aither | x" gives "unit3d". A key
  // without a bar is taken whole, since substr accepts npos as its length.
  return strings::ToLower(strings::TrimSpace(k.substr(0, k.find('|'))));
}

// Recovers the trackers of an edit that was stored without a tracker list, from its group key
// alone. An empty answer means the key does not name them reliably, and such an edit is then
// matched to no group by its trackers.
std::vector<std::string> trackersNamedByGroupKey(std::string_view keyIn, const PackageFunctions& fn) {
  const std::string key = strings::ToLower(strings::TrimSpace(keyIn));
  // All or nothing: a single id outside the catalog empties the answer, so an edit is never tied
  // to just some of the names in its key.
  auto known = [&](const std::vector<std::string>& ids) {
    for (const auto& id : ids) {
      if (!fn.IsCatalogTracker(id)) return std::vector<std::string>{};
    }
    return descriptionEditTrackers(ids);
  };
  std::vector<std::string> parts = strings::Split(key, "|");
  if (parts.size() == 1) {
    // A tracker whose own group this is ("ptp"); the group of a kind of site ("unit3d") names none.
    std::string id = NormalizeTrackerID(key);
    if (!id.empty() && fn.IsCatalogTracker(id) && fn.DescriptionOverrideGroupForTracker(id) == key) return {id};
    return {};
  }
  // Beyond the single-part form, only keys of exactly three parts are read: kind, host and scope.
  // Two or four parts name no tracker.
  if (parts.size() != 3) return {};
  const std::string host(strings::TrimSpace(parts[1]));
  const std::string scope(strings::TrimSpace(parts[2]));
  // In this form the tracker stands in the first part, as in "ptp|blocked|image-host". It has to
  // be tested before the host is read as a list, or "blocked" would be looked up as a tracker.
  if (host == "blocked" && scope == "image-host") return known({NormalizeTrackerID(parts[0])});
  // The 8 is the length of "tracker:", so the scope "tracker:ldu" leaves "ldu". A tracker named in
  // the scope takes precedence over anything in the host part.
  if (scope.starts_with("tracker:")) return known({NormalizeTrackerID(scope.substr(8))});
  // The stable key of a group of a kind that serves these trackers ("aither+ldu"); an image
  // host's name is no tracker.
  std::vector<std::string> ids;
  // Whatever follows a '#' is cut off before the split, so "aither+ldu#2" yields aither and ldu.
  // Without a '#', the whole host part is split.
  for (const auto& t : strings::Split(host.substr(0, host.find('#')), "+")) ids.push_back(NormalizeTrackerID(t));
  return known(ids);
}

// Deletes the stored edits without a tracker list whose key names exactly the given trackers. Rows
// that carry their own list are left alone, as are those whose key names a larger or smaller set.
Status removeEarlierDescriptionEdits(const Context& ctx, api::MetadataRepository& repo, const std::string& path,
                                     const std::vector<std::string>& trackers, const PackageFunctions& fn) {
  const std::vector<std::string> serves = descriptionEditTrackers(trackers);
  // This check protects unrelated rows. A key that names no tracker yields an empty list, which
  // would equal an empty set here, and those edits would be deleted.
  if (serves.empty()) return OkStatus();
  POMEX_ASSIGN_OR_RETURN(std::vector<api::DescriptionOverride> rows, repo.ListDescriptionOverridesByPath(ctx, path));
  for (const api::DescriptionOverride& o : rows) {
    if (!o.Trackers.empty() || trackersNamedByGroupKey(o.GroupKey, fn) != serves) continue;
    // The first failed deletion ends the loop and is returned; the rows after it are not tried.
    POMEX_RETURN_IF_ERROR(repo.DeleteDescriptionOverride(ctx, path, o.GroupKey, {}));
  }
  return OkStatus();
}

// Turns stored rows into edits ready for matching, in the order given. A row with blank text
// counts as no edit, so it can neither blank out a group nor be offered.
StoredDescriptionEdits storedDescriptionEdits(std::vector<api::DescriptionOverride> rows, const PackageFunctions& fn) {
  StoredDescriptionEdits out;
  for (auto& o : rows) {
    if (strings::TrimSpace(o.Description).empty()) continue;
    StoredDescriptionEdit e;
    // The list saved with the row is preferred, and the key is consulted only when there is none.
    // Trackers and kind must be worked out before the row is moved into the edit below.
    e.trackers = o.Trackers.empty() ? trackersNamedByGroupKey(o.GroupKey, fn) : descriptionEditTrackers(o.Trackers);
    e.kind = descriptionGroupKind(o.GroupKey);
    e.stored = std::move(o);
    out.push_back(std::move(e));
  }
  return out;
}

// The tracker sets must be equal: an edit for aither and ldu is not used for a group of aither
// alone. The result points into the given edits, so it is valid only as long as they stay in
// place.
const StoredDescriptionEdit* descriptionEditForGroup(const StoredDescriptionEdits& edits,
                                                     const std::vector<std::string>& groupTrackers) {
  const std::vector<std::string> serves = descriptionEditTrackers(groupTrackers);
  // A group without trackers gets no edit; otherwise it would match an edit whose key names no
  // tracker, since both lists are empty.
  if (serves.empty()) return nullptr;
  const StoredDescriptionEdit* found = nullptr;
  for (const auto& e : edits) {
    if (e.trackers != serves) continue;
    // Of two edits for one set (one stored before the trackers were kept), the later wins.
    if (!found || found->stored.UpdatedAt.Before(e.stored.UpdatedAt)) found = &e;
  }
  return found;
}

bool applyStoredDescriptionOverride(api::DescriptionBuilderGroup& g, const StoredDescriptionEdits& edits,
                                    const PackageFunctions& fn) {
  return layStoredEdit(g, edits, fn);
}

bool applyStoredDescriptionOverride(api::PreparationDescription& d, const StoredDescriptionEdits& edits,
                                    const PackageFunctions& fn) {
  return layStoredEdit(d, edits, fn);
}

// Makes a group from one description of the tracker service, then lays the user's stored edit over
// it. The trimmed Description is used, with RawDescription standing in when it is blank.
api::DescriptionBuilderGroup buildDescriptionBuilderGroup(const StoredDescriptionEdits& edits,
                                                          const api::PreparationDescription& d,
                                                          const PackageFunctions& fn) {
  std::string text(strings::TrimSpace(d.Description));
  if (text.empty()) text = std::string(strings::TrimSpace(d.RawDescription));
  std::string html = d.DescriptionHTML;
  // HTML delivered with the description is kept; rendering happens only when it is blank. A group
  // without text then loses its HTML too, so no preview appears over an empty description.
  if (strings::TrimSpace(html).empty()) html = renderOrEmpty(fn, text);
  if (text.empty()) html.clear();

  api::DescriptionBuilderGroup g;
  g.GroupKey = normalizeDescriptionBuilderGroupKey(d.GroupKey, d.Trackers);
  g.Trackers = d.Trackers;
  g.Description = g.RawDescription = text;
  g.DescriptionHTML = g.RawDescriptionHTML = html;
  // The mark stands only over the user's own text: a stored edit, or the service's text when it
  // came from one.
  g.HasOverride = d.HasOverride && !text.empty();
  g.ImageHost = d.ImageHost;
  // This comes last because it finds the edit by g.Trackers and replaces the text, HTML and mark
  // set above; run earlier, its work would be overwritten.
  applyStoredDescriptionOverride(g, edits, fn);
  return g;
}

// The groups are taken by value, so the caller's own list changes only if it is moved in. Groups
// without an edit for their exact trackers pass through unchanged.
std::vector<api::DescriptionBuilderGroup> withStoredDescriptionOverrides(
    std::vector<api::DescriptionBuilderGroup> groups, const StoredDescriptionEdits& edits,
    const PackageFunctions& fn) {
  for (auto& g : groups) applyStoredDescriptionOverride(g, edits, fn);
  return groups;
}

// Describes an edit that is offered to the user but not applied, with its text trimmed and
// rendered the same way as an applied one.
api::DescriptionEditNote descriptionEditNote(const StoredDescriptionEdit& e, const PackageFunctions& fn) {
  api::DescriptionEditNote n;
  n.GroupKey = normalizeDescriptionBuilderGroupKey(e.stored.GroupKey, {});
  n.Trackers = e.trackers;
  n.Description = std::string(strings::TrimSpace(e.stored.Description));
  n.DescriptionHTML = renderOrEmpty(fn, n.Description);
  return n;
}

// Attaches to each group the edits that are related to it but not in use, and returns those no
// group could show. It must run after the stored edits have been laid, because offers are compared
// with the group's final text. For a unit3d group of aither, the unit3d edit for ldu is offered,
// while a ptp edit for ptp is returned as unused.
std::vector<api::DescriptionEditNote> offerOtherDescriptionEdits(std::vector<api::DescriptionBuilderGroup>& groups,
                                                                 const StoredDescriptionEdits& edits,
                                                                 const PackageFunctions& fn) {
  // Runs parallel to edits by index and is kept across all groups, so an edit counts as shown once
  // any group has dealt with it. The same edit may be offered to several groups.
  std::vector<bool> shown(edits.size(), false);
  for (auto& g : groups) {
    const StoredDescriptionEdit* used = descriptionEditForGroup(edits, g.Trackers);
    const std::vector<std::string> serves = descriptionEditTrackers(g.Trackers);
    const std::string kind = descriptionGroupKind(g.GroupKey);
    const std::string text(strings::TrimSpace(g.Description.empty() ? g.RawDescription : g.Description));
    for (size_t i = 0; i < edits.size(); ++i) {
      const auto& e = edits[i];
      // Comparing addresses works because the lookup returns a pointer into this same list.
      if (&e == used) {
        shown[i] = true;
        continue;
      }
      // An edit is related if its kind equals the group's or if they have at least one tracker in
      // common.
      if (e.kind != kind && !sharesATracker(e.trackers, serves)) continue;
      // Marked before the text is compared, so that an edit identical to the group's text is not
      // reported as unused afterwards.
      shown[i] = true;
      // An edit whose very text the group has already is nothing to offer.
      if (strings::TrimSpace(e.stored.Description) == text) continue;
      g.OtherEdits.push_back(descriptionEditNote(e, fn));
    }
  }
  std::vector<api::DescriptionEditNote> unused;
  for (size_t i = 0; i < edits.size(); ++i) {
    if (!shown[i]) unused.push_back(descriptionEditNote(edits[i], fn));
  }
  return unused;
}

// Any single sign of an episode is enough. Season 0 does not count as a number, but a season text
// such as "S00" does.
bool descriptionBuilderEpisodeLike(const api::PreparedMetadata& meta) {
  return meta.SeasonInt >= 1 || meta.EpisodeInt >= 1 || !strings::TrimSpace(meta.SeasonStr).empty() ||
         !strings::TrimSpace(meta.EpisodeStr).empty() || !strings::TrimSpace(meta.DailyEpisodeDate).empty() ||
         strings::EqualFold(strings::TrimSpace(meta.Release.Category), "TV");
}

bool descriptionBuilderNeedsPTBRMetadata(const std::vector<std::string>& trackers, const api::PreparedMetadata& meta,
                                         const PackageFunctions& fn) {
  // The record's own and matched trackers are asked as well as the chosen ones, so a need of any
  // of them leads to the lookup.
  if (!anyNeedsPTBR(trackers, fn) && !anyNeedsPTBR(meta.Trackers, fn) && !anyNeedsPTBR(meta.MatchedTrackers, fn)) {
    return false;
  }
  const auto& tmdb = meta.ExternalMetadata.TMDB;
  if (tmdb) {
    if (auto it = tmdb->Localized.find(std::string(kPTBR)); it != tmdb->Localized.end()) {
      // Texts already present suffice only if they are complete for this release. Without TMDB
      // data or a pt-BR entry, the function falls through and asks for them.
      return !localizedPTBRComplete(meta, it->second);
    }
  }
  return true;
}

bool descriptionBuilderNeedsExternalMetadata(const std::vector<std::string>& trackers, const config::Config& cfg,
                                             const api::PreparedMetadata& meta, const PackageFunctions& fn) {
  // Without a source path no lookup is asked for, whatever else is lacking.
  if (strings::TrimSpace(meta.SourcePath).empty()) return false;
  const auto& tmdb = meta.ExternalMetadata.TMDB;
  // Each test pairs a want with a gap in the record: a logo that is enabled but absent, localized
  // texts some tracker needs, or an enabled overview that is blank on an episode-like release. A
  // record lacking TMDB data altogether counts as having no logo.
  if (cfg.Description.AddLogo && (!tmdb || strings::TrimSpace(tmdb->Logo).empty())) return true;
  if (descriptionBuilderNeedsPTBRMetadata(trackers, meta, fn)) return true;
  if (cfg.Description.EpisodeOverview && strings::TrimSpace(meta.EpisodeOverview).empty()) {
    return descriptionBuilderEpisodeLike(meta);
  }
  return false;
}

Result<StoredDescriptionEdits> Core::storedDescriptionEditsOf(const Context& ctx, const std::string& path) {
  // Having no repository, or no rows for the path, is the normal case of no edits and not an
  // error. Other repository errors are passed up, so that a failed read is not mistaken for having
  // no edits.
  if (!repo_) return StoredDescriptionEdits{};
  auto rows = repo_->ListDescriptionOverridesByPath(ctx, path);
  if (!rows) {
    if (errors::Is(rows.error(), ErrNotFound)) return StoredDescriptionEdits{};
    return Unexpected(Errorf("core: description override: %w", rows.error()));
  }
  return storedDescriptionEdits(std::move(*rows), fn());
}

Result<std::vector<api::DescriptionBuilderGroup>> Core::resolveCanonicalDescriptionGroups(
    const Context& ctx, const api::PreparedMetadata& meta, const api::Request& req) {
  // The user's stored edit is the group's text whatever the groups were carried or built from,
  // so that it holds after a reload or a restart.
  auto storedOverrides = [&]() -> Result<StoredDescriptionEdits> {
    if (!repo_ || strings::TrimSpace(meta.SourcePath).empty()) return StoredDescriptionEdits{};
    return storedDescriptionEditsOf(ctx, meta.SourcePath);
  };
  // Groups sent with the request come first, then those already on the record. An empty list in
  // the request counts as none sent and does not clear the record's groups.
  const std::vector<api::DescriptionBuilderGroup>* carried = nullptr;
  if (req.DescriptionGroups && !req.DescriptionGroups->empty()) {
    carried = &*req.DescriptionGroups;
  } else if (!meta.DescriptionGroups.empty()) {
    carried = &meta.DescriptionGroups;
  }
  if (carried) {
    POMEX_ASSIGN_OR_RETURN(StoredDescriptionEdits overrides, storedOverrides());
    // The carried groups are cloned before the edits are laid, so neither the request nor the
    // record is changed.
    return withStoredDescriptionOverrides(api::CloneDescriptionBuilderGroups(*carried), overrides, fn());
  }
  // The tracker service is needed only from here on; carried groups are answered without it.
  if (!services_.Trackers) return Unexpected(errors::New("core: tracker service not configured"));
  auto resolved = resolveTrackersPreservingExplicitEmpty(req.Trackers, trackerResolutionRemoveForRequest(req, meta),
                                                         cfg_, log(), false, false, fn());
  // A tracker choice that comes out empty on purpose yields no groups, and the service is not
  // called.
  if (resolved.explicitlyEmpty) return std::vector<api::DescriptionBuilderGroup>{};
  auto prep = services_.Trackers->BuildPreparation(ctx, trackerDryRunProcessingMeta(meta, req), resolved.trackers);
  if (!prep) return Unexpected(wrapCoreError(prep.error()));
  if (prep->Descriptions.empty()) return std::vector<api::DescriptionBuilderGroup>{};
  POMEX_ASSIGN_OR_RETURN(StoredDescriptionEdits overrides, storedOverrides());
  std::vector<api::DescriptionBuilderGroup> groups;
  for (const auto& d : prep->Descriptions) groups.push_back(buildDescriptionBuilderGroup(overrides, d, fn()));
  return groups;
}

// Checks what the builder needs before any work starts and reduces the request to one validated
// release path. Both preview calls go through here first.
Result<std::string> Core::descriptionBuilderPath(const Context& ctx, const api::Request& req, bool logRequest) {
  if (req.Paths.empty()) return Unexpected(ErrInvalidInput);
  if (!services_.Filesystem) return Unexpected(errors::New("core: filesystem service not configured"));
  // runDescriptionBuilder calls the tracker service without testing it again, so this check must
  // stay ahead of it.
  if (!services_.Trackers) return Unexpected(errors::New("core: tracker service not configured"));
  if (!repo_) return Unexpected(errors::New("core: repository not configured"));
  // In GUI mode the metadata service may be missing, because a cached record or a stored edit can
  // still provide something to show.
  if (req.Mode != api::kModeGUI && !services_.Metadata) {
    return Unexpected(errors::New("core: metadata service not configured"));
  }
  if (logRequest) {
    log().Debugf("core: description builder request with %d paths", static_cast<int64_t>(req.Paths.size()));
  }
  auto valid = services_.Filesystem->ValidatePaths(ctx, req.Paths);
  if (!valid) return Unexpected(wrapCoreError(valid.error()));
  return singleReleasePath(*valid);
}

// Looks for the release record, first in the GUI cache and then by preparing it afresh. Finding
// none is not an error here: found stays false, and the callers decide whether stored edits can
// stand in.
Result<Core::DescriptionBuilderRecord> Core::findDescriptionBuilderRecord(const Context& ctx, const std::string& path,
                                                                          const api::Request& req, bool verbose) {
  const bool gui = req.Mode == api::kModeGUI;
  DescriptionBuilderRecord out;
  if (gui) {
    POMEX_ASSIGN_OR_RETURN(auto cached, resolveGUICachedPreparedMeta(ctx, path, req));
    if (cached.second) {
      if (verbose) log().Debugf("core: description builder cache hit source=%s", path);
      POMEX_ASSIGN_OR_RETURN(out.meta,
                             applyRequestToPreparedMetaWithDerivedFields(log(), false, cached.first, req, cfg_, fn()));
      // A cached record without a source path is treated as a miss, so preparation below still
      // gets its turn.
      out.found = !strings::TrimSpace(out.meta.SourcePath).empty();
    }
  }
  if (!out.found && services_.Metadata) {
    if (verbose) log().Debugf("core: description builder preparing metadata source=%s", path);
    POMEX_ASSIGN_OR_RETURN(api::UploadOptions opts, applyDefaultOptions(req.Options));
    // Preparation works on a copy of the request narrowed to this one path, with the default
    // options and the path's id overrides filled in; the caller's request stays as it was.
    api::Request single = req;
    single.Paths = {path};
    single.Options = opts;
    single.ExternalIDOverrides = effectiveExternalIDOverrides(req, path);
    auto prepared = services_.Metadata->Prepare(ctx, single);
    if (!prepared) return Unexpected(wrapCoreError(prepared.error()));
    POMEX_ASSIGN_OR_RETURN(out.meta,
                           applyRequestToPreparedMetaWithDerivedFields(log(), true, *prepared, single, cfg_, fn()));
    out.found = true;
    // Fresh means prepared just now for the GUI, which tells runDescriptionBuilder that the record
    // may still have to be cached. Other modes leave it false.
    out.fresh = gui;
  }
  return out;
}

// Returns the record as it is when nothing is lacking or there is no metadata service; otherwise
// it returns an enriched copy and leaves the given record unchanged. In GUI mode it also caches
// the enriched record if the request allows caching.
Result<api::PreparedMetadata> Core::ensureDescriptionBuilderMetadata(const Context& ctx, const std::string& path,
                                                                     const std::vector<std::string>& trackers,
                                                                     const api::Request& req,
                                                                     const api::PreparedMetadata& meta,
                                                                     bool prepareOnly) {
  if (!services_.Metadata || !descriptionBuilderNeedsExternalMetadata(trackers, cfg_, meta, fn())) return meta;
  api::PreparedMetadata copy = deepCopyPreparedMetadata(meta);
  // The lookup fetches the Brazilian-Portuguese texts only for the record's own trackers.
  bool borrowTrackers = anyNeedsPTBR(trackers, fn()) && !anyNeedsPTBR(copy.Trackers, fn());
  if (borrowTrackers) copy.Trackers = trackers;
  auto resolved = services_.Metadata->ResolveExternalIDs(ctx, std::move(copy));
  if (!resolved) return Unexpected(wrapCoreError(resolved.error()));
  // The record's own trackers are put back before caching, so the borrowed list does not end up in
  // the stored record.
  if (borrowTrackers) resolved->Trackers = meta.Trackers;
  if (req.Mode == api::kModeGUI && cacheableGUIPreparedMetaRequest(req)) {
    storeDupeCacheEntry(path, *resolved, {}, requestOverrideSignature(req, path), true,
                        prepareOnly ? internal::cachedRecordKind::preparation : internal::cachedRecordKind::inherit);
  }
  return std::move(*resolved);
}

void Core::storeDescriptionBuilderPreparedCache(const std::string& path, const api::Request& req,
                                                const api::PreparedMetadata& meta) {
  // Outside GUI mode, or for a request that may not be cached, this does nothing.
  if (req.Mode != api::kModeGUI || !cacheableGUIPreparedMetaRequest(req)) return;
  storeDupeCacheEntry(path, meta, {}, requestOverrideSignature(req, path), false,
                      internal::cachedRecordKind::preparation);
}

// Resolves the trackers, completes the metadata and has the tracker service build the
// descriptions, in that order, since the descriptions are built from the completed record.
Result<Core::DescriptionBuilderRun> Core::runDescriptionBuilder(const Context& ctx, const std::string& path,
                                                                const api::Request& req,
                                                                DescriptionBuilderRecord record) {
  DescriptionBuilderRun out;
  auto resolved = resolveTrackersPreservingExplicitEmpty(req.Trackers, record.meta.TrackersRemove, cfg_, log(), false,
                                                         false, fn());
  out.trackers = resolved.trackers;
  out.explicitlyEmpty = resolved.explicitlyEmpty;
  // With an intentionally empty choice there is neither a lookup nor a build. The record is still
  // handed over, because the caller reads its source path.
  if (resolved.explicitlyEmpty) {
    out.meta = std::move(record.meta);
    return out;
  }
  // Worked out before the next step, which may fill the very gaps tested here. It repeats the
  // condition of ensureDescriptionBuilderMetadata, so the two must be changed together.
  bool needed = services_.Metadata && descriptionBuilderNeedsExternalMetadata(resolved.trackers, cfg_, record.meta, fn());
  POMEX_ASSIGN_OR_RETURN(out.meta, ensureDescriptionBuilderMetadata(ctx, path, resolved.trackers, req, record.meta, record.fresh));
  // When a lookup was needed, the step above has already dealt with caching. This covers a fresh
  // record that was complete from the start.
  if (record.fresh && !needed) storeDescriptionBuilderPreparedCache(path, req, out.meta);
  auto prep = services_.Trackers->BuildPreparation(ctx, out.meta, resolved.trackers);
  if (!prep) {
    // A failed build is returned inside the result and not as the call's error, so the caller
    // still has the record and can name its source in the log.
    out.prepareErr = prep.error();
    return out;
  }
  out.preparation = std::move(*prep);
  return out;
}

Result<api::DescriptionBuilderPreview> Core::FetchDescriptionBuilderPreview(const Context& ctx, api::Request inReq) {
  POMEX_ASSIGN_OR_RETURN(api::Request req, resolveDescriptionOverrideRequest(ctx, inReq));
  POMEX_ASSIGN_OR_RETURN(std::string path, descriptionBuilderPath(ctx, req, true));
  // The edits are read before the record is sought, because they may turn out to be all there is
  // to show.
  POMEX_ASSIGN_OR_RETURN(StoredDescriptionEdits overrides, storedDescriptionEditsOf(ctx, path));
  POMEX_ASSIGN_OR_RETURN(DescriptionBuilderRecord record, findDescriptionBuilderRecord(ctx, path, req, true));
  api::DescriptionBuilderPreview out;
  out.SourcePath = path;
  if (!record.found) {
    log().Warnf("core: description builder missing metadata service for source=%s", path);
    // Without a record, stored edits still make a usable preview, one group for each; only when
    // there are none does the call fail.
    if (overrides.empty()) return Unexpected(errors::New("core: metadata service not configured"));
    for (const auto& e : overrides) {
      out.Groups.push_back(
          overrideOnlyGroup(normalizeDescriptionBuilderGroupKey(e.stored.GroupKey, {}), e.trackers, e.stored, fn()));
    }
    POMEX_ASSIGN_OR_RETURN(out.DroppedEdits, droppedDescriptionEdits(ctx, path));
    return out;
  }
  POMEX_ASSIGN_OR_RETURN(DescriptionBuilderRun built, runDescriptionBuilder(ctx, path, req, std::move(record)));
  // The record's own source path replaces the validated one set earlier.
  out.SourcePath = built.meta.SourcePath;
  if (built.explicitlyEmpty) {
    log().Debugf("core: description builder explicit trackers resolved empty source=%s", built.meta.SourcePath);
    return out;
  }
  if (built.prepareErr) {
    log().Errorf("core: description builder preparation failed source=%s: %v", built.meta.SourcePath,
                 built.prepareErr.Message());
    return Unexpected(wrapCoreError(built.prepareErr));
  }
  for (const auto& d : built.preparation.Descriptions) {
    out.Groups.push_back(buildDescriptionBuilderGroup(overrides, d, fn()));
  }
  // An edit saved for other trackers is offered, never used unasked; one no group shows is said.
  out.UnusedEdits = offerOtherDescriptionEdits(out.Groups, overrides, fn());
  POMEX_ASSIGN_OR_RETURN(out.DroppedEdits, droppedDescriptionEdits(ctx, path));
  log().Infof("core: description builder prepared source=%s groups=%d", built.meta.SourcePath,
              static_cast<int64_t>(out.Groups.size()));
  return out;
}

// Builds the descriptions as the full preview does, then returns the single group with the wanted
// key. The key comes from the request or, if blank there, from the group of its first tracker.
Result<api::DescriptionBuilderGroup> Core::FetchDescriptionBuilderGroupPreview(const Context& ctx,
                                                                               api::Request inReq) {
  std::string wanted(strings::TrimSpace(inReq.DescriptionOverrideGroup));
  if (wanted.empty() && !inReq.Trackers.empty()) wanted = fn().DescriptionOverrideGroupForTracker(inReq.Trackers.front());
  wanted = normalizeDescriptionBuilderGroupKey(wanted, inReq.Trackers);
  // A request naming neither a group nor a usable tracker is refused here, before the file system
  // or repository is touched.
  if (wanted.empty()) return Unexpected(ErrInvalidInput);

  POMEX_ASSIGN_OR_RETURN(api::Request req, resolveDescriptionOverrideRequest(ctx, inReq));
  POMEX_ASSIGN_OR_RETURN(std::string path, descriptionBuilderPath(ctx, req, false));
  POMEX_ASSIGN_OR_RETURN(StoredDescriptionEdits overrides, storedDescriptionEditsOf(ctx, path));
  POMEX_ASSIGN_OR_RETURN(DescriptionBuilderRecord record, findDescriptionBuilderRecord(ctx, path, req, false));
  if (!record.found) {
    // The edit of the key saved for the request's trackers, or for none named.
    const auto want = descriptionEditTrackers(req.Trackers);
    // With no record to build from, the stored edit must agree in normalized key and, when the
    // request names trackers, in the exact tracker set. Without trackers, the first edit with that
    // key is taken.
    auto it = std::find_if(overrides.begin(), overrides.end(), [&](const StoredDescriptionEdit& e) {
      return normalizeDescriptionBuilderGroupKey(e.stored.GroupKey, {}) == wanted &&
             (want.empty() || e.trackers == want);
    });
    if (it == overrides.end()) return Unexpected(errors::New("core: metadata service not configured"));
    return overrideOnlyGroup(wanted, req.Trackers, it->stored, fn());
  }
  POMEX_ASSIGN_OR_RETURN(DescriptionBuilderRun built, runDescriptionBuilder(ctx, path, req, std::move(record)));
  // An intentionally empty tracker choice answers with a blank group, not with an error.
  if (built.explicitlyEmpty) return api::DescriptionBuilderGroup{};
  if (built.prepareErr) return Unexpected(wrapCoreError(built.prepareErr));
  for (const auto& d : built.preparation.Descriptions) {
    // Both keys have been normalized and are compared without regard to case, so differences in
    // spelling between request and service do not hide the group.
    if (!strings::EqualFold(normalizeDescriptionBuilderGroupKey(d.GroupKey, d.Trackers), wanted)) continue;
    api::DescriptionBuilderGroup g = buildDescriptionBuilderGroup(overrides, d, fn());
    if (g.Trackers.empty() && !built.trackers.empty()) g.Trackers = built.trackers;
    // The offering function works on a list, so the group is wrapped in one. Its returned list of
    // unused edits is dropped: with a single group in view, it would include edits that belong to
    // the other groups.
    std::vector<api::DescriptionBuilderGroup> one{std::move(g)};
    offerOtherDescriptionEdits(one, overrides, fn());
    return std::move(one.front());
  }
  // The caller answers with a bare group after deleting an override.
  return Unexpected(ErrNotFound);
}

}  // namespace pomex::core
