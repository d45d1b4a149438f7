#include "qbittorrent/errors/errors.h"

#include <execinfo.h>

#include <algorithm>

namespace pomex::qbittorrent::errors {

namespace {

class stackError final : public ErrorNode, public StackTracer {
 public:
  stackError(std::string message, Error cause, Frames frames)
      : message_(std::move(message)), cause_(std::move(cause)), frames_(std::move(frames)) {}
  std::string Message() const override {
    if (!cause_) return message_;
    return message_ + ": " + cause_.Message();
  }
  std::vector<Error> Unwrap() const override {
    if (!cause_) return {};
    return {cause_};
  }
  const Frames& StackTrace() const override { return frames_; }
  const std::string& message() const { return message_; }
  const Error& cause() const { return cause_; }

 private:
  std::string message_;
  Error cause_;
  Frames frames_;
};

// A message over a cause without a stack of its own (the cause's stack covers the call).
class wrapError final : public ErrorNode {
 public:
  wrapError(std::string message, Error cause) : message_(std::move(message)), cause_(std::move(cause)) {}
  std::string Message() const override { return message_ + ": " + cause_.Message(); }
  std::vector<Error> Unwrap() const override { return {cause_}; }

 private:
  std::string message_;
  Error cause_;
};

Frames dropInnermost(Frames f, size_t n) {
  f.erase(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(std::min(n, f.size())));
  return f;
}

}  // namespace

namespace internal {

Frames CaptureStack() {
  void* buf[kMaxStackFrames + 1];
  int n = ::backtrace(buf, kMaxStackFrames + 1);
  // Frame 0 is this function.
  Frames out(buf + (n > 0 ? 1 : 0), buf + n);
  if (out.size() > static_cast<size_t>(kMaxStackFrames)) out.resize(kMaxStackFrames);
  return out;
}

Error MakeStackError(std::string message, Error cause, Frames frames) {
  return pomex::errors::Make<stackError>(std::move(message), std::move(cause), std::move(frames));
}

Error NewMessage(std::string message) {
  // Drops NewMessage's own frame (the inlined New lives in the caller).
  return MakeStackError(std::move(message), Error(), dropInnermost(CaptureStack(), 1));
}

Error WrapMessage(const Error& err, std::string message) {
  Frames now = dropInnermost(CaptureStack(), 1);
  if (const StackTracer* st = StackOf(err)) {
    const Frames& theirs = st->StackTrace();
    // The current stack is a tail of the cause's: the cause already shows where we are.
    if (now.size() <= theirs.size() && std::equal(now.rbegin(), now.rend(), theirs.rbegin())) {
      return pomex::errors::Make<wrapError>(std::move(message), err);
    }
  }
  return MakeStackError(std::move(message), err, std::move(now));
}

}  // namespace internal

const StackTracer* StackOf(const Error& err) {
  if (!err) return nullptr;
  return dynamic_cast<const StackTracer*>(err.node());
}

Error PopStack(const Error& err) {
  auto* se = dynamic_cast<const stackError*>(err.node());
  if (!se || se->StackTrace().empty()) return err;
  return internal::MakeStackError(se->message(), se->cause(), dropInnermost(se->StackTrace(), 1));
}

}  // namespace pomex::qbittorrent::errors
