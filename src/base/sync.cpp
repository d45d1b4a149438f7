/*
 * Runs functions on worker threads for WaitGroup and WorkerPool, and adds a run-once guard, a
 * one-shot event and a bounded parallel loop. Tasks of both owners go through runWorkerTask, which
 * hands an escaped exception to the task's failed function or keeps it in a KeptFault, whence
 * Wait() rethrows it on the waiting thread. Counters and queues change under mu_, while tasks run
 * and threads are joined with it released, since a worker needs that mutex to finish. ForEachLimit
 * builds on WorkerPool and turns faults into a Status.
 */
#include "base/sync.h"

#include <algorithm>
#include <iterator>

#include <cstdlib>

namespace pomex {

Error WorkerFault(std::exception_ptr fault) {
  try {
    if (fault) std::rethrow_exception(fault);
  } catch (const std::exception& e) {
    return errors::New(std::string("worker panicked: ") + e.what());
  } catch (...) {
  }
  return errors::New("worker panicked");
}

Status RunCatchingFault(const std::function<void()>& fn) {
  try {
    fn();
  } catch (...) {
    return Unexpected(WorkerFault(std::current_exception()));
  }
  return OkStatus();
}

void KeptFault::Keep(std::exception_ptr fault) {
  std::lock_guard lock(mu_);
  if (!first_) first_ = std::move(fault);
}

void KeptFault::RethrowFirst() {
  std::exception_ptr fault;
  {
    std::lock_guard lock(mu_);
    // Swapping empties first_ under the lock, so a second call finds null and throws nothing.
    fault.swap(first_);
  }
  if (fault) std::rethrow_exception(fault);
}

namespace {

// Runs a task on a worker's thread, where no exception may leave: failed is told of it, or it is
// kept for the waiter. A failed function that throws has its own fault kept.
void runWorkerTask(const std::function<void()>& fn, const WaitGroup::Failed& failed, KeptFault& kept) {
  try {
    fn();
    return;
  } catch (...) {
    if (!failed) {
      kept.Keep(std::current_exception());
      return;
    }
    Error err = WorkerFault(std::current_exception());
    try {
      failed(err);
    } catch (...) {
      kept.Keep(std::current_exception());
    }
  }
}

}  // namespace

WaitGroup::~WaitGroup() {
  std::vector<worker> threads;
  {
    std::lock_guard lock(mu_);
    // The join must happen without mu_: a worker still running takes it in Done().
    threads.swap(threads_);
  }
  threads.clear();  // joins
}

void WaitGroup::Add(int64_t delta) {
  std::lock_guard lock(mu_);
  count_ += delta;
  if (count_ < 0) std::abort();  // more Done() than Add(): a programming error, as Go panics
  if (count_ == 0) cv_.notify_all();
}

void WaitGroup::Wait() {
  {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return count_ == 0; });
  }
  fault_.RethrowFirst();
}

void WaitGroup::Go(std::function<void()> fn, Failed failed) {
  Add(1);
  auto finished = std::make_shared<std::atomic<bool>>(false);
  std::vector<worker> reaped;
  {
    std::lock_guard lock(mu_);
    // Moves finished workers to the back; they are joined below, after the unlock, because one may
    // still be waiting for mu_ in Done().
    auto running = std::partition(threads_.begin(), threads_.end(),
                                  [](const worker& w) { return !w.finished->load(std::memory_order_acquire); });
    reaped.insert(reaped.end(), std::make_move_iterator(running), std::make_move_iterator(threads_.end()));
    threads_.erase(running, threads_.end());
    threads_.push_back(worker{std::jthread([this, finished, fn = std::move(fn), failed = std::move(failed)] {
                                runWorkerTask(fn, failed, fault_);
                                finished->store(true, std::memory_order_release);
                                Done();
                              }),
                              finished});
  }
  reaped.clear();  // joins, outside the lock: each is at most finishing its Done()
}

void Once::Do(const std::function<void()>& fn) {
  if (done_.load(std::memory_order_acquire)) return;
  std::lock_guard lock(mu_);
  // Another caller may have finished fn while this one waited for mu_. If fn throws, done_ stays
  // false and the next caller runs it.
  if (done_.load(std::memory_order_relaxed)) return;
  fn();
  done_.store(true, std::memory_order_release);
}

void Event::Set() {
  {
    std::lock_guard lock(mu_);
    set_ = true;
  }
  cv_.notify_all();
}

bool Event::IsSet() const {
  std::lock_guard lock(mu_);
  return set_;
}

void Event::Wait() const {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return set_; });
}

bool Event::WaitFor(std::chrono::nanoseconds timeout) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return set_; });
}

WorkerPool::WorkerPool(size_t limit) : limit_(limit == 0 ? 1 : limit) {}

WorkerPool::~WorkerPool() {
  // A fault nobody waited for goes with the pool: a destructor throws nothing.
  waitIdle();
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  work_cv_.notify_all();
  // No lock here: workers need mu_ to wake and leave Work().
  threads_.clear();  // joins
}

void WorkerPool::Submit(std::function<void()> run, WaitGroup::Failed failed) {
  std::lock_guard lock(mu_);
  queue_.push_back(task{std::move(run), std::move(failed)});
  // Start a thread only when no idle one will pick the task up.
  if (idle_ < queue_.size() && threads_.size() < limit_) {
    // With one idle thread and two quick submissions, the second sees idle_ 1 < queue size 2 and
    // starts a thread.
    threads_.emplace_back([this] { Work(); });
  } else {
    work_cv_.notify_one();
  }
}

void WorkerPool::waitIdle() {
  std::unique_lock lock(mu_);
  idle_cv_.wait(lock, [&] { return queue_.empty() && running_ == 0; });
}

void WorkerPool::Wait() {
  waitIdle();
  fault_.RethrowFirst();
}

size_t WorkerPool::threads() const {
  std::lock_guard lock(mu_);
  return threads_.size();
}

void WorkerPool::Work() {
  std::unique_lock lock(mu_);
  for (;;) {
    if (queue_.empty()) {
      ++idle_;
      work_cv_.wait(lock, [&] { return stop_ || !queue_.empty(); });
      --idle_;
      // The wait ended with nothing queued, so stop_ is set.
      if (queue_.empty()) return;  // stopping
    }
    task next = std::move(queue_.front());
    queue_.pop_front();
    // Raised under the same lock as the pop, so waitIdle() cannot miss a task in hand.
    ++running_;
    lock.unlock();
    runWorkerTask(next.run, next.failed, fault_);
    // Done before --running_, so captures are gone when Wait() returns.
    next = task{};  // release captures outside the lock
    lock.lock();
    --running_;
    if (queue_.empty() && running_ == 0) idle_cv_.notify_all();
  }
}

Status ForEachLimit(const Context& ctx, size_t n, size_t limit,
                    const std::function<Status(const Context&, size_t index)>& fn) {
  auto [task_ctx, cancel] = WithCancel(ctx);
  std::mutex mu;
  Error first;
  bool skipped = false;
  {
    // With n = 0 the pool gets limit 0, raised to 1, and starts no thread.
    WorkerPool pool(std::min(limit == 0 ? size_t{1} : limit, n));
    for (size_t i = 0; i < n; ++i) {
      if (task_ctx.Done()) {
        std::lock_guard lock(mu);
        skipped = true;
        break;
      }
      pool.Submit([&, i, tctx = task_ctx, cancel = cancel] {
        if (tctx.Done()) {
          std::lock_guard lock(mu);
          skipped = true;
          return;
        }
        Status st = OkStatus();
        // A thrown fault replaces st, which fn never got to assign.
        if (Status ran = RunCatchingFault([&] { st = fn(tctx, i); }); !ran) st = ran;
        if (!st) {
          std::lock_guard lock(mu);
          if (!first) first = st.error();
          cancel();
        }
      });
    }
    pool.Wait();
  }
  cancel();
  if (first) return Unexpected(first);
  // A failed task also causes skips, but then first is set. If the parent ends after the last task
  // started, skipped stays false and the result is OK.
  if (skipped && ctx.Done()) return Unexpected(ctx.Err());
  return {};
}

}  // namespace pomex
