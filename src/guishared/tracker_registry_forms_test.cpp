// The form and API-key adapters are in the registry under their tracker ids.
#include <gtest/gtest.h>

#include "guishared/tracker_registry.h"

namespace pomex::guishared {
namespace {

TEST(TrackerRegistryFormsTest, FormAndKeyTrackersAreRegistered) {
  auto registry = NewTrackerRegistry();
  ASSERT_TRUE(registry) << registry.error().Message();
  for (const char* id : {"ANT", "BJS", "BT", "GPW", "NBL"}) {
    auto def = (*registry)->Lookup(id);
    ASSERT_NE(def, nullptr) << id;
    EXPECT_EQ(def->Name(), id);
    EXPECT_NE(dynamic_cast<trackers::UploadDryRunBuilder*>(def.get()), nullptr) << id;
    EXPECT_NE(dynamic_cast<trackers::DescriptionBuilder*>(def.get()), nullptr) << id;
  }
}

}  // namespace
}  // namespace pomex::guishared
