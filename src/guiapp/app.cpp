#include "guiapp/app.h"

#include <nlohmann/json.hpp>

#include "base/format.h"
#include "guiapp/internal.h"

namespace pomex::guiapp {

namespace {
const Error kErrAppNotInitialized = errors::New("app not initialized");
const Error kErrAppContextNotReady = errors::New("app context not ready");
const Error kErrCoreNotInitialized = errors::New("core not initialized");

Result<std::shared_ptr<logging::Logger>> defaultLogger(const config::Config& cfg) {
  return logging::NewWithLevel(cfg.Logging.Level, cfg.Logging.FileEnabled, cfg.Logging.MaxTotalSizeMB,
                               cfg.Logging.MaxFiles, cfg.MainSettings.DBPath, "");
}
}  // namespace

Error wrapGUIError(const Error& err) {
  if (!err) return Error();
  return Errorf("gui: %w", err);
}

Result<std::shared_ptr<App>> NewAppWithContext(const std::optional<Context>& ctx, std::string_view configPath,
                                               bool configExplicit, const StartupSteps& steps) {
  if (!ctx) return Unexpected(errors::New("guiapp: context is required"));
  if (!steps.bootstrap || !steps.newCore) return Unexpected(errors::New("guiapp: start-up steps are incomplete"));

  Result<BootstrapResult> boot = steps.bootstrap(*ctx, configPath, configExplicit);
  if (!boot) return Unexpected(wrapGUIError(boot.error()));

  Result<std::shared_ptr<logging::Logger>> logger =
      steps.newLogger ? steps.newLogger(boot->cfg) : defaultLogger(boot->cfg);
  if (!logger) return Unexpected(wrapGUIError(logger.error()));
  if (boot->providedConfigErr) (*logger)->Warnf("gui: %v", boot->providedConfigErr);

  Result<std::shared_ptr<services::db::SQLiteRepository>> repo =
      steps.openRepository ? steps.openRepository(*ctx, boot->dbPath, *logger)
                           : services::db::OpenWithLoggerContext(*ctx, boot->dbPath, *logger);
  if (!repo) {
    (void)(*logger)->Close();
    return Unexpected(wrapGUIError(repo.error()));
  }

  Status migrated = steps.migrate ? steps.migrate(*ctx, **repo) : (*repo)->MigrateContext(*ctx);
  if (!migrated) {
    (void)(*repo)->Close();
    (void)(*logger)->Close();
    return Unexpected(wrapGUIError(migrated.error()));
  }

  AppParts parts;
  parts.root = *ctx;
  parts.logger = *logger;
  parts.repo = *repo;
  // Background runs and settings saves build their cores over the same repository.
  parts.buildRunCore = newRunCoreBuilder(*repo);
  parts.buildRuntime = newRuntimeBuilder();
  Status valid = steps.validate ? steps.validate(boot->cfg) : boot->cfg.Validate();
  if (!valid) {
    (*logger)->Warnf("gui: config invalid, core disabled until settings are fixed: %v", valid.error());
    parts.coreInitErr = valid.error();
  } else {
    Result<std::shared_ptr<api::Core>> core = steps.newCore(*ctx, boot->cfg, *logger, *repo);
    if (!core) {
      (void)(*repo)->Close();
      (void)(*logger)->Close();
      return Unexpected(wrapGUIError(core.error()));
    }
    parts.core = *core;
  }
  parts.cfg = std::move(boot->cfg);
  return App::FromParts(std::move(parts));
}

std::shared_ptr<App> App::FromParts(AppParts parts) { return std::shared_ptr<App>(new App(std::move(parts))); }

App::App(AppParts parts)
    : runtimeCtx_(parts.root),
      cfg_(std::move(parts.cfg)),
      core_(std::move(parts.core)),
      coreInitErr_(std::move(parts.coreInitErr)),
      logger_(std::move(parts.logger)),
      repo_(std::move(parts.repo)),
      buildRunCore_(std::move(parts.buildRunCore)),
      buildRuntime_(std::move(parts.buildRuntime)),
      dupes_(dupeJobKind()),
      uploads_(uploadJobKind()),
      dvdMenus_(dvdMenuJobKind()) {}

internal::JobKind App::jobKind(std::string_view eventPrefix) {
  internal::JobKind kind;
  kind.eventPrefix = std::string(eventPrefix);
  kind.emit = [this](const Context& ctx, std::string_view name, const json::Value& payload) { emit(ctx, name, payload); };
  kind.now = [this] { return jobNow(); };
  kind.eventsOn = [this] { return started_.load(); };
  return kind;
}

App::~App() {
  stopAllLogStreams();
  stopAllDupeJobs();
  stopAllUploadJobs();
  stopAllDVDMenuJobs();
  streamWG_.Wait();
}

void App::Attach(std::shared_ptr<platform::Shell> shell) {
  {
    std::lock_guard lock(shellMu_);
    shell_ = shell;
  }
  for (auto& [name, handler] : methodTable()) shell->Bind(name, std::move(handler));
}

void App::emit(const Context& ctx, std::string_view name, const json::Value& payload) {
  std::shared_ptr<platform::Shell> shell;
  {
    std::lock_guard lock(shellMu_);
    shell = shell_;
  }
  if (shell) shell->Emit(ctx, name, payload);
}

void App::startup(const Context& runtime) {
  runtimeCtx_.Store(runtime);
  started_ = true;
}

void App::shutdown(const Context&) {
  shutdownOnce_.Do([this] {
    stopAllLogStreams();
    stopAllDupeJobs();
    stopAllUploadJobs();
    stopAllDVDMenuJobs();
    appRuntimeSnapshot snap = runtimeSnapshot();
    if (snap.core) (void)snap.core->Close();
    if (repo_) (void)repo_->Close();
    if (snap.logger) (void)snap.logger->Close();
  });
}

Context App::runtimeContext() const {
  std::optional<Context> ctx = runtimeCtx_.Load();
  return ctx ? *ctx : Context::Background();
}

Result<Context> App::readyRuntimeContext() const {
  std::optional<Context> ctx = runtimeCtx_.Load();
  if (!ctx) return Unexpected(kErrAppContextNotReady);
  return *ctx;
}

appRuntimeSnapshot App::runtimeSnapshot() const {
  std::shared_lock lock(runtimeMu_);
  return appRuntimeSnapshot{cfg_, core_, coreInitErr_, logger_};
}

config::Config App::currentConfig() const {
  std::shared_lock lock(runtimeMu_);
  return cfg_;
}

std::shared_ptr<logging::Logger> App::currentLogger() const {
  std::shared_lock lock(runtimeMu_);
  return logger_;
}

std::shared_ptr<api::Core> App::currentCore() const {
  std::shared_lock lock(runtimeMu_);
  return core_;
}

Result<appRuntimeSnapshot> App::requireRuntime() const {
  appRuntimeSnapshot snap = runtimeSnapshot();
  if (snap.core) return snap;
  if (snap.coreInitErr) return Unexpected(Errorf("core unavailable: %w", snap.coreInitErr));
  return Unexpected(kErrCoreNotInitialized);
}

Status App::requireCore() const {
  Result<appRuntimeSnapshot> snap = requireRuntime();
  if (!snap) return Unexpected(snap.error());
  return OkStatus();
}

std::pair<std::shared_ptr<api::Core>, std::shared_ptr<logging::Logger>> App::replaceRuntime(
    std::shared_ptr<api::Core> core, std::shared_ptr<logging::Logger> logger, config::Config cfg) {
  std::unique_lock lock(runtimeMu_);
  std::shared_ptr<api::Core> oldCore = std::exchange(core_, std::move(core));
  coreInitErr_ = Error();
  std::shared_ptr<logging::Logger> oldLogger = std::exchange(logger_, std::move(logger));
  cfg_ = std::move(cfg);
  return {std::move(oldCore), std::move(oldLogger)};
}

// Exposed for the method files.
const Error& errAppNotInitialized() { return kErrAppNotInitialized; }

}  // namespace pomex::guiapp
