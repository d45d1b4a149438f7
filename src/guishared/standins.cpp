#include "guishared/standins.h"

namespace pomex::guishared {

namespace {

template <class T>
Result<T> notImplemented() {
  return Unexpected(ErrNotImplemented);
}

Status notImplementedStatus() { return Unexpected(ErrNotImplemented); }

class standInScreenshots final : public api::ScreenshotService {
 public:
  Result<api::ScreenshotResult> Capture(const Context&, api::PreparedMetadata, std::vector<api::ScreenshotSelection>,
                                        api::ScreenshotPurpose) override { return notImplemented<api::ScreenshotResult>(); }
  Status Delete(const Context&, api::PreparedMetadata, std::string) override { return notImplementedStatus(); }
  Result<api::ScreenshotPlan> Plan(const Context&, api::PreparedMetadata, int64_t) override { return notImplemented<api::ScreenshotPlan>(); }
  Result<api::ScreenshotPreview> PreviewFrame(const Context&, api::PreparedMetadata, double) override { return notImplemented<api::ScreenshotPreview>(); }
  Status SaveFinalSelections(const Context&, api::PreparedMetadata, std::vector<api::ScreenshotImage>) override { return notImplementedStatus(); }
};

class standInDVDMenus final : public api::DVDMenuService {
 public:
  Result<api::DVDMenuEngineInfo> Capability(const Context&) override { return notImplemented<api::DVDMenuEngineInfo>(); }
  Result<api::DVDMenuCaptureResult> Capture(const Context&, api::PreparedMetadata, int64_t) override { return notImplemented<api::DVDMenuCaptureResult>(); }
  Status Delete(const Context&, api::PreparedMetadata, std::string) override { return notImplementedStatus(); }
  Result<std::vector<api::ScreenshotImage>> List(const Context&, api::PreparedMetadata) override { return notImplemented<std::vector<api::ScreenshotImage>>(); }
};

class standInTrackers final : public api::TrackerService {
 public:
  Result<api::PreparationPreview> BuildPreparation(const Context&, api::PreparedMetadata, std::vector<std::string>) override { return notImplemented<api::PreparationPreview>(); }
  Result<std::vector<api::TrackerDryRunEntry>> BuildUploadDryRun(const Context&, api::PreparedMetadata, std::vector<std::string>) override { return notImplemented<std::vector<api::TrackerDryRunEntry>>(); }
  Result<api::UploadSummary> Upload(const Context&, api::PreparedMetadata) override { return notImplemented<api::UploadSummary>(); }
};

class standInClients final : public api::ClientService {
 public:
  Status Inject(const Context&, api::PreparedMetadata, api::TorrentResult) override { return notImplementedStatus(); }
  Result<api::ClientSearchResult> SearchPathedTorrents(const Context&, api::PreparedMetadata) override { return notImplemented<api::ClientSearchResult>(); }
};

class standInDupes final : public api::DupeService {
 public:
  Result<api::DupeCheckSummary> Check(const Context&, api::PreparedMetadata, std::vector<std::string>) override { return notImplemented<api::DupeCheckSummary>(); }
};

class standInTrackerAuthBackend final : public trackerauth::Backend {
 public:
  Result<std::vector<api::TrackerAuthCapability>> Capabilities(const Context&) override { return notImplemented<std::vector<api::TrackerAuthCapability>>(); }
  Result<api::TrackerAuthStatus> Status(const Context&, const std::string&) override { return notImplemented<api::TrackerAuthStatus>(); }
  Result<api::TrackerAuthStatus> ImportCookies(const Context&, const std::string&, const std::string&,
                                               const std::string&) override { return notImplemented<api::TrackerAuthStatus>(); }
  Result<api::TrackerAuthStatus> Validate(const Context&, const std::string&) override { return notImplemented<api::TrackerAuthStatus>(); }
  Result<api::TrackerAuthStatus> Login(const Context&, const std::string&, const api::TrackerAuthLoginRequest&) override { return notImplemented<api::TrackerAuthStatus>(); }
  Result<api::TrackerAuthStatus> Complete2FA(const Context&, const trackerauth::Challenge&, const std::string&) override { return notImplemented<api::TrackerAuthStatus>(); }
  Result<api::TrackerAuthStatus> Delete(const Context&, const std::string&) override { return notImplemented<api::TrackerAuthStatus>(); }
};

}  // namespace

std::shared_ptr<api::ScreenshotService> NewStandInScreenshotService() { return std::make_shared<standInScreenshots>(); }
std::shared_ptr<api::DVDMenuService> NewStandInDVDMenuService() { return std::make_shared<standInDVDMenus>(); }
std::shared_ptr<api::TrackerService> NewStandInTrackerService() { return std::make_shared<standInTrackers>(); }
std::shared_ptr<api::ClientService> NewStandInClientService() { return std::make_shared<standInClients>(); }
std::shared_ptr<api::DupeService> NewStandInDupeService() { return std::make_shared<standInDupes>(); }
std::shared_ptr<trackerauth::Backend> NewStandInTrackerAuthBackend() {
  return std::make_shared<standInTrackerAuthBackend>();
}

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
