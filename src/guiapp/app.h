// The application object the front end calls. App starts, attaches and shuts down; it owns the
// runtime (settings, core and logger, swapped together by a settings save, the shared repository
// and the window shell) and one controller per area (settings, login, dialogs, previews, history,
// descriptions, screenshots, accounts, icons, log streams and the three kinds of background job).
// Each controller owns its area's state and lock and binds its own methods to the shell.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "api/services.h"
#include "base/context.h"
#include "base/error.h"
#include "base/sync.h"
#include "config/config.h"
#include "db/repository.h"
#include "guiapp/run_cores.h"
#include "logging/logger.h"
#include "platform/shell.h"

namespace pomex::paths {
class DataRootLock;
}  // namespace pomex::paths

namespace pomex::guiapp {

// Release work (previews, dry runs, screenshots, history) ends after this long.
inline constexpr std::chrono::minutes kReleaseWorkTimeout{30};

namespace internal {
class AppRuntime;
class SettingsController;
class LoginController;
class DialogsController;
class PreviewsController;
class HistoryController;
class ReleaseStepsController;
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
  // What storing that file emptied of the stored settings and where they were kept; logged as a
  // warning too. Empty when it emptied nothing.
  std::string providedConfigNote;
  // Set when cfg is the stored settings with their sealed values still closed: the start opens
  // them with it (each value costs a key derivation) once the repository is open, and until then
  // only the methods that read the stored settings answer, from those. None: cfg is open.
  std::function<Result<config::Config>(const Context&)> openSettings;
};

// The program's bootstrap step: the stored settings of the data root (or the -config file laid
// over them), handed sealed where nothing has to be written back.
Result<BootstrapResult> BootstrapStoredSettings(const Context& ctx, std::string_view configPath, bool configExplicit);

// The start-up steps, in the order they run. Steps left empty use the built-in ones where
// there is one (logger, database, migration, validation); bootstrap and core are required.
struct StartupSteps {
  // Run first, before anything under the data root is read or written: takes the program's data
  // root, which a program already running over it refuses (paths::ErrAlreadyRunning). None holds
  // nothing (tests that keep to their own folders).
  std::function<Result<std::shared_ptr<paths::DataRootLock>>()> holdDataRoot;
  std::function<Result<BootstrapResult>(const Context&, std::string_view configPath, bool configExplicit)> bootstrap;
  std::function<Result<std::shared_ptr<logging::Logger>>(const config::Config&)> newLogger;
  std::function<Result<std::shared_ptr<db::SQLiteRepository>>(const Context&, std::string_view dbPath,
                                                              std::shared_ptr<logging::Logger>)>
      openRepository;
  std::function<Status(const Context&, db::SQLiteRepository&)> migrate;
  std::function<Status(const config::Config&)> validate;
  std::function<Result<std::shared_ptr<api::Core>>(
      const Context&, const config::Config&, std::shared_ptr<logging::Logger>, std::shared_ptr<db::SQLiteRepository>)>
      newCore;
};

// What an App is made of once the start-up steps have run (tests build it directly).
struct AppParts {
  Context root;
  config::Config cfg;
  std::shared_ptr<api::Core> core;
  Error coreInitErr;
  std::shared_ptr<logging::Logger> logger;
  std::shared_ptr<db::SQLiteRepository> repo;
  // Builds the core of one background run from the runtime; none means background jobs fail.
  RunCoreBuilder buildRunCore;
  // Builds a whole new runtime (core and logger) over the shared repository from settings; used
  // by a settings save. None means a save cannot rebuild the runtime.
  RuntimeBuilder buildRuntime;
  // Hands a torrent to the clients again; none means the program's client service.
  TorrentHandOver handToClient;
  // Tells the DVD menu capability while no core can (the settings are incomplete): it concerns
  // FFmpeg, not the settings. None leaves it unchecked then.
  std::shared_ptr<api::DVDMenuCapabilityProvider> dvdMenuCapability;
};

class App;

Result<std::shared_ptr<App>> NewAppWithContext(const std::optional<Context>& ctx, std::string_view configPath,
                                               bool configExplicit, const StartupSteps& steps);

class App : public std::enable_shared_from_this<App> {
 public:
  static std::shared_ptr<App> FromParts(AppParts parts);
  // The object at once, its start-up steps on a thread of their own: the window comes up while
  // the settings (their sealed values above all) are opened and the core is built. Bound methods
  // wait for that start (those that read only the stored settings, for those to be read); a
  // failed one closes the attached shell and every waiting call answers its error. The steps
  // must hold a bootstrap and a core step.
  static std::shared_ptr<App> StartInBackground(const Context& ctx, std::string configPath, bool configExplicit,
                                                StartupSteps steps);
  // Waits for a background start and answers its error; at once for an object built otherwise.
  Status WaitStarted();
  // As WaitStarted, but ends as soon as the start has read the stored settings (they may still
  // be sealed): for the methods that read nothing else.
  Status WaitStoredSettings();
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Attaches the window shell and binds every controller's methods to it; events and dialogs go
  // through it from then on.
  void Attach(std::shared_ptr<platform::Shell> shell);
  // The names Attach binds.
  static std::vector<std::string> BoundMethodNames();
  // Each bound name with the number of arguments its method decodes.
  static std::map<std::string, size_t> BoundMethodArguments();

  // ---- the window shell's start and shut-down hooks ----
  void startup(const Context& runtime);
  void shutdown(const Context& shellCtx);

  // The settings, core, logger, repository and shell the controllers work on.
  internal::AppRuntime& runtime() { return *runtime_; }

  // ---- the controllers the object itself and its tests drive ----
  internal::SettingsController& settings();
  internal::LogStreamController& logStreams();
  internal::DupeJobController& dupeJobs();
  internal::UploadJobController& uploadJobs();
  internal::DVDMenuJobController& dvdMenuJobs();
  internal::ReleaseStepsController& releaseSteps();

 private:
  explicit App(AppParts parts);
  std::map<std::string, platform::MethodHandler> methodTable(std::map<std::string, size_t>* arguments = nullptr);
  // Log streams first, then the jobs kind by kind, each cancelled and awaited.
  void stopBackgroundWork();
  // The end of a background start: what it built goes into the runtime, or why it failed.
  void finishStart(Result<AppParts> parts);
  // Closes the shell once both a failed start and a running shell are known.
  void closeShellAfterFailedStart(std::unique_lock<std::mutex>& lock);
  void joinStart();

  std::shared_ptr<internal::AppRuntime> runtime_;
  Once shutdownOnce_;

  // A background start: done at once for an object built from its parts.
  std::mutex startMu_;
  std::condition_variable startCv_;
  bool startDone_ = true;
  bool storedReadable_ = false;
  Error startErr_;
  bool shellUp_ = false;
  bool shellClosed_ = false;
  std::mutex joinMu_;
  std::thread starter_;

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
  std::unique_ptr<internal::ReleaseStepsController> releaseSteps_;
};

}  // namespace pomex::guiapp
