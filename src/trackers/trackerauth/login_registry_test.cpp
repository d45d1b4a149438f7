#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <string_view>
#include <vector>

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
  struct Row {
    const char* id;
    const char* kind;
    // c(ookies) l(ogin) a(utoLogin) t(otp) m(anual2FA) k(apiKey) p(asskey) n(eedsCredentials) x (account check)
    std::string_view flags;
  };
  const Row rows[] = {
      {"AR", "cookies_login", "clanx"},
      {"ASC", "cookies", "c"},
      {"AZ", "cookies", "c"},
      {"BJS", "cookies", "c"},
      {"BT", "cookies", "c"},
      {"BTN", "api_key_cookies_login_manual_2fa", "clatmknx"},
      {"CZ", "cookies", "c"},
      {"FF", "cookies_login", "clanx"},
      {"FL", "cookies_login", "clanx"},
      {"HDB", "passkey_cookies", "cpx"},
      {"HDS", "cookies", "c"},
      {"HDT", "cookies", "c"},
      {"IS", "cookies", "c"},
      {"MTV", "api_key_cookies_login_manual_2fa", "clatmknx"},
      {"PHD", "cookies", "c"},
      {"PTP", "cookies_login_manual_2fa", "clatmnx"},
      {"PTS", "cookies", "c"},
      {"RTF", "api_key_credential_refresh", "lakx"},
      {"THR", "credential_login", "lanx"},
      {"TL", "cookies", "c"},
  };
  const std::vector<TrackerSpec> specs = AccountSpecs().Specs();
  ASSERT_EQ(specs.size(), std::size(rows));
  for (size_t i = 0; i < specs.size(); ++i) {
    const TrackerSpec& s = specs[i];
    const Row& want = rows[i];
    auto has = [&](char f) { return want.flags.find(f) != std::string_view::npos; };
    EXPECT_EQ(s.id, want.id);
    EXPECT_EQ(s.authKind, want.kind) << want.id;
    EXPECT_EQ(s.cookies, has('c')) << want.id;
    EXPECT_EQ(s.login, has('l')) << want.id;
    EXPECT_EQ(s.autoLogin, has('a')) << want.id;
    EXPECT_EQ(s.totp, has('t')) << want.id;
    EXPECT_EQ(s.manual2FA, has('m')) << want.id;
    EXPECT_EQ(s.apiKey, has('k')) << want.id;
    EXPECT_EQ(s.passkey, has('p')) << want.id;
    EXPECT_EQ(s.needsCredentials, has('n')) << want.id;
    EXPECT_EQ(s.accountCheck, has('x')) << want.id;
  }
}

}  // namespace
}  // namespace pomex::trackerauth
