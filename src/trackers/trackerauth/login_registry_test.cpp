#include <gtest/gtest.h>

#include "base/context.h"
#include "trackers/trackerauth/adapters.h"
#include "trackers/trackerauth/errors.h"
#include "trackers/trackerauth/spec_registry.h"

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

// Specs are kept by normalised id, a later one replacing the earlier; the list is sorted by id.
TEST(SpecRegistry, NormalisedReplacedAndSorted) {
  SpecRegistry specs;
  specs.Register(CookiesSpec(" zz "));
  TrackerSpec first = CookiesSpec("aa");
  first.authKind = "first";
  specs.Register(first);
  TrackerSpec second = CookiesSpec("AA");
  second.authKind = "second";
  second.accountCheck = true;
  specs.Register(second);
  specs.Register(CookiesSpec(" "));
  auto all = specs.Specs();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].id, "AA");
  EXPECT_EQ(all[0].authKind, "second");
  EXPECT_EQ(all[1].id, "ZZ");
  EXPECT_TRUE(all[1].cookies);
  EXPECT_TRUE(specs.Find(" aa "));
  EXPECT_FALSE(specs.Find("BB"));
  // Only a spec with an account check has a stand-in login, and so an account check.
  LoginRegistry logins(&specs);
  EXPECT_TRUE(logins.Lookup("aa"));
  EXPECT_FALSE(logins.Lookup("ZZ"));
  auto table = DefaultAdapters(logins);
  ASSERT_EQ(table.size(), 1u);
  EXPECT_TRUE(table.contains("AA"));
}

// The trackers' homes register the accounts' specs; callers see them sorted by id.
TEST(SpecRegistry, TheHomesSpecsInTheAccountListsOrder) {
  std::vector<std::string> ids;
  for (const TrackerSpec& s : AccountSpecs().Specs()) ids.push_back(s.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"AR",  "ASC", "AZ", "BJS", "BT",  "BTN", "CZ",  "FF",  "FL",  "HDB",
                                           "HDS", "HDT", "IS", "MTV", "PHD", "PTP", "PTS", "RTF", "THR", "TL"}));
}

}  // namespace
}  // namespace pomex::trackerauth
