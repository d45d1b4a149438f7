// What the dry-run, description, screenshot and image methods share.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "base/strings.h"
#include "guiapp/app.h"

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

}  // namespace pomex::guiapp::media

namespace pomex::guiapp {
// Whether the bytes begin as a PNG, JPEG, WebP, GIF or BMP file does.
bool mediaLooksLikeImage(std::string_view bytes);
}  // namespace pomex::guiapp
