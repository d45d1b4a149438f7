/*
 * Exercises the concurrency helpers with real threads: waiting, fault delivery, run-once, events,
 * pool limits, cancellation and queue closing. Tests force the interleaving they need with events
 * or short sleeps, and count in atomics what ran. Where timing decides the exact number, they
 * check a bound instead. Objects that tasks capture by reference are declared before the group,
 * pool or threads using them, so they outlive the workers.
 */
#include "base/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace pomex {
namespace {

using std::chrono::milliseconds;

// Tracks how many callers are inside at once and the highest number seen.
class ConcurrencyMeter {
 public:
  void Enter() {
    const int now = ++current_;
    int seen = max_.load();
    // A failed exchange reloads seen, so the loop ends once this thread stores now or another has
    // recorded a value at least as high.
    while (now > seen && !max_.compare_exchange_weak(seen, now)) {
    }
  }
  void Leave() { --current_; }
  int max() const { return max_.load(); }

 private:
  std::atomic<int> current_{0};
  std::atomic<int> max_{0};
};

TEST(WaitGroupTest, WaitsForManyThreads) {
  constexpr int kThreads = 64;
  std::atomic<int> done{0};
  WaitGroup wg;
  for (int i = 0; i < kThreads; ++i) {
    wg.Go([&] {
      std::this_thread::yield();
      ++done;
    });
  }
  wg.Wait();
  EXPECT_EQ(done.load(), kThreads);
}

TEST(WaitGroupTest, AddAndDoneFromOtherThreads) {
  WaitGroup wg;
  std::atomic<int> done{0};
  std::vector<std::jthread> threads;
  // Added before the threads start: otherwise Wait() could see zero too early, and a Done() that
  // came first would take the count below zero and abort.
  wg.Add(8);
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      ++done;
      wg.Done();
    });
  }
  wg.Wait();
  EXPECT_EQ(done.load(), 8);
  wg.Wait();  // a zero counter never blocks
}

// A worker that throws fails only its own task: with a failed function it is told so on the
// worker's thread, without one its fault is thrown again to the one who waits, once every task
// ended. The other workers run to their end, and the program goes on.
TEST(WaitGroupTest, AWorkersExceptionIsItsOwnFailure) {
  struct Case {
    const char* name;
    std::function<void()> fault;
    std::string want;
  } cases[] = {
      {"std::exception", [] { throw std::runtime_error("bad atom at 0x2a"); }, "worker panicked: bad atom at 0x2a"},
      {"anything else", [] { throw 42; }, "worker panicked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> ran{0};
    std::mutex mu;
    std::vector<std::string> failures;
    {
      WaitGroup wg;
      for (int i = 0; i < 6; ++i) {
        wg.Go(
            [&, i] {
              // Throws before ++ran, so five of the six tasks are counted.
              if (i == 3) c.fault();
              std::this_thread::sleep_for(milliseconds(5));
              ++ran;
            },
            [&](const Error& err) {
              // The failed function runs on the worker's thread, hence the lock around the shared
              // vector.
              std::lock_guard lock(mu);
              failures.push_back(err.Message());
            });
      }
      wg.Wait();
    }
    EXPECT_EQ(ran.load(), 5);
    EXPECT_EQ(failures, std::vector<std::string>{c.want});
  }

  // Without a failed function: the waiter meets the exception itself, after the others ended.
  std::atomic<int> ran{0};
  WaitGroup wg;
  // Throws at once while the next three tasks sleep, so a Wait() that rethrew early would leave
  // ran below 3.
  wg.Go([] { throw std::logic_error("parser fault"); });
  for (int i = 0; i < 3; ++i) {
    wg.Go([&] {
      std::this_thread::sleep_for(milliseconds(10));
      ++ran;
    });
  }
  try {
    wg.Wait();
    ADD_FAILURE() << "the fault was lost";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "parser fault");
  }
  EXPECT_EQ(ran.load(), 3);
  // Thrown once: the group goes on as before.
  wg.Go([&] { ++ran; });
  // The first Wait() took the kept fault out, so this one has nothing to throw.
  EXPECT_NO_THROW(wg.Wait());
  EXPECT_EQ(ran.load(), 4);
}

TEST(OnceTest, RunsExactlyOnceUnderContention) {
  Once once;
  std::atomic<int> calls{0};
  std::atomic<int> saw_done{0};
  Event start;
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < 32; ++i) {
      threads.emplace_back([&] {
        // Holds the threads back until all 32 exist, so that they reach Do() close together.
        start.Wait();
        once.Do([&] {
          // Keeps the first call running while the others arrive and have to block on it.
          std::this_thread::sleep_for(milliseconds(5));
          ++calls;
        });
        // Every caller returns only after the one call completed.
        if (calls.load() == 1) ++saw_done;
      });
    }
    start.Set();
  }
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(saw_done.load(), 32);
  EXPECT_TRUE(once.done());
}

TEST(EventTest, SetWakesWaiters) {
  Event ev;
  EXPECT_FALSE(ev.IsSet());
  EXPECT_FALSE(ev.WaitFor(milliseconds(1)));
  std::jthread waiter([&] { ev.Wait(); });
  ev.Set();
  waiter.join();
  EXPECT_TRUE(ev.IsSet());
  // With the event already set, even a zero timeout gives true, as the condition is tested before
  // waiting.
  EXPECT_TRUE(ev.WaitFor(milliseconds(0)));
}

TEST(WorkerPoolTest, NeverExceedsLimitAndRunsEverything) {
  for (size_t limit : {size_t{1}, size_t{3}, size_t{8}}) {
    ConcurrencyMeter meter;
    std::atomic<int> ran{0};
    WorkerPool pool(limit);
    for (int i = 0; i < 100; ++i) {
      pool.Submit([&] {
        meter.Enter();
        // Long enough for tasks to overlap, so that a pool exceeding its limit would show in the
        // meter.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        ++ran;
        meter.Leave();
      });
    }
    pool.Wait();
    EXPECT_EQ(ran.load(), 100);
    EXPECT_LE(meter.max(), static_cast<int>(limit));
    EXPECT_LE(pool.threads(), limit);
  }
}

TEST(WorkerPoolTest, ReachesItsLimitWhenTasksBlock) {
  // Tasks that wait for each other can only finish if `limit` of them run at once.
  constexpr size_t kLimit = 4;
  WorkerPool pool(kLimit);
  std::atomic<size_t> arrived{0};
  Event all_in;
  for (size_t i = 0; i < kLimit; ++i) {
    pool.Submit([&] {
      // The fourth arrival releases the others; with three threads the tasks would block for good.
      if (++arrived == kLimit) all_in.Set();
      all_in.Wait();
    });
  }
  pool.Wait();
  // Exact, not a bound: no task can end before the fourth arrives, so no thread is idle to be
  // reused.
  EXPECT_EQ(pool.threads(), kLimit);
}

TEST(WorkerPoolTest, NoMoreThreadsThanTasksAndReusable) {
  WorkerPool pool(16);
  std::atomic<int> ran{0};
  pool.Submit([&] { ++ran; });
  pool.Wait();
  pool.Submit([&] { ++ran; });
  pool.Submit([&] { ++ran; });
  pool.Wait();
  EXPECT_EQ(ran.load(), 3);
  // A bound, because an idle thread may take a later task, depending on timing.
  EXPECT_LE(pool.threads(), size_t{3});
  WorkerPool zero(0);  // treated as 1
  zero.Submit([&] { ++ran; });
  zero.Wait();
  EXPECT_EQ(ran.load(), 4);
  EXPECT_EQ(zero.limit(), size_t{1});
}

TEST(WorkerPoolTest, DestructorWaitsForQueuedTasks) {
  std::atomic<int> ran{0};
  {
    WorkerPool pool(2);
    // No Wait() here: the destructor itself must drain the queue before ran goes out of use.
    for (int i = 0; i < 20; ++i) pool.Submit([&] { ++ran; });
  }
  EXPECT_EQ(ran.load(), 20);
}

TEST(WorkerPoolTest, ATasksExceptionIsItsOwnFailure) {
  std::atomic<int> ran{0};
  std::vector<std::string> failures;
  std::mutex mu;
  WorkerPool pool(2);
  for (int i = 0; i < 8; ++i) {
    pool.Submit(
        [&, i] {
          if (i == 1) throw std::runtime_error("adapter fault");
          ++ran;
        },
        [&, i](const Error& err) {
          std::lock_guard lock(mu);
          failures.push_back(std::to_string(i) + " " + err.Message());
        });
  }
  // Has no failed function, so its fault goes to Wait() and not to failures.
  pool.Submit([] { throw std::runtime_error("kept for the waiter"); });
  try {
    pool.Wait();
    ADD_FAILURE() << "the fault was lost";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "kept for the waiter");
  }
  EXPECT_EQ(ran.load(), 7);
  // Just task 1 threw with a failed function; the index shows that the fault reached the function
  // submitted with it.
  EXPECT_EQ(failures, std::vector<std::string>{"1 worker panicked: adapter fault"});
  // A fault nobody waits for goes with the pool.
  {
    WorkerPool dropped(1);
    // The destructor waits through waitIdle(), which does not rethrow, so leaving the scope must
    // not throw.
    dropped.Submit([] { throw std::runtime_error("unwaited"); });
  }
  // ForEachLimit catches the fault inside the task, so it comes back as a Status instead of being
  // thrown by its pool.Wait().
  const Status st = ForEachLimit(Context::Background(), 4, 2, [](const Context&, size_t i) -> Status {
    if (i == 2) throw std::runtime_error("task fault");
    return OkStatus();
  });
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "worker panicked: task fault");
}

TEST(ForEachLimitTest, RunsAllWithinLimit) {
  ConcurrencyMeter meter;
  std::vector<std::atomic<int>> hits(50);
  Status st = ForEachLimit(Context::Background(), hits.size(), 3, [&](const Context&, size_t i) -> Status {
    meter.Enter();
    std::this_thread::yield();
    ++hits[i];
    meter.Leave();
    return {};
  });
  ASSERT_TRUE(st);
  // One counter per index shows that no index was skipped or run twice.
  for (auto& h : hits) EXPECT_EQ(h.load(), 1);
  EXPECT_LE(meter.max(), 3);
  // With n = 0 nothing is submitted and the result is success.
  EXPECT_TRUE(ForEachLimit(Context::Background(), 0, 4, [](const Context&, size_t) -> Status { return {}; }));
}

TEST(ForEachLimitTest, FirstErrorCancelsTheRest) {
  const Error boom = errors::New("boom");
  std::atomic<int> started{0};
  std::atomic<bool> others_saw_cancel{true};
  Event failed;
  Status st = ForEachLimit(Context::Background(), 100, 2, [&](const Context& ctx, size_t i) -> Status {
    ++started;
    if (i == 0) {
      failed.Set();
      return Unexpected(boom);
    }
    // The task running beside the failing one must see its context cancelled.
    failed.Wait();
    // The 30 seconds are a ceiling that keeps a missing cancellation from hanging the test;
    // normally the wait ends as soon as task 0's error cancels the context.
    if (!ctx.WaitFor(std::chrono::seconds(30))) others_saw_cancel = false;
    if (!errors::Is(ctx.Err(), ErrCanceled)) others_saw_cancel = false;
    // Comes after the cancellation, and ForEachLimit stores its first error before cancelling, so
    // "boom" must win.
    return Unexpected(errors::New("later"));
  });
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), boom);
  EXPECT_TRUE(others_saw_cancel.load());
  // Only the tasks already running when the first failed got to start.
  EXPECT_LE(started.load(), 2);
}

TEST(ForEachLimitTest, StopsWhenParentIsCancelled) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  std::atomic<int> started{0};
  Status st = ForEachLimit(ctx, 100, 1, [&, cancel = cancel](const Context& task_ctx, size_t i) -> Status {
    ++started;
    // With a limit of 1 the tasks run in order: 0 to 4 start, the fifth cancels the parent, and
    // the rest are skipped, which gives started = 5.
    if (i == 4) cancel();
    // Cancelling the parent must show in the tasks' derived context at once, within the same task.
    EXPECT_EQ(task_ctx.Done(), i >= 4);
    return {};
  });
  ASSERT_FALSE(st);
  // Every task that ran returned success, so the error is the parent's own.
  EXPECT_TRUE(errors::Is(st.error(), ErrCanceled));
  EXPECT_EQ(started.load(), 5);

  auto [done_ctx, done_cancel] = WithCancel(Context::Background());
  done_cancel();
  started = 0;
  // The parent is done beforehand, so the submit loop stops at index 0 and no task runs.
  st = ForEachLimit(done_ctx, 10, 4, [&](const Context&, size_t) -> Status {
    ++started;
    return {};
  });
  ASSERT_FALSE(st);
  EXPECT_TRUE(errors::Is(st.error(), ErrCanceled));
  EXPECT_EQ(started.load(), 0);
}

TEST(BoundedQueueTest, DropsWhenFullAndKeepsOrder) {
  BoundedQueue<std::string> q(2);
  EXPECT_TRUE(q.TryPush("a"));
  EXPECT_TRUE(q.TryPush("b"));
  EXPECT_FALSE(q.TryPush("c"));
  EXPECT_EQ(q.size(), size_t{2});
  EXPECT_EQ(q.Pop(), "a");
  // Popping "a" made room for one more; the dropped "c" must not turn up later.
  EXPECT_TRUE(q.TryPush("d"));
  EXPECT_EQ(q.Pop(), "b");
  EXPECT_EQ(q.PopFor(milliseconds(1)), "d");
  EXPECT_EQ(q.PopFor(milliseconds(1)), std::nullopt);
}

TEST(BoundedQueueTest, CloseWakesBlockedPopAndDrains) {
  BoundedQueue<std::unique_ptr<int>> q(4);
  // Starts with a value, so the nullopt below must come from Pop().
  std::optional<std::unique_ptr<int>> got = std::make_unique<int>(0);
  std::jthread popper([&] { got = q.Pop(); });
  // The outcome is the same whether the popper is already blocked or has yet to call Pop().
  q.Close();
  popper.join();
  EXPECT_EQ(got, std::nullopt);
  EXPECT_TRUE(q.closed());

  BoundedQueue<int> q2(4);
  ASSERT_TRUE(q2.TryPush(1));
  q2.Close();
  EXPECT_FALSE(q2.TryPush(2));  // closed
  EXPECT_EQ(q2.Pop(), 1);       // queued items survive the close
  EXPECT_EQ(q2.Pop(), std::nullopt);
}

TEST(BoundedQueueTest, PopWithContext) {
  BoundedQueue<int> q(1);
  auto [ctx, cancel] = WithCancel(Context::Background());
  std::optional<int> got = 7;
  std::jthread popper([&, ctx = ctx] { got = q.Pop(ctx); });
  cancel();
  popper.join();
  EXPECT_EQ(got, std::nullopt);
  // The cancelled context ended one Pop() call, not the queue, which still takes and gives items.
  ASSERT_TRUE(q.TryPush(3));
  EXPECT_EQ(q.Pop(Context::Background()), 3);
}

TEST(BoundedQueueTest, ProducersAndConsumers) {
  BoundedQueue<int> q(8);
  std::atomic<int> pushed{0}, popped{0};
  {
    std::vector<std::jthread> consumers;
    for (int i = 0; i < 3; ++i) {
      consumers.emplace_back([&] {
        while (q.Pop()) ++popped;
      });
    }
    {
      std::vector<std::jthread> producers;
      for (int i = 0; i < 4; ++i) {
        producers.emplace_back([&] {
          for (int j = 0; j < 500; ++j) {
            // TryPush drops the item when the eight places are taken, so the successes are counted
            // rather than assuming 4 * 500 = 2000.
            if (q.TryPush(j)) ++pushed;
          }
        });
      }
    }
    // The producers were joined at the end of their scope, so no push meets a closed queue.
    // Closing lets the consumers drain what is left and stop at nullopt; without it their join
    // would hang.
    q.Close();
  }
  EXPECT_EQ(popped.load(), pushed.load());
  EXPECT_GT(pushed.load(), 0);
}

}  // namespace
}  // namespace pomex
