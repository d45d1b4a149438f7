// What the controllers of the application object share: the runtime they work on (settings,
// core, logger, repository, window shell), its snapshot, the base every controller builds on,
// and the answers every area gives.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string_view>
#include <utility>

#include "api/services.h"
#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "base/time.h"
#include "config/config.h"
#include "db/repository.h"
#include "guiapp/app.h"
#include "guiapp/prepared_records_internal.h"
#include "guiapp/session_log_internal.h"
#include "guiapp/shown_text.h"
#include "logging/logger.h"
#include "platform/shell.h"

namespace pomex::guiapp::internal {

// A copy of the runtime taken under the read lock; methods that need several of its parts read
// them from one snapshot, so they never mix two generations of the runtime.
struct appRuntimeSnapshot {
  config::Config cfg;
  std::shared_ptr<api::Core> core;
  Error coreInitErr;
  std::shared_ptr<logging::Logger> logger;
};

// What a method that reads only the stored settings works on: the repository and, for a database
// that holds none, the settings to show instead.
struct storedSettingsView {
  std::shared_ptr<db::SQLiteRepository> repo;
  config::Config settings;
};

struct runtimeContextValue {
  Context ctx;
};

// The window shell's runtime context: stored on the shell's thread by the start hook and read by
// bound methods on theirs.
class appRuntimeContext {
 public:
  appRuntimeContext() = default;
  explicit appRuntimeContext(std::optional<Context> ctx) {
    if (ctx) Store(*ctx);
  }
  void Store(const Context& ctx) { slot_.store(std::make_shared<const runtimeContextValue>(runtimeContextValue{ctx})); }
  std::optional<Context> Load() const {
    std::shared_ptr<const runtimeContextValue> v = slot_.load();
    if (!v) return std::nullopt;
    return v->ctx;
  }

 private:
  std::atomic<std::shared_ptr<const runtimeContextValue>> slot_;
};

// "app not initialized"
const Error& errAppNotInitialized();
// "config repository not initialized"
const Error& errConfigRepoNotInitialized();
// "gui: %w" around a non-nil error.
Error wrapGUIError(const Error& err);

struct runOptions;

// The runtime every controller works on. The settings, core, validation error and logger are
// swapped together by a settings save; runtimeMu guards them and is held only while copying or
// swapping them.
class AppRuntime : public std::enable_shared_from_this<AppRuntime> {
 public:
  explicit AppRuntime(AppParts& parts);
  AppRuntime(const AppRuntime&) = delete;
  // What a background start built. The repository, run-core builder and capability provider are
  // read without the lock afterwards: every reader waits for the start first.
  void install(AppParts&& parts);
  AppRuntime& operator=(const AppRuntime&) = delete;
  // While the start opens the sealed values: its repository and the settings as stored, sealed
  // (never to be used, only shown). install and a failed start take the view away.
  void showStoredSettings(std::optional<storedSettingsView> view);
  // That view during the start; the runtime's repository and settings otherwise.
  storedSettingsView storedSettings() const;

  // The window shell's runtime context once the start hook has run, else the root context.
  Context runtimeContext() const;
  // The window shell's runtime context, or "app context not ready" before the start hook.
  Result<Context> readyRuntimeContext() const;
  appRuntimeSnapshot runtimeSnapshot() const;
  config::Config currentConfig() const;
  std::shared_ptr<logging::Logger> currentLogger() const;
  std::shared_ptr<api::Core> currentCore() const;
  // The snapshot while a core is present; otherwise why there is none.
  Result<appRuntimeSnapshot> requireRuntime() const;
  Status requireCore() const;
  // Swaps settings, core and logger as one; returns the previous core and logger.
  std::pair<std::shared_ptr<api::Core>, std::shared_ptr<logging::Logger>> replaceRuntime(
      std::shared_ptr<api::Core> core, std::shared_ptr<logging::Logger> logger, config::Config cfg);
  std::shared_ptr<db::SQLiteRepository> repository() const { return repo_; }
  // The DVD menu capability without a core, or none.
  std::shared_ptr<api::DVDMenuCapabilityProvider> coreFreeDVDMenuCapability() const { return dvdMenuCapability_; }
  // Every line of every logger this runtime has had or built.
  SessionLog& sessionLog() const { return *sessionLog_; }
  // Where the prepared records of a core a save replaced went.
  PreparedRecordLedger& preparedRecords() { return preparedRecords_; }

  // The attached window shell, or none.
  std::shared_ptr<platform::Shell> shell() const;
  void attachShell(std::shared_ptr<platform::Shell> shell);
  // Sends an event to the front end under the runtime context; nothing without a shell.
  void emit(const Context& ctx, std::string_view name, const json::Value& payload);
  // Told of every event sent (set once, before the shell is attached).
  void setEventTap(std::function<void(std::string_view, const json::Value&)> tap) { eventTap_ = std::move(tap); }
  // Stores the shell's runtime context; events reach the front end from then on.
  void start(const Context& runtime);
  bool started() const { return started_.load(); }

  // A run core from the snapshot as it is, or "run core unavailable" without a builder.
  Result<RunCore> buildRunCore(const appRuntimeSnapshot& snap) const;
  // A run's options from a request, and its core over the shared repository.
  Result<runOptions> buildRunOptions(bool debug, bool noSeed, std::string_view runLogLevel) const;
  Result<RunCore> buildRunCoreFromSnapshot(const runOptions& run, const appRuntimeSnapshot& snap) const;
  // Hands the torrent to the clients of the current settings.
  Result<api::InjectResult> handToClient(const Context& ctx, const api::PreparedMetadata& meta,
                                         const api::TorrentResult& torrent) const;
  // What the clients of the current settings say now of the torrents they answered for.
  api::ClientReading readClients(const Context& ctx, std::vector<api::ClientInjection> answers) const;
  // The clock of job times and event throttles (tests set it before starting jobs).
  Time jobNow() const;
  void setJobClock(std::function<Time()> clock);

 private:
  appRuntimeContext runtimeCtx_;
  mutable std::shared_mutex runtimeMu_;
  config::Config cfg_;
  std::shared_ptr<api::Core> core_;
  Error coreInitErr_;
  std::shared_ptr<logging::Logger> logger_;
  std::shared_ptr<db::SQLiteRepository> repo_;
  RunCoreBuilder buildRunCore_;
  TorrentHandOver handToClient_;
  std::shared_ptr<api::DVDMenuCapabilityProvider> dvdMenuCapability_;
  std::shared_ptr<SessionLog> sessionLog_ = std::make_shared<SessionLog>();
  PreparedRecordLedger preparedRecords_;
  std::function<Time()> jobClock_;

  mutable std::mutex shellMu_;
  std::shared_ptr<platform::Shell> shell_;
  std::function<void(std::string_view, const json::Value&)> eventTap_;
  std::atomic<bool> started_{false};

  mutable std::mutex storedMu_;
  std::optional<storedSettingsView> stored_;
};

struct JobKind;
// A job kind that sends its events through the runtime, reads its job clock and starts sending
// once the window's start hook has run.
JobKind jobKind(AppRuntime& rt, std::string_view eventPrefix);

class MethodTable;

// One area of the application object. A controller owns its area's state and lock, reaches the
// settings, core, logger, repository and shell through the runtime, and binds its own methods.
class AppController {
 public:
  explicit AppController(AppRuntime& rt) : rt_(rt) {}
  virtual ~AppController() = default;
  AppController(const AppController&) = delete;
  AppController& operator=(const AppController&) = delete;

  // Puts the controller's bound methods in the table.
  virtual void bindMethods(MethodTable& t) = 0;

 protected:
  AppRuntime& rt_;
};

}  // namespace pomex::guiapp::internal
