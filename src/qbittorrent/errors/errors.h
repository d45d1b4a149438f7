// Error values of the qBittorrent client: a message, an optional cause and the call stack of the
// thread that made them (for diagnostics only; never part of the text).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/format.h"

namespace pomex::qbittorrent::errors {

inline constexpr int kMaxStackFrames = 32;

using Frames = std::vector<void*>;

// Offered by error values that carry a stack; innermost frame first.
class StackTracer {
 public:
  virtual ~StackTracer() = default;
  virtual const Frames& StackTrace() const = 0;
};

namespace internal {
// The calling thread's stack, innermost first, without this function's own frame.
Frames CaptureStack();
Error MakeStackError(std::string message, Error cause, Frames frames);
Error NewMessage(std::string message);
Error WrapMessage(const Error& err, std::string message);
}  // namespace internal

// An error value whose stack starts at the caller.
template <class... A>
Error New(std::string_view format, const A&... args) {
  return internal::NewMessage(Sprintf(format, args...));
}

// Nil for nil; otherwise the message over err ("message: cause"). Adds the current stack only
// when err's stack does not already cover this call.
template <class... A>
Error Wrap(const Error& err, std::string_view format, const A&... args) {
  if (!err) return Error();
  return internal::WrapMessage(err, Sprintf(format, args...));
}

// The same value with the innermost frame of its stack dropped; other values unchanged.
Error PopStack(const Error& err);

// The stack of err itself, when it carries one.
const StackTracer* StackOf(const Error& err);

}  // namespace pomex::qbittorrent::errors
