#include "web/address.h"

#include <gtest/gtest.h>

namespace pomex::web {
namespace {

// Pure classification: none of these addresses is ever dialled.
TEST(NonPublicReasonTest, ClassifiesAddresses) {
  const std::pair<std::string, std::optional<std::string_view>> cases[] = {
      {"10.0.0.1", "private"},
      {"172.16.0.1", "private"},
      {"172.31.255.255", "private"},
      {"192.168.1.1", "private"},
      {"169.254.1.1", "link-local"},
      {"127.0.0.1", "loopback"},
      {"127.8.9.10", "loopback"},
      {"0.0.0.0", "unspecified"},
      {"255.255.255.255", "broadcast"},
      {"224.0.0.251", "multicast"},
      {"::1", "loopback"},
      {"::", "unspecified"},
      {"fe80::1", "link-local"},
      {"febf::1", "link-local"},
      {"fc00::1", "private"},
      {"fdff::1", "private"},
      {"ff02::1", "multicast"},
      {"::ffff:127.0.0.1", "loopback"},
      {"::ffff:10.1.2.3", "private"},
      {"::ffff:169.254.0.1", "link-local"},
      {"8.8.8.8", std::nullopt},
      {"172.32.0.1", std::nullopt},
      {"2606:4700::1", std::nullopt},
      {"::ffff:1.1.1.1", std::nullopt},
      {"fec0::1", std::nullopt},
  };
  for (const auto& [text, want] : cases) {
    auto ip = IPAddress::Parse(text);
    ASSERT_TRUE(ip) << text;
    EXPECT_EQ(NonPublicReason(*ip), want) << text;
  }
}

TEST(LoopbackOnlyTest, LoopbackNames) {
  struct Case {
    const char* host;
    bool loopback;
  };
  const Case cases[] = {
      {"localhost", true},      {"LocalHost.", true},
      {"api.localhost", true},  {"127.0.0.1", true},
      {"127.8.9.1", true},      {"::1", true},
      {"[::1]", true},          {"example.org", false},
      {"localhost.org", false}, {"127.0.0.1.example", false},
      {"10.0.0.1", false},      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsLoopbackName(c.host), c.loopback) << c.host;
  // Every test program runs with the refusal on.
  ASSERT_TRUE(LoopbackOnly());
  EXPECT_TRUE(CheckLoopbackOnly("localhost"));
  Status refused = CheckLoopbackOnly("tracker.example.org");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(errors::Is(refused.error(), ErrOutsideLoopback));
}

TEST(IPAddressTest, ParsesPrintsAndUnmaps) {
  EXPECT_FALSE(IPAddress::Parse("256.1.1.1"));
  EXPECT_FALSE(IPAddress::Parse("example.com"));
  EXPECT_FALSE(IPAddress::Parse("[::1]"));
  auto mapped = IPAddress::Parse("::ffff:192.0.2.1");
  ASSERT_TRUE(mapped);
  EXPECT_FALSE(mapped->is_v4);
  EXPECT_EQ(mapped->Unmap(), IPAddress::V4(192, 0, 2, 1));
  EXPECT_EQ(mapped->Unmap().String(), "192.0.2.1");
  EXPECT_EQ(IPAddress::Parse("2001:DB8:0::1")->String(), "2001:db8::1");
}

TEST(IPPrefixTest, ContainsAcrossMappedForms) {
  auto cgnat = IPPrefix::Parse("100.64.0.0/10");
  ASSERT_TRUE(cgnat);
  EXPECT_TRUE(cgnat->Contains(*IPAddress::Parse("100.127.255.255")));
  EXPECT_FALSE(cgnat->Contains(*IPAddress::Parse("100.128.0.0")));
  EXPECT_TRUE(cgnat->Contains(*IPAddress::Parse("::ffff:100.64.0.1")));
  EXPECT_FALSE(cgnat->Contains(*IPAddress::Parse("2001:db8::1")));
  auto v6 = IPPrefix::Parse("2001:db8::/32");
  EXPECT_TRUE(v6->Contains(*IPAddress::Parse("2001:db8:ffff::1")));
  EXPECT_FALSE(v6->Contains(*IPAddress::Parse("2001:db9::1")));
  EXPECT_TRUE(IPPrefix::Parse("0.0.0.0/0")->Contains(*IPAddress::Parse("8.8.8.8")));
  for (std::string_view bad : {"10.0.0.0", "10.0.0.0/33", "::/129", "x/8", "10.0.0.0/"}) {
    EXPECT_FALSE(IPPrefix::Parse(bad)) << bad;
  }
}

TEST(AddressPolicyTest, ChecksPublicOnlyWithAllowAndBlockLists) {
  auto check = [](const AddressPolicy& p, std::string_view ip) { return p.Check(*IPAddress::Parse(ip)); };
  EXPECT_TRUE(check(AddressPolicy::AllowAll(), "127.0.0.1"));

  AddressPolicy strict = AddressPolicy::PublicOnly();
  EXPECT_TRUE(check(strict, "8.8.8.8"));
  EXPECT_TRUE(check(strict, "2606:4700::1"));
  auto refused = check(strict, "::ffff:127.0.0.1");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(errors::Is(refused.error(), ErrAddressBlocked));
  EXPECT_EQ(refused.error().Message(), "connection to ::ffff:127.0.0.1 refused: loopback address not allowed");
  auto reserved = check(strict, "100.64.1.1");
  ASSERT_FALSE(reserved);
  EXPECT_NE(reserved.error().Message().find("100.64.0.0/10"), std::string::npos);

  AddressPolicy own = AddressPolicy::PublicOnly({*IPPrefix::Parse("8.8.8.0/24")});
  EXPECT_FALSE(check(own, "8.8.8.8"));
  EXPECT_TRUE(check(own, "100.64.1.1"));  // its own list replaces the default one

  AddressPolicy tests = AddressPolicy::PublicOnly().AllowLoopback();
  EXPECT_TRUE(check(tests, "127.0.0.1"));
  EXPECT_TRUE(check(tests, "::1"));
  EXPECT_FALSE(check(tests, "10.0.0.1"));
}

}  // namespace
}  // namespace pomex::web
