/*
 * Checks the summaries of the process-wide table through the free functions. Nothing is registered
 * here, so the tests pass only in a program whose other code has already filled that table with
 * the expected rows. A tracker registered or dropped there changes the counts below.
 */
#include <gtest/gtest.h>

#include "imagehostpolicy/imagehostpolicy.h"

namespace pomex::imagehostpolicy {
namespace {

using Hosts = std::vector<std::string>;

TEST(PolicyMetadataTest, TablesAsTheSettingsScreenReadsThem) {
  Metadata m = PolicyMetadata();
  EXPECT_EQ(m.UploadHosts, (Hosts{"dalexni", "hdb", "imgbb", "imgbox", "lensdump", "lostimg", "onlyimage",
                                  "passtheimage", "pixhost", "ptscreens", "reelflix", "seedpool_cdn", "sharex", "thr",
                                  "utppm", "zipline"}));
  ASSERT_EQ(m.TrackerUploadHosts.size(), 13u);
  // Hosts keep the tracker's own order here, while UploadHosts above is sorted.
  EXPECT_EQ(m.TrackerUploadHosts["A4K"], (Hosts{"onlyimage", "imgbox", "ptscreens", "imgbb"}));
  EXPECT_EQ(m.TrackerUploadHosts["GPW"], (Hosts{"pixhost", "imgbox"}));
  // Listed whatever the tracker's own settings say.
  EXPECT_EQ(m.TrackerUploadHosts["HDB"], (Hosts{"hdb"}));
  EXPECT_EQ(m.TrackerUploadHosts["THR"], (Hosts{"thr"}));
  EXPECT_EQ(m.TrackerUploadHosts["LST"], (Hosts{"lostimg"}));
  EXPECT_EQ(m.TrackerUploadHosts["RF"], (Hosts{"reelflix"}));
  EXPECT_EQ(m.OwnedHosts, (std::map<std::string, std::string>{
                              {"hdb", "HDB"}, {"lostimg", "LST"}, {"reelflix", "RF"}, {"thr", "THR"}}));
}

TEST(PolicyMetadataTest, ResultsAreFreshCopies) {
  Metadata m = PolicyMetadata();
  // Emptying the returned containers must leave the registry untouched; the new calls still find
  // sixteen hosts and PTP's five.
  m.UploadHosts.clear();
  m.TrackerUploadHosts["PTP"].clear();
  EXPECT_EQ(KnownUploadHosts().size(), 16u);
  EXPECT_EQ(KnownTrackerUploadPolicies()["PTP"].size(), 5u);
}

}  // namespace
}  // namespace pomex::imagehostpolicy
