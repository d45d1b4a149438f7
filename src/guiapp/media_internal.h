// What the dry-run, description, screenshot and image methods share.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/context.h"
#include "base/error.h"
#include "base/strings.h"
#include "guiapp/app.h"
#include "guiapp/internal.h"

namespace pomex::guiapp::media {

inline const Error& errPathRequired() {
  static const Error err = errors::New("path is required");
  return err;
}

inline std::string trimmed(std::string_view s) { return std::string(strings::TrimSpace(s)); }

// A core failure as "gui: %w"; the value passes unchanged.
template <class T>
Result<T> wrapGUIResult(Result<T> r) {
  if (!r) return Unexpected(wrapGUIError(r.error()));
  return r;
}

inline Status wrapGUIStatus(Status s) {
  if (!s) return Unexpected(wrapGUIError(s.error()));
  return s;
}

// Runs fn when the scope ends, on every way out.
template <class F>
class OnExit {
 public:
  explicit OnExit(F fn) : fn_(std::move(fn)) {}
  ~OnExit() { fn_(); }
  OnExit(const OnExit&) = delete;
  OnExit& operator=(const OnExit&) = delete;

 private:
  F fn_;
};

// fn(ctx) under a release-work time-out on the runtime context, cancelled once fn has returned.
template <class F>
auto withReleaseTimeout(const App& app, F&& fn) {
  auto [ctx, cancel] = WithTimeout(app.runtimeContext(), kReleaseWorkTimeout);
  OnExit release([&cancel] { cancel(); });
  return fn(static_cast<const Context&>(ctx));
}

// fn(ctx, core) as withReleaseTimeout does it, on the shared core taken once the context exists:
// settings may have replaced or dropped it since the caller's own check.
template <class F>
auto onCurrentCore(const App& app, F&& fn) {
  using R = std::invoke_result_t<F&, const Context&, api::Core&>;
  return withReleaseTimeout(app, [&app, &fn](const Context& ctx) -> R {
    std::shared_ptr<api::Core> core = app.currentCore();
    if (!core) return Unexpected(errAppNotInitialized());
    return fn(ctx, *core);
  });
}

}  // namespace pomex::guiapp::media

namespace pomex::guiapp {
// Whether the bytes begin as a PNG, JPEG, WebP, GIF or BMP file does.
bool mediaLooksLikeImage(std::string_view bytes);
}  // namespace pomex::guiapp
