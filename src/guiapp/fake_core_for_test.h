// A core for tests: every operation answers "not implemented" except the ones a test sets up.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "api/services.h"

namespace pomex::guiapp::testing {

using namespace pomex::api;  // the record names of the core interface

// Can be used as it is, or derived from when a test needs more hooks or further interfaces, as
// DVDCore does. Closing is the exception among the operations: it succeeds without any setup.
class FakeCore : public api::Core {
 public:
  // Optional; runs inside Close, on whichever thread closes the core.
  std::function<void()> onClose;
  // Optional; gets the caller's context too, so a test can check that a deadline was set.
  std::function<Status(const Context&, std::string)> deleteHistoryRelease;
  // Atomic because a core may be closed on a job's thread while the test reads the count.
  std::atomic<int> closes{0};

  // Counts each call and does not stop at the first, so a test that expects 1 also notices a
  // second close. The count is raised before the callback, which therefore sees its own close
  // included.
  Status Close() override {
    ++closes;
    if (onClose) onClose();
    return OkStatus();
  }
  Status DeleteHistoryRelease(const Context& ctx, std::string sourcePath) override {
    // An empty std::function throws when called, so the hook is tested first.
    if (deleteHistoryRelease) return deleteHistoryRelease(ctx, std::move(sourcePath));
    return Unexpected(ErrNotImplemented);
  }
  // The return type is spelled pomex::Result because the using directive above also brings in the
  // record api::Result, which would make a plain Result ambiguous. If the interface gains another
  // pure virtual operation, it needs an override here too, or the fake can no longer be created.
  pomex::Result<UploadReview> BuildUploadReview(const Context&, Request) override { return Unexpected(ErrNotImplemented); }
  pomex::Result<DVDMenuCaptureResult> CaptureDVDMenus(const Context&, Request) override { return Unexpected(ErrNotImplemented); }
  pomex::Result<DupeCheckSummary> CheckDupes(const Context&, Request) override { return Unexpected(ErrNotImplemented); }
  pomex::Result<int64_t> DeleteAllHistoryReleases(const Context&) override { return Unexpected(ErrNotImplemented); }
  // DVDCore falls back to this refusal when its remove hook is unset.
  Status DeleteDVDMenuScreenshot(const Context&, Request, std::string) override { return Unexpected(ErrNotImplemented); }
  Status DeleteScreenshot(const Context&, Request, std::string) override { return Unexpected(ErrNotImplemented); }
  Status DeleteTrackerImageURL(const Context&, Request, std::string) override { return Unexpected(ErrNotImplemented); }
  Status DeleteUploadedImage(const Context&, Request, std::string, std::string) override { return Unexpected(ErrNotImplemented); }
  pomex::Result<PlaylistListing> DiscoverPlaylists(const Context&, std::string) override { return Unexpected(ErrNotImplemented); }
  pomex::Result<DescriptionBuilderGroup> FetchDescriptionBuilderGroupPreview(const Context&, Request) override { return Unexpected(ErrNotImplemented); }
  pomex::Result<DescriptionBuilderPreview> FetchDescriptionBuilderPreview(const Context&, Request) override { return Unexpected(ErrNotImplemented); }
  pomex::Result<MetadataPreview> FetchMetadataPreview(const Context&, Request) override { return Unexpected(ErrNotImplemented); }
  pomex::Result<PreparationPreview> FetchPreparationPreview(const Context&, Request) override { return Unexpected(ErrNotImplemented); }
  pomex::Result<ScreenshotPlan> FetchScreenshotPlan(const Context&, Request) override { return Unexpected(ErrNotImplemented); }
  pomex::Result<TrackerDryRunPreview> FetchTrackerDryRunPreview(const Context&, Request) override { return Unexpected(ErrNotImplemented); }
  pomex::Result<ScreenshotResult> GenerateScreenshots(const Context&, Request, std::vector<ScreenshotSelection>, ScreenshotPurpose) override { return Unexpected(ErrNotImplemented); }
  // The app's history reads go to the repository. Were one routed to the core instead, this
  // refusal and the one in ListHistory would make the history tests fail.
  pomex::Result<HistoryOverview> GetHistoryOverview(const Context&, std::string) override { return Unexpected(ErrNotImplemented); }
  Status ImportMenuImages(const Context&, Request, std::vector<std::string>) override { return Unexpected(ErrNotImplemented); }
  // Also the fallback of DVDCore, whose list hook replaces it when set.
  pomex::Result<std::vector<ScreenshotImage>> ListDVDMenuScreenshots(const Context&, Request) override { return Unexpected(ErrNotImplemented); }
  pomex::Result<std::vector<HistoryEntry>> ListHistory(const Context&) override { return Unexpected(ErrNotImplemented); }
  pomex::Result<std::vector<ScreenshotImage>> ListUploadCandidates(const Context&, Request) override { return Unexpected(ErrNotImplemented); }
  pomex::Result<std::vector<UploadedImageLink>> ListUploadedImages(const Context&, Request) override { return Unexpected(ErrNotImplemented); }
  pomex::Result<PlaylistSelection> LoadPlaylistSelection(const Context&, std::string) override { return Unexpected(ErrNotImplemented); }
  pomex::Result<ScreenshotPreview> PreviewScreenshotFrame(const Context&, Request, double) override { return Unexpected(ErrNotImplemented); }
  pomex::Result<std::string> RenderDescription(const Context&, std::string) override { return Unexpected(ErrNotImplemented); }
  // The outer Result is the value or error wrapper, the inner one the record of an upload run.
  pomex::Result<api::Result> RunUpload(const Context&, Request) override { return Unexpected(ErrNotImplemented); }
  pomex::Result<api::Result> RunUploadPrepared(const Context&, Request) override { return Unexpected(ErrNotImplemented); }
  pomex::Result<DescriptionBuilderGroup> SaveDescriptionOverride(const Context&, Request, std::string) override { return Unexpected(ErrNotImplemented); }
  Status SaveFinalScreenshotSelections(const Context&, Request, std::vector<ScreenshotImage>) override { return Unexpected(ErrNotImplemented); }
  Status SavePlaylistSelection(const Context&, std::string, std::vector<std::string>, bool) override { return Unexpected(ErrNotImplemented); }
  pomex::Result<UploadImagesResult> UploadImages(const Context&, Request, std::string, std::vector<ScreenshotImage>) override { return Unexpected(ErrNotImplemented); }
};

}  // namespace pomex::guiapp::testing
