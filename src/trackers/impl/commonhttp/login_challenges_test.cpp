#include "trackers/impl/commonhttp/login_challenges.h"

#include <gtest/gtest.h>

namespace pomex::trackers::impl::commonhttp {
namespace {

using std::chrono::seconds;

struct clockFixture {
  std::chrono::system_clock::time_point now = std::chrono::system_clock::time_point{} + std::chrono::hours(1000);
  ChallengeManager::Clock clock() {
    return [this] { return now; };
  }
};

TEST(Challenges, LiveUntilExactlyTheLifetime) {
  clockFixture c;
  ChallengeManager m(kChallengeTTL, c.clock());
  std::string id = m.Create(" ptp ", " owner ");
  c.now += kChallengeTTL - seconds(1);
  auto live = m.Lookup(" " + id + " ");
  ASSERT_TRUE(live.has_value());
  EXPECT_EQ(live->TrackerID, "PTP");
  EXPECT_EQ(live->OwnerKey, "owner");
  c.now += seconds(1);
  EXPECT_EQ(m.Lookup(id).error(), ErrNoActiveChallenge);
}

TEST(Challenges, ConsumeChecksTrackerAndOwner) {
  ChallengeManager m;
  std::string id = m.Create("PTP", "Key");
  EXPECT_EQ(m.Consume(id, "MTV", "Key").error(), ErrChallengeTrackerMismatch);
  EXPECT_EQ(m.Consume(id, "PTP", "key").error(), ErrStaleChallenge);  // case matters
  auto got = m.Consume(id, " ptp ", " Key ");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(m.Consume(id, "PTP", "Key").error(), ErrNoActiveChallenge);

  std::string bare = m.Create("PTP");
  EXPECT_EQ(m.Consume(bare, "PTP", "x").error(), ErrStaleChallenge);
  EXPECT_TRUE(m.Consume(bare, "PTP", " ").has_value());
}

TEST(Challenges, NoIDWhenDoneOrGeneratorFails) {
  ChallengeManager failing(kChallengeTTL, nullptr, [] { return Result<std::string>(Unexpected(errors::New("no"))); });
  EXPECT_EQ(failing.Create("PTP"), "");
  ChallengeManager m;
  Context cancelled;
  auto [ctx, cancel] = WithCancel(cancelled);
  cancel();
  EXPECT_EQ(m.Create("PTP", "", &ctx), "");
  // Injected ids are used as they come.
  ChallengeManager fixed(kChallengeTTL, nullptr, [] { return Result<std::string>("fixed-id"); });
  EXPECT_EQ(fixed.Create("PTP"), "fixed-id");
  EXPECT_TRUE(fixed.Lookup("fixed-id").has_value());
}

TEST(Challenges, RandomIDsAreURLSafe) {
  auto a = RandomChallengeID();
  auto b = RandomChallengeID();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 32u);
  EXPECT_NE(*a, *b);
  for (char ch : *a) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' || ch == '_') << *a;
}

}  // namespace
}  // namespace pomex::trackers::impl::commonhttp
