// Cancellation contexts: a shared, immutable chain carrying cancellation, a deadline and values.
#pragma once

#include <any>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "base/error.h"

namespace pomex {

// Sentinels returned by Context::Err().
extern const Error ErrCanceled;          // "context canceled"
extern const Error ErrDeadlineExceeded;  // "context deadline exceeded"

namespace context_detail {
struct State;
}

// Identifies one value slot; compare by address. Declare as a global or static constant:
//   inline const ContextKey<ProgressFn> kProgressKey;
template <class T>
struct ContextKey {};

// Deregisters a cancellation callback when destroyed (or on Reset()).
class ContextRegistration {
 public:
  ContextRegistration() = default;
  ContextRegistration(std::weak_ptr<context_detail::State> state, uint64_t id) : state_(std::move(state)), id_(id) {}
  ContextRegistration(ContextRegistration&& other) noexcept { *this = std::move(other); }
  ContextRegistration& operator=(ContextRegistration&& other) noexcept;
  ContextRegistration(const ContextRegistration&) = delete;
  ContextRegistration& operator=(const ContextRegistration&) = delete;
  ~ContextRegistration() { Reset(); }
  void Reset();

 private:
  std::weak_ptr<context_detail::State> state_;
  uint64_t id_ = 0;
};

class Context {
 public:
  using Clock = std::chrono::steady_clock;

  // The background context: never cancelled, no deadline, no values. A default Context is it.
  Context();
  static Context Background();

  // Whether the context is cancelled or past its deadline (never blocks).
  bool Done() const;
  // nil while not done; then ErrCanceled or ErrDeadlineExceeded (the cause of the first cancel).
  Error Err() const;
  // Err() as a Status, for `POMEX_RETURN_IF_ERROR(ctx.Check());`.
  Status Check() const;
  // The nearest deadline of the chain.
  std::optional<Clock::time_point> Deadline() const;

  // Blocks until done. WaitFor returns true when done before the timeout elapsed.
  void Wait() const;
  bool WaitFor(Clock::duration timeout) const;

  // Runs fn once, on the cancelling thread, when the context becomes done (at once, on this
  // thread, when it already is). Keep the registration alive for as long as fn may run.
  [[nodiscard]] ContextRegistration OnDone(std::function<void()> fn) const;

  // The value stored under key by the nearest WithValue, or nullptr.
  template <class T>
  const T* Value(const ContextKey<T>& key) const {
    const std::any* v = FindValue(&key);
    return v ? std::any_cast<T>(v) : nullptr;
  }

  explicit Context(std::shared_ptr<context_detail::State> state) : state_(std::move(state)) {}
  const std::shared_ptr<context_detail::State>& state() const { return state_; }

 private:
  const std::any* FindValue(const void* key) const;
  std::shared_ptr<context_detail::State> state_;
};

// Cancels its context (and every context derived from it). Safe to call many times, from any
// thread; copies cancel the same context.
class CancelFunc {
 public:
  CancelFunc() = default;
  explicit CancelFunc(std::shared_ptr<context_detail::State> state) : state_(std::move(state)) {}
  void operator()() const;

 private:
  std::shared_ptr<context_detail::State> state_;
};

std::pair<Context, CancelFunc> WithCancel(const Context& parent);
std::pair<Context, CancelFunc> WithDeadline(const Context& parent, Context::Clock::time_point deadline);
std::pair<Context, CancelFunc> WithTimeout(const Context& parent, Context::Clock::duration timeout);

namespace context_detail {
Context WithAnyValue(const Context& parent, const void* key, std::any value);
}

template <class T>
Context WithValue(const Context& parent, const ContextKey<T>& key, T value) {
  return context_detail::WithAnyValue(parent, &key, std::any(std::move(value)));
}

// Sleeps for d, returning early with ctx.Err() when ctx is done first.
Status SleepContext(const Context& ctx, Context::Clock::duration d);

}  // namespace pomex
