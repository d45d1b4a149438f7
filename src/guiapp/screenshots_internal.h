// The screenshots controller: screenshot plans and captures, frame previews, the final
// selection, menu-image imports and image uploads, and the images the front end may read back:
// those inside the release working folders and those the core listed (its table below).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "api/request.h"
#include "api/screenshots.h"
#include "base/error.h"
#include "guiapp/app_internal.h"

namespace pomex::guiapp::internal {

// Paths reach the core as the front end sent them, blanks included; the checks trim only to find
// out whether a value is empty.
class ScreenshotsController : public AppController {
 public:
  using AppController::AppController;

  // Also opens files for ReadScreenshotImage: the paths of the plan's existing screenshots and of
  // its tracker image links become readable wherever they lie. Before that, a file outside the
  // release folders is refused.
  Result<api::ScreenshotPlan> FetchScreenshotPlan(const std::string& path, const api::ExternalIDOverrides& overrides,
                                                  const api::ReleaseNameOverrides& nameOverrides);
  Result<api::ScreenshotResult> GenerateScreenshots(const std::string& path, const api::ExternalIDOverrides& overrides,
                                                    const api::ReleaseNameOverrides& nameOverrides,
                                                    const std::vector<api::ScreenshotSelection>& selections,
                                                    const api::ScreenshotPurpose& purpose);
  Result<std::vector<api::ScreenshotImage>> ListUploadCandidates(const std::string& path,
                                                                 const api::ExternalIDOverrides& overrides,
                                                                 const api::ReleaseNameOverrides& nameOverrides);
  Result<std::vector<api::UploadedImageLink>> ListUploadedImages(const std::string& path,
                                                                 const api::ExternalIDOverrides& overrides,
                                                                 const api::ReleaseNameOverrides& nameOverrides);
  // Checks the path, then the host, then that images is not empty, so a call with several faults
  // names the first. A failure of one host comes back inside the result, not as an error.
  Result<api::UploadImagesResult> UploadImages(const std::string& path, const api::ExternalIDOverrides& overrides,
                                               const api::ReleaseNameOverrides& nameOverrides,
                                               const std::vector<std::string>& trackers, const std::string& host,
                                               const std::vector<api::ScreenshotImage>& images);
  // Takes no overrides, so the core's request carries only the path and the mode.
  Status DeleteUploadedImage(const std::string& path, const std::string& imagePath, const std::string& host);
  // Answers a PNG data URL; a frame without bytes is an error.
  Result<std::string> PreviewScreenshotFrame(const std::string& path, const api::ExternalIDOverrides& overrides,
                                             const api::ReleaseNameOverrides& nameOverrides, double timestampSeconds);
  Status DeleteScreenshot(const std::string& path, const api::ExternalIDOverrides& overrides,
                          const api::ReleaseNameOverrides& nameOverrides, const std::string& imagePath);
  Status DeleteTrackerImageURL(const std::string& path, const api::ExternalIDOverrides& overrides,
                               const api::ReleaseNameOverrides& nameOverrides, const std::string& url);
  Status SaveFinalScreenshotSelections(const std::string& path, const api::ExternalIDOverrides& overrides,
                                       const api::ReleaseNameOverrides& nameOverrides,
                                       const std::vector<api::ScreenshotImage>& images);
  Status ImportMenuImages(const std::string& path, const api::ExternalIDOverrides& overrides,
                          const api::ReleaseNameOverrides& nameOverrides, const std::vector<std::string>& paths);
  // Needs no core. The trimmed path must be absolute and free of "..", and lead to a regular file
  // of at most 67108864 bytes whose content looks like an image.
  Result<std::string> ReadScreenshotImage(const std::string& path);

  void bindMethods(MethodTable& t) override;

 private:
  // Remembers image files the core listed, so the front end may read them back.
  void mediaRememberImages(const std::vector<std::string>& paths);
  // Expects links to be resolved already, because the table's keys are resolved paths.
  bool mediaListedImage(const std::string& resolvedPath) const;

  // Mutable, so that the const lookup can lock it too.
  mutable std::mutex mediaImagesMu_;
  // This map and the next mirror each other: an entry added to or dropped from one has to be added
  // to or dropped from the other.
  std::map<std::string, uint64_t> mediaListedImages_;  // resolved path -> sequence
  std::map<uint64_t, std::string> mediaListedOrder_;   // sequence -> resolved path, oldest first
  // Grows with the entries, so the smallest key of mediaListedOrder_ is the oldest one.
  uint64_t mediaListedSeq_ = 0;
};

}  // namespace pomex::guiapp::internal
