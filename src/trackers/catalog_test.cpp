/*
 * Checks tracker kinds and the id lists against the catalog as linked into the test program. The
 * expected counts and neighbours are fixed, so adding or removing a tracker means updating them
 * here.
 */
#include "trackers/catalog.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace pomex::trackers {
namespace {

TEST(CatalogTest, KindsFollowTheTablesWithUnit3DLaidOver) {
  struct Case {
    std::string id;
    // An empty kind stands for an unknown id, and all three lookups must agree on it.
    std::string kind;
  } cases[] = {
      {"  acm ", "unit3d"}, {"MANUAL", "non-unit3d"}, {"ptp", "non-unit3d"}, {"Aither", "unit3d"},
      {"NOPE", ""},        {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(TrackerKind(c.id), c.kind);
    EXPECT_EQ(IsKnownTracker(c.id), !c.kind.empty());
    EXPECT_EQ(IsUnit3DTracker(c.id), c.kind == "unit3d");
  }
}

TEST(CatalogTest, KnownTrackersAreTheWholeCatalogSorted) {
  std::vector<std::string> ids = KnownTrackers();
  // Stops here on a wrong count, before the iterator steps of five below.
  ASSERT_EQ(ids.size(), 67u);
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  EXPECT_EQ(std::vector<std::string>(ids.begin(), ids.begin() + 5),
            (std::vector<std::string>{"A4K", "ACM", "AITHER", "ANT", "AR"}));
  EXPECT_EQ(std::vector<std::string>(ids.end() - 5, ids.end()),
            (std::vector<std::string>{"TVC", "ULCX", "UTP", "YUS", "ZNTH"}));
  // MANUAL has no home of its own but must still sit in its sorted place.
  auto manual = std::find(ids.begin(), ids.end(), "MANUAL");
  ASSERT_NE(manual, ids.end());
  EXPECT_EQ(*(manual - 1), "LUME");
  EXPECT_EQ(*(manual + 1), "MNS");

  std::vector<std::string> unit3d = Unit3DTrackers();
  EXPECT_EQ(unit3d.size(), 37u);
  EXPECT_NE(std::find(unit3d.begin(), unit3d.end(), "ACM"), unit3d.end());
}

}  // namespace
}  // namespace pomex::trackers
