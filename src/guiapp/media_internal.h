// What the dry-run, description, screenshot, image and DVD-menu image methods share.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/context.h"
#include "base/error.h"
#include "base/strings.h"
#include "api/request.h"
#include "base/json.h"
#include "guiapp/app.h"
#include "guiapp/app_internal.h"

namespace pomex::guiapp::media {

inline const Error& errPathRequired() {
  static const Error err = errors::New("path is required");
  return err;
}

inline std::string trimmed(std::string_view s) { return std::string(strings::TrimSpace(s)); }

// A core failure as "gui: %w"; the value passes unchanged.
template <class T>
Result<T> wrapGUIResult(Result<T> r) {
  if (!r) return Unexpected(internal::wrapGUIError(r.error()));
  return r;
}

inline Status wrapGUIStatus(Status s) {
  if (!s) return Unexpected(internal::wrapGUIError(s.error()));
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
auto withReleaseTimeout(const internal::AppRuntime& app, F&& fn) {
  auto [ctx, cancel] = WithTimeout(app.runtimeContext(), kReleaseWorkTimeout);
  OnExit release([&cancel] { cancel(); });
  return fn(static_cast<const Context&>(ctx));
}

// fn(ctx, core) as withReleaseTimeout does it, on the shared core taken once the context exists:
// settings may have replaced or dropped it since the caller's own check.
template <class F>
auto onCurrentCore(const internal::AppRuntime& app, F&& fn) {
  using R = std::invoke_result_t<F&, const Context&, api::Core&>;
  return withReleaseTimeout(app, [&app, &fn](const Context& ctx) -> R {
    std::shared_ptr<api::Core> core = app.currentCore();
    if (!core) return Unexpected(internal::errAppNotInitialized());
    return fn(ctx, *core);
  });
}

// The front-end request of one release with the given upload options.
api::Request mediaRequest(const std::string& path, const api::UploadOptions& options,
                          const api::ExternalIDOverrides& overrides, const api::ReleaseNameOverrides& nameOverrides);

// Sends a progress event once the start hook has run.
void mediaEmit(internal::AppRuntime& app, const Context& ctx, std::string_view name, const json::Value& payload);

// Whether the bytes begin as a PNG, JPEG, WebP, GIF or BMP file does.
bool mediaLooksLikeImage(std::string_view bytes);

}  // namespace pomex::guiapp::media
