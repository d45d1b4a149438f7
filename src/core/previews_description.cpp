// The description builder: each tracker group's description as BBCode with its HTML preview, the
// stored overrides laid over them, and the metadata some descriptions need fetched first.
#include "core/description_builder_internal.h"

#include "api/helpers.h"
#include "base/format.h"
#include "base/strings.h"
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

bool anyNeedsPTBR(const std::vector<std::string>& trackers, const PackageFunctions& fn) {
  for (const auto& t : trackers) {
    if (fn.NeedsPTBRLocalizedMetadata(t)) return true;
  }
  return false;
}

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

}  // namespace

bool applyStoredDescriptionOverride(api::DescriptionBuilderGroup& g, const DescriptionOverrideMap& overrides,
                                    const PackageFunctions& fn) {
  auto it = overrides.find(normalizeDescriptionBuilderGroupKey(g.GroupKey, g.Trackers));
  if (it == overrides.end()) return false;
  std::string stored(strings::TrimSpace(it->second.Description));
  if (stored.empty()) return false;
  g.Description = g.RawDescription = stored;
  g.DescriptionHTML = g.RawDescriptionHTML = renderOrEmpty(fn, stored);
  g.HasOverride = true;
  return true;
}

api::DescriptionBuilderGroup buildDescriptionBuilderGroup(const DescriptionOverrideMap& overrides,
                                                          const api::PreparationDescription& d,
                                                          const PackageFunctions& fn) {
  std::string text(strings::TrimSpace(d.Description));
  if (text.empty()) text = std::string(strings::TrimSpace(d.RawDescription));
  std::string html = d.DescriptionHTML;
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
  applyStoredDescriptionOverride(g, overrides, fn);
  return g;
}

std::vector<api::DescriptionBuilderGroup> withStoredDescriptionOverrides(
    std::vector<api::DescriptionBuilderGroup> groups, const DescriptionOverrideMap& overrides,
    const PackageFunctions& fn) {
  for (auto& g : groups) applyStoredDescriptionOverride(g, overrides, fn);
  return groups;
}

bool descriptionBuilderEpisodeLike(const api::PreparedMetadata& meta) {
  return meta.SeasonInt >= 1 || meta.EpisodeInt >= 1 || !strings::TrimSpace(meta.SeasonStr).empty() ||
         !strings::TrimSpace(meta.EpisodeStr).empty() || !strings::TrimSpace(meta.DailyEpisodeDate).empty() ||
         strings::EqualFold(strings::TrimSpace(meta.Release.Category), "TV");
}

bool descriptionBuilderNeedsPTBRMetadata(const std::vector<std::string>& trackers, const api::PreparedMetadata& meta,
                                         const PackageFunctions& fn) {
  if (!anyNeedsPTBR(trackers, fn) && !anyNeedsPTBR(meta.Trackers, fn) && !anyNeedsPTBR(meta.MatchedTrackers, fn)) {
    return false;
  }
  const auto& tmdb = meta.ExternalMetadata.TMDB;
  if (tmdb) {
    if (auto it = tmdb->Localized.find(std::string(kPTBR)); it != tmdb->Localized.end()) {
      return !localizedPTBRComplete(meta, it->second);
    }
  }
  return true;
}

bool descriptionBuilderNeedsExternalMetadata(const std::vector<std::string>& trackers, const config::Config& cfg,
                                             const api::PreparedMetadata& meta, const PackageFunctions& fn) {
  if (strings::TrimSpace(meta.SourcePath).empty()) return false;
  const auto& tmdb = meta.ExternalMetadata.TMDB;
  if (cfg.Description.AddLogo && (!tmdb || strings::TrimSpace(tmdb->Logo).empty())) return true;
  if (descriptionBuilderNeedsPTBRMetadata(trackers, meta, fn)) return true;
  if (cfg.Description.EpisodeOverview && strings::TrimSpace(meta.EpisodeOverview).empty()) {
    return descriptionBuilderEpisodeLike(meta);
  }
  return false;
}

Result<DescriptionOverrideMap> Core::descriptionOverrideMap(const Context& ctx, const std::string& path) {
  DescriptionOverrideMap out;
  if (!repo_) return out;
  auto rows = repo_->ListDescriptionOverridesByPath(ctx, path);
  if (!rows) {
    if (errors::Is(rows.error(), ErrNotFound)) return out;
    return Unexpected(Errorf("core: description override: %w", rows.error()));
  }
  // Rows come in ascending key order: of two keys that normalise alike, the later wins.
  for (auto& o : *rows) out[normalizeDescriptionBuilderGroupKey(o.GroupKey, {})] = std::move(o);
  return out;
}

Result<std::vector<api::DescriptionBuilderGroup>> Core::resolveCanonicalDescriptionGroups(
    const Context& ctx, const api::PreparedMetadata& meta, const api::Request& req) {
  // The user's stored edit is the group's text whatever the groups were carried or built from,
  // so that it holds after a reload or a restart.
  auto storedOverrides = [&]() -> Result<DescriptionOverrideMap> {
    if (!repo_ || strings::TrimSpace(meta.SourcePath).empty()) return DescriptionOverrideMap{};
    return descriptionOverrideMap(ctx, meta.SourcePath);
  };
  const std::vector<api::DescriptionBuilderGroup>* carried = nullptr;
  if (req.DescriptionGroups && !req.DescriptionGroups->empty()) {
    carried = &*req.DescriptionGroups;
  } else if (!meta.DescriptionGroups.empty()) {
    carried = &meta.DescriptionGroups;
  }
  if (carried) {
    POMEX_ASSIGN_OR_RETURN(DescriptionOverrideMap overrides, storedOverrides());
    return withStoredDescriptionOverrides(api::CloneDescriptionBuilderGroups(*carried), overrides, fn());
  }
  if (!services_.Trackers) return Unexpected(errors::New("core: tracker service not configured"));
  auto resolved = resolveTrackersPreservingExplicitEmpty(req.Trackers, trackerResolutionRemoveForRequest(req, meta),
                                                         cfg_, log(), false, false, fn());
  if (resolved.explicitlyEmpty) return std::vector<api::DescriptionBuilderGroup>{};
  auto prep = services_.Trackers->BuildPreparation(ctx, trackerDryRunProcessingMeta(meta, req), resolved.trackers);
  if (!prep) return Unexpected(wrapCoreError(prep.error()));
  if (prep->Descriptions.empty()) return std::vector<api::DescriptionBuilderGroup>{};
  POMEX_ASSIGN_OR_RETURN(DescriptionOverrideMap overrides, storedOverrides());
  std::vector<api::DescriptionBuilderGroup> groups;
  for (const auto& d : prep->Descriptions) groups.push_back(buildDescriptionBuilderGroup(overrides, d, fn()));
  return groups;
}

Result<std::string> Core::descriptionBuilderPath(const Context& ctx, const api::Request& req, bool logRequest) {
  if (req.Paths.empty()) return Unexpected(ErrInvalidInput);
  if (!services_.Filesystem) return Unexpected(errors::New("core: filesystem service not configured"));
  if (!services_.Trackers) return Unexpected(errors::New("core: tracker service not configured"));
  if (!repo_) return Unexpected(errors::New("core: repository not configured"));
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
      out.found = !strings::TrimSpace(out.meta.SourcePath).empty();
    }
  }
  if (!out.found && services_.Metadata) {
    if (verbose) log().Debugf("core: description builder preparing metadata source=%s", path);
    POMEX_ASSIGN_OR_RETURN(api::UploadOptions opts, applyDefaultOptions(req.Options));
    api::Request single = req;
    single.Paths = {path};
    single.Options = opts;
    single.ExternalIDOverrides = effectiveExternalIDOverrides(req, path);
    auto prepared = services_.Metadata->Prepare(ctx, single);
    if (!prepared) return Unexpected(wrapCoreError(prepared.error()));
    POMEX_ASSIGN_OR_RETURN(out.meta,
                           applyRequestToPreparedMetaWithDerivedFields(log(), true, *prepared, single, cfg_, fn()));
    out.found = true;
    out.fresh = gui;
  }
  return out;
}

Result<api::PreparedMetadata> Core::ensureDescriptionBuilderMetadata(const Context& ctx, const std::string& path,
                                                                     const std::vector<std::string>& trackers,
                                                                     const api::Request& req,
                                                                     const api::PreparedMetadata& meta) {
  if (!services_.Metadata || !descriptionBuilderNeedsExternalMetadata(trackers, cfg_, meta, fn())) return meta;
  api::PreparedMetadata copy = deepCopyPreparedMetadata(meta);
  // The lookup fetches the Brazilian-Portuguese texts only for the record's own trackers.
  bool borrowTrackers = anyNeedsPTBR(trackers, fn()) && !anyNeedsPTBR(copy.Trackers, fn());
  if (borrowTrackers) copy.Trackers = trackers;
  auto resolved = services_.Metadata->ResolveExternalIDs(ctx, std::move(copy));
  if (!resolved) return Unexpected(wrapCoreError(resolved.error()));
  if (borrowTrackers) resolved->Trackers = meta.Trackers;
  if (req.Mode == api::kModeGUI && cacheableGUIPreparedMetaRequest(req)) {
    storeDupeCacheEntry(path, *resolved, {}, requestOverrideSignature(req, path), true);
  }
  return std::move(*resolved);
}

void Core::storeDescriptionBuilderPreparedCache(const std::string& path, const api::Request& req,
                                                const api::PreparedMetadata& meta) {
  if (req.Mode != api::kModeGUI || !cacheableGUIPreparedMetaRequest(req)) return;
  storeDupeCacheEntry(path, meta, {}, requestOverrideSignature(req, path), false);
}

Result<Core::DescriptionBuilderRun> Core::runDescriptionBuilder(const Context& ctx, const std::string& path,
                                                                const api::Request& req,
                                                                DescriptionBuilderRecord record) {
  DescriptionBuilderRun out;
  auto resolved = resolveTrackersPreservingExplicitEmpty(req.Trackers, record.meta.TrackersRemove, cfg_, log(), false,
                                                         false, fn());
  out.trackers = resolved.trackers;
  out.explicitlyEmpty = resolved.explicitlyEmpty;
  if (resolved.explicitlyEmpty) {
    out.meta = std::move(record.meta);
    return out;
  }
  bool needed = services_.Metadata && descriptionBuilderNeedsExternalMetadata(resolved.trackers, cfg_, record.meta, fn());
  POMEX_ASSIGN_OR_RETURN(out.meta, ensureDescriptionBuilderMetadata(ctx, path, resolved.trackers, req, record.meta));
  if (record.fresh && !needed) storeDescriptionBuilderPreparedCache(path, req, out.meta);
  auto prep = services_.Trackers->BuildPreparation(ctx, out.meta, resolved.trackers);
  if (!prep) {
    out.prepareErr = prep.error();
    return out;
  }
  out.preparation = std::move(*prep);
  return out;
}

Result<api::DescriptionBuilderPreview> Core::FetchDescriptionBuilderPreview(const Context& ctx, api::Request inReq) {
  POMEX_ASSIGN_OR_RETURN(api::Request req, resolveDescriptionOverrideRequest(ctx, inReq));
  POMEX_ASSIGN_OR_RETURN(std::string path, descriptionBuilderPath(ctx, req, true));
  POMEX_ASSIGN_OR_RETURN(DescriptionOverrideMap overrides, descriptionOverrideMap(ctx, path));
  POMEX_ASSIGN_OR_RETURN(DescriptionBuilderRecord record, findDescriptionBuilderRecord(ctx, path, req, true));
  api::DescriptionBuilderPreview out;
  out.SourcePath = path;
  if (!record.found) {
    log().Warnf("core: description builder missing metadata service for source=%s", path);
    if (overrides.empty()) return Unexpected(errors::New("core: metadata service not configured"));
    for (const auto& [key, o] : overrides) out.Groups.push_back(overrideOnlyGroup(key, {}, o, fn()));
    return out;
  }
  POMEX_ASSIGN_OR_RETURN(DescriptionBuilderRun built, runDescriptionBuilder(ctx, path, req, std::move(record)));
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
  log().Infof("core: description builder prepared source=%s groups=%d", built.meta.SourcePath,
              static_cast<int64_t>(out.Groups.size()));
  return out;
}

Result<api::DescriptionBuilderGroup> Core::FetchDescriptionBuilderGroupPreview(const Context& ctx,
                                                                               api::Request inReq) {
  std::string wanted(strings::TrimSpace(inReq.DescriptionOverrideGroup));
  if (wanted.empty() && !inReq.Trackers.empty()) wanted = fn().DescriptionOverrideGroupForTracker(inReq.Trackers.front());
  wanted = normalizeDescriptionBuilderGroupKey(wanted, inReq.Trackers);
  if (wanted.empty()) return Unexpected(ErrInvalidInput);

  POMEX_ASSIGN_OR_RETURN(api::Request req, resolveDescriptionOverrideRequest(ctx, inReq));
  POMEX_ASSIGN_OR_RETURN(std::string path, descriptionBuilderPath(ctx, req, false));
  POMEX_ASSIGN_OR_RETURN(DescriptionOverrideMap overrides, descriptionOverrideMap(ctx, path));
  POMEX_ASSIGN_OR_RETURN(DescriptionBuilderRecord record, findDescriptionBuilderRecord(ctx, path, req, false));
  if (!record.found) {
    auto it = overrides.find(wanted);
    if (it == overrides.end() || strings::TrimSpace(it->second.Description).empty()) {
      return Unexpected(errors::New("core: metadata service not configured"));
    }
    return overrideOnlyGroup(wanted, req.Trackers, it->second, fn());
  }
  POMEX_ASSIGN_OR_RETURN(DescriptionBuilderRun built, runDescriptionBuilder(ctx, path, req, std::move(record)));
  if (built.explicitlyEmpty) return api::DescriptionBuilderGroup{};
  if (built.prepareErr) return Unexpected(wrapCoreError(built.prepareErr));
  for (const auto& d : built.preparation.Descriptions) {
    if (!strings::EqualFold(normalizeDescriptionBuilderGroupKey(d.GroupKey, d.Trackers), wanted)) continue;
    api::DescriptionBuilderGroup g = buildDescriptionBuilderGroup(overrides, d, fn());
    if (g.Trackers.empty() && !built.trackers.empty()) g.Trackers = built.trackers;
    return g;
  }
  // The caller answers with a bare group after deleting an override.
  return Unexpected(ErrNotFound);
}

}  // namespace pomex::core
