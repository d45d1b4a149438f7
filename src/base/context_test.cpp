/*
 * Exercises contexts through their public calls: how cancellation, deadlines and values pass along
 * a chain, and how callbacks behave when they race with a cancel. The timer's pending count shows
 * whether finished contexts leave entries behind. Several tests use real time, with short waits of
 * 1 to 20 ms for what should happen and one-hour timeouts for what should not be reached.
 */
#include "base/context.h"
#include "base/context_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace pomex {
namespace {

using namespace std::chrono_literals;

// Keys are told apart by address, so each needs an object of its own that outlives its use.
inline const ContextKey<std::string> kNameKey;
inline const ContextKey<int> kCountKey;

TEST(ContextTest, BackgroundIsNeverDone) {
  Context ctx = Context::Background();
  EXPECT_FALSE(ctx.Done());
  EXPECT_TRUE(ctx.Err().IsNil());
  EXPECT_TRUE(ctx.Check().has_value());
  EXPECT_FALSE(ctx.Deadline().has_value());
  // The background context has nothing to wait on, so this sleeps the full time and reports false.
  EXPECT_FALSE(ctx.WaitFor(1ms));
}

TEST(ContextTest, CancelPropagatesToDescendantsNotAncestors) {
  auto [parent, cancel_parent] = WithCancel(Context::Background());
  // The value layer between parent and child must not stop a cancel on its way down.
  auto [child, cancel_child] = WithCancel(WithValue(parent, kCountKey, 3));
  auto [grandchild, cancel_grandchild] = WithCancel(child);

  cancel_child();
  EXPECT_TRUE(errors::Is(child.Err(), ErrCanceled));
  EXPECT_TRUE(grandchild.Done());
  EXPECT_FALSE(parent.Done());

  // A new child of parent shows that cancelling its sibling left the parent usable.
  auto [other, cancel_other] = WithCancel(parent);
  cancel_parent();
  EXPECT_TRUE(other.Done());
  EXPECT_EQ(other.Err().Message(), "context canceled");
  cancel_parent();  // harmless twice
}

TEST(ContextTest, DeadlineCancelsWithDeadlineExceeded) {
  auto [ctx, cancel] = WithTimeout(Context::Background(), 20ms);
  ASSERT_TRUE(ctx.Deadline().has_value());
  ctx.Wait();
  EXPECT_TRUE(errors::Is(ctx.Err(), ErrDeadlineExceeded));
  EXPECT_EQ(ctx.Err().Message(), "context deadline exceeded");

  // A child inherits the earlier deadline of its parent and its cause.
  auto [child, cancel_child] = WithTimeout(ctx, 1h);
  // The parent is already done, so the child is cancelled while it is being made and takes over
  // the parent's cause, not ErrCanceled.
  EXPECT_TRUE(errors::Is(child.Err(), ErrDeadlineExceeded));
  EXPECT_EQ(child.Deadline(), ctx.Deadline());

  // A deadline in the past cancels before WithDeadline() returns, without the timer.
  auto [past, cancel_past] = WithDeadline(Context::Background(), Context::Clock::now() - 1s);
  EXPECT_TRUE(errors::Is(past.Err(), ErrDeadlineExceeded));
}

TEST(ContextTest, CancelBeforeDeadlineKeepsCanceled) {
  auto [ctx, cancel] = WithTimeout(Context::Background(), 1h);
  cancel();
  EXPECT_TRUE(errors::Is(ctx.Err(), ErrCanceled));
  EXPECT_FALSE(errors::Is(ctx.Err(), ErrDeadlineExceeded));
}

// A context canceled or dropped long before its deadline leaves nothing for the timer to hold
// until then: a program making many calls under long timeouts keeps its memory flat.
TEST(ContextTest, CanceledOrDroppedDeadlinesLeaveTheTimer) {
  // The timer is shared by the whole process, so counts are compared with this starting value and
  // not with zero.
  const size_t before = context_detail::PendingDeadlines();
  for (int i = 0; i < 1000; ++i) {
    auto [ctx, cancel] = WithTimeout(Context::Background(), 1h);
    cancel();
  }
  EXPECT_EQ(context_detail::PendingDeadlines(), before);
  {
    // Both ctx and cancel hold the state, so the entry goes when the two leave the scope, with no
    // cancel call.
    auto [ctx, cancel] = WithTimeout(Context::Background(), 1h);
    EXPECT_EQ(context_detail::PendingDeadlines(), before + 1);
  }
  EXPECT_EQ(context_detail::PendingDeadlines(), before);

  // A parent's cancel reaches the child, whose deadline then goes too.
  auto [parent, cancel_parent] = WithCancel(Context::Background());
  auto [child, cancel_child] = WithTimeout(parent, 1h);
  EXPECT_EQ(context_detail::PendingDeadlines(), before + 1);
  cancel_parent();
  EXPECT_TRUE(errors::Is(child.Err(), ErrCanceled));
  EXPECT_EQ(context_detail::PendingDeadlines(), before);

  // A deadline that passes still cancels, and leaves the timer.
  auto [soon, cancel_soon] = WithTimeout(Context::Background(), 10ms);
  soon.Wait();
  EXPECT_TRUE(errors::Is(soon.Err(), ErrDeadlineExceeded));
  // This cannot race with the timer thread, which takes the entry out of its queue before it
  // cancels and so wakes Wait().
  EXPECT_EQ(context_detail::PendingDeadlines(), before);
}

TEST(ContextTest, ValuesShadowAndSurviveCancelLayers) {
  Context base = WithValue(Context::Background(), kNameKey, std::string("outer"));
  auto [mid, cancel] = WithCancel(base);
  Context inner = WithValue(mid, kNameKey, std::string("inner"));
  ASSERT_NE(inner.Value(kNameKey), nullptr);
  EXPECT_EQ(*inner.Value(kNameKey), "inner");
  // The lookup from mid starts below the inner value and passes through the cancel layer to base.
  EXPECT_EQ(*mid.Value(kNameKey), "outer");
  EXPECT_EQ(inner.Value(kCountKey), nullptr);
  cancel();
  // inner has no cancel state of its own; it reports the one of mid.
  EXPECT_TRUE(inner.Done());
}

TEST(ContextTest, OnDoneRunsOnceAndRegistrationDeregisters) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  std::atomic<int> fired{0}, dropped{0};
  // The registration must be kept in a variable, since destroying it deregisters the callback, as
  // happens to gone below.
  auto keep = ctx.OnDone([&] { ++fired; });
  {
    auto gone = ctx.OnDone([&] { ++dropped; });
  }
  cancel();
  cancel();
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(dropped, 0);
  // Registering on a done context runs the callback at once.
  auto late = ctx.OnDone([&] { ++fired; });
  EXPECT_EQ(fired, 2);
}

TEST(ContextTest, WaitWakesOnCancelFromAnotherThread) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  // The thread gets its own copy of the cancel function, which acts on the same context.
  std::thread t([cancel = cancel] {
    std::this_thread::sleep_for(10ms);
    cancel();
  });
  // The one-hour sleep ends after about 10 ms, when the other thread cancels.
  auto status = SleepContext(ctx, 1h);
  t.join();
  ASSERT_FALSE(status.has_value());
  EXPECT_TRUE(errors::Is(status.error(), ErrCanceled));
  EXPECT_TRUE(SleepContext(Context::Background(), 1ms).has_value());
}

TEST(ContextTest, ConcurrentCancelAndRegistration) {
  for (int round = 0; round < 50; ++round) {
    auto [ctx, cancel] = WithCancel(Context::Background());
    std::atomic<int> fired{0};
    std::vector<std::thread> threads;
    // Sized in advance, so each thread writes its own element and the vector never reallocates
    // under them.
    std::vector<ContextRegistration> regs(8);
    for (int i = 0; i < 8; ++i) {
      threads.emplace_back([&, i] { regs[i] = ctx.OnDone([&] { ++fired; }); });
    }
    std::thread canceller([cancel = cancel] { cancel(); });
    for (auto& t : threads) t.join();
    canceller.join();
    // A callback registered before the cancel runs on the cancelling thread, a later one on its
    // registering thread. Either way it runs once, so the count is 8 after all joins.
    EXPECT_EQ(fired, 8);
  }
}

}  // namespace
}  // namespace pomex
