#include "guishared/app_info.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace pomex::guishared {
namespace {

// Answers an FFmpeg without the dvdvideo demuxer, counting the reads; a read under a context that
// is done fails as a probe of a killed FFmpeg would.
class countingProvider : public api::DVDMenuCapabilityProvider {
 public:
  std::atomic<int> reads{0};
  std::chrono::milliseconds takes{0};
  Result<api::DVDMenuEngineInfo> DVDMenuCapability(const Context& ctx) override {
    ++reads;
    std::this_thread::sleep_for(takes);
    if (ctx.Done()) return Unexpected(Errorf("DVD menus: capability canceled: %w", ctx.Err()));
    api::DVDMenuEngineInfo info;
    info.FFmpegVersion = "ffmpeg version 5.1";
    return info;
  }
};

// FFmpeg is read once per provider, however often and however many callers ask at once; a new
// provider (a settings save builds a new core) is read again; a read cut short is not kept.
TEST(KnownApplicationInfoTest, ReadsTheCapabilityOncePerProvider) {
  KnownApplicationInfo known;
  auto first = std::make_shared<countingProvider>();
  first->takes = std::chrono::milliseconds(50);
  std::vector<std::thread> callers;
  std::vector<api::ApplicationInfo> answers(4);
  for (size_t i = 0; i < answers.size(); ++i) {
    callers.emplace_back([&, i] { answers[i] = known.Current(Context::Background(), first); });
  }
  for (auto& t : callers) t.join();
  for (int i = 0; i < 3; ++i) answers.push_back(known.Current(Context::Background(), first));
  EXPECT_EQ(first->reads.load(), 1);
  for (const auto& a : answers) {
    EXPECT_EQ(a.DVDMenuCapabilityStatus, kCapabilityIncompatible);
    EXPECT_EQ(a.DVDMenuEngine.FFmpegVersion, "ffmpeg version 5.1");
    EXPECT_FALSE(a.Version.empty());
  }

  // The kept answer does not hold the old core alive.
  std::weak_ptr<countingProvider> old = first;
  first.reset();
  EXPECT_TRUE(old.expired());

  auto second = std::make_shared<countingProvider>();
  (void)known.Current(Context::Background(), second);
  (void)known.Current(Context::Background(), second);
  EXPECT_EQ(second->reads.load(), 1);

  auto cut = std::make_shared<countingProvider>();
  auto [ctx, cancel] = WithCancel(Context::Background());
  cancel();
  EXPECT_EQ(known.Current(ctx, cut).DVDMenuCapabilityStatus, kCapabilityUnavailable);
  EXPECT_EQ(known.Current(Context::Background(), cut).DVDMenuCapabilityStatus, kCapabilityIncompatible);
  EXPECT_EQ(cut->reads.load(), 2);

  EXPECT_EQ(known.Current(Context::Background(), nullptr).DVDMenuCapabilityMessage,
            "DVD menu capture capability could not be checked.");
}

}  // namespace
}  // namespace pomex::guishared
