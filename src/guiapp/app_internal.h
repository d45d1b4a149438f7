// What the controllers of the application object share: the runtime snapshot, the slot that
// holds the window shell's runtime context, the base every controller builds on, and the
// answers every area gives.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string_view>

#include "api/services.h"
#include "base/context.h"
#include "base/error.h"
#include "config/config.h"
#include "logging/logger.h"

namespace pomex::guiapp {
class App;
}  // namespace pomex::guiapp

namespace pomex::guiapp::internal {

// A copy of the runtime taken under the read lock; methods that need several of its parts read
// them from one snapshot, so they never mix two generations of the runtime.
struct appRuntimeSnapshot {
  config::Config cfg;
  std::shared_ptr<api::Core> core;
  Error coreInitErr;
  std::shared_ptr<logging::Logger> logger;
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

struct JobKind;
// A job kind that sends its events through the object, reads its job clock and starts sending
// once the window's start hook has run.
JobKind jobKind(App& app, std::string_view eventPrefix);

// One area of the application object. A controller owns its area's state and lock and reaches
// the runtime (settings, core, logger, repository, shell) through the object.
class AppController {
 public:
  explicit AppController(App& app) : app_(app) {}
  AppController(const AppController&) = delete;
  AppController& operator=(const AppController&) = delete;

 protected:
  App& app_;
};

}  // namespace pomex::guiapp::internal
