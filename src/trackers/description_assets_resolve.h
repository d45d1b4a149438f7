// Resolution of a tracker's description assets for a release: the text by precedence (builder
// group, request override, fetched descriptions), the screenshots from the
// release's slots or the tracker's image links, and the release's slots themselves, read once
// per run into the preloaded data.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "api/logger.h"
#include "api/prepared_metadata.h"
#include "api/repository.h"
#include "api/screenshots.h"
#include "api/stored_records.h"
#include "base/context.h"
#include "base/error.h"
#include "trackers/adapter.h"
#include "trackers/description_assets.h"

namespace pomex::trackers {

// The concrete type behind a PreloadedAssets pointer, reached by dynamic_cast. Functions that take
// a preloadedAssets pointer read from it instead of the repository, and null means read the
// repository. They cannot tell an unfilled list from an empty one, so a half-filled object gives
// wrong answers, not errors.
struct preloadedAssets final : preloadedDescriptionAssetData {
  // Keys of this map and the next two containers are trimmed and upper-cased; look up with the
  // same form.
  std::map<std::string, std::string> groupDescriptions;
  std::map<std::string, std::string> trackerDescriptions;
  // Trackers that several groups name with differing texts. They have no entry in
  // trackerDescriptions.
  std::set<std::string> ambiguousTrackers;
  std::vector<api::TrackerMetadata> trackerRecords;
  std::vector<api::ScreenshotFinalSelection> selections;
  // Already narrowed to the links that serve current pictures; nothing filters them again on the
  // way out.
  std::vector<api::UploadedImageLink> uploads;
  std::vector<api::ScreenshotSlot> screenshotSlots;
  // Tells a loaded empty slot list from one not loaded yet. It must become true only after
  // screenshotSlots is set.
  bool screenshotSlotsLoaded = false;
};

using repoPtr = std::shared_ptr<api::MetadataRepository>;
using loggerPtr = std::shared_ptr<api::Logger>;

// Yields a null pointer, not an error, when there is no repository or the source path is blank. It
// may write slots to the repository.
Result<PreloadedAssets> preloadDescriptionAssetDataImpl(const Context& ctx, const repoPtr& repo,
                                                        const api::PreparedMetadata& meta);
// The copy can be changed without touching the source; null in gives null out.
PreloadedAssets clonePreloadedDescriptionAssetDataImpl(const PreloadedAssets& data);

// Returns an empty list without a repository or source path. If the release has no stored slots,
// the ones built are saved before they are returned, and a failed save fails the call.
Result<std::vector<api::ScreenshotSlot>> screenshotSlotsFromSource(const Context& ctx, std::string_view tracker,
                                                                   const repoPtr& repo, const loggerPtr& logger,
                                                                   preloadedAssets* data,
                                                                   const api::PreparedMetadata& meta);

// The same lookup, storing nothing (uploads disabled).
Result<std::vector<api::ScreenshotSlot>> screenshotSlotsFromSourceWithoutPersist(const Context& ctx,
                                                                                 std::string_view tracker,
                                                                                 const repoPtr& repo,
                                                                                 const loggerPtr& logger,
                                                                                 preloadedAssets* data,
                                                                                 const api::PreparedMetadata& meta);
// A null repository without preloaded data gives an empty list, and a missing record gives an
// error that callers may soften.
Result<std::vector<api::UploadedImageLink>> uploadedImagesFromSource(const Context& ctx, const repoPtr& repo,
                                                                     preloadedAssets* data,
                                                                     const api::PreparedMetadata& meta);

// The defaults describe fetched text, which is also what a cancelled resolution returns, with the
// text empty.
struct trackerDescription {
  std::string text;
  // True for a builder group's text and for the request override.
  bool fromUser = false;
  // True only for a builder group's text, which is complete in itself; an override is still a body
  // to be framed.
  bool final = false;
};
// Has no way to report failure: problems show only in the log and in a shorter or empty text.
trackerDescription resolveTrackerDescription(const Context& ctx, std::string_view tracker, const repoPtr& repo,
                                             const loggerPtr& logger, preloadedAssets* data,
                                             const api::PreparedMetadata& meta);
// Empty unless the release's KeepImages option is on.
std::vector<std::string> resolveTrackerImageURLs(const Context& ctx, std::string_view tracker, const repoPtr& repo,
                                                 const loggerPtr& logger, preloadedAssets* data,
                                                 const api::PreparedMetadata& meta);

// The data pointer may be null, and is borrowed for the call; its group lookups may be filled in
// on the way.
Result<DescriptionAssets> resolveDescriptionAssetsImpl(const Context& ctx, std::string_view tracker, const repoPtr& repo,
                                                       const loggerPtr& logger, preloadedAssets* data,
                                                       const api::PreparedMetadata& meta);
// A copy of the resolved assets when given, else a resolution without preloaded data.
Result<DescriptionAssets> ResolveDescriptionAssetsWithPrepared(const Context& ctx, std::string_view tracker,
                                                               const repoPtr& repo, const loggerPtr& logger,
                                                               const DescriptionAssets* resolved,
                                                               const api::PreparedMetadata& meta);
// Does nothing when logger or err is null, so callers can pass the outcome without testing it
// first.
void LogDescriptionAssetResolutionFailure(const loggerPtr& logger, std::string_view tracker, const Error* err);
// Call it after a resolution, with the same assets. Null assets are ignored, and both repo and
// data may be null, in which case the images are split without selections.
void applyResolvedDescriptionScreenshotsImpl(const Context& ctx, const repoPtr& repo, preloadedAssets* data,
                                             DescriptionAssets* assets,
                                             const std::vector<api::ScreenshotImage>& resolved,
                                             const api::PreparedMetadata& meta);

}  // namespace pomex::trackers
