// The image-host facts the trackers' homes register, read through the settings' image-host table.
#include <gtest/gtest.h>

#include "guishared/test_homes.h"
#include "imagehostpolicy/imagehostpolicy.h"

namespace pomex::imagehostpolicy {
namespace {

// Runs before main, so the environment is known to gtest in time and its SetUp registers the homes
// ahead of the first test. Nothing reads the constant, hence maybe_unused.
[[maybe_unused]] ::testing::Environment* const kHomes = guishared::AddTrackerHomesTestEnvironment();

using Hosts = std::vector<std::string>;

TEST(ForTrackerTest, TableEntriesAndUploadSubset) {
  // The padded, lower-case ID has to find the PTP entry: lookup trims and ignores case.
  Policy ptp = ForTracker(" ptp ", false, "");
  EXPECT_EQ(ptp.allowed, (Hosts{"pixhost", "imgbb", "onlyimage", "ptscreens", "passtheimage"}));
  EXPECT_EQ(ptp.upload, ptp.allowed);
  EXPECT_EQ(ptp.preferred, ptp.upload);
  EXPECT_TRUE(ptp.required);

  // Hosts we cannot upload to stay allowed but are not upload hosts.
  Policy bhd = ForTracker("BHD", false, "");
  // Only bhd and bam drop out of the upload list; the other three keep their order.
  EXPECT_EQ(bhd.allowed, (Hosts{"imgbox", "imgbb", "pixhost", "bhd", "bam"}));
  EXPECT_EQ(bhd.upload, (Hosts{"imgbox", "imgbb", "pixhost"}));
}

TEST(ForTrackerTest, ConditionalAndUnknownTrackers) {
  struct Case {
    const char* id;
    bool rehost;
    const char* api;
    bool required;
  };
  // HDB's policy follows the rehost flag and THR's a non-blank API key, two spaces counting as
  // blank. BLU and the empty ID get none even with rehost set.
  const Case cases[] = {
      {"HDB", false, "", false}, {"HDB", true, "", true},   {"THR", false, "  ", false},
      {"THR", false, "k", true}, {"BLU", true, "k", false}, {"", true, "", false},
  };
  for (const Case& c : cases) {
    Policy p = ForTracker(c.id, c.rehost, c.api);
    EXPECT_EQ(p.required, c.required) << c.id;
    // The allowed list is empty exactly when nothing is required.
    EXPECT_EQ(p.allowed.empty(), !c.required) << c.id;
  }
}

TEST(HostLookupsTest, UploadHostsOwnersAndAllowed) {
  EXPECT_TRUE(IsUploadHost(" ImgBox "));
  EXPECT_TRUE(IsUploadHost("seedpool_cdn"));
  EXPECT_FALSE(IsUploadHost("imgur"));
  EXPECT_FALSE(IsUploadHost(""));

  // The owner comes back as an upper-case tracker ID, or as an empty string for a host such as
  // imgbb that no tracker owns.
  EXPECT_EQ(OwnerForHost(" HDB"), "HDB");
  EXPECT_EQ(OwnerForHost("lostimg"), "LST");
  EXPECT_EQ(OwnerForHost("reelflix"), "RF");
  EXPECT_EQ(OwnerForHost("thr"), "THR");
  EXPECT_EQ(OwnerForHost("imgbb"), "");

  // An empty list allows every host. Otherwise both the host and the list entries are trimmed
  // before comparison, and case is ignored.
  EXPECT_TRUE(HostAllowed("anything", {}));
  EXPECT_TRUE(HostAllowed(" IMGBB ", {" imgbb"}));
  EXPECT_FALSE(HostAllowed("imgbox", {"imgbb"}));
}

TEST(PolicyMetadataTest, TablesAsTheSettingsScreenReadsThem) {
  Metadata m = PolicyMetadata();
  // The vectors compare element by element, so the alphabetical order is part of the expectation.
  EXPECT_EQ(m.UploadHosts,
            (Hosts{"dalexni", "hdb", "imgbb", "imgbox", "lensdump", "lostimg", "onlyimage", "passtheimage", "pixhost",
                   "ptscreens", "reelflix", "seedpool_cdn", "sharex", "thr", "utppm", "zipline"}));
  // Counted before the lookups below, since operator[] adds an empty entry for a missing tracker.
  ASSERT_EQ(m.TrackerUploadHosts.size(), 13u);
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
  m.UploadHosts.clear();
  m.TrackerUploadHosts["PTP"].clear();
  // Both counts are those of the untouched tables, so clearing the returned copy changed nothing
  // shared.
  EXPECT_EQ(KnownUploadHosts().size(), 16u);
  EXPECT_EQ(KnownTrackerUploadPolicies()["PTP"].size(), 5u);
}

}  // namespace
}  // namespace pomex::imagehostpolicy
