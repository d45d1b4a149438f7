// The DVD-menu operations: the release's prepared record and the item limit go to the DVD menu
// service, whose errors come back wrapped.
#include <utility>

#include "base/strings.h"
#include "core/core.h"
#include "core/errors_internal.h"

namespace pomex::core {

namespace {

// The four operations share this error and test for the service before anything else, so a missing
// service is reported without first preparing a release.
Error dvdMenusNotConfigured() { return errors::New("core: DVD menu service not configured"); }

// The record of the request's single release: the cached one in "gui" mode, else prepared.
Result<api::PreparedMetadata> resolveDVDMenuMetadata(Core& core, const Context& ctx, const api::Request& req) {
  POMEX_ASSIGN_OR_RETURN(Core::MediaRelease rel, core.resolveMediaRelease(ctx, req, true));
  // A cache miss in "gui" mode comes back as a success with found unset, so it has to be turned
  // into an error here; otherwise the service would get a record holding little more than the
  // source path. Outside that mode a successful call sets found.
  if (!rel.found) return Unexpected(errors::New("core: DVD menu operation requires metadata preview"));
  return std::move(rel.meta);
}

}  // namespace

Result<api::DVDMenuEngineInfo> Core::DVDMenuCapability(const Context& ctx) {
  if (!services_.DVDMenus) return Unexpected(dvdMenusNotConfigured());
  auto info = services_.DVDMenus->Capability(ctx);
  if (!info) return Unexpected(wrapCoreError(info.error()));
  return info;
}

Result<api::DVDMenuCaptureResult> Core::CaptureDVDMenus(const Context& ctx, api::Request req) {
  if (!services_.DVDMenus) return Unexpected(dvdMenusNotConfigured());
  POMEX_ASSIGN_OR_RETURN(api::PreparedMetadata meta, resolveDVDMenuMetadata(*this, ctx, req));
  // The record is a local copy and can be moved into the service. The item limit comes from the
  // configuration, not from the request.
  auto result = services_.DVDMenus->Capture(ctx, std::move(meta), cfg_.ScreenshotHandling.ResolvedMaxMenuItems());
  if (!result) return Unexpected(wrapCoreError(result.error()));
  return result;
}

Result<std::vector<api::ScreenshotImage>> Core::ListDVDMenuScreenshots(const Context& ctx, api::Request req) {
  if (!services_.DVDMenus) return Unexpected(dvdMenusNotConfigured());
  POMEX_ASSIGN_OR_RETURN(api::PreparedMetadata meta, resolveDVDMenuMetadata(*this, ctx, req));
  auto list = services_.DVDMenus->List(ctx, std::move(meta));
  if (!list) return Unexpected(wrapCoreError(list.error()));
  return list;
}

Status Core::DeleteDVDMenuScreenshot(const Context& ctx, api::Request req, std::string imagePath) {
  if (!services_.DVDMenus) return Unexpected(dvdMenusNotConfigured());
  // A blank path is refused before the release is resolved, because resolving can run a whole
  // metadata preparation. The trimmed text serves this test alone; the service gets the path as
  // given.
  if (strings::TrimSpace(imagePath).empty()) return Unexpected(ErrInvalidInput);
  POMEX_ASSIGN_OR_RETURN(api::PreparedMetadata meta, resolveDVDMenuMetadata(*this, ctx, req));
  if (auto st = services_.DVDMenus->Delete(ctx, std::move(meta), std::move(imagePath)); !st) {
    return Unexpected(wrapCoreError(st.error()));
  }
  return OkStatus();
}

}  // namespace pomex::core
