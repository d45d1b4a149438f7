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

std::shared_ptr<api::MetadataService> NewStandInMetadataService() { return std::make_shared<standInMetadata>(); }
std::shared_ptr<api::DVDMenuService> NewStandInDVDMenuService() { return std::make_shared<standInDVDMenus>(); }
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

}  // namespace pomex::guishared
