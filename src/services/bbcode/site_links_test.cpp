/*
 * Checks the order in which registered sites come out and the address patterns built from them, on
 * a local registry that leaves the process-wide one untouched.
 */
#include "services/bbcode/site_links.h"

#include <gtest/gtest.h>

namespace pomex::services::bbcode {
namespace {

TEST(SiteLinksTest, OrderedByOrderThenID) {
  SiteLinkRegistry r;
  r.Register("B", {.name = "b"}, 2);
  r.Register("C", {.name = "c"}, 1);
  r.Register("A", {.name = "a"}, 1);
  r.Register("b ", {.name = "b2"}, 0);  // the same tracker again replaces its row
  std::vector<std::string> names;
  for (const SiteLinks& s : r.Ordered()) names.push_back(s.name);
  // The second row for B has order 0 and leads; A and C share order 1 and go by id.
  EXPECT_EQ(names, (std::vector<std::string>{"b2", "a", "c"}));
}

TEST(SiteLinksTest, AddressPattern) {
  struct Case {
    SiteLinks site;
    const char* want;
  } cases[] = {
      {{.host = "x.org"}, R"(https?://x\.org)"},
      {{.host = "a-b.example.net", .subdomains = {"www", "img"}}, R"(https?://(?:www\.|img\.)?a-b\.example\.net)"},
  };
  for (const Case& c : cases) EXPECT_EQ(siteAddressPattern(c.site), c.want) << c.site.host;
}

}  // namespace
}  // namespace pomex::services::bbcode
