/*
 * Checks DC's registered facts through the services that read them: one test runs descriptions
 * through the dialect, the other resolves image addresses to a host name. Both rely on the
 * environment object having run RegisterHome first.
 */
#include "trackers/impl/dc/home.h"

#include <gtest/gtest.h>

#include "services/bbcode/test_dialect.h"
#include "services/imagehost/imagehost.h"
#include "trackers/test_home.h"

namespace pomex::trackers::impl::dc {
namespace {

// This tracker's tests run on its registered facts.
[[maybe_unused]] ::testing::Environment* const kHome = trackers::AddHomeTestEnvironment(&RegisterHome);

TEST(DCHomeTest, DescriptionDialect) {
  // Two labels make two columns, so five images fill two rows and the fifth, without a partner, is
  // dropped. Halving the 1000 pixel width would give 500, yet 350 is expected.
  const services::bbcode::dialectCase cases[] = {
      {"[spoiler=Named]x[/spoiler][sup]1[/sup]", "[spoiler]x[/spoiler]1"},
      {"[comparison=Source, Encode]https://i.example/1.png https://i.example/2.png\n"
       "https://i.example/3.png,https://i.example/4.png https://i.example/5.png[/comparison]",
       "[center]Source | Encode\n"
       "[url=https://i.example/1.png][img=350]https://i.example/1.png[/img][/url]"
       "[url=https://i.example/2.png][img=350]https://i.example/2.png[/img][/url]\n"
       "[url=https://i.example/3.png][img=350]https://i.example/3.png[/img][/url]"
       "[url=https://i.example/4.png][img=350]https://i.example/4.png[/img][/url][/center]"},
  };
  services::bbcode::ExpectDialect("DC", cases);
}

// Images under the site's addresses are on a ShareX host, as the image-host table said.
TEST(DCHomeTest, ImageAddresses) {
  // The last address matches through its parent domain.
  const std::pair<const char*, const char*> cases[] = {
      {"https://digitalcore.club/x", "sharex"},
      {"https://img.digitalcore.club/x", "sharex"},
      {"https://a.b.digitalcore.club/x", "sharex"},
  };
  for (const auto& [url, want] : cases) EXPECT_EQ(services::imagehost::ExtractHost(url), want) << url;
}

}  // namespace
}  // namespace pomex::trackers::impl::dc
