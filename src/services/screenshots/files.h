// The screenshot files of a release working folder: their names and how a name reads back into
// an index and a time, the listings of captured and tracker images, and the tracker image links.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/prepared_metadata.h"
#include "api/screenshots.h"

namespace pomex::services::screenshots {

// The image-host key of a URL.
using HostKeyFunc = std::function<std::string(std::string_view url)>;

// Tolerance when a stored time is matched to a planned frame.
inline constexpr double kSelectionMatchToleranceSeconds = 0.5;
// A stored time this far from its file name's stamp was moved by the capture (below half a frame
// at 120 frames a second, above the rounding of old names).
inline constexpr double kMovedCaptureSeconds = 0.002;

std::string screenshotBaseName(const api::PreparedMetadata& meta);
// The current time is passed for preview names so that each preview gets a new file.
std::string buildScreenshotFilename(std::string_view base, int64_t index, std::string_view purpose, double seconds);
double parseScreenshotTimestamp(std::string_view path, std::string_view base);
// Among these files (the frames held before a capture), one that is the frame just written to
// `written`: named for the same point in time (whatever its index) with the same bytes; nullopt
// when none is. A frame captured again is then the picture already held, not a new name for it.
std::optional<std::string> heldFrameOf(const std::vector<std::string>& held, const std::string& written);
// The files in dir now (regular files, full paths).
std::vector<std::string> filesIn(const std::string& dir);
int64_t parseScreenshotIndex(std::string_view path, std::string_view base);
std::optional<int64_t> parseScreenshotIndexStrict(std::string_view path, std::string_view base);
std::string screenshotBaseFromFilename(std::string_view path);
bool screenshotTimestampMatchesSelection(const api::ScreenshotSelection& sel, double t, double frameRate);
bool isAllowedImageExt(std::string_view path);
// Whether path names something that exists and is not a folder.
bool isExistingFile(const std::string& path);
bool isPathWithinDir(std::string_view dir, std::string_view path);
std::vector<api::ScreenshotImage> listExistingScreens(const std::string& dir, const std::string& base);
// The listed images with what the screenshot table stores of each (matched by path): its time,
// which the file name holds only to the millisecond, and its width and height. An image without
// a stored size takes it from its header.
void applyStoredScreenshotFacts(std::vector<api::ScreenshotImage>& images, const std::vector<api::Screenshot>& rows);
std::vector<api::ScreenshotImage> listTrackerScreens(const std::string& dir, const std::string& base);
std::vector<api::ScreenshotLinkedImage> buildTrackerImageLinks(const std::string& dir,
                                                               const api::PreparedMetadata& meta,
                                                               const HostKeyFunc& hostKey);
std::string buildTrackerImageFilename(std::string_view url, int64_t position);
std::string trackerImageBaseStem(std::string_view url);
std::string trackerFolderName(std::string_view tracker);
std::vector<api::ScreenshotImage> filterUnlinkedTrackerScreens(const std::vector<api::ScreenshotImage>& images,
                                                               const std::vector<api::ScreenshotLinkedImage>& links);
std::optional<api::ScreenshotImage> buildScreenshotImage(const std::string& path, int64_t index);
std::vector<api::ScreenshotImage> mergeTrackerImagesIntoFinalSelections(
    std::vector<api::ScreenshotImage> images, const std::vector<api::ScreenshotLinkedImage>& links);
std::string selectionSourceLabel(const api::ScreenshotImage& image);

}  // namespace pomex::services::screenshots
