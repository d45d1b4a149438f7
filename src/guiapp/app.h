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

#include "api/progress.h"
#include "api/services.h"
#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "base/sync.h"
#include "config/config.h"
#include "guiapp/dupe_jobs.h"
#include "guiapp/runtime_context.h"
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

  // ---- dialogs, browsing, application info, previews, history (dialogs.cpp, previews.cpp,
  // history.cpp) ----
  Status DeleteHistoryRelease(const std::string& sourcePath);
  // <<browse-public>>

  // ---- dry runs, descriptions, playlists, screenshots and images (descriptions.cpp,
  // screenshots.cpp) ----
  // <<media-public>>

  // ---- upload jobs, DVD-menu jobs, run cores (upload_jobs.cpp, dvdmenu_jobs.cpp, run_cores.cpp) ----
  void stopAllUploadJobs();
  void stopAllDVDMenuJobs();
  // <<jobs-public>>

  // ---- tracker accounts and icons (accounts.cpp, icons.cpp) ----
  // <<accounts-public>>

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
  std::shared_ptr<dupeCheckJob> getDupeCheckJob(const std::string& id) const;
  void runDupeCheckJob(const Context& jobCtx, const Context& eventCtx, const std::shared_ptr<dupeCheckJob>& job);
  void applyDupeProgress(const Context& eventCtx, const std::shared_ptr<dupeCheckJob>& job,
                         const api::DupeProgressUpdate& update);
  void emitDupeCheckSnapshot(const Context& eventCtx, const std::shared_ptr<dupeCheckJob>& job);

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
  // <<browse-private>>
  // <<media-private>>
  // <<jobs-private>>
  // <<accounts-private>>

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

  mutable std::mutex dupeMu_;
  std::map<std::string, std::shared_ptr<dupeCheckJob>> dupes_;

  Once shutdownOnce_;
  // Job tasks; joined before the tables go away.
  WaitGroup dupeWG_;
  // Stream tasks; declared last so they are joined before the fields they use go away.
  WaitGroup streamWG_;
};

// Trimmed, blanks dropped, exact duplicates dropped, first order kept; never absent.
std::vector<std::string> normalizePatterns(const std::vector<std::string>& patterns);
// "<unix nanoseconds>-<random hex>", or the nanoseconds alone when the random source fails.
std::string randomLogStreamID();

}  // namespace pomex::guiapp
