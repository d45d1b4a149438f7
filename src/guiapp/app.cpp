/*
 * Builds the program's central object and carries it from start-up to shutdown. The start-up steps
 * turn stored settings into a logger, a database, and a core; the caller either waits for them or
 * lets a thread run them while the window is already up. Their result lands in one AppRuntime that
 * the controllers share, which hands out copies taken under its locks so that a settings save can
 * swap config, core and logger beneath running work. Controllers add their methods to a table that
 * is bound to the shell. Shutdown joins the start first, then stops jobs, then closes core,
 * database and logger.
 */
#include "guiapp/app.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "base/format.h"
#include "clients/service.h"
#include "configstore/configstore.h"
#include "guiapp/accounts_internal.h"
#include "guiapp/app_internal.h"
#include "guiapp/bind_internal.h"
#include "guiapp/descriptions_internal.h"
#include "guiapp/dialogs_internal.h"
#include "guiapp/dupe_jobs_internal.h"
#include "guiapp/dvdmenu_jobs_internal.h"
#include "guiapp/history_internal.h"
#include "guiapp/job_table_internal.h"
#include "guiapp/login_internal.h"
#include "guiapp/logs_internal.h"
#include "guiapp/previews_internal.h"
#include "guiapp/release_steps_internal.h"
#include "guiapp/run_cores_internal.h"
#include "guiapp/screenshots_internal.h"
#include "guiapp/settings_internal.h"
#include "guiapp/shown_text.h"
#include "guiapp/upload_jobs_internal.h"
#include "guishared/wiring.h"
#include "redaction/held_secrets.h"
#include "redaction/redaction.h"

namespace pomex::guiapp {

namespace {
const Error kErrAppNotInitialized = errors::New("app not initialized");
const Error kErrConfigRepoNotInitialized = errors::New("config repository not initialized");
const Error kErrAppContextNotReady = errors::New("app context not ready");
const Error kErrCoreNotInitialized = errors::New("core not initialized");

Result<std::shared_ptr<logging::Logger>> defaultLogger(const config::Config& cfg) {
  return logging::NewWithLevel(cfg.Logging.Level, cfg.Logging.FileEnabled, cfg.Logging.MaxTotalSizeMB,
                               cfg.Logging.MaxFiles, cfg.MainSettings.DBPath, "");
}
}  // namespace

namespace internal {

const Error& errAppNotInitialized() { return kErrAppNotInitialized; }
const Error& errConfigRepoNotInitialized() { return kErrConfigRepoNotInitialized; }

Error wrapGUIError(const Error& err) {
  // An empty error stays empty, so a caller can wrap without checking first. Otherwise "app not
  // initialized" becomes "gui: app not initialized", with the original kept in the chain.
  if (!err) return Error();
  return Errorf("gui: %w", err);
}

// The functions hold the runtime by reference, so it must outlive every job made from this kind.
JobKind jobKind(AppRuntime& rt, std::string_view eventPrefix) {
  JobKind kind;
  kind.eventPrefix = std::string(eventPrefix);
  kind.emit = [&rt](const Context& ctx, std::string_view name, const json::Value& payload) {
    rt.emit(ctx, name, payload);
  };
  kind.now = [&rt] { return rt.jobNow(); };
  kind.eventsOn = [&rt] { return rt.started(); };
  // The logger is looked up at each warning, so a job that runs across a settings save writes to
  // the new one; without a logger the message is dropped. Passing it through "%s" keeps percent
  // signs in the text from being read as a format.
  kind.warn = [&rt](std::string_view message) {
    if (std::shared_ptr<logging::Logger> logger = rt.currentLogger()) logger->Warnf("%s", message);
  };
  return kind;
}

}  // namespace internal

using internal::appRuntimeSnapshot;
using internal::wrapGUIError;

namespace {

// Told the repository and the stored settings, still sealed, before their values are opened.
using StoredSettingsReadable = std::function<void(std::shared_ptr<db::SQLiteRepository>, const config::Config&)>;

// The start-up steps in their order; whatever a failed step leaves open is closed again.
Result<AppParts> startParts(const Context& ctx, std::string_view configPath, bool configExplicit,
                            const StartupSteps& steps, const StoredSettingsReadable& readable = nullptr) {
  // Nothing is open yet at this point, so a failure here has nothing to close.
  Result<BootstrapResult> boot = steps.bootstrap(ctx, configPath, configExplicit);
  if (!boot) return Unexpected(wrapGUIError(boot.error()));

  Result<std::shared_ptr<logging::Logger>> logger =
      steps.newLogger ? steps.newLogger(boot->cfg) : defaultLogger(boot->cfg);
  if (!logger) return Unexpected(wrapGUIError(logger.error()));
  // A given config that could not be used does not stop the start, as the bootstrap still returned
  // settings; it is logged as soon as there is a logger.
  if (boot->providedConfigErr) (*logger)->Warnf("gui: %v", boot->providedConfigErr);
  if (!boot->providedConfigNote.empty()) (*logger)->Warnf("gui: %s", boot->providedConfigNote);
  // A password a -config file (or older stored settings) wrote into an address: said once read.
  for (const std::string& words : internal::addressLoginMovedWords(boot->cfg.addressLoginMoves)) {
    (*logger)->Warnf("gui: %s", words);
  }

  Result<std::shared_ptr<db::SQLiteRepository>> repo = steps.openRepository
                                                           ? steps.openRepository(ctx, boot->dbPath, *logger)
                                                           : db::OpenWithLoggerContext(ctx, boot->dbPath, *logger);
  if (!repo) {
    (void)(*logger)->Close();
    return Unexpected(wrapGUIError(repo.error()));
  }

  // The schema is brought up to date before sealed settings are opened or a core is built over the
  // repository.
  Status migrated = steps.migrate ? steps.migrate(ctx, **repo) : (*repo)->MigrateContext(ctx);
  if (!migrated) {
    (void)(*repo)->Close();
    (void)(*logger)->Close();
    return Unexpected(wrapGUIError(migrated.error()));
  }

  // Sealed settings are opened (and their values held for masking) before anything is built
  // from them or can log them; the settings screen reads them as stored meanwhile.
  if (boot->openSettings) {
    // Runs only for sealed settings, so whoever waits for it must also accept the end of the start
    // as an answer.
    if (readable) readable(*repo, boot->cfg);
    Result<config::Config> opened = boot->openSettings(ctx);
    if (!opened) {
      (void)(*repo)->Close();
      (void)(*logger)->Close();
      return Unexpected(wrapGUIError(opened.error()));
    }
    // From here on validation and the core see the opened values; the view given out above keeps
    // the sealed ones.
    boot->cfg = std::move(*opened);
  }

  AppParts parts;
  parts.root = ctx;
  parts.logger = *logger;
  parts.repo = *repo;
  // Background runs and settings saves build their cores over the same repository.
  parts.buildRunCore = internal::newRunCoreBuilder(*repo);
  parts.buildRuntime = internal::newRuntimeBuilder();
  parts.dvdMenuCapability = guishared::NewDVDMenuCapabilityProvider(*logger);
  // Invalid settings are not a failed start: the app comes up without a core and with the reason
  // kept, so they can be corrected on screen. With valid settings, a core that cannot be built
  // does end the start.
  Status valid = steps.validate ? steps.validate(boot->cfg) : boot->cfg.Validate();
  if (!valid) {
    (*logger)->Warnf("gui: config invalid, core disabled until settings are fixed: %v", valid.error());
    parts.coreInitErr = valid.error();
  } else {
    Result<std::shared_ptr<api::Core>> core = steps.newCore(ctx, boot->cfg, *logger, *repo);
    if (!core) {
      (void)(*repo)->Close();
      (void)(*logger)->Close();
      return Unexpected(wrapGUIError(core.error()));
    }
    parts.core = *core;
  }
  // Moved last, because validation, the core and the warnings above still read it.
  parts.cfg = std::move(boot->cfg);
  return parts;
}

}  // namespace

Result<BootstrapResult> BootstrapStoredSettings(const Context& ctx, std::string_view configPath, bool configExplicit) {
  POMEX_ASSIGN_OR_RETURN(configstore::BootstrapResult boot,
                         configstore::BootstrapWithValidator(ctx, configPath, configExplicit, true, nullptr, true));
  // Copies the fields, since boot itself may be moved into the function below.
  BootstrapResult out{boot.settings, boot.db_path, boot.provided_config_error, boot.provided_config_note, nullptr};
  if (boot.sealed) {
    // The function owns the boot result and moves the settings out of it, so it yields them once
    // only. Where nothing is sealed it stays null, which tells the start-up steps to use the
    // settings as they are.
    out.openSettings = [boot = std::move(boot)](const Context&) mutable -> Result<config::Config> {
      POMEX_RETURN_IF_ERROR(configstore::OpenBootstrapSettings(boot));
      return std::move(boot.settings);
    };
  }
  return out;
}

Result<std::shared_ptr<App>> NewAppWithContext(const std::optional<Context>& ctx, std::string_view configPath,
                                               bool configExplicit, const StartupSteps& steps) {
  if (!ctx) return Unexpected(errors::New("guiapp: context is required"));
  // These two steps have no default, unlike the logger, repository, migration and validation
  // steps; calling them empty would throw.
  if (!steps.bootstrap || !steps.newCore) return Unexpected(errors::New("guiapp: start-up steps are incomplete"));
  POMEX_ASSIGN_OR_RETURN(AppParts parts, startParts(*ctx, configPath, configExplicit, steps));
  return App::FromParts(std::move(parts));
}

std::shared_ptr<App> App::StartInBackground(const Context& ctx, std::string configPath, bool configExplicit,
                                            StartupSteps steps) {
  AppParts first;
  first.root = ctx;
  // Must be given now: the settings controller takes this builder when the app is constructed, and
  // installing the finished parts later does not replace it.
  first.buildRuntime = internal::newRuntimeBuilder();
  std::shared_ptr<App> app = FromParts(std::move(first));
  // Cleared before the thread exists, so a wait that begins straight away blocks instead of
  // finding the start already done.
  app->startDone_ = false;
  // The thread holds the object plainly: the object's end joins it before anything goes.
  app->starter_ =
      std::thread([self = app.get(), ctx, path = std::move(configPath), configExplicit, steps = std::move(steps)] {
        auto readable = [self](std::shared_ptr<db::SQLiteRepository> repo, const config::Config& stored) {
          // The view gets its own copy of the config because the start goes on to replace its own.
          // It is put in place before the flag is raised, so a woken waiter finds it.
          self->runtime_->showStoredSettings(internal::storedSettingsView{std::move(repo), config::cloneConfig(stored)});
          std::lock_guard lock(self->startMu_);
          self->storedReadable_ = true;
          self->startCv_.notify_all();
        };
        self->finishStart(startParts(ctx, path, configExplicit, steps, readable));
      });
  return app;
}

// Runs on the starter thread. The parts are installed before startDone_ is set, so whoever returns
// from WaitStarted with success sees the full runtime.
void App::finishStart(Result<AppParts> parts) {
  if (parts) {
    runtime_->install(std::move(*parts));
  } else {
    // The failed start has closed the repository the view points to, so the view is dropped.
    runtime_->showStoredSettings(std::nullopt);
  }
  std::unique_lock lock(startMu_);
  startDone_ = true;
  // Set under the same lock as startDone_, so no waiter can see the start finished without also
  // seeing its error.
  if (!parts) startErr_ = parts.error();
  startCv_.notify_all();
  closeShellAfterFailedStart(lock);
}

void App::closeShellAfterFailedStart(std::unique_lock<std::mutex>& lock) {
  // Called at the end of the start and again once the window is up. Whichever comes second finds
  // both facts true and closes the window, and shellClosed_ keeps it to one time.
  if (!startDone_ || !startErr_ || !shellUp_ || shellClosed_) return;
  shellClosed_ = true;
  // Close runs without startMu_, so a callback from it that takes this mutex does not deadlock.
  // The caller must expect the lock to be released on return.
  lock.unlock();
  if (std::shared_ptr<platform::Shell> s = runtime_->shell()) s->Close();
}

// Blocks until the start has ended, well or badly. The error is kept, so later calls give the same
// answer.
Status App::WaitStarted() {
  std::unique_lock lock(startMu_);
  startCv_.wait(lock, [this] { return startDone_; });
  if (startErr_) return Unexpected(startErr_);
  return OkStatus();
}

Status App::WaitStoredSettings() {
  std::unique_lock lock(startMu_);
  // Can return before the start is over, so success means the stored settings can be read and not
  // that a core exists. Settings that were never sealed raise no flag, and the wait then lasts
  // until the start ends.
  startCv_.wait(lock, [this] { return startDone_ || storedReadable_; });
  if (startErr_) return Unexpected(startErr_);
  return OkStatus();
}

void App::joinStart() {
  // Both shutdown and the destructor come here. The mutex makes a second caller wait for the
  // first, after which the thread is no longer joinable. It must not be called on the starter
  // thread, which cannot join itself.
  std::lock_guard lock(joinMu_);
  if (starter_.joinable()) starter_.join();
}

// The app has to live in a shared_ptr: the method table takes a weak reference to it, which would
// be empty otherwise.
std::shared_ptr<App> App::FromParts(AppParts parts) { return std::shared_ptr<App>(new App(std::move(parts))); }

// The runtime moves its pieces out of parts and leaves buildRuntime for the settings controller.
// This relies on runtime_ being declared first, since members are initialised in declaration order
// and every controller dereferences it.
App::App(AppParts parts)
    : runtime_(std::make_shared<internal::AppRuntime>(parts)),
      settings_(std::make_unique<internal::SettingsController>(*runtime_, std::move(parts.buildRuntime))),
      login_(std::make_unique<internal::LoginController>(*runtime_)),
      dialogs_(std::make_unique<internal::DialogsController>(*runtime_)),
      previews_(std::make_unique<internal::PreviewsController>(*runtime_)),
      history_(std::make_unique<internal::HistoryController>(*runtime_)),
      descriptions_(std::make_unique<internal::DescriptionsController>(*runtime_)),
      screenshots_(std::make_unique<internal::ScreenshotsController>(*runtime_)),
      accounts_(std::make_unique<internal::AccountsController>(*runtime_)),
      icons_(std::make_unique<internal::IconsController>(*runtime_)),
      logStreams_(std::make_unique<internal::LogStreamController>(*runtime_)),
      dupeJobs_(std::make_unique<internal::DupeJobController>(*runtime_)),
      uploadJobs_(std::make_unique<internal::UploadJobController>(*runtime_)),
      dvdMenuJobs_(std::make_unique<internal::DVDMenuJobController>(*runtime_)),
      releaseSteps_(std::make_unique<internal::ReleaseStepsController>(*runtime_)) {
  // The hooks set here capture plain pointers to controllers, which is why the destructor clears
  // them while those controllers still exist.
  internal::ReleaseStepsController* steps = releaseSteps_.get();
  runtime_->setEventTap([steps](std::string_view name, const json::Value& payload) { steps->eventSent(name, payload); });
  internal::UploadJobController* uploads = uploadJobs_.get();
  history_->setBeforeRead([uploads](std::string_view path) { uploads->pageReads(path); });
  history_->setClientsRead([uploads](int64_t record) { return uploads->clientReader().readSinceStart(record); });
}

App::~App() {
  // The order matters: the history hooks go first, then the start is joined because its thread
  // uses this object, and only then are jobs stopped, so none can be left running on a runtime
  // that is going away.
  history_->setBeforeRead(nullptr);
  history_->setClientsRead(nullptr);
  joinStart();
  stopBackgroundWork();
  // The steps controller goes before the runtime: no event reaches it from here on.
  runtime_->setEventTap(nullptr);
}

// Runs in shutdown and again in the destructor, so each of these stops has to accept being called
// a second time.
void App::stopBackgroundWork() {
  logStreams_->stopAllLogStreams();
  dupeJobs_->stopAllDupeJobs();
  uploadJobs_->stopAllUploadJobs();
  dvdMenuJobs_->stopAllDVDMenuJobs();
}

internal::SettingsController& App::settings() { return *settings_; }
internal::LogStreamController& App::logStreams() { return *logStreams_; }
internal::DupeJobController& App::dupeJobs() { return *dupeJobs_; }
internal::UploadJobController& App::uploadJobs() { return *uploadJobs_; }
internal::DVDMenuJobController& App::dvdMenuJobs() { return *dvdMenuJobs_; }
internal::ReleaseStepsController& App::releaseSteps() { return *releaseSteps_; }

void App::Attach(std::shared_ptr<platform::Shell> shell) {
  // The shell is stored before any method is bound, so a handler that runs at once already finds
  // it.
  runtime_->attachShell(shell);
  for (auto& [name, handler] : methodTable()) shell->Bind(name, std::move(handler));
}

std::map<std::string, platform::MethodHandler> App::methodTable(std::map<std::string, size_t>* arguments) {
  // Handlers get a weak reference, so the ones kept by the shell do not hold the app alive.
  internal::MethodTable t(weak_from_this(), releaseSteps_.get());
  internal::AppController* controllers[] = {
      logStreams_.get(),  dupeJobs_.get(), settings_.get(),     login_.get(),       dialogs_.get(),
      previews_.get(),    history_.get(),  descriptions_.get(), screenshots_.get(), uploadJobs_.get(),
      dvdMenuJobs_.get(), accounts_.get(), icons_.get(),        releaseSteps_.get()};
  for (internal::AppController* c : controllers) c->bindMethods(t);
  if (arguments) *arguments = t.arguments();
  return t.take();
}

std::map<std::string, size_t> App::BoundMethodArguments() {
  // An app made of empty parts is enough, as building the table needs the controllers but no
  // settings, database or core.
  std::shared_ptr<App> probe = FromParts(AppParts{});
  std::map<std::string, size_t> arguments;
  (void)probe->methodTable(&arguments);
  return arguments;
}

std::vector<std::string> App::BoundMethodNames() {
  std::shared_ptr<App> probe = FromParts(AppParts{});
  std::vector<std::string> names;
  // The table is a sorted map, so the names come out in alphabetical order.
  for (const auto& [name, _] : probe->methodTable()) names.push_back(name);
  return names;
}

void App::startup(const Context& runtime) {
  // Comes first so that the announcements below already find the runtime started and its context
  // stored.
  runtime_->start(runtime);
  // A page open across a restart draws again from what this run holds.
  releaseSteps_->announceAll();
  // What the clients hold of the stored uploads is read once the program runs, with no page asking.
  uploadJobs_->clientReader().kick();
  // Only now is the window counted as up. If a background start has already failed, this call is
  // the one that closes it.
  std::unique_lock lock(startMu_);
  shellUp_ = true;
  closeShellAfterFailedStart(lock);
}

void App::shutdown(const Context&) {
  shutdownOnce_.Do([this] {
    // A window closed during the start waits for it, then releases what it opened.
    joinStart();
    stopBackgroundWork();
    // Taken after the join, so it holds whatever a background start installed.
    appRuntimeSnapshot snap = runtime_->runtimeSnapshot();
    // The core was built over the repository and the logger, so it closes first; the logger goes
    // last so the other two can still write to it. Failures to close are ignored.
    if (snap.core) (void)snap.core->Close();
    if (std::shared_ptr<db::SQLiteRepository> repo = runtime_->repository()) (void)repo->Close();
    if (snap.logger) (void)snap.logger->Close();
  });
}

namespace {

// The masking layer's one notice (values left out at its bounds) goes to the program's log.
void logHeldSecretsNotice(const std::shared_ptr<logging::Logger>& logger) {
  if (!logger) return;
  // The notice is set for the whole process and holds the logger weakly, so it does not keep a
  // replaced log open. Once that logger is gone, lines go to stderr, printed with their length
  // because a string_view need not end in a zero byte.
  redaction::SetHeldSecretsNotice([weak = std::weak_ptr<logging::Logger>(logger)](std::string_view line) {
    if (auto l = weak.lock()) {
      l->Warnf("%s", line);
    } else {
      std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    }
  });
}

}  // namespace

namespace internal {

AppRuntime::AppRuntime(AppParts& parts)
    : runtimeCtx_(parts.root),
      cfg_(std::move(parts.cfg)),
      core_(std::move(parts.core)),
      coreInitErr_(std::move(parts.coreInitErr)),
      logger_(std::move(parts.logger)),
      repo_(std::move(parts.repo)),
      buildRunCore_(std::move(parts.buildRunCore)),
      handToClient_(std::move(parts.handToClient)),
      dvdMenuCapability_(std::move(parts.dvdMenuCapability)) {
  // Reads the member and not parts.logger, which has been moved from by now.
  sessionLog_->attach(logger_);
  logHeldSecretsNotice(logger_);
}

// Fills in a runtime that was created empty. The context is left alone: it stays the one from
// construction or from start.
void AppRuntime::install(AppParts&& parts) {
  // The logger is attached here, ahead of the move further down that empties parts.logger.
  sessionLog_->attach(parts.logger);
  logHeldSecretsNotice(parts.logger);
  std::unique_lock lock(runtimeMu_);
  cfg_ = std::move(parts.cfg);
  core_ = std::move(parts.core);
  coreInitErr_ = std::move(parts.coreInitErr);
  logger_ = std::move(parts.logger);
  repo_ = std::move(parts.repo);
  buildRunCore_ = std::move(parts.buildRunCore);
  // Replaced only when one is given, so a function set at construction survives a start whose
  // parts carry none.
  if (parts.handToClient) handToClient_ = std::move(parts.handToClient);
  dvdMenuCapability_ = std::move(parts.dvdMenuCapability);
  // The stored view is dropped only after the real config is in place, so a reader in between gets
  // the sealed view and not an empty config. Unlocking first also means runtimeMu_ and storedMu_
  // are not held together.
  lock.unlock();
  showStoredSettings(std::nullopt);
}

void AppRuntime::showStoredSettings(std::optional<storedSettingsView> view) {
  std::lock_guard lock(storedMu_);
  stored_ = std::move(view);
}

// While a view is set it wins over the live config. The inner block lets go of storedMu_ before
// currentConfig takes its own lock.
storedSettingsView AppRuntime::storedSettings() const {
  {
    std::lock_guard lock(storedMu_);
    if (stored_) return *stored_;
  }
  return storedSettingsView{repo_, currentConfig()};
}

Result<api::InjectResult> AppRuntime::handToClient(const Context& ctx, const api::PreparedMetadata& meta,
                                                   const api::TorrentResult& torrent) const {
  // One snapshot serves the whole hand-over, so a settings save midway cannot pair the old config
  // with the new logger.
  appRuntimeSnapshot snap = runtimeSnapshot();
  // A function given with the parts takes the place of the torrent client service.
  if (handToClient_) return handToClient_(ctx, snap.cfg, snap.logger, meta, torrent);
  return clients::NewService(snap.cfg, snap.logger)->Inject(ctx, meta, torrent);
}

api::ClientReading AppRuntime::readClients(const Context& ctx, std::vector<api::ClientInjection> answers) const {
  appRuntimeSnapshot snap = runtimeSnapshot();
  return clients::Service(snap.cfg, snap.logger).ReadInjectedNow(ctx, std::move(answers));
}

std::shared_ptr<platform::Shell> AppRuntime::shell() const {
  std::lock_guard lock(shellMu_);
  return shell_;
}

void AppRuntime::attachShell(std::shared_ptr<platform::Shell> shell) {
  std::lock_guard lock(shellMu_);
  shell_ = std::move(shell);
}

void AppRuntime::emit(const Context& ctx, std::string_view name, const json::Value& payload) {
  // shell() returns a copy of the pointer, so Emit runs without shellMu_ held. With no shell the
  // event is lost to the window but still reaches the tap.
  if (std::shared_ptr<platform::Shell> s = shell()) s->Emit(ctx, name, payload);
  if (eventTap_) eventTap_(name, payload);
}

void AppRuntime::start(const Context& runtime) {
  // Stored before started_ is set, so code that waits for the flag does not pick up the earlier
  // context.
  runtimeCtx_.Store(runtime);
  started_ = true;
}

Context AppRuntime::runtimeContext() const {
  std::optional<Context> ctx = runtimeCtx_.Load();
  // Falls back to a background context, for work that can go on without a window;
  // readyRuntimeContext refuses in the same case.
  return ctx ? *ctx : Context::Background();
}

Result<Context> AppRuntime::readyRuntimeContext() const {
  std::optional<Context> ctx = runtimeCtx_.Load();
  if (!ctx) return Unexpected(kErrAppContextNotReady);
  return *ctx;
}

appRuntimeSnapshot AppRuntime::runtimeSnapshot() const {
  // A shared lock lets readers run side by side. The snapshot holds its own references, so a core
  // replaced meanwhile is not destroyed while someone still works with it.
  std::shared_lock lock(runtimeMu_);
  return appRuntimeSnapshot{cfg_, core_, coreInitErr_, logger_};
}

config::Config AppRuntime::currentConfig() const {
  std::shared_lock lock(runtimeMu_);
  return cfg_;
}

std::shared_ptr<logging::Logger> AppRuntime::currentLogger() const {
  std::shared_lock lock(runtimeMu_);
  return logger_;
}

std::shared_ptr<api::Core> AppRuntime::currentCore() const {
  std::shared_lock lock(runtimeMu_);
  return core_;
}

// Gives the snapshot along with the check, so the core tested is the core used. With
// "trackers.PTP.url is required" kept from validation, the error reads "core unavailable:
// trackers.PTP.url is required"; with no reason kept, it says the core is not initialized.
Result<appRuntimeSnapshot> AppRuntime::requireRuntime() const {
  appRuntimeSnapshot snap = runtimeSnapshot();
  if (snap.core) return snap;
  if (snap.coreInitErr) return Unexpected(Errorf("core unavailable: %w", snap.coreInitErr));
  return Unexpected(kErrCoreNotInitialized);
}

Status AppRuntime::requireCore() const {
  // Answers only whether there is a core at this moment. Code that goes on to use it should take
  // requireRuntime's snapshot, since a settings save can swap the core in between.
  Result<appRuntimeSnapshot> snap = requireRuntime();
  if (!snap) return Unexpected(snap.error());
  return OkStatus();
}

// The old core and logger are returned, not closed, so the caller can close them after the lock is
// released. The repository and the run-core builder stay as they were.
std::pair<std::shared_ptr<api::Core>, std::shared_ptr<logging::Logger>> AppRuntime::replaceRuntime(
    std::shared_ptr<api::Core> core, std::shared_ptr<logging::Logger> logger, config::Config cfg) {
  sessionLog_->attach(logger);
  std::unique_lock lock(runtimeMu_);
  std::shared_ptr<api::Core> oldCore = std::exchange(core_, std::move(core));
  // A new core means the settings are valid again, so the earlier reason must not linger.
  coreInitErr_ = Error();
  std::shared_ptr<logging::Logger> oldLogger = std::exchange(logger_, std::move(logger));
  cfg_ = std::move(cfg);
  return {std::move(oldCore), std::move(oldLogger)};
}

Time AppRuntime::jobNow() const {
  // A set clock replaces the real time, and both paths give UTC so that job times compare alike.
  if (jobClock_) return jobClock_().UTC();
  return Time::Now().UTC();
}

// An empty function puts the real clock back.
void AppRuntime::setJobClock(std::function<Time()> clock) { jobClock_ = std::move(clock); }

}  // namespace internal

}  // namespace pomex::guiapp
