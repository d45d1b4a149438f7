/*
 * Implements contexts as a chain of states, each pointing to its parent: background, value and
 * cancel states. Questions go up the chain: cancellation is read from the nearest cancel state, a
 * deadline or value from the first state that has it. Cancellation goes down, because a cancel
 * state registers a callback with the nearest cancel state above it and takes over its cause. One
 * detached thread cancels states whose deadline passes and holds them only weakly. A state's lock
 * is released before callbacks run and before the timer's lock is taken.
 */
#include "base/context.h"
#include "base/context_timer.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace pomex {

const Error ErrCanceled = errors::New("context canceled");
const Error ErrDeadlineExceeded = errors::New("context deadline exceeded");

namespace context_detail {

enum class Kind { kBackground, kValue, kCancel };

struct State {
  Kind kind = Kind::kBackground;
  std::shared_ptr<State> parent;

  // kValue
  const void* key = nullptr;
  std::any value;

  // kCancel
  std::optional<Context::Clock::time_point> deadline;
  // Guards err, the callback fields and timer_id. The other fields are set while the state is
  // being built and are read without it.
  std::mutex mu;
  std::condition_variable cv;
  Error err;
  std::map<uint64_t, std::function<void()>> callbacks;
  uint64_t next_id = 1;
  // The callback now running (0: none) and its thread, so that Reset() can wait for it, but not
  // when called from inside it.
  uint64_t running_id = 0;
  std::thread::id running_thread;
  ContextRegistration parent_registration;
  // The deadline timer's entry for this state (0: none): dropped once the state is cancelled or
  // gone, so that a context canceled long before its deadline holds no memory until then.
  uint64_t timer_id = 0;

  ~State();

  // The state whose cancellation this context observes: itself, or the nearest cancellable
  // ancestor; nullptr for a chain that can never be cancelled.
  State* Canceller() {
    State* s = this;
    while (s && s->kind == Kind::kValue) s = s->parent.get();
    return (s && s->kind == Kind::kCancel) ? s : nullptr;
  }

  // The first cause wins; a later call returns at once, even while the first is still running
  // callbacks. With err set before the loop, OnDone() adds nothing more, so the map only shrinks.
  void Cancel(const Error& cause) {
    std::unique_lock lock(mu);
    if (err) return;
    err = cause;
    cv.notify_all();
    while (!callbacks.empty()) {
      // Ids grow, so callbacks run in the order they were registered.
      auto it = callbacks.begin();
      auto fn = std::move(it->second);
      running_id = it->first;
      running_thread = std::this_thread::get_id();
      callbacks.erase(it);
      // The callback may come back to this state: the one from NewCancelState() locks mu to read
      // err, and a callback may reset its own registration.
      lock.unlock();
      fn();
      lock.lock();
      running_id = 0;
      cv.notify_all();
    }
    // DropTimer() locks mu itself.
    lock.unlock();
    DropTimer();
  }

  void DropTimer();
};

namespace {

// One thread cancels every context whose deadline passes.
class DeadlineTimer {
 public:
  static DeadlineTimer& Get() {
    static DeadlineTimer* timer = new DeadlineTimer();  // lives until exit; never joined
    return *timer;
  }

  // The entry's id, for Remove.
  uint64_t Add(Context::Clock::time_point when, std::weak_ptr<State> state) {
    std::lock_guard lock(mu_);
    const uint64_t id = next_id_++;
    queue_.emplace(Key{when, id}, std::move(state));
    // The thread starts with the first deadline and then serves all later ones.
    if (!started_) {
      started_ = true;
      std::thread([this] { Loop(); }).detach();
    }
    // The new deadline may come before the one the loop is sleeping until.
    cv_.notify_one();
    return id;
  }

  // Does nothing when the loop has already taken the entry out.
  void Remove(Context::Clock::time_point when, uint64_t id) {
    std::lock_guard lock(mu_);
    queue_.erase(Key{when, id});
  }

  size_t Pending() {
    std::lock_guard lock(mu_);
    return queue_.size();
  }

 private:
  using Key = std::pair<Context::Clock::time_point, uint64_t>;

  void Loop() {
    std::unique_lock lock(mu_);
    for (;;) {
      if (queue_.empty()) {
        cv_.wait(lock);
        continue;
      }
      auto when = queue_.begin()->first.first;
      if (Context::Clock::now() < when) {
        // After a wake the loop looks at the queue afresh, since the first entry may have been
        // removed or an earlier one added.
        cv_.wait_until(lock, when);
        continue;
      }
      auto state = queue_.begin()->second.lock();
      queue_.erase(queue_.begin());
      if (!state) continue;
      // Cancel() can reach Remove(), which takes mu_, so holding it here would deadlock. The
      // reference is dropped before locking again for the same reason: if it is the last one,
      // ~State() runs on this thread.
      lock.unlock();
      state->Cancel(ErrDeadlineExceeded);
      state.reset();
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  // Earliest deadline first; an id tells apart the contexts of one deadline.
  std::map<Key, std::weak_ptr<State>> queue_;
  uint64_t next_id_ = 1;
  bool started_ = false;
};

}  // namespace

// Covers a context dropped without ever being cancelled.
State::~State() { DropTimer(); }

void State::DropTimer() {
  uint64_t id = 0;
  {
    std::lock_guard lock(mu);
    // Swapping in 0 under the lock means one caller removes the entry, and later calls find
    // nothing to do.
    id = std::exchange(timer_id, 0);
  }
  if (id != 0 && deadline) DeadlineTimer::Get().Remove(*deadline, id);
}

size_t PendingDeadlines() { return DeadlineTimer::Get().Pending(); }

namespace {

const std::shared_ptr<State>& BackgroundState() {
  static const std::shared_ptr<State> state = std::make_shared<State>();
  return state;
}

// If the parent is already done, OnDone() runs the callback at once and the new state is returned
// cancelled.
std::shared_ptr<State> NewCancelState(const Context& parent) {
  auto state = std::make_shared<State>();
  state->kind = Kind::kCancel;
  state->parent = parent.state();
  if (State* up = state->parent->Canceller()) {
    // A weak reference keeps the parent's callback list from holding the child alive. The plain
    // pointer up stays valid while s is held, because s owns its chain of parents.
    std::weak_ptr<State> weak = state;
    state->parent_registration = parent.OnDone([weak, up] {
      if (auto s = weak.lock()) {
        Error cause;
        {
          std::lock_guard lock(up->mu);
          cause = up->err;
        }
        s->Cancel(cause);
      }
    });
  }
  return state;
}

}  // namespace

Context WithAnyValue(const Context& parent, const void* key, std::any value) {
  auto state = std::make_shared<State>();
  state->kind = Kind::kValue;
  state->parent = parent.state();
  state->key = key;
  state->value = std::move(value);
  return Context(std::move(state));
}

}  // namespace context_detail

using context_detail::State;

// The callback held so far is deregistered first. The other side is left with id 0, so its own
// Reset() does nothing.
ContextRegistration& ContextRegistration::operator=(ContextRegistration&& other) noexcept {
  if (this != &other) {
    Reset();
    state_ = std::move(other.state_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

void ContextRegistration::Reset() {
  if (id_ == 0) return;
  if (auto state = state_.lock()) {
    std::unique_lock lock(state->mu);
    // A callback that has not started is erased here and never runs; one already started is no
    // longer in the map.
    state->callbacks.erase(id_);
    // A callback running on another thread finishes before its registration is gone.
    state->cv.wait(lock, [&] {
      return state->running_id != id_ || state->running_thread == std::this_thread::get_id();
    });
  }
  state_.reset();
  id_ = 0;
}

Context::Context() : state_(context_detail::BackgroundState()) {}

Context Context::Background() { return Context(); }

bool Context::Done() const { return !Err().IsNil(); }

Error Context::Err() const {
  State* s = state_->Canceller();
  if (!s) return Error();
  std::lock_guard lock(s->mu);
  return s->err;
}

Status Context::Check() const {
  Error err = Err();
  if (err) return Unexpected(err);
  return OkStatus();
}

std::optional<Context::Clock::time_point> Context::Deadline() const {
  // The nearest deadline is also the earliest, because WithDeadline() stores one only when it
  // comes before the parent's.
  for (State* s = state_.get(); s; s = s->parent.get()) {
    if (s->deadline) return s->deadline;
  }
  return std::nullopt;
}

void Context::Wait() const {
  State* s = state_->Canceller();
  if (!s) {
    // Never cancelled: block for good, as waiting on a nil channel does.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
  }
  std::unique_lock lock(s->mu);
  // The condition is checked again on each wake, since cv is also signalled when a callback ends.
  s->cv.wait(lock, [&] { return !s->err.IsNil(); });
}

bool Context::WaitFor(Clock::duration timeout) const {
  State* s = state_->Canceller();
  if (!s) {
    std::this_thread::sleep_for(timeout);
    return false;
  }
  std::unique_lock lock(s->mu);
  return s->cv.wait_for(lock, timeout, [&] { return !s->err.IsNil(); });
}

ContextRegistration Context::OnDone(std::function<void()> fn) const {
  State* s = state_->Canceller();
  if (!s) return {};
  std::unique_lock lock(s->mu);
  if (s->err) {
    // fn may ask this context for its error, which locks mu.
    lock.unlock();
    fn();
    return {};
  }
  uint64_t id = s->next_id++;
  s->callbacks.emplace(id, std::move(fn));
  // The registration must not keep the state alive; find the owning shared_ptr.
  std::shared_ptr<State> owner = state_;
  while (owner.get() != s) owner = owner->parent;
  return ContextRegistration(owner, id);
}

const std::any* Context::FindValue(const void* key) const {
  // The search starts at the innermost state, so a nearer value hides an outer one under the same
  // key. The returned pointer is into the state and lasts only as long as the chain.
  for (State* s = state_.get(); s; s = s->parent.get()) {
    if (s->kind == context_detail::Kind::kValue && s->key == key) return &s->value;
  }
  return nullptr;
}

void CancelFunc::operator()() const {
  if (state_) state_->Cancel(ErrCanceled);
}

std::pair<Context, CancelFunc> WithCancel(const Context& parent) {
  auto state = context_detail::NewCancelState(parent);
  return {Context(state), CancelFunc(state)};
}

std::pair<Context, CancelFunc> WithDeadline(const Context& parent, Context::Clock::time_point deadline) {
  auto current = parent.Deadline();
  // With a parent ending in 5 s, asking for 10 s needs no timer entry: the parent's cancel arrives
  // first. Asking for 3 s goes on to make one.
  if (current && *current <= deadline) return WithCancel(parent);
  auto state = context_detail::NewCancelState(parent);
  state->deadline = deadline;
  if (Context::Clock::now() >= deadline) {
    state->Cancel(ErrDeadlineExceeded);
  } else {
    // The entry is live before timer_id is stored. A cancel in between finds id 0 and removes
    // nothing, which is why err is checked under the lock below.
    const uint64_t id = context_detail::DeadlineTimer::Get().Add(deadline, state);
    bool canceled = false;
    {
      std::lock_guard lock(state->mu);
      canceled = !state->err.IsNil();
      if (!canceled) state->timer_id = id;
    }
    // Canceled meanwhile (a deadline already passing): nothing is left to wait for.
    if (canceled) context_detail::DeadlineTimer::Get().Remove(deadline, id);
  }
  return {Context(state), CancelFunc(state)};
}

std::pair<Context, CancelFunc> WithTimeout(const Context& parent, Context::Clock::duration timeout) {
  return WithDeadline(parent, Context::Clock::now() + timeout);
}

Status SleepContext(const Context& ctx, Context::Clock::duration d) {
  // Nothing to sleep for, but a context already done is still reported.
  if (d <= Context::Clock::duration::zero()) return ctx.Check();
  if (ctx.WaitFor(d)) return Unexpected(ctx.Err());
  return OkStatus();
}

}  // namespace pomex
