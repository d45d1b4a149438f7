// The application object the front end calls: the runtime it holds (settings, core, logger),
// the shared repository, the live log streams, and the bound methods.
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
#include <vector>

#include "api/app_info.h"
#include "api/progress.h"
#include "api/services.h"
#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "base/sync.h"
#include "config/config.h"
#include "guiapp/dupe_jobs.h"
#include "guiapp/dvdmenu_jobs.h"
#include "guiapp/job_table_internal.h"
#include "guiapp/run_cores.h"
#include "guiapp/runtime_context.h"
#include "guiapp/upload_jobs.h"
#include "logging/logger.h"
#include "platform/shell.h"
#include "services/db/repository.h"

namespace pomex::guiapp {

// Release work (previews, dry runs, screenshots, history) ends after this long.
inline constexpr std::chrono::minutes kReleaseWorkTimeout{30};
// Queue capacity a live log stream asks of the logger (0 means the logger's default of 200).
inline constexpr int64_t kLogStreamQueueSize = 0;
inline constexpr std::string_view kLogStreamEventPrefix = "log:stream:";
inline constexpr std::string_view kLogExclusionsSection = "log_exclusions";

struct appRuntimeSnapshot {
  config::Config cfg;
  std::shared_ptr<api::Core> core;
  Error coreInitErr;
  std::shared_ptr<logging::Logger> logger;
};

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
  std::function<Result<RunCore>(const appRuntimeSnapshot&)> buildRunCore;
  // Builds a whole new runtime (core and logger) over the shared repository from settings; used
  // by a settings save. None means a save cannot rebuild the runtime.
  std::function<Result<RunCore>(const Context&, std::shared_ptr<services::db::SQLiteRepository>,
                                const config::Config&)>
      buildRuntime;
};

class App;
class MethodTable;

Result<std::shared_ptr<App>> NewAppWithContext(const std::optional<Context>& ctx, std::string_view configPath,
                                               bool configExplicit, const StartupSteps& steps);

// "gui: %w" around a non-nil error.
Error wrapGUIError(const Error& err);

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

  // ---- start and shut-down hooks ----
  void startup(const Context& runtime);
  void shutdown(const Context& shellCtx);

  // ---- runtime ----
  Context runtimeContext() const;
  Result<Context> readyRuntimeContext() const;
  appRuntimeSnapshot runtimeSnapshot() const;
  config::Config currentConfig() const;
  std::shared_ptr<logging::Logger> currentLogger() const;
  std::shared_ptr<api::Core> currentCore() const;
  Result<appRuntimeSnapshot> requireRuntime() const;
  Status requireCore() const;
  // Swaps settings, core and logger as one; returns the previous core and logger.
  std::pair<std::shared_ptr<api::Core>, std::shared_ptr<logging::Logger>> replaceRuntime(
      std::shared_ptr<api::Core> core, std::shared_ptr<logging::Logger> logger, config::Config cfg);
  std::shared_ptr<services::db::SQLiteRepository> repository() const { return repo_; }

  // ---- log streams and log settings ----
  Result<std::string> GetLogPath();
  Result<std::vector<logging::Entry>> GetRecentLogs(int64_t limit);
  Result<std::string> StartLogStream();
  Status StopLogStream(const std::string& id);
  Result<std::vector<std::string>> GetLogExclusions();
  Status UpdateLogExclusions(const std::vector<std::string>& patterns);
  void stopAllLogStreams();
  void rebindLogStreams(const Context& ctx, const std::shared_ptr<logging::Logger>& oldLogger,
                        const std::shared_ptr<logging::Logger>& newLogger);
  // Ids of the streams in the table (for tests and diagnostics).
  std::vector<std::string> logStreamIDs() const;

  // ---- duplicate-check jobs ----
  Result<std::string> StartDupeCheck(const std::string& path, const api::ExternalIDOverrides& overrides,
                                     const api::ReleaseNameOverrides& nameOverrides,
                                     const std::vector<std::string>& trackers);
  Result<DupeCheckSnapshot> GetDupeCheckSnapshot(const std::string& jobID);
  Status CancelDupeCheck(const std::string& jobID);
  void stopAllDupeJobs();

  // ---- settings and local login (settings.cpp, login.cpp) ----
  // <<settings-public>>
  struct ImportResult {
    std::string Message;
    std::vector<std::string> Warnings;  // null in JSON when there are none
    json::Value ToJSON() const;
  };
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
  Result<std::string> GetConfig();
  Result<std::string> GetDefaultConfig();
  Status SaveConfig(const std::string& payload);
  Result<std::string> ExportConfig();
  Result<ImportResult> ImportConfig();
  Result<std::vector<std::string>> ListKnownTrackers();
  Result<json::Value> GetImageHostPolicyMetadata();
  Result<WebAuthStatus> GetWebAuthStatus();
  Result<WebAuthStatus> CreateWebAuth(const std::string& username, const std::string& password);
  // Replaces the built-in cookie migration of a settings save (tests only).
  using SharedCookieMigrator =
      std::function<Status(const Context&, std::string_view dbPath, std::shared_ptr<api::Logger>)>;
  void setSharedCookieMigrator(SharedCookieMigrator fn);

  // ---- dialogs, browsing, application info, previews, history (dialogs.cpp, previews.cpp,
  // history.cpp) ----
  Status DeleteHistoryRelease(const std::string& sourcePath);
  // <<browse-public>>
  Result<std::string> BrowseFile();
  Result<std::vector<std::string>> BrowseFiles();
  Result<std::vector<std::string>> BrowseImageFiles();
  Result<std::string> BrowseFolder();
  Result<std::string> BrowsePath();
  Result<api::BrowseDirectoryResponse> BrowseDirectory(const std::string& path, const std::string& mode);
  Status OpenExternalURL(const std::string& rawURL);
  Result<std::string> DetectDiscType(const std::string& path);
  Result<api::ApplicationInfo> GetApplicationInfo();
  Result<api::MetadataPreview> FetchMetadata(const std::string& path, const std::string& sourceLookupURL,
                                             const api::ExternalIDOverrides& overrides,
                                             const api::ReleaseNameOverrides& nameOverrides,
                                             const std::vector<std::string>& trackers);
  Result<api::MetadataPreview> ResetMetadata(const std::string& path, const std::string& sourceLookupURL,
                                             const api::ExternalIDOverrides& overrides,
                                             const api::ReleaseNameOverrides& nameOverrides,
                                             const std::vector<std::string>& trackers);
  Result<api::MetadataPreview> SelectBlurayCandidate(const std::string& path, const std::string& releaseID);
  Result<std::vector<api::HistoryEntry>> ListHistory();
  Result<api::HistoryOverview> GetHistoryOverview(const std::string& sourcePath);

  // ---- dry runs, descriptions, playlists, screenshots and images (descriptions.cpp,
  // screenshots.cpp) ----
  // <<media-public>>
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

  // ---- upload jobs, DVD-menu jobs, run cores (upload_jobs.cpp, dvdmenu_jobs.cpp, run_cores.cpp) ----
  void stopAllUploadJobs();
  void stopAllDVDMenuJobs();
  // <<jobs-public>>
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
  Result<std::string> StartDVDMenuCapture(const std::string& path, const api::ExternalIDOverrides& overrides,
                                          const api::ReleaseNameOverrides& nameOverrides);
  Result<DVDMenuCaptureSnapshot> GetDVDMenuCaptureSnapshot(const std::string& jobID);
  Status CancelDVDMenuCapture(const std::string& jobID);
  Result<std::vector<api::ScreenshotImage>> ListDVDMenuScreenshots(const std::string& path,
                                                                   const api::ExternalIDOverrides& overrides,
                                                                   const api::ReleaseNameOverrides& nameOverrides);
  Status DeleteDVDMenuScreenshot(const std::string& path, const api::ExternalIDOverrides& overrides,
                                 const api::ReleaseNameOverrides& nameOverrides, const std::string& imagePath);
  // The clock of job times and event throttles (tests set it before starting jobs).
  void setJobClock(std::function<Time()> clock);

  // ---- tracker accounts and icons (accounts.cpp, icons.cpp) ----
  // <<accounts-public>>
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

  // Sends an event to the front end under the runtime context; nothing without a shell.
  void emit(const Context& ctx, std::string_view name, const json::Value& payload);

 private:
  struct logStreamSession {
    std::string id;
    std::string eventName;
    std::shared_ptr<logging::Logger> logger;
    int64_t subID = 0;
    // Cancelled to ask the stream's task to end; cancelling twice is harmless.
    std::shared_ptr<std::pair<Context, CancelFunc>> stop;
    std::shared_ptr<Event> done;
  };

  explicit App(AppParts parts);
  void startStreamLocked(const Context& ctx, const std::shared_ptr<logStreamSession>& stream);
  static void stopStreamLocked(const std::shared_ptr<logStreamSession>& stream);
  std::map<std::string, platform::MethodHandler> methodTable();

  struct dupeCheckJob;
  void runDupeCheckJob(const Context& jobCtx, const Context& eventCtx, const std::shared_ptr<dupeCheckJob>& job);
  static void applyDupeProgress(const Context& eventCtx, dupeCheckJob& job, const api::DupeProgressUpdate& update);

  // Each area adds its bound methods to the table in its own file.
  void bindLogMethods(MethodTable& t);
  void bindDupeMethods(MethodTable& t);
  void bindSettingsMethods(MethodTable& t);
  void bindLoginMethods(MethodTable& t);
  void bindDialogMethods(MethodTable& t);
  void bindPreviewMethods(MethodTable& t);
  void bindHistoryMethods(MethodTable& t);
  void bindDescriptionMethods(MethodTable& t);
  void bindScreenshotMethods(MethodTable& t);
  void bindJobMethods(MethodTable& t);
  void bindAccountMethods(MethodTable& t);

  // <<settings-private>>
  std::shared_ptr<platform::Shell> settingsShell() const;
  // The stored settings (the running ones when nothing is stored), normalised for the front end.
  Result<config::Config> storedConfigForExport(const Context& ctx) const;
  Result<std::string> exportConfigToPath(const Context& ctx, const std::string& path);
  Result<bool> allowUnencryptedExport(std::string_view dbPath) const;
  Result<ImportResult> importConfigFromPath(const Context& ctx, const std::string& path);
  Status saveAndApplyConfig(const Context& ctx, config::Config stored, const std::string& dbPath,
                            config::Config effective);
  Status ensureSharedCookieMigrationForRuntime(const Context& ctx, std::string_view dbPath,
                                               std::shared_ptr<api::Logger> logger);
  Status ensureSharedCookieMigration(const Context& ctx, std::string_view dbPath, std::shared_ptr<api::Logger> logger);
  mutable std::mutex settingsMu_;
  SharedCookieMigrator sharedCookieMigrator_;
  // Held across a save's store and swap.
  std::mutex settingsCommitMu_;
  // <<browse-private>>
  std::shared_ptr<platform::Shell> browseShell() const;
  Result<std::pair<Context, std::shared_ptr<platform::Shell>>> browseDialogTarget() const;
  // The front-end request of one release built from the current settings.
  api::Request browseMetadataRequest(const std::string& path, const std::string& sourceLookupURL,
                                     const api::ExternalIDOverrides& overrides,
                                     const api::ReleaseNameOverrides& nameOverrides,
                                     const std::vector<std::string>& trackers) const;
  // The 30-minute context of a preview call with metadata progress forwarded to the front end.
  std::pair<Context, CancelFunc> metadataPreviewContext(const std::string& path);
  Status requireHistoryRepo() const;
  Result<std::vector<api::HistoryEntry>> listHistoryFromRepo(const Context& ctx);
  Result<api::HistoryOverview> getHistoryOverviewFromRepo(const Context& ctx, const std::string& sourcePath);
  // <<media-private>>
  // The front-end request of one release with the given upload options.
  static api::Request mediaRequest(const std::string& path, const api::UploadOptions& options,
                                   const api::ExternalIDOverrides& overrides,
                                   const api::ReleaseNameOverrides& nameOverrides);
  // Sends a progress event once the start hook has run.
  void mediaEmit(const Context& ctx, std::string_view name, const json::Value& payload);
  // Remembers image files the core listed, so the front end may read them back.
  void mediaRememberImages(const std::vector<std::string>& paths);
  bool mediaListedImage(const std::string& resolvedPath) const;
  mutable std::mutex mediaImagesMu_;
  std::map<std::string, uint64_t> mediaListedImages_;  // resolved path -> sequence
  std::map<uint64_t, std::string> mediaListedOrder_;   // sequence -> resolved path, oldest first
  uint64_t mediaListedSeq_ = 0;
  // <<jobs-private>>
  // Run cores: the run's options from a request, and its core over the shared repository
  // (the base upload options are buildBaseUploadOptions of the settings in use).
  Result<runOptions> buildRunOptions(bool debug, bool noSeed, std::string_view runLogLevel) const;
  Result<RunCore> buildRunCoreFromSnapshot(const runOptions& run, const appRuntimeSnapshot& snap) const;
  Time jobNow() const;

  struct trackerUploadJob;
  Result<std::string> startTrackerUpload(const std::string& path, const api::ExternalIDOverrides& overrides,
                                         const api::ReleaseNameOverrides& nameOverrides,
                                         const std::vector<std::string>& trackers,
                                         const std::vector<std::string>& ignoreDupesFor,
                                         const std::map<std::string, std::map<std::string, std::string>>& answers,
                                         const std::vector<api::DescriptionBuilderGroup>& groups, bool debug,
                                         bool noSeed, const std::string& runLogLevel,
                                         const std::optional<api::UploadOptions>& replaceOptions);
  void runTrackerUploadJob(const Context& jobCtx, const Context& eventCtx, const std::shared_ptr<trackerUploadJob>& job);
  void runTrackerUploadJobLoop(const Context& jobCtx, const Context& eventCtx,
                               const std::shared_ptr<trackerUploadJob>& job);
  std::pair<int64_t, Error> runSingleTrackerUpload(const Context& ctx, const std::shared_ptr<trackerUploadJob>& job,
                                                   const std::string& tracker);
  static void applyTrackerUploadProgress(const Context& eventCtx, trackerUploadJob& job,
                                         const api::UploadProgressUpdate& update);
  static void failTrackerUploadJob(const Context& eventCtx, trackerUploadJob& job, const std::string& message);

  struct dvdMenuCaptureJob;
  void runDVDMenuCaptureJob(const Context& jobCtx, const Context& eventCtx,
                            const std::shared_ptr<dvdMenuCaptureJob>& job);
  static void applyDVDMenuCaptureProgress(const Context& eventCtx, dvdMenuCaptureJob& job,
                                          const api::DVDMenuProgressUpdate& update);
  // What every job kind needs of the object: its event sender, its clock and the start flag.
  internal::JobKind jobKind(std::string_view eventPrefix);
  // Each kind's rules, beside its code.
  internal::JobKind dupeJobKind();
  internal::JobKind uploadJobKind();
  internal::JobKind dvdMenuJobKind();

  std::function<Time()> jobClock_;
  // <<accounts-private>>
  std::shared_ptr<platform::Shell> accountsShell() const;
  void bindIconMethods(MethodTable& t);

  appRuntimeContext runtimeCtx_;
  mutable std::shared_mutex runtimeMu_;
  config::Config cfg_;
  std::shared_ptr<api::Core> core_;
  Error coreInitErr_;
  std::shared_ptr<logging::Logger> logger_;
  std::shared_ptr<services::db::SQLiteRepository> repo_;

  mutable std::mutex shellMu_;
  std::shared_ptr<platform::Shell> shell_;

  mutable std::mutex streamMu_;
  std::map<std::string, std::shared_ptr<logStreamSession>> streams_;

  std::function<Result<RunCore>(const appRuntimeSnapshot&)> buildRunCore_;
  std::function<Result<RunCore>(const Context&, std::shared_ptr<services::db::SQLiteRepository>,
                                const config::Config&)>
      buildRuntime_;
  // Set by the start hook: events reach the front end only from then on.
  std::atomic<bool> started_{false};

  Once shutdownOnce_;
  // The job tables; their tasks are joined before the fields they use go away.
  internal::JobTable<dupeCheckJob> dupes_;
  internal::JobTable<trackerUploadJob> uploads_;
  internal::JobTable<dvdMenuCaptureJob> dvdMenus_;
  // Stream tasks; declared last so they are joined before the fields they use go away.
  WaitGroup streamWG_;
};

// Trimmed, blanks dropped, exact duplicates dropped, first order kept; never absent.
std::vector<std::string> normalizePatterns(const std::vector<std::string>& patterns);
// "<unix nanoseconds>-<random hex>", or the nanoseconds alone when the random source fails.
std::string randomLogStreamID();

}  // namespace pomex::guiapp
