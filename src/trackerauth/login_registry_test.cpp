#include <gtest/gtest.h>

#include "base/context.h"
#include "trackerauth/adapters.h"
#include "trackerauth/errors.h"

namespace pomex::trackerauth {
namespace {

TEST(LoginRegistry, AdaptersReplaceTheirStandInAndAnEmptyLoginRestoresIt) {
  LoginRegistry registry;
  Context ctx;
  api::TrackerAuthLoginRequest none;
  auto standIn = registry.Lookup(" ptp ")(ctx, {}, "", none);
  ASSERT_FALSE(standIn);
  EXPECT_TRUE(errors::Is(standIn.error(), ErrNotImplemented));
  EXPECT_NE(errors::As<UnsupportedAuthError>(standIn.error()), nullptr);

  int calls = 0;
  registry.Register("ptp",
                    [&calls](const Context&, const config::TrackerConfig&, const std::string&,
                             const api::TrackerAuthLoginRequest&) -> Status {
                      ++calls;
                      return OkStatus();
                    });
  auto table = DefaultAdapters(registry);
  ASSERT_TRUE(table.contains("PTP"));
  EXPECT_TRUE(table.at("PTP")->Validate(ctx, {}, ""));
  EXPECT_EQ(calls, 1);

  registry.Register("PTP", nullptr);
  EXPECT_FALSE(registry.Lookup("PTP")(ctx, {}, "", none));
  EXPECT_FALSE(registry.Lookup("NOPE"));
  // The sites this service checks itself and the stand-ins all have an account check.
  table = DefaultAdapters(registry);
  for (const char* id : {"AR", "FF", "FL", "HDB", "THR", "BTN", "MTV", "PTP", "RTF"})
    EXPECT_TRUE(table.contains(id)) << id;
}

// No site's login is written here: until its adapter registers it, every tracker has the stand-in.
TEST(LoginRegistry, EveryLoginIsRegisteredByItsAdapter) {
  LoginRegistry registry;
  for (const char* id : {"AR", "BTN", "FF", "FL", "HDB", "MTV", "PTP", "RTF", "THR"}) {
    auto s = registry.Lookup(id)(Context(), {}, "", {});
    ASSERT_FALSE(s) << id;
    EXPECT_TRUE(errors::Is(s.error(), ErrNotImplemented)) << id << ": " << s.error().Message();
  }
}

}  // namespace
}  // namespace pomex::trackerauth
