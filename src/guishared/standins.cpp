#include "guishared/standins.h"

namespace pomex::guishared {

namespace {

template <class T>
Result<T> notImplemented() {
  return Unexpected(ErrNotImplemented);
}

Status notImplementedStatus() { return Unexpected(ErrNotImplemented); }

class standInMetadata final : public api::MetadataService {
 public:
  Result<api::PreparedMetadata> ApplyArrData(const Context&, api::PreparedMetadata) override { return notImplemented<api::PreparedMetadata>(); }
  Result<api::PreparedMetadata> ApplyMediaDetails(const Context&, api::PreparedMetadata) override { return notImplemented<api::PreparedMetadata>(); }
  Result<api::PreparedMetadata> ApplyDarodIrarIDs(const Context&, api::PreparedMetadata) override { return notImplemented<api::PreparedMetadata>(); }
  Result<api::PreparedMetadata> ApplyTrackerClaims(const Context&, api::PreparedMetadata) override { return notImplemented<api::PreparedMetadata>(); }
  Result<api::PreparedMetadata> EnrichTrackerData(const Context&, api::PreparedMetadata) override { return notImplemented<api::PreparedMetadata>(); }
  Result<api::PreparedMetadata> Prepare(const Context&, api::Request) override { return notImplemented<api::PreparedMetadata>(); }
  Result<api::PreparedMetadata> RefreshPreparedMetadata(const Context&, api::PreparedMetadata) override { return notImplemented<api::PreparedMetadata>(); }
  Result<api::PreparedMetadata> ResolveExternalIDs(const Context&, api::PreparedMetadata) override { return notImplemented<api::PreparedMetadata>(); }
};

class standInDVDMenus final : public api::DVDMenuService {
 public:
  Result<api::DVDMenuEngineInfo> Capability(const Context&) override { return notImplemented<api::DVDMenuEngineInfo>(); }
  Result<api::DVDMenuCaptureResult> Capture(const Context&, api::PreparedMetadata, int64_t) override { return notImplemented<api::DVDMenuCaptureResult>(); }
  Status Delete(const Context&, api::PreparedMetadata, std::string) override { return notImplementedStatus(); }
  Result<std::vector<api::ScreenshotImage>> List(const Context&, api::PreparedMetadata) override { return notImplemented<std::vector<api::ScreenshotImage>>(); }
};



}  // namespace

std::shared_ptr<api::MetadataService> NewStandInMetadataService() { return std::make_shared<standInMetadata>(); }
std::shared_ptr<api::DVDMenuService> NewStandInDVDMenuService() { return std::make_shared<standInDVDMenus>(); }

Status StandInPackageFunctions::ApplyRequestScopedAudioPolicy(api::PreparedMetadata*, api::Logger&,
                                                              const config::Config&) {
  return notImplementedStatus();
}
Status StandInPackageFunctions::RebuildReleaseName(api::PreparedMetadata*, api::Logger&) {
  return notImplementedStatus();
}
Result<std::string> StandInPackageFunctions::RenderDescription(std::string_view) {
  return notImplemented<std::string>();
}

}  // namespace pomex::guishared
