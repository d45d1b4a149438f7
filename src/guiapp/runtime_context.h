// The slot through which the application reaches the window shell's runtime context.
#pragma once

#include <atomic>
#include <memory>
#include <optional>

#include "base/context.h"

namespace pomex::guiapp {

struct runtimeContextValue {
  Context ctx;
};

// Stored on the shell's thread by the start hook and read by bound methods on theirs.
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

}  // namespace pomex::guiapp
