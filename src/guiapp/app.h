// The application object the front end calls. App is a facade: it owns the runtime (settings,
// core and logger, swapped together by a settings save), the shared repository and the window
// shell, and one controller per area (settings, login, dialogs, previews, history, descriptions,
// screenshots, accounts, icons, log streams and the three kinds of background job), each owning
// its area's state and lock. Its bound methods delegate to those controllers.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/app_info.h"
#include "api/services.h"
#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "base/sync.h"
#include "base/time.h"
#include "config/config.h"
#include "guiapp/dupe_jobs.h"
#include "guiapp/dvdmenu_jobs.h"
#include "guiapp/run_cores.h"
#include "guiapp/upload_jobs.h"
#include "logging/logger.h"
#include "platform/shell.h"
#include "services/db/repository.h"

namespace pomex::guiapp {

// Release work (previews, dry runs, screenshots, history) ends after this long.
inline constexpr std::chrono::minutes kReleaseWorkTimeout{30};

namespace internal {
struct appRuntimeSnapshot;
class appRuntimeContext;
struct runOptions;
class SettingsController;
class LoginController;
class DialogsController;
class PreviewsController;
class HistoryController;
class DescriptionsController;
class ScreenshotsController;
class AccountsController;
class IconsController;
class LogStreamController;
class DupeJobController;
class UploadJobController;
class DVDMenuJobController;
}  // namespace internal

// What the settings bootstrap hands back: the effective settings and the database path.
struct BootstrapResult {
  config::Config cfg;
  std::string dbPath;
  // Why a -config file given on the command line was not taken (it failed validation, say);
  // start-up logs it as a warning once the logger exists.
  Error providedConfigErr;
};

// The start-up steps, in the order they run. Steps left empty use the built-in ones where
// there is one (logger, database, migration, validation); bootstrap and core are required.
struct StartupSteps {
  std::function<Result<BootstrapResult>(const Context&, std::string_view configPath, bool configExplicit)> bootstrap;
  std::function<Result<std::shared_ptr<logging::Logger>>(const config::Config&)> newLogger;
  std::function<Result<std::shared_ptr<services::db::SQLiteRepository>>(const Context&, std::string_view dbPath,
                                                                       std::shared_ptr<logging::Logger>)>
      openRepository;
  std::function<Status(const Context&, services::db::SQLiteRepository&)> migrate;
  std::function<Status(const config::Config&)> validate;
  std::function<Result<std::shared_ptr<api::Core>>(const Context&, const config::Config&,
                                                   std::shared_ptr<logging::Logger>,
                                                   std::shared_ptr<services::db::SQLiteRepository>)>
      newCore;
};

// What an App is made of once the start-up steps have run (tests build it directly).
struct AppParts {
  Context root;
  config::Config cfg;
  std::shared_ptr<api::Core> core;
  Error coreInitErr;
  std::shared_ptr<logging::Logger> logger;
  std::shared_ptr<services::db::SQLiteRepository> repo;
  // Builds the core of one background run from the runtime; none means background jobs fail.
  RunCoreBuilder buildRunCore;
  // Builds a whole new runtime (core and logger) over the shared repository from settings; used
  // by a settings save. None means a save cannot rebuild the runtime.
  RuntimeBuilder buildRuntime;
};

class App;

Result<std::shared_ptr<App>> NewAppWithContext(const std::optional<Context>& ctx, std::string_view configPath,
                                               bool configExplicit, const StartupSteps& steps);

class App : public std::enable_shared_from_this<App> {
 public:
  static std::shared_ptr<App> FromParts(AppParts parts);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Binds every method to the shell; events and dialogs go through it from then on.
  void Attach(std::shared_ptr<platform::Shell> shell);
  // The names Attach binds.
  static std::vector<std::string> BoundMethodNames();

  // ---- the window shell's start and shut-down hooks ----
  void startup(const Context& runtime);
  void shutdown(const Context& shellCtx);

  // ---- the runtime, as the controllers reach it ----
  // The window shell's runtime context once the start hook has run, else the root context.
  Context runtimeContext() const;
  // The window shell's runtime context, or "app context not ready" before the start hook.
  Result<Context> readyRuntimeContext() const;
  internal::appRuntimeSnapshot runtimeSnapshot() const;
  config::Config currentConfig() const;
  std::shared_ptr<logging::Logger> currentLogger() const;
  std::shared_ptr<api::Core> currentCore() const;
  // The snapshot while a core is present; otherwise why there is none.
  Result<internal::appRuntimeSnapshot> requireRuntime() const;
  Status requireCore() const;
  // Swaps settings, core and logger as one; returns the previous core and logger.
  std::pair<std::shared_ptr<api::Core>, std::shared_ptr<logging::Logger>> replaceRuntime(
      std::shared_ptr<api::Core> core, std::shared_ptr<logging::Logger> logger, config::Config cfg);
  std::shared_ptr<services::db::SQLiteRepository> repository() const { return repo_; }
  // The attached window shell, or none.
  std::shared_ptr<platform::Shell> shell() const;
  // Sends an event to the front end under the runtime context; nothing without a shell.
  void emit(const Context& ctx, std::string_view name, const json::Value& payload);
  // Whether the start hook has run: events reach the front end only from then on.
  bool started() const { return started_.load(); }
  // A run core from the snapshot as it is, or "run core unavailable" without a builder.
  Result<RunCore> buildRunCore(const internal::appRuntimeSnapshot& snap) const;
  // A run's options from a request, and its core over the shared repository.
  Result<internal::runOptions> buildRunOptions(bool debug, bool noSeed, std::string_view runLogLevel) const;
  Result<RunCore> buildRunCoreFromSnapshot(const internal::runOptions& run,
                                           const internal::appRuntimeSnapshot& snap) const;
  // The clock of job times and event throttles (tests set it before starting jobs).
  Time jobNow() const;
  void setJobClock(std::function<Time()> clock);

  // ---- the controllers the object itself and its tests drive ----
  internal::LogStreamController& logStreams();
  internal::DupeJobController& dupeJobs();
  internal::UploadJobController& uploadJobs();
  internal::DVDMenuJobController& dvdMenuJobs();

  // ---- settings (settings.cpp) ----
  struct ImportResult {
    std::string Message;
    std::vector<std::string> Warnings;  // null in JSON when there are none
    json::Value ToJSON() const;
  };
  Result<std::string> GetConfig();
  Result<std::string> GetDefaultConfig();
  Status SaveConfig(const std::string& payload);
  Result<std::string> ExportConfig();
  Result<ImportResult> ImportConfig();
  Result<std::vector<std::string>> ListKnownTrackers();
  Result<json::Value> GetImageHostPolicyMetadata();
  // Replaces the built-in cookie migration of a settings save (tests only).
  using SharedCookieMigrator =
      std::function<Status(const Context&, std::string_view dbPath, std::shared_ptr<api::Logger>)>;
  void setSharedCookieMigrator(SharedCookieMigrator fn);

  // ---- local login (login.cpp) ----
  struct WebAuthStatus {
    std::string Path;
    bool Exists = false;
    bool Usable = false;
    bool CanCreate = false;
    std::string Username;
    bool AllowUnencryptedExport = false;
    std::string BrowseRoot;
    bool AllowUnrestrictedBrowse = false;
    bool EncryptionEnabled = false;
    std::string Message;
    json::Value ToJSON() const;
  };
  Result<WebAuthStatus> GetWebAuthStatus();
  Result<WebAuthStatus> CreateWebAuth(const std::string& username, const std::string& password);

  // ---- dialogs, browsing and application info (dialogs.cpp) ----
  Result<std::string> BrowseFile();
  Result<std::vector<std::string>> BrowseFiles();
  Result<std::vector<std::string>> BrowseImageFiles();
  Result<std::string> BrowseFolder();
  Result<std::string> BrowsePath();
  Result<api::BrowseDirectoryResponse> BrowseDirectory(const std::string& path, const std::string& mode);
  Status OpenExternalURL(const std::string& rawURL);
  Result<std::string> DetectDiscType(const std::string& path);
  Result<api::ApplicationInfo> GetApplicationInfo();

  // ---- release previews (previews.cpp) ----
  Result<api::MetadataPreview> FetchMetadata(const std::string& path, const std::string& sourceLookupURL,
                                             const api::ExternalIDOverrides& overrides,
                                             const api::ReleaseNameOverrides& nameOverrides,
                                             const std::vector<std::string>& trackers);
  Result<api::MetadataPreview> ResetMetadata(const std::string& path, const std::string& sourceLookupURL,
                                             const api::ExternalIDOverrides& overrides,
                                             const api::ReleaseNameOverrides& nameOverrides,
                                             const std::vector<std::string>& trackers);
  Result<api::MetadataPreview> SelectBlurayCandidate(const std::string& path, const std::string& releaseID);

  // ---- history (history.cpp) ----
  Result<std::vector<api::HistoryEntry>> ListHistory();
  Result<api::HistoryOverview> GetHistoryOverview(const std::string& sourcePath);
  Status DeleteHistoryRelease(const std::string& sourcePath);

  // ---- dupe checks in the call, dry runs, descriptions and playlists (descriptions.cpp) ----
  Result<api::DupeCheckSummary> CheckDupes(const std::string& path, const api::ExternalIDOverrides& overrides,
                                           const api::ReleaseNameOverrides& nameOverrides,
                                           const std::vector<std::string>& trackers);
  Result<api::PreparationPreview> FetchPreparation(const std::string& path, const api::ExternalIDOverrides& overrides,
                                                   const api::ReleaseNameOverrides& nameOverrides,
                                                   const std::vector<std::string>& trackers,
                                                   const std::vector<std::string>& ignoreDupesFor);
  Result<api::TrackerDryRunPreview> FetchTrackerDryRun(
      const std::string& path, const api::ExternalIDOverrides& overrides,
      const api::ReleaseNameOverrides& nameOverrides, const std::vector<std::string>& trackers,
      const std::vector<std::string>& ignoreDupesFor,
      const std::map<std::string, std::map<std::string, std::string>>& questionnaireAnswers,
      const std::vector<api::DescriptionBuilderGroup>& descriptionGroups, bool debug, bool noSeed,
      const std::string& runLogLevel);
  Result<api::DescriptionBuilderPreview> FetchDescriptionBuilder(const std::string& path,
                                                                 const api::ExternalIDOverrides& overrides,
                                                                 const api::ReleaseNameOverrides& nameOverrides,
                                                                 const std::vector<std::string>& trackers,
                                                                 const std::vector<std::string>& ignoreDupesFor);
  Result<std::string> RenderDescription(const std::string& raw);
  Result<api::DescriptionBuilderGroup> SaveDescriptionOverride(const std::string& path, const std::string& groupKey,
                                                               const std::string& raw,
                                                               const std::vector<std::string>& trackers,
                                                               const api::ExternalIDOverrides& overrides,
                                                               const api::ReleaseNameOverrides& nameOverrides);
  Result<std::vector<api::PlaylistInfo>> DiscoverPlaylists(const std::string& path);
  Status SavePlaylistSelection(const std::string& path, const std::vector<std::string>& playlists, bool useAll);
  Result<api::PlaylistSelection> LoadPlaylistSelection(const std::string& path);

  // ---- screenshots and images (screenshots.cpp) ----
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
  Result<api::UploadImagesResult> UploadImages(const std::string& path, const api::ExternalIDOverrides& overrides,
                                               const api::ReleaseNameOverrides& nameOverrides,
                                               const std::vector<std::string>& trackers, const std::string& host,
                                               const std::vector<api::ScreenshotImage>& images);
  Status DeleteUploadedImage(const std::string& path, const std::string& imagePath, const std::string& host);
  // The frame as a PNG data URL.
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
  // An image file inside the release working folders, or one the core listed, as a data URL.
  Result<std::string> ReadScreenshotImage(const std::string& path);

  // ---- tracker accounts (accounts.cpp) and icons (icons.cpp) ----
  Result<std::vector<api::TrackerAuthCapability>> ListTrackerAuthCapabilities();
  Result<api::TrackerAuthStatus> GetTrackerAuthStatus(const std::string& trackerID);
  Result<api::TrackerAuthStatus> ImportTrackerAuthCookies(const std::string& trackerID);
  Result<api::TrackerAuthStatus> ImportTrackerAuthCookieContent(const std::string& trackerID,
                                                                const std::string& fileName,
                                                                const std::string& content);
  Result<api::TrackerAuthStatus> TestTrackerAuth(const std::string& trackerID);
  Result<api::TrackerAuthStatus> LoginTrackerAuth(const std::string& trackerID,
                                                  const api::TrackerAuthLoginRequest& request);
  Result<api::TrackerAuthStatus> SubmitTrackerAuth2FA(const std::string& challengeID, const std::string& code);
  Result<api::TrackerAuthStatus> DeleteTrackerAuth(const std::string& trackerID);
  // The data URL of a tracker's icon (a tracker id or a domain); iconURL may be empty.
  Result<std::string> GetTrackerIcon(const std::string& tracker, const std::string& iconURL);

  // ---- log streams and log settings (logs.cpp) ----
  Result<std::string> GetLogPath();
  Result<std::vector<logging::Entry>> GetRecentLogs(int64_t limit);
  Result<std::string> StartLogStream();
  Status StopLogStream(const std::string& id);
  Result<std::vector<std::string>> GetLogExclusions();
  Status UpdateLogExclusions(const std::vector<std::string>& patterns);

  // ---- duplicate-check jobs (dupe_jobs.cpp) ----
  Result<std::string> StartDupeCheck(const std::string& path, const api::ExternalIDOverrides& overrides,
                                     const api::ReleaseNameOverrides& nameOverrides,
                                     const std::vector<std::string>& trackers);
  Result<DupeCheckSnapshot> GetDupeCheckSnapshot(const std::string& jobID);
  Status CancelDupeCheck(const std::string& jobID);

  // ---- tracker-upload jobs (upload_jobs.cpp) ----
  Result<std::string> StartTrackerUpload(const std::string& path, const api::ExternalIDOverrides& overrides,
                                         const api::ReleaseNameOverrides& nameOverrides,
                                         const std::vector<std::string>& trackers,
                                         const std::vector<std::string>& ignoreDupesFor,
                                         const std::map<std::string, std::map<std::string, std::string>>& answers,
                                         const std::vector<api::DescriptionBuilderGroup>& groups, bool debug,
                                         bool noSeed, const std::string& runLogLevel);
  Result<TrackerUploadSnapshot> GetTrackerUploadSnapshot(const std::string& jobID);
  Status CancelTrackerUpload(const std::string& jobID);
  Result<std::string> RetryFailedTrackerUpload(const std::string& jobID);

  // ---- DVD-menu capture jobs and menu images (dvdmenu_jobs.cpp) ----
  Result<std::string> StartDVDMenuCapture(const std::string& path, const api::ExternalIDOverrides& overrides,
                                          const api::ReleaseNameOverrides& nameOverrides);
  Result<DVDMenuCaptureSnapshot> GetDVDMenuCaptureSnapshot(const std::string& jobID);
  Status CancelDVDMenuCapture(const std::string& jobID);
  Result<std::vector<api::ScreenshotImage>> ListDVDMenuScreenshots(const std::string& path,
                                                                   const api::ExternalIDOverrides& overrides,
                                                                   const api::ReleaseNameOverrides& nameOverrides);
  Status DeleteDVDMenuScreenshot(const std::string& path, const api::ExternalIDOverrides& overrides,
                                 const api::ReleaseNameOverrides& nameOverrides, const std::string& imagePath);

 private:
  explicit App(AppParts parts);
  std::map<std::string, platform::MethodHandler> methodTable();
  // Log streams first, then the jobs kind by kind, each cancelled and awaited.
  void stopBackgroundWork();

  // The runtime. runtimeMu guards the settings, core, validation error and logger, and is held
  // only while copying or swapping them.
  std::unique_ptr<internal::appRuntimeContext> runtimeCtx_;
  mutable std::shared_mutex runtimeMu_;
  config::Config cfg_;
  std::shared_ptr<api::Core> core_;
  Error coreInitErr_;
  std::shared_ptr<logging::Logger> logger_;
  std::shared_ptr<services::db::SQLiteRepository> repo_;
  RunCoreBuilder buildRunCore_;
  std::function<Time()> jobClock_;

  mutable std::mutex shellMu_;
  std::shared_ptr<platform::Shell> shell_;
  // Set by the start hook: events reach the front end only from then on.
  std::atomic<bool> started_{false};
  Once shutdownOnce_;

  // The controllers, declared after the runtime they use so that they (and the tasks they join)
  // go first.
  std::unique_ptr<internal::SettingsController> settings_;
  std::unique_ptr<internal::LoginController> login_;
  std::unique_ptr<internal::DialogsController> dialogs_;
  std::unique_ptr<internal::PreviewsController> previews_;
  std::unique_ptr<internal::HistoryController> history_;
  std::unique_ptr<internal::DescriptionsController> descriptions_;
  std::unique_ptr<internal::ScreenshotsController> screenshots_;
  std::unique_ptr<internal::AccountsController> accounts_;
  std::unique_ptr<internal::IconsController> icons_;
  std::unique_ptr<internal::LogStreamController> logStreams_;
  std::unique_ptr<internal::DupeJobController> dupeJobs_;
  std::unique_ptr<internal::UploadJobController> uploadJobs_;
  std::unique_ptr<internal::DVDMenuJobController> dvdMenuJobs_;
};

}  // namespace pomex::guiapp
