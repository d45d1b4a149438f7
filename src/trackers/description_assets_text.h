// The text side of a tracker's description assets: which builder group covers a tracker, how
// fetched descriptions are cleaned and combined, and how a tracker's stored image links and
// resolved screenshots are turned into the images to embed. Pure functions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "api/prepared_metadata.h"
#include "api/screenshots.h"
#include "api/stored_records.h"
#include "base/tracker_table.h"

namespace pomex::trackers {

// How a tracker's home wants fetched descriptions treated.
struct TrackerDescriptionText {
  // The builder group of a UNIT3D site that keeps a group of its own; empty for "unit3d".
  std::string overrideGroup = {};
  // The site shows the system's own signature itself, so a fetched one is dropped.
  bool stripsOwnSignature = false;
};

// A class rather than an alias, so that the homes' registrars can name it ahead.
class DescriptionTextRegistry final : public TrackerTable<TrackerDescriptionText> {};

// The process-wide table the description helpers read.
DescriptionTextRegistry& DescriptionTexts();

// "unit3d" for UNIT3D sites (or the site's registered group), the lower-case id for the others;
// empty for blank.
std::string DescriptionOverrideGroupForTracker(std::string_view tracker);
// The keys of the builder groups covering the tracker, best first.
std::vector<std::string> matchingPreparationDescriptionGroupKeys(const std::vector<api::DescriptionBuilderGroup>& groups,
                                                                std::string_view tracker);

// NFO blocks and the signatures of other tools removed (and the system's own where the tracker's
// home asks for it).
std::string sanitizeTrackerDescription(std::string_view tracker, std::string_view text);
std::string stripEmbeddedNFOBlocks(std::string_view text);
std::vector<api::TrackerMetadata> filterTrackerMetadataByName(const std::vector<api::TrackerMetadata>& records,
                                                              std::string_view tracker);
// Newest first; equal or missing times by tracker id.
std::vector<api::TrackerMetadata> sortedTrackerMetadata(const std::vector<api::TrackerMetadata>& records);
std::string combineDescriptions(std::string_view tracker, const std::vector<api::TrackerMetadata>& records);
std::vector<std::string> collectImageURLs(const std::vector<api::TrackerMetadata>& records);
bool isTMDBImageURL(std::string_view url);
// The links on the most common host, as screenshots.
std::vector<api::ScreenshotImage> resolveTrackerScreenshots(const std::vector<std::string>& urls);

std::string screenshotURLKey(const api::ScreenshotImage& image);
struct splitScreenshots {
  std::vector<api::ScreenshotImage> menu;
  std::vector<api::ScreenshotImage> screenshots;
};
// Images whose path is a menu selection go to the menu list; their links leave the other list.
splitScreenshots splitDescriptionScreenshots(const std::vector<api::ScreenshotImage>& images,
                                             const std::vector<api::ScreenshotFinalSelection>& selections);
splitScreenshots splitResolvedDescriptionScreenshots(const std::vector<api::ScreenshotSlot>& slots,
                                                     const std::vector<api::ScreenshotImage>& resolved,
                                                     const std::vector<api::ScreenshotFinalSelection>& selections);
std::string rewriteDescriptionSlotURLs(std::string_view text, const std::vector<api::ScreenshotSlot>& slots,
                                       const std::vector<api::ScreenshotImage>& resolved, bool final);

}  // namespace pomex::trackers
