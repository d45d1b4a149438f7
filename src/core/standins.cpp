/*
 * Supplies placeholder services and a few small helpers that let the core be built and run without
 * the real subsystems. The service classes stay private to this file and are handed out through
 * factory functions as pointers to their interfaces; their operations do no work and answer
 * ErrNotImplemented. The tracker catalog check is different: it asks the real catalog unless a
 * test has installed a function, and a mutex guards that shared hook. The remaining helpers either
 * leave their input alone, forward to the tracker-auth package or compute a small answer from
 * their argument.
 */
#include "core/standins.h"

#include <mutex>

#include "base/strings.h"
#include "trackerauth/service.h"
#include "trackers/catalog.h"

namespace pomex::core {

namespace {

// Guards the function behind catalogHook; hold it for every use of the reference that catalogHook
// returns.
std::mutex catalogMu;
// The hook is a local static, so it exists from the first call on, whatever the order in which
// other files' globals are initialised. It starts empty, which means that no test catalog is
// installed.
std::function<bool(std::string_view)>& catalogHook() {
  static std::function<bool(std::string_view)> hook;
  return hook;
}

// The type has to be named at each call because no argument carries it. Operations that return a
// plain Status cannot use this and return the sentinel directly.
template <class T>
Result<T> notImplemented() {
  return Unexpected(ErrNotImplemented);
}

// The record is taken by value and dropped with the failure, so a caller that moved its record in
// does not get it back.
class StandInMetadata final : public api::MetadataService {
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

// Fails with the sentinel and not with an empty plan or result, so callers cannot mistake it for a
// release without screenshots.
class StandInScreenshots final : public api::ScreenshotService {
 public:
  Result<api::ScreenshotResult> Capture(const Context&, api::PreparedMetadata, std::vector<api::ScreenshotSelection>,
                                        api::ScreenshotPurpose) override { return notImplemented<api::ScreenshotResult>(); }
  Status Delete(const Context&, api::PreparedMetadata, std::string) override { return Unexpected(ErrNotImplemented); }
  Result<api::ScreenshotPlan> Plan(const Context&, api::PreparedMetadata, int64_t) override { return notImplemented<api::ScreenshotPlan>(); }
  Result<api::ScreenshotPreview> PreviewFrame(const Context&, api::PreparedMetadata, double) override { return notImplemented<api::ScreenshotPreview>(); }
  Status SaveFinalSelections(const Context&, api::PreparedMetadata, std::vector<api::ScreenshotImage>) override { return Unexpected(ErrNotImplemented); }
};

// Even the capability query fails, so a caller gets an error here and not a description of an
// engine that cannot capture.
class StandInDVDMenus final : public api::DVDMenuService {
 public:
  Result<api::DVDMenuEngineInfo> Capability(const Context&) override { return notImplemented<api::DVDMenuEngineInfo>(); }
  Result<api::DVDMenuCaptureResult> Capture(const Context&, api::PreparedMetadata, int64_t) override { return notImplemented<api::DVDMenuCaptureResult>(); }
  Status Delete(const Context&, api::PreparedMetadata, std::string) override { return Unexpected(ErrNotImplemented); }
  Result<std::vector<api::ScreenshotImage>> List(const Context&, api::PreparedMetadata) override { return notImplemented<std::vector<api::ScreenshotImage>>(); }
};

class StandInImages final : public api::ImageHostingService {
 public:
  Result<std::vector<api::ScreenshotImage>> ListCandidates(const Context&, api::PreparedMetadata) override { return notImplemented<std::vector<api::ScreenshotImage>>(); }
  Result<std::vector<api::UploadedImageLink>> Upload(const Context&, api::PreparedMetadata, std::string, std::string,
                                                     std::vector<api::ScreenshotImage>) override { return notImplemented<std::vector<api::UploadedImageLink>>(); }
};

// Takes the image service as its constructor argument and shares ownership of it for as long as
// this object lives.
class StandInTrackers final : public api::TrackerService {
 public:
  explicit StandInTrackers(std::shared_ptr<api::ImageHostingService> images) : images_(std::move(images)) {}
  Result<api::PreparationPreview> BuildPreparation(const Context&, api::PreparedMetadata, std::vector<std::string>) override { return notImplemented<api::PreparationPreview>(); }
  Result<std::vector<api::TrackerDryRunEntry>> BuildUploadDryRun(const Context&, api::PreparedMetadata, std::vector<std::string>) override { return notImplemented<std::vector<api::TrackerDryRunEntry>>(); }
  Result<api::UploadSummary> Upload(const Context&, api::PreparedMetadata) override { return notImplemented<api::UploadSummary>(); }

 private:
  std::shared_ptr<api::ImageHostingService> images_;
};

class StandInClients final : public api::ClientService {
 public:
  Status Inject(const Context&, api::PreparedMetadata, api::TorrentResult) override { return Unexpected(ErrNotImplemented); }
  Result<api::ClientSearchResult> SearchPathedTorrents(const Context&, api::PreparedMetadata) override { return notImplemented<api::ClientSearchResult>(); }
};

// An error, not an empty summary: an empty one would read as a check that ran and found no
// duplicates.
class StandInDupes final : public api::DupeService {
 public:
  Result<api::DupeCheckSummary> Check(const Context&, api::PreparedMetadata, std::vector<std::string>) override { return notImplemented<api::DupeCheckSummary>(); }
};

}  // namespace

// The id is passed on as given, with no trimming or change of case, so the caller must normalise
// it first.
bool isCatalogTracker(std::string_view id) {
  std::lock_guard lock(catalogMu);
  // The hook runs while the mutex is held, and std::mutex is not recursive. An installed function
  // must therefore not call isCatalogTracker or SetTrackerCatalogForTesting itself.
  if (catalogHook()) return catalogHook()(id);
  return trackers::IsKnownTracker(id);
}

// Replaces the hook for the whole process, so a test that installs one has to reset it. An empty
// function makes isCatalogTracker ask trackers::IsKnownTracker again.
void SetTrackerCatalogForTesting(std::function<bool(std::string_view)> catalog) {
  std::lock_guard lock(catalogMu);
  catalogHook() = std::move(catalog);
}

// Each call to one of these factories makes a new object, owned by the returned pointer.
std::shared_ptr<api::MetadataService> NewStandInMetadataService() { return std::make_shared<StandInMetadata>(); }
std::shared_ptr<api::ScreenshotService> NewStandInScreenshotService() { return std::make_shared<StandInScreenshots>(); }
std::shared_ptr<api::DVDMenuService> NewStandInDVDMenuService() { return std::make_shared<StandInDVDMenus>(); }
std::shared_ptr<api::ImageHostingService> NewStandInImageHostingService() { return std::make_shared<StandInImages>(); }
std::shared_ptr<api::TrackerService> NewStandInTrackerService(std::shared_ptr<api::ImageHostingService> images) {
  return std::make_shared<StandInTrackers>(std::move(images));
}
std::shared_ptr<api::ClientService> NewStandInClientService() { return std::make_shared<StandInClients>(); }
std::shared_ptr<api::DupeService> NewStandInDupeService() { return std::make_shared<StandInDupes>(); }

// Callers can keep these two calls in place: the record is left unchanged and the pointer is not
// read.
void ApplyRequestScopedAudioPolicy(api::PreparedMetadata*, api::Logger&, const config::Config&) {}
void RebuildReleaseName(api::PreparedMetadata*, api::Logger&) {}

// One pass over the trimmed text, so the "&" of an entity just written is not escaped again. "a <
// b", a newline and "c" become "a &lt; b<br>c". Square-bracket tags are not interpreted and appear
// as typed.
std::string RenderDescriptionHTML(std::string_view bbcode) {
  std::string_view text = strings::TrimSpace(bbcode);
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\n': out += "<br>"; break;
      // Other bytes are copied unchanged. The escaped characters are all ASCII, so multi-byte
      // UTF-8 sequences pass through whole.
      default: out += c;
    }
  }
  return out;
}

// The trackerauth prefix is needed here and in IsReadyStatus, since each wrapper has the same name
// as the function it forwards to.
bool IsManagedCapability(const api::TrackerAuthCapability& c) { return trackerauth::IsManagedCapability(c); }

bool IsReadyStatus(const api::TrackerAuthStatus& s) { return trackerauth::IsReadyStatus(s); }

// Trims and upper-cases first, so " bjs " matches. The whole id must match: "BTX" does not count
// as "BT".
bool NeedsPTBRLocalizedMetadata(std::string_view tracker) {
  std::string id = strings::ToUpper(strings::TrimSpace(tracker));
  return id == "BT" || id == "ASC" || id == "BJS";
}

}  // namespace pomex::core
