/*
 * Works out what one tracker's description consists of for a release: the text, the menu images,
 * the screenshots and the slots behind them. resolveDescriptionAssetsImpl settles the text first,
 * then loads or builds slots, and turns to tracker image links when the slots yield no image. The
 * loaders share one rule: when a preloadedAssets pointer is given, they answer from it and leave
 * the repository alone. preloadDescriptionAssetDataImpl fills that snapshot, and must set its
 * lists before it asks for slots, because slot building reads them back out of it.
 * applyResolvedDescriptionScreenshotsImpl runs after a resolution and rewrites the text and image
 * lists from the slots kept in the assets.
 */
#include "trackers/description_assets_resolve.h"

#include <algorithm>

#include "base/format.h"
#include "base/strings.h"
#include "trackers/description_assets_text.h"
#include "trackers/image_host_resolution.h"
#include "trackers/slots.h"
#include "trackers/slots_building.h"

namespace pomex::trackers {

namespace {

std::string assetsUpperID(std::string_view s) { return strings::ToUpper(strings::TrimSpace(s)); }

bool assetsBlank(std::string_view s) { return strings::TrimSpace(s).empty(); }

// The order of the checks is the contract: cancellation beats everything, preloaded data beats the
// repository, and a null repository means an empty list, not an error. cancelMsg must hold one %w
// for the context's error. Fetch errors are wrapped with %w too, so orNone can still recognise
// ErrNotFound in them.
template <class T, class Fetch>
Result<std::vector<T>> loadList(const Context& ctx, const char* cancelMsg, preloadedAssets* data,
                                std::vector<T> preloadedAssets::*field, const repoPtr& repo, Fetch fetch) {
  if (ctx.Done()) return Unexpected(Errorf(cancelMsg, ctx.Err()));
  // An empty preloaded list is an answer as well and does not cause a query. The list is copied
  // out, so callers may sort or move their result without disturbing the snapshot.
  if (data) return data->*field;
  if (!repo) return std::vector<T>{};
  auto r = fetch();
  if (!r) return Unexpected(Errorf("trackers: %w", r.error()));
  return std::move(*r);
}

Result<std::vector<api::TrackerMetadata>> trackerMetadataFromSource(const Context& ctx, const repoPtr& repo,
                                                                    preloadedAssets* data, const api::PreparedMetadata& meta) {
  return loadList(ctx, "trackers: load tracker metadata canceled: %w", data, &preloadedAssets::trackerRecords, repo,
                  [&] { return repo->ListTrackerMetadataByPath(ctx, meta.SourcePath); });
}
Result<std::vector<api::ScreenshotFinalSelection>> finalSelectionsFromSource(const Context& ctx, const repoPtr& repo,
                                                                             preloadedAssets* data,
                                                                             const api::PreparedMetadata& meta) {
  return loadList(ctx, "trackers: load final selections canceled: %w", data, &preloadedAssets::selections, repo,
                  [&] { return repo->ListFinalSelections(ctx, meta.SourcePath); });
}

// Not-found counts as none for the slot builders.
template <class T>
Result<std::vector<T>> orNone(Result<std::vector<T>> r) {
  // Only ErrNotFound is softened. Cancellation and other failures pass through unchanged, and the
  // callers return them.
  if (!r && errors::Is(r.error(), ErrNotFound)) return std::vector<T>{};
  return r;
}

// Every key is in assetsUpperID form, so lookups must convert their key the same way. An id is in
// trackers or in ambiguous, not in both.
struct groupLookups {
  std::map<std::string, std::string> groups;
  std::map<std::string, std::string> trackers;
  std::set<std::string> ambiguous;
};

// Builds the lookups in one pass over the groups and remembers them in data, when given, so that
// later calls skip the pass.
groupLookups preparedDescriptionGroupLookups(const std::vector<api::DescriptionBuilderGroup>& groups, preloadedAssets* data) {
  // One non-empty part is enough to treat the cache as filled, and groups is then ignored: data
  // must belong to the same release as the groups passed in. If all three are empty the pass
  // simply runs again.
  if (data && (!data->groupDescriptions.empty() || !data->trackerDescriptions.empty() || !data->ambiguousTrackers.empty())) {
    return {data->groupDescriptions, data->trackerDescriptions, data->ambiguousTrackers};
  }
  groupLookups g;
  for (const auto& grp : groups) {
    // When two groups share a key, the later one's text replaces the earlier one's.
    if (!assetsBlank(grp.GroupKey)) g.groups[assetsUpperID(grp.GroupKey)] = grp.RawDescription;
    for (const auto& t : grp.Trackers) {
      std::string id = assetsUpperID(t);
      // An id once found ambiguous stays so. With texts A, B, A for one tracker, the first is
      // stored, the second erases it and marks the id, and the third is skipped here; without this
      // check the third A would be stored as if undisputed.
      if (id.empty() || g.ambiguous.contains(id)) continue;
      auto it = g.trackers.find(id);
      // Texts that differ only in case or outer whitespace count as the same, so "Text " and
      // "text" do not make a tracker ambiguous; the later spelling is the one kept.
      if (it != g.trackers.end() &&
          !strings::EqualFold(strings::TrimSpace(it->second), strings::TrimSpace(grp.RawDescription))) {
        g.trackers.erase(it);
        g.ambiguous.insert(id);
        continue;
      }
      g.trackers[id] = grp.RawDescription;
    }
  }
  if (data) {
    data->groupDescriptions = g.groups;
    data->trackerDescriptions = g.trackers;
    data->ambiguousTrackers = g.ambiguous;
  }
  return g;
}

// A match by group key comes first, even for a tracker that is ambiguous by name; the groups'
// tracker lists are asked only when no key matches. An empty result tells the caller to go on to
// the next source of text.
std::string descriptionGroupFromPreparedMeta(std::string_view tracker, preloadedAssets* data, const api::PreparedMetadata& meta) {
  // Without groups in meta nothing is looked up, not even lookups already held by data.
  if (meta.DescriptionGroups.empty()) return "";
  auto g = preparedDescriptionGroupLookups(meta.DescriptionGroups, data);
  if (g.groups.empty() && g.trackers.empty() && g.ambiguous.empty()) return "";
  for (const auto& key : matchingPreparationDescriptionGroupKeys(meta.DescriptionGroups, tracker)) {
    auto it = g.groups.find(assetsUpperID(key));
    // The first key found decides, even if its text is blank; the tracker lists are not tried
    // after it.
    if (it != g.groups.end()) return it->second;
  }
  std::string id = assetsUpperID(tracker);
  // Where groups disagree about a tracker, neither text is picked.
  if (id.empty() || g.ambiguous.contains(id)) return "";
  auto it = g.trackers.find(id);
  return it == g.trackers.end() ? "" : it->second;
}

// Paths are trimmed because stored paths may carry outer whitespace, and blank ones are left out;
// the order of the selections is kept.
std::vector<std::string> finalChoicePaths(const std::vector<api::ScreenshotFinalSelection>& selections) {
  std::vector<std::string> out;
  for (const auto& s : selections) {
    if (!assetsBlank(s.ImagePath)) out.emplace_back(strings::TrimSpace(s.ImagePath));
  }
  return out;
}

// Builds slots for a release that has none stored. The sources are tried in turn: images in the
// description text, then the final selections, then tracker image links if images are kept. The
// first one that has something decides the branch, and uploaded links are applied to the result
// whichever it was.
Result<std::vector<api::ScreenshotSlot>> synthesizeScreenshotSlots(const Context& ctx, std::string_view tracker,
                                                                   const repoPtr& repo, const loggerPtr& logger,
                                                                   preloadedAssets* data, const api::PreparedMetadata& meta) {
  // This call reports no error: on cancellation or a failed load it only yields less text. The
  // loads below are what return such an error to the caller.
  trackerDescription desc = resolveTrackerDescription(ctx, tracker, repo, logger, data, meta);
  POMEX_ASSIGN_OR_RETURN(auto selections, orNone(finalSelectionsFromSource(ctx, repo, data, meta)));
  // The sort is stable, so selections with equal Order keep the sequence in which they were
  // loaded, and the slots built from them do not change places between runs.
  std::stable_sort(selections.begin(), selections.end(),
                   [](const api::ScreenshotFinalSelection& a, const api::ScreenshotFinalSelection& b) { return a.Order < b.Order; });
  POMEX_ASSIGN_OR_RETURN(auto records, orNone(trackerMetadataFromSource(ctx, repo, data, meta)));
  POMEX_ASSIGN_OR_RETURN(auto links, orNone(uploadedImagesFromSource(ctx, repo, data, meta)));
  auto slots = parseDescriptionImageSlots(meta.SourcePath, desc.text);
  if (!slots.empty()) {
    attachSelectionPathsToSlots(slots, selections);
    limitRenderableSlotsToSelections(slots, selections);
    appendSelectionOnlySlots(slots, selections);
  } else if (!selections.empty()) {
    slots = buildSelectionSlots(meta.SourcePath, selections);
  } else if (meta.Options.KeepImages) {
    auto urls = collectImageURLs(records);
    // The release's own TrackerData is used only when the stored records yield no link at all; the
    // two are not mixed.
    if (urls.empty()) urls = collectImageURLs(meta.TrackerData);
    slots = buildTrackerURLSlots(meta.SourcePath, urls);
  } else {
    if (logger) {
      logger->Tracef("trackers: screenshot slots tracker urls skipped keep_images=false tracker=%s", strings::TrimSpace(tracker));
    }
    // An empty result is not stored by loadScreenshotSlots, so a later run with images kept, or
    // with a selection made, gets to build slots afresh.
    return std::vector<api::ScreenshotSlot>{};
  }
  // Links and numbering come last, once the set of slots is settled, so that slots appended from
  // selections get their variants and their place like the rest.
  ApplyUploadedVariantsToSlots(slots, links);
  normalizeSlotOrders(slots);
  return slots;
}

// Brings slots stored by an earlier run into line with the selections and uploads of today. The
// result is not written back, so the stored slots stay as they were and each load repeats this
// work.
Result<std::vector<api::ScreenshotSlot>> completeStoredSlots(const Context& ctx, const repoPtr& repo, preloadedAssets* data,
                                                             const api::PreparedMetadata& meta,
                                                             std::vector<api::ScreenshotSlot> stored, bool keepAll) {
  POMEX_ASSIGN_OR_RETURN(auto selections, orNone(finalSelectionsFromSource(ctx, repo, data, meta)));
  // Blank paths stay out of the set, so a slot without an image path can never count as chosen.
  std::set<std::string> selected;
  for (const auto& s : selections) {
    if (!assetsBlank(s.ImagePath)) selected.insert(std::string(strings::TrimSpace(s.ImagePath)));
  }
  std::vector<api::ScreenshotSlot> slots;
  for (auto& s : stored) {
    const bool chosen = selected.contains(std::string(strings::TrimSpace(s.ImagePath)));
    // A slot of an earlier final choice goes with it: kept, it would stand before the new
    // choice's links, and the description would count none of them.
    const bool ofTheChoice = strings::EqualFold(strings::TrimSpace(s.SourceKind), "final_selection");
    // A slot that came from a final selection stays only while its picture is still selected, even
    // with keepAll. Any other slot stays if keepAll is set or its picture is selected. Example:
    // the choice moves from a.png to b.png with keepAll on; the final_selection slot of a.png is
    // dropped, while a slot taken from a tracker's description remains.
    if (ofTheChoice ? !chosen : !(keepAll || chosen)) continue;
    // Without keepAll the stored variants are discarded, so what the slot offers comes only from
    // the links applied below.
    if (!keepAll) s.Variants.clear();
    slots.push_back(std::move(s));
  }
  // Newly selected pictures need their slots before the links are applied; added afterwards, they
  // would be left without variants.
  appendSelectionOnlySlots(slots, selections);
  POMEX_ASSIGN_OR_RETURN(auto links, orNone(uploadedImagesFromSource(ctx, repo, data, meta)));
  ApplyUploadedVariantsToSlots(slots, links);
  normalizeSlotOrders(slots);
  return slots;
}

}  // namespace

// The narrowing to current pictures happens only inside the fetch. Preloaded uploads are returned
// as they are, because preloadDescriptionAssetDataImpl has already passed them through
// linksServingPictures.
Result<std::vector<api::UploadedImageLink>> uploadedImagesFromSource(const Context& ctx, const repoPtr& repo,
                                                                     preloadedAssets* data, const api::PreparedMetadata& meta) {
  // Only links of the pictures the files hold now: a link is of its picture's bytes, and serves
  // the final choice's picture of those bytes whatever its file is named.
  return loadList(ctx, "trackers: load uploaded images canceled: %w", data, &preloadedAssets::uploads, repo,
                  [&]() -> Result<std::vector<api::UploadedImageLink>> {
                    auto links = repo->ListUploadedImagesByPath(ctx, meta.SourcePath);
                    // The bare error is enough here, since loadList adds the prefix around
                    // whatever the fetch returns.
                    if (!links) return links;
                    // A release with no recorded selections is filtered against an empty path
                    // list; any other failure fails the whole load.
                    auto selections = orNone(repo->ListFinalSelections(ctx, meta.SourcePath));
                    if (!selections) return Unexpected(selections.error());
                    return linksServingPictures(std::move(*links), finalChoicePaths(*selections));
                  });
}

namespace {

// Synthesised slots are stored only when persist is on.
Result<std::vector<api::ScreenshotSlot>> loadScreenshotSlots(const Context& ctx, std::string_view tracker,
                                                             const repoPtr& repo, const loggerPtr& logger,
                                                             preloadedAssets* data, const api::PreparedMetadata& meta,
                                                             bool persist) {
  if (ctx.Done()) return Unexpected(Errorf("trackers: load screenshot slots canceled: %w", ctx.Err()));
  if (!repo || assetsBlank(meta.SourcePath)) return std::vector<api::ScreenshotSlot>{};
  // The flag is tested, not the list, so a preloaded empty list is final. While the preload itself
  // is running the flag is still false and the call goes on to the repository.
  if (data && data->screenshotSlotsLoaded) return data->screenshotSlots;
  auto stored = repo->ListScreenshotSlotsByPath(ctx, meta.SourcePath);
  if (!stored) return Unexpected(Errorf("trackers: %w", stored.error()));
  // Stored slots win over building new ones, and the tracker plays no part from here on: slots
  // belong to the source path, so the tracker whose run first built them has shaped them for all
  // the others.
  if (!stored->empty()) return completeStoredSlots(ctx, repo, data, meta, std::move(*stored), meta.Options.KeepImages);
  POMEX_ASSIGN_OR_RETURN(auto slots, synthesizeScreenshotSlots(ctx, tracker, repo, logger, data, meta));
  if (slots.empty() || !persist) return slots;
  // If storing fails, the slots just built are not returned either; the caller gets the error.
  if (auto st = repo->ReplaceScreenshotSlots(ctx, meta.SourcePath, slots); !st) {
    return Unexpected(Errorf("trackers: %w", st.error()));
  }
  return slots;
}

}  // namespace

// Stored slots are still read and completed here; only the saving of newly built ones is left out.
Result<std::vector<api::ScreenshotSlot>> screenshotSlotsFromSourceWithoutPersist(const Context& ctx,
                                                                                 std::string_view tracker,
                                                                                 const repoPtr& repo,
                                                                                 const loggerPtr& logger,
                                                                                 preloadedAssets* data,
                                                                                 const api::PreparedMetadata& meta) {
  return loadScreenshotSlots(ctx, tracker, repo, logger, data, meta, false);
}

Result<std::vector<api::ScreenshotSlot>> screenshotSlotsFromSource(const Context& ctx, std::string_view tracker,
                                                                   const repoPtr& repo, const loggerPtr& logger,
                                                                   preloadedAssets* data,
                                                                   const api::PreparedMetadata& meta) {
  return loadScreenshotSlots(ctx, tracker, repo, logger, data, meta, true);
}

// Picks the text and records where it came from: a group's text is marked fromUser and final, a
// request override only fromUser, and fetched text neither. Blank sources are passed over, so a
// group holding only spaces does not hide the override below it.
trackerDescription resolveTrackerDescription(const Context& ctx, std::string_view tracker, const repoPtr& repo,
                                             const loggerPtr& logger, preloadedAssets* data,
                                             const api::PreparedMetadata& meta) {
  if (ctx.Done()) return {};
  std::string id(strings::TrimSpace(tracker));
  std::string group = descriptionGroupFromPreparedMeta(tracker, data, meta);
  if (!assetsBlank(group)) {
    if (logger) {
      logger->Tracef("trackers: canonical group description applied source=%s tracker=%s len=%d", meta.SourcePath, id,
                     static_cast<int64_t>(strings::TrimSpace(group).size()));
    }
    return {group, true, true};
  }
  if (!assetsBlank(meta.DescriptionOverride)) {
    if (logger) {
      logger->Tracef("trackers: request description override applied source=%s len=%d", meta.SourcePath,
                     static_cast<int64_t>(meta.DescriptionOverride.size()));
    }
    return {meta.DescriptionOverride, true, false};
  }
  // The user's stored edits are not read here: the core lays each over the group of the very
  // trackers it was saved for, and hands the groups on with the record.
  auto stored = trackerMetadataFromSource(ctx, repo, data, meta);
  std::vector<api::TrackerMetadata> records;
  if (!stored) {
    // A failed load is logged and treated as no stored records, so the text can still come from
    // the release's own TrackerData.
    if (logger) logger->Debugf("trackers: description assets failed to load tracker metadata: %v", stored.error());
  } else {
    records = *stored;
  }
  // Taken before the append, since the trace below reports stored and supplied records separately.
  size_t fromDB = records.size();
  // Stored records go in front of the ones supplied with the release, so combineDescriptions
  // receives them first.
  records.insert(records.end(), meta.TrackerData.begin(), meta.TrackerData.end());
  auto own = filterTrackerMetadataByName(records, tracker);
  // Records of the tracker itself push out all others; if it has none, everything stays in. With
  // one record each for BLU and HDB, a call for BLU combines one record and a call for ACM
  // combines both.
  if (!own.empty()) records = std::move(own);
  std::string text = combineDescriptions(tracker, records);
  if (logger) {
    logger->Tracef("trackers: description assets description sources db=%d meta=%d combined=%d desc_len=%d",
                   static_cast<int64_t>(fromDB), static_cast<int64_t>(meta.TrackerData.size()),
                   static_cast<int64_t>(records.size()), static_cast<int64_t>(strings::TrimSpace(text).size()));
  }
  return {text, false, false};
}

// Gives the image links kept for a tracker, or none unless the release keeps images. Unlike the
// text, stored and supplied records are not merged: one of the two lists is chosen and passed to
// pick.
std::vector<std::string> resolveTrackerImageURLs(const Context& ctx, std::string_view tracker, const repoPtr& repo,
                                                 const loggerPtr& logger, preloadedAssets* data,
                                                 const api::PreparedMetadata& meta) {
  if (ctx.Done()) return {};
  std::string id(strings::TrimSpace(tracker));
  if (!meta.Options.KeepImages) {
    if (logger) logger->Tracef("trackers: description assets tracker urls skipped keep_images=false tracker=%s", id);
    return {};
  }
  // Prefers the tracker's own records and uses the whole list when there are none. Own records
  // without links still win, and the result is then empty.
  auto pick = [&](const std::vector<api::TrackerMetadata>& records, const char* source) {
    auto own = filterTrackerMetadataByName(records, id);
    if (!own.empty()) {
      if (logger) {
        // The format is built in two steps: Sprintf fills in the source and turns %%s and %%d into
        // %s and %d, which Tracef then fills. For "db" the middle step reads "source=db tracker=%s
        // records=%d filtered=%d".
        logger->Tracef(Sprintf("trackers: description assets tracker urls source=%s tracker=%%s records=%%d filtered=%%d", source),
                       id, static_cast<int64_t>(records.size()), static_cast<int64_t>(own.size()));
      }
      return collectImageURLs(own);
    }
    if (logger) {
      logger->Tracef(Sprintf("trackers: description assets tracker urls source=%s tracker=%%s records=%%d", source), id,
                     static_cast<int64_t>(records.size()));
    }
    return collectImageURLs(records);
  };
  auto stored = trackerMetadataFromSource(ctx, repo, data, meta);
  if (!stored && logger) logger->Debugf("trackers: description assets failed to load tracker image urls: %v", stored.error());
  // One stored record is enough to keep the supplied ones out, even if it has no image links. A
  // failed load, like an empty list, leads to the supplied records.
  if (stored && !stored->empty()) return pick(*stored, "db");
  return pick(meta.TrackerData, "meta");
}

// Cancellation on entry is the only error returned. Later trouble with slots, images or selections
// is logged or passed over, and the caller still gets the text with fewer images.
Result<DescriptionAssets> resolveDescriptionAssetsImpl(const Context& ctx, std::string_view tracker, const repoPtr& repo,
                                                       const loggerPtr& logger, preloadedAssets* data,
                                                       const api::PreparedMetadata& meta) {
  if (ctx.Done()) return Unexpected(Errorf("trackers: resolve description assets canceled: %w", ctx.Err()));
  DescriptionAssets assets;
  // Without a repository or a source path only the text is filled, from a group or else the
  // request override. TrackerData is not consulted, and slots and images stay empty.
  if (!repo || assetsBlank(meta.SourcePath)) {
    std::string group = descriptionGroupFromPreparedMeta(tracker, data, meta);
    bool fromGroup = !assetsBlank(group);
    assets.Description = sanitizeTrackerDescription(tracker, fromGroup ? group : meta.DescriptionOverride);
    // Both flags are judged on the sanitized text, so a text that sanitizing empties counts as
    // none. Final is therefore never set without Override.
    assets.Override = !assetsBlank(assets.Description);
    assets.Final = fromGroup && assets.Override;
    return assets;
  }
  if (logger) logger->Tracef("trackers: description assets start tracker=%s source=%s", strings::TrimSpace(tracker), meta.SourcePath);
  trackerDescription desc = resolveTrackerDescription(ctx, tracker, repo, logger, data, meta);

  std::vector<api::ScreenshotSlot> slots;
  std::vector<api::ScreenshotImage> images;
  // A cancellation noticed after the text was resolved costs only the images; the text already
  // found is still delivered.
  if (ctx.Done()) {
    if (logger) {
      logger->Warnf("trackers: description assets screenshots degraded for %s: %v", tracker,
                    Errorf("trackers: resolve description screenshots canceled: %w", ctx.Err()));
    }
  } else {
    auto loaded = screenshotSlotsFromSource(ctx, tracker, repo, logger, data, meta);
    if (!loaded && logger) logger->Debugf("trackers: description assets failed to load screenshot slots: %v", loaded.error());
    if (loaded) slots = std::move(*loaded);
    // This also runs when the slots failed to load: the list is then empty, and an empty selection
    // leads to the tracker links below.
    auto chosen = selectScreenshotsFromSlots(tracker, slots, imageHostPolicy{});
    if (!chosen && logger) {
      logger->Warnf("trackers: description assets slot screenshot resolution failed tracker=%s: %v", tracker, chosen.error());
    }
    if (chosen && !chosen->images.empty()) {
      if (logger) {
        logger->Tracef("trackers: description assets screenshots source=slots slots=%d resolved=%d",
                       static_cast<int64_t>(slots.size()), static_cast<int64_t>(chosen->images.size()));
      }
      images = std::move(chosen->images);
    } else {
      // The images now come from links and not from the slots, so the slots are dropped. Otherwise
      // applyResolvedDescriptionScreenshotsImpl would later rewrite the text by slots that do not
      // belong to these images.
      slots.clear();
      auto urls = resolveTrackerImageURLs(ctx, tracker, repo, logger, data, meta);
      if (logger) {
        logger->Tracef("trackers: description assets screenshots source=tracker_urls tracker=%s urls=%d", tracker,
                       static_cast<int64_t>(urls.size()));
      }
      images = resolveTrackerScreenshots(urls);
    }
  }
  if (logger) {
    logger->Tracef("trackers: description assets resolved desc_len=%d screenshots=%d",
                   static_cast<int64_t>(strings::TrimSpace(desc.text).size()), static_cast<int64_t>(images.size()));
  }
  std::vector<api::ScreenshotFinalSelection> selections;
  // The selections serve only to split the images into menus and screenshots, so they are not
  // loaded when there is nothing to split. If the load fails, the split goes on with an empty
  // list.
  if (!images.empty()) {
    if (auto sel = finalSelectionsFromSource(ctx, repo, data, meta)) selections = std::move(*sel);
  }
  auto split = splitDescriptionScreenshots(images, selections);
  assets.MenuImages = std::move(split.menu);
  assets.Screenshots = std::move(split.screenshots);
  assets.Slots = std::move(slots);
  assets.Description = sanitizeTrackerDescription(tracker, desc.text);
  bool present = !assetsBlank(assets.Description);
  assets.Override = desc.fromUser && present;
  assets.Final = desc.final && present;
  return assets;
}

Result<DescriptionAssets> ResolveDescriptionAssetsWithPrepared(const Context& ctx, std::string_view tracker,
                                                               const repoPtr& repo, const loggerPtr& logger,
                                                               const DescriptionAssets* resolved,
                                                               const api::PreparedMetadata& meta) {
  // A given resolution is returned as it stands, without looking at ctx or the repository.
  if (resolved) return *resolved;
  return resolveDescriptionAssetsImpl(ctx, tracker, repo, logger, nullptr, meta);
}

void LogDescriptionAssetResolutionFailure(const loggerPtr& logger, std::string_view tracker, const Error* err) {
  if (!logger || !err) return;
  logger->Warnf("trackers: %s description assets unavailable, continuing with empty assets: %v", assetsUpperID(tracker), *err);
}

// Changes the assets in place. Their Slots must still be the ones from the resolution, because the
// rewrite and the split both work from them.
void applyResolvedDescriptionScreenshotsImpl(const Context& ctx, const repoPtr& repo, preloadedAssets* data,
                                             DescriptionAssets* assets,
                                             const std::vector<api::ScreenshotImage>& resolved,
                                             const api::PreparedMetadata& meta) {
  if (!assets) return;
  // Final is handed on because a finished text is to keep its own links, while other text gets the
  // resolved ones.
  assets->Description = rewriteDescriptionSlotURLs(assets->Description, assets->Slots, resolved, assets->Final);
  // A finished text carries its own images, but the lists stay: trackers that send screenshot
  // links in form fields of their own (ASC, BT, TL ...) need them beside the text.
  std::vector<api::ScreenshotFinalSelection> selections;
  if (repo || data) {
    if (auto sel = finalSelectionsFromSource(ctx, repo, data, meta)) selections = std::move(*sel);
  }
  auto split = splitResolvedDescriptionScreenshots(assets->Slots, resolved, selections);
  // Both lists are replaced as a whole: images found earlier that are not among the resolved ones
  // do not remain.
  assets->Screenshots = std::move(split.screenshots);
  assets->MenuImages = std::move(split.menu);
}

Result<PreloadedAssets> preloadDescriptionAssetDataImpl(const Context& ctx, const repoPtr& repo,
                                                        const api::PreparedMetadata& meta) {
  if (ctx.Done()) return Unexpected(Errorf("trackers: preload description assets canceled: %w", ctx.Err()));
  // Success with a null pointer: there is nothing to preload, and callers must be ready for null
  // as well as for an error.
  if (!repo || assetsBlank(meta.SourcePath)) return PreloadedAssets{};
  auto data = std::make_shared<preloadedAssets>();
  // The result is ignored on purpose; the call is made to fill the lookups in data, which the slot
  // building below already uses.
  preparedDescriptionGroupLookups(meta.DescriptionGroups, data.get());
  // These reads go straight to the repository and do not pass through orNone, so any error ends
  // the preload.
  auto records = repo->ListTrackerMetadataByPath(ctx, meta.SourcePath);
  if (!records) return Unexpected(Errorf("trackers: %w", records.error()));
  auto selections = repo->ListFinalSelections(ctx, meta.SourcePath);
  if (!selections) return Unexpected(Errorf("trackers: %w", selections.error()));
  auto uploads = repo->ListUploadedImagesByPath(ctx, meta.SourcePath);
  if (!uploads) return Unexpected(Errorf("trackers: %w", uploads.error()));
  // The lists must be in place before the slot call below, since the loaders now answer from data;
  // an unset list would be taken for an empty one and the slots would lack selections or links.
  data->trackerRecords = std::move(*records);
  data->selections = std::move(*selections);
  // Reads data->selections because the local result has just been moved from.
  data->uploads = linksServingPictures(std::move(*uploads), finalChoicePaths(data->selections));
  // The slots are for the release, hence the empty tracker name. This call may also store newly
  // built slots.
  POMEX_ASSIGN_OR_RETURN(auto slots, screenshotSlotsFromSource(ctx, "", repo, nullptr, data.get(), meta));
  data->screenshotSlots = std::move(slots);
  // Set only now: set before the call above, it would have made that call return the still empty
  // list.
  data->screenshotSlotsLoaded = true;
  return PreloadedAssets(data);
}

PreloadedAssets clonePreloadedDescriptionAssetDataImpl(const PreloadedAssets& data) {
  auto* src = dynamic_cast<const preloadedAssets*>(data.get());
  // Null comes back for a null input and for data of another type alike.
  if (!src) return nullptr;
  // The records hold only values, so a copy shares nothing with its source.
  return std::make_shared<preloadedAssets>(*src);
}

}  // namespace pomex::trackers
