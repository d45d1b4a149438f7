#include "trackers/impl/bhd/home.h"

#include <gtest/gtest.h>

#include "services/imagehost/imagehost.h"
#include "trackers/test_home.h"

namespace pomex::trackers::impl::bhd {
namespace {

// This tracker's tests run on its registered facts.
[[maybe_unused]] ::testing::Environment* const kHome = trackers::AddHomeTestEnvironment(&RegisterHome);

// Images under the site's address are on its own image host, as the image-host table said.
TEST(BHDHomeTest, ImageAddresses) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://beyond-hd.me/images/x.png", "bhd"},
      {"https://www.beyond-hd.me/images/x.png", "bhd"},
      {"https://img.beyond-hd.me/x.png", "bhd"},
  };
  for (const auto& [url, want] : cases) EXPECT_EQ(services::imagehost::ExtractHost(url), want) << url;
}

}  // namespace
}  // namespace pomex::trackers::impl::bhd
