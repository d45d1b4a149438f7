#include "guishared/standins.h"

namespace pomex::guishared {

namespace {

template <class T>
Result<T> notImplemented() {
  return Unexpected(ErrNotImplemented);
}

Status notImplementedStatus() { return Unexpected(ErrNotImplemented); }

class standInDVDMenus final : public api::DVDMenuService {
 public:
  Result<api::DVDMenuEngineInfo> Capability(const Context&) override { return notImplemented<api::DVDMenuEngineInfo>(); }
  Result<api::DVDMenuCaptureResult> Capture(const Context&, api::PreparedMetadata, int64_t) override { return notImplemented<api::DVDMenuCaptureResult>(); }
  Status Delete(const Context&, api::PreparedMetadata, std::string) override { return notImplementedStatus(); }
  Result<std::vector<api::ScreenshotImage>> List(const Context&, api::PreparedMetadata) override { return notImplemented<std::vector<api::ScreenshotImage>>(); }
};


}  // namespace

std::shared_ptr<api::DVDMenuService> NewStandInDVDMenuService() { return std::make_shared<standInDVDMenus>(); }


}  // namespace pomex::guishared
