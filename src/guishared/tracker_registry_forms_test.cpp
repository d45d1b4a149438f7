// The form and API-key adapters are in the registry under their tracker ids.
#include <gtest/gtest.h>

#include "guishared/tracker_registry.h"
#include "testing/temp_dir.h"

namespace pomex::guishared {
namespace {

TEST(TrackerRegistryFormsTest, FormAndKeyTrackersAreRegistered) {
  auto registry = NewTrackerRegistry();
  ASSERT_TRUE(registry) << registry.error().Message();
  for (const char* id : {"ANT", "ASC", "BJS", "BT", "GPW", "NBL"}) {
    auto def = (*registry)->Lookup(id);
    ASSERT_NE(def, nullptr) << id;
    EXPECT_EQ(def->Name(), id);
    EXPECT_NE(dynamic_cast<trackers::UploadDryRunBuilder*>(def.get()), nullptr) << id;
    EXPECT_NE(dynamic_cast<trackers::DescriptionBuilder*>(def.get()), nullptr) << id;
  }
}

// ASC's genres are the metadata service's Portuguese words. (The database has no ASC cookies,
// so no layout is asked for.)
TEST(TrackerRegistryFormsTest, ASCGetsTheMetadataGenreWords) {
  auto registry = NewTrackerRegistry();
  ASSERT_TRUE(registry) << registry.error().Message();
  auto* builder = dynamic_cast<trackers::DescriptionBuilder*>((*registry)->Lookup("ASC").get());
  ASSERT_NE(builder, nullptr);
  testing::TempDir dir;
  trackers::DescriptionRequest req;
  req.Tracker = "ASC";
  req.AppConfig.MainSettings.DBPath = dir.Join("db.sqlite").string();
  req.Meta.ExternalMetadata.TMDB.emplace().Genres = "action";
  auto got = builder->BuildDescription(Context::Background(), req);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_NE(got->Description.find("Gêneros: Ação"), std::string::npos) << got->Description;
}

}  // namespace
}  // namespace pomex::guishared
