#include "base/sync.h"

#include <algorithm>
#include <iterator>

#include <cstdlib>

namespace pomex {

WaitGroup::~WaitGroup() {
  std::vector<worker> threads;
  {
    std::lock_guard lock(mu_);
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
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return count_ == 0; });
}

void WaitGroup::Go(std::function<void()> fn) {
  Add(1);
  auto finished = std::make_shared<std::atomic<bool>>(false);
  std::vector<worker> reaped;
  {
    std::lock_guard lock(mu_);
    auto running = std::partition(threads_.begin(), threads_.end(),
                                  [](const worker& w) { return !w.finished->load(std::memory_order_acquire); });
    reaped.insert(reaped.end(), std::make_move_iterator(running), std::make_move_iterator(threads_.end()));
    threads_.erase(running, threads_.end());
    threads_.push_back(worker{std::jthread([this, finished, fn = std::move(fn)] {
                                fn();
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
  Wait();
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  work_cv_.notify_all();
  threads_.clear();  // joins
}

void WorkerPool::Submit(std::function<void()> task) {
  std::lock_guard lock(mu_);
  queue_.push_back(std::move(task));
  // Start a thread only when no idle one will pick the task up.
  if (idle_ < queue_.size() && threads_.size() < limit_) {
    threads_.emplace_back([this] { Work(); });
  } else {
    work_cv_.notify_one();
  }
}

void WorkerPool::Wait() {
  std::unique_lock lock(mu_);
  idle_cv_.wait(lock, [&] { return queue_.empty() && running_ == 0; });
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
      if (queue_.empty()) return;  // stopping
    }
    std::function<void()> task = std::move(queue_.front());
    queue_.pop_front();
    ++running_;
    lock.unlock();
    task();
    task = nullptr;  // release captures outside the lock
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
        Status st = fn(tctx, i);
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
  if (skipped && ctx.Done()) return Unexpected(ctx.Err());
  return {};
}

}  // namespace pomex
