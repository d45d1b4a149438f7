// The screenshot screen's operations: plan, capture, preview, delete and the final choice go to
// the screenshot service with the release's prepared record; a tracker image URL is dropped from
// the stored tracker data.
#include <string_view>
#include <utility>

#include "base/format.h"
#include "base/strings.h"
#include "core/core.h"
#include "core/errors_internal.h"

namespace pomex::core {

namespace {

// Each operation hands its own message to screenshotRelease, which returns it when the lookup ends
// without a found record, so the error names the action that lacked its preview.
constexpr std::string_view kPlanNeedsPreview = "core: screenshot plan requires metadata preview";
constexpr std::string_view kCaptureNeedsPreview = "core: screenshot capture requires metadata preview";
constexpr std::string_view kPreviewNeedsPreview = "core: screenshot preview requires metadata preview";
constexpr std::string_view kDeleteNeedsPreview = "core: screenshot delete requires metadata preview";
constexpr std::string_view kSaveNeedsPreview = "core: screenshot selection save requires metadata preview";

// A failed service result goes back with its error passed through wrapCoreError; a good one keeps
// its value. Errors from screenshotRelease do not take this way and reach the caller as they are.
template <class T>
Result<T> wrapped(Result<T> r) {
  if (!r) return Unexpected(wrapCoreError(r.error()));
  return r;
}

// The same for operations that yield no value. Being no template, this overload is preferred for a
// Status argument.
Status wrapped(Status st) {
  if (!st) return Unexpected(wrapCoreError(st.error()));
  return OkStatus();
}

}  // namespace

namespace {

// The steps every screenshot operation shares, the operation's own argument check (argOK) among
// them; the record is the cached or freshly prepared one.
Result<Core::MediaRelease> screenshotRelease(Core& core, const Context& ctx, const api::Request& req,
                                             std::string_view missing, bool argOK = true) {
  // The order of the checks decides which error wins: no path first, then no service, then a bad
  // argument. All three come before the lookup, so a request that fails one of them does not cause
  // a record to be prepared.
  if (req.Paths.empty()) return Unexpected(ErrInvalidInput);
  if (!core.services().Screenshots) return Unexpected(errors::New("core: screenshots service not configured"));
  if (!argOK) return Unexpected(ErrInvalidInput);
  POMEX_ASSIGN_OR_RETURN(Core::MediaRelease rel, core.resolveMediaRelease(ctx, req, true));
  // The lookup can succeed and still hold no record, so found is tested apart from the lookup's
  // error.
  if (!rel.found) return Unexpected(errors::New(std::string(missing)));
  return rel;
}

}  // namespace

Result<api::ScreenshotPlan> Core::FetchScreenshotPlan(const Context& ctx, api::Request req) {
  POMEX_ASSIGN_OR_RETURN(MediaRelease rel, screenshotRelease(*this, ctx, req, kPlanNeedsPreview));
  // screens is a field of its own, so moving meta out in the same call leaves it intact.
  return wrapped(services_.Screenshots->Plan(ctx, std::move(rel.meta), rel.screens));
}

Result<api::ScreenshotResult> Core::GenerateScreenshots(const Context& ctx, api::Request req,
                                                        std::vector<api::ScreenshotSelection> selections,
                                                        api::ScreenshotPurpose purpose) {
  // A capture needs at least one selection; an empty list gives ErrInvalidInput before the release
  // is looked up. The list must be tested here, before it is moved into the service.
  POMEX_ASSIGN_OR_RETURN(MediaRelease rel,
                         screenshotRelease(*this, ctx, req, kCaptureNeedsPreview, !selections.empty()));
  // The caller's context goes on unchanged: a capture-progress reporter in it reaches the workers.
  return wrapped(services_.Screenshots->Capture(ctx, std::move(rel.meta), std::move(selections), std::move(purpose)));
}

Result<api::ScreenshotPreview> Core::PreviewScreenshotFrame(const Context& ctx, api::Request req, double seconds) {
  POMEX_ASSIGN_OR_RETURN(MediaRelease rel, screenshotRelease(*this, ctx, req, kPreviewNeedsPreview));
  return wrapped(services_.Screenshots->PreviewFrame(ctx, std::move(rel.meta), seconds));
}

Status Core::DeleteScreenshot(const Context& ctx, api::Request req, std::string imagePath) {
  // A path of blanks alone is refused. The trimming serves just this test: the service receives
  // imagePath as the caller wrote it.
  POMEX_ASSIGN_OR_RETURN(MediaRelease rel, screenshotRelease(*this, ctx, req, kDeleteNeedsPreview,
                                                             !strings::TrimSpace(imagePath).empty()));
  // The service keeps the delete inside the release working folder, links resolved.
  return wrapped(services_.Screenshots->Delete(ctx, std::move(rel.meta), std::move(imagePath)));
}

Status Core::SaveFinalScreenshotSelections(const Context& ctx, api::Request req,
                                           std::vector<api::ScreenshotImage> images) {
  // There is no argument check here, so an empty image list goes through to the service.
  POMEX_ASSIGN_OR_RETURN(MediaRelease rel, screenshotRelease(*this, ctx, req, kSaveNeedsPreview));
  return wrapped(services_.Screenshots->SaveFinalSelections(ctx, std::move(rel.meta), std::move(images)));
}

// Works on the repository directly, so it runs without a screenshot service and has its own checks
// in place of screenshotRelease.
Status Core::DeleteTrackerImageURL(const Context& ctx, api::Request req, std::string imageURL) {
  if (req.Paths.empty()) return Unexpected(ErrInvalidInput);
  if (!repo_) return Unexpected(errors::New("core: repository not configured"));
  std::string target(strings::TrimSpace(imageURL));
  if (target.empty()) return Unexpected(ErrInvalidInput);
  // Only the resolved path is used below, so found is not tested as it is for the screenshot
  // operations.
  POMEX_ASSIGN_OR_RETURN(MediaRelease rel, resolveMediaRelease(ctx, req, false));
  auto records = repo_->ListTrackerMetadataByPath(ctx, rel.path);
  if (!records) return Unexpected(Errorf("core: tracker metadata lookup: %w", records.error()));
  for (auto& record : *records) {
    if (record.ImageURLs.empty()) continue;
    std::vector<std::string> kept;
    // Both sides are compared trimmed, and every match is dropped. With the target "u1", a stored
    // list of " u1 ", "u2", "u1" leaves just "u2"; kept entries stay untrimmed and in order.
    for (const auto& url : record.ImageURLs) {
      if (strings::TrimSpace(url) != target) kept.push_back(url);
    }
    // Equal sizes mean that nothing matched, so the record is not written again.
    if (kept.size() == record.ImageURLs.size()) continue;
    record.ImageURLs = std::move(kept);
    // A record without a source path gets the release's path before it is saved; one that has a
    // path keeps it.
    if (strings::TrimSpace(record.SourcePath).empty()) record.SourcePath = rel.path;
    // The first failed save ends the loop. Records saved before it stay changed, and later ones
    // are not visited.
    if (auto st = repo_->SaveTrackerMetadata(ctx, record); !st) {
      return Unexpected(Errorf("core: save tracker metadata: %w", st.error()));
    }
  }
  return OkStatus();
}

}  // namespace pomex::core
