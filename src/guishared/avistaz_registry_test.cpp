// The composition root registers the AvistaZ family as three adapters, one per site.
#include <gtest/gtest.h>

#include "guishared/tracker_registry.h"
#include "trackers/adapter.h"

namespace pomex::guishared {
namespace {

TEST(AvistaZRegistryTest, EachSiteHasItsOwnAdapter) {
  auto registry = NewTrackerRegistry();
  ASSERT_TRUE(registry) << registry.error().Message();
  for (const char* id : {"AZ", "CZ", "PHD"}) {
    auto adapter = (*registry)->Lookup(id);
    ASSERT_NE(adapter, nullptr) << id;
    EXPECT_EQ(adapter->Name(), id);
    EXPECT_NE(dynamic_cast<trackers::UploadDryRunBuilder*>(adapter.get()), nullptr) << id;
  }
}

}  // namespace
}  // namespace pomex::guishared
