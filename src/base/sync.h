// Concurrency helpers in the style of Go's sync and errgroup packages.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace pomex {

// What a task's escaped exception comes to: "worker panicked: <what()>", or "worker panicked"
// for one that is no std::exception. The text is the exception's own: mask it before it is shown.
Error WorkerFault(std::exception_ptr fault);
// Runs fn; an exception it throws is the answer, as WorkerFault makes it.
Status RunCatchingFault(const std::function<void()>& fn);

// A task whose exception was kept for the one who waits on it: waiting throws it again there, so
// it ends that caller's work (as if the task had run on its thread) and no other.
class KeptFault {
 public:
  void Keep(std::exception_ptr fault);
  // Throws the first kept fault, once.
  void RethrowFirst();

 private:
  std::mutex mu_;
  std::exception_ptr first_;
};

// Waits for a collection of tasks to finish. Go(fn) is Add(1) plus a thread that runs fn and
// then Done(). The WaitGroup owns those threads and its destructor joins them, so declare it
// after everything they use.
//
// An exception never leaves a worker's thread (which would end the program): with a failed
// function it becomes that call's failure (WorkerFault), given on the worker's thread; without
// one it is kept, and Wait() throws the first such fault again once every task has ended.
class WaitGroup {
 public:
  using Failed = std::function<void(const Error&)>;
  WaitGroup() = default;
  WaitGroup(const WaitGroup&) = delete;
  WaitGroup& operator=(const WaitGroup&) = delete;
  ~WaitGroup();

  void Add(int64_t delta);
  void Done() { Add(-1); }
  void Wait();
  void Go(std::function<void()> fn, Failed failed = nullptr);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int64_t count_ = 0;
  KeptFault fault_;
  struct worker {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };
  // Finished workers are joined by the next Go, so a long-lived group does not pile them up.
  std::vector<worker> threads_;
};

// Runs a function exactly once across threads; later callers block until the first call returns.
class Once {
 public:
  void Do(const std::function<void()>& fn);
  bool done() const { return done_.load(std::memory_order_acquire); }

 private:
  std::mutex mu_;
  std::atomic<bool> done_{false};
};

// A one-shot signal: Set() wakes every waiter, now and later.
class Event {
 public:
  void Set();
  bool IsSet() const;
  void Wait() const;
  // True when set before the timeout.
  bool WaitFor(std::chrono::nanoseconds timeout) const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool set_ = false;
};

// The one bounded pool every worker pool uses: at most `limit` tasks run at once. Threads start
// on demand (one per submitted task while fewer than `limit` exist and none is idle), stay idle
// between tasks and end with the pool. Tasks run in submission order. The destructor waits for
// every submitted task. A task's exception is dealt with as WaitGroup does: given to its failed
// function, or kept for Wait(); the other tasks go on.
class WorkerPool {
 public:
  explicit WorkerPool(size_t limit);  // a limit of 0 is treated as 1
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  ~WorkerPool();

  void Submit(std::function<void()> task, WaitGroup::Failed failed = nullptr);
  // Blocks until every task submitted so far has finished (not callable from a task), then
  // throws again the first exception a task without a failed function raised.
  void Wait();
  size_t limit() const { return limit_; }
  size_t threads() const;

 private:
  void Work();

  const size_t limit_;
  mutable std::mutex mu_;
  std::condition_variable work_cv_;
  std::condition_variable idle_cv_;
  void waitIdle();
  struct task {
    std::function<void()> run;
    WaitGroup::Failed failed;
  };
  std::deque<task> queue_;
  KeptFault fault_;
  size_t idle_ = 0;
  size_t running_ = 0;
  bool stop_ = false;
  std::vector<std::jthread> threads_;
};

// Runs fn(ctx, i) for i in [0, n) with at most `limit` running at once (0 means 1), like Go's
// errgroup.WithContext with SetLimit; a task's exception is its error (WorkerFault). The first
// error cancels the context given to the tasks:
// tasks not yet started are skipped and running ones see ctx.Done(). Returns the first error;
// when no task failed but the parent was done before every task started, returns ctx.Err().
Status ForEachLimit(const Context& ctx, size_t n, size_t limit,
                    const std::function<Status(const Context&, size_t index)>& fn);

// A bounded FIFO with channel-like closing. TryPush drops the item when full (returns false);
// Pop blocks until an item arrives or the queue is closed and drained (then nullopt).
template <class T>
class BoundedQueue {
 public:
  explicit BoundedQueue(size_t capacity) : capacity_(capacity) {}

  // False when the queue is full or closed; the item is dropped.
  bool TryPush(T item) {
    {
      std::lock_guard lock(mu_);
      if (closed_ || items_.size() >= capacity_) return false;
      items_.push_back(std::move(item));
    }
    cv_.notify_one();
    return true;
  }

  std::optional<T> Pop() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return closed_ || !items_.empty(); });
    return TakeLocked();
  }

  // nullopt on time-out, or when closed and drained.
  std::optional<T> PopFor(std::chrono::nanoseconds timeout) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, timeout, [&] { return closed_ || !items_.empty(); });
    return TakeLocked();
  }

  // nullopt when ctx is done first, or when closed and drained.
  std::optional<T> Pop(const Context& ctx) {
    ContextRegistration reg = ctx.OnDone([this] {
      std::lock_guard lock(mu_);
      cv_.notify_all();
    });
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return closed_ || !items_.empty() || ctx.Done(); });
    std::optional<T> item = TakeLocked();
    lock.unlock();
    return item;
  }

  // Wakes every blocked Pop; items already queued can still be popped.
  void Close() {
    {
      std::lock_guard lock(mu_);
      closed_ = true;
    }
    cv_.notify_all();
  }

  bool closed() const {
    std::lock_guard lock(mu_);
    return closed_;
  }
  size_t size() const {
    std::lock_guard lock(mu_);
    return items_.size();
  }
  size_t capacity() const { return capacity_; }

 private:
  std::optional<T> TakeLocked() {
    if (items_.empty()) return std::nullopt;
    std::optional<T> item(std::move(items_.front()));
    items_.pop_front();
    return item;
  }

  const size_t capacity_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<T> items_;
  bool closed_ = false;
};

}  // namespace pomex
