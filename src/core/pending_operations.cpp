// Operations whose subsystems are still being built answer "not implemented" until then.
#include "core/core.h"
#include "core/errors_internal.h"

namespace pomex::core {

namespace {
Error pending() { return wrapCoreError(ErrNotImplemented); }
}  // namespace

Result<api::ScreenshotPlan> Core::FetchScreenshotPlan(const Context&, api::Request) { return Unexpected(pending()); }
Result<api::ScreenshotResult> Core::GenerateScreenshots(const Context&, api::Request, std::vector<api::ScreenshotSelection>,
                                                        api::ScreenshotPurpose) { return Unexpected(pending()); }
Result<api::ScreenshotPreview> Core::PreviewScreenshotFrame(const Context&, api::Request, double) { return Unexpected(pending()); }
Status Core::DeleteScreenshot(const Context&, api::Request, std::string) { return Unexpected(pending()); }
Status Core::DeleteTrackerImageURL(const Context&, api::Request, std::string) { return Unexpected(pending()); }
Status Core::SaveFinalScreenshotSelections(const Context&, api::Request, std::vector<api::ScreenshotImage>) { return Unexpected(pending()); }
Status Core::ImportMenuImages(const Context&, api::Request, std::vector<std::string>) { return Unexpected(pending()); }
Result<std::vector<api::ScreenshotImage>> Core::ListUploadCandidates(const Context&, api::Request) { return Unexpected(pending()); }
Result<std::vector<api::UploadedImageLink>> Core::ListUploadedImages(const Context&, api::Request) { return Unexpected(pending()); }
Result<api::UploadImagesResult> Core::UploadImages(const Context&, api::Request, std::string, std::vector<api::ScreenshotImage>) { return Unexpected(pending()); }
Status Core::DeleteUploadedImage(const Context&, api::Request, std::string, std::string) { return Unexpected(pending()); }
Result<api::DVDMenuEngineInfo> Core::DVDMenuCapability(const Context&) { return Unexpected(pending()); }
Result<api::DVDMenuCaptureResult> Core::CaptureDVDMenus(const Context&, api::Request) { return Unexpected(pending()); }
Result<std::vector<api::ScreenshotImage>> Core::ListDVDMenuScreenshots(const Context&, api::Request) { return Unexpected(pending()); }
Status Core::DeleteDVDMenuScreenshot(const Context&, api::Request, std::string) { return Unexpected(pending()); }

}  // namespace pomex::core
