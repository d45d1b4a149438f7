/*
 * Checks the registry's lookups and summaries on local Registry objects, so the process-wide table
 * plays no part. RegisterSamples gives most tests the same six rows, chosen to cover a plain
 * accepted list, both conditions and trackers that only own hosts. Counts and lists expected
 * further down follow from those rows plus the shared hosts, so changing a sample row means
 * revisiting them.
 */
#include "imagehostpolicy/imagehostpolicy.h"

#include <gtest/gtest.h>

#include "imagehostpolicy/test_policies.h"

namespace pomex::imagehostpolicy {
namespace {

using Hosts = std::vector<std::string>;

// A table with the sample rows, the lower areas' tests see, and two owned-only hosts.
void RegisterSamples(Registry& r) {
  // Adds HDB, which needs re-hosting, THR, which needs an API key, and PTP, which has no
  // condition.
  RegisterSamplePolicies(r);
  // bhd and bam are neither shared nor owned by a row here, which makes them accepted hosts
  // without upload.
  r.Register("BHD", {.accepted = {"imgbox", "imgbb", "pixhost", "bhd", "bam"}});
  r.Register("LST", {.owned = {"lostimg"}, .ownHostUse = OwnHostUse::WhenHostingEnabled});
  r.Register("RF", {.owned = {"reelflix"}, .ownHostUse = OwnHostUse::WhenChosen});
}

TEST(ForTrackerTest, TableEntriesAndUploadSubset) {
  Registry r;
  RegisterSamples(r);
  // The blanks and lower case check that the tracker id is matched loosely too. PTP's five hosts
  // are all shared ones, so upload equals allowed.
  Policy ptp = r.ForTracker(" ptp ", false, "");
  EXPECT_EQ(ptp.allowed, (Hosts{"pixhost", "imgbb", "onlyimage", "ptscreens", "passtheimage"}));
  EXPECT_EQ(ptp.upload, ptp.allowed);
  EXPECT_EQ(ptp.preferred, ptp.upload);
  EXPECT_TRUE(ptp.required);

  // Hosts we cannot upload to stay allowed but are not upload hosts.
  Policy bhd = r.ForTracker("BHD", false, "");
  EXPECT_EQ(bhd.allowed, (Hosts{"imgbox", "imgbb", "pixhost", "bhd", "bam"}));
  EXPECT_EQ(bhd.upload, (Hosts{"imgbox", "imgbb", "pixhost"}));

  // Rows are normalised when read, and registering again replaces the row.
  Registry messy;
  // Four entries shrink to two: the second imgbox is a repeat once normalised, and the empty one
  // is dropped.
  messy.Register(" x ", {.accepted = {" ImgBox", "imgbox", "", "PIXHOST "}});
  EXPECT_EQ(messy.ForTracker("X", false, "").allowed, (Hosts{"imgbox", "pixhost"}));
  messy.Register("x", {.accepted = {"imgbb"}});
  EXPECT_EQ(messy.ForTracker("X", false, "").allowed, (Hosts{"imgbb"}));
}

TEST(ForTrackerTest, ConditionalAndUnknownTrackers) {
  Registry r;
  RegisterSamples(r);
  struct Case {
    const char* id;
    bool rehost;
    const char* api;
    bool required;
  };
  // HDB turns on with re-hosting, THR with a key, where two spaces count as no key. BLU and the
  // empty id have no row. LST and RF have rows, but owned hosts alone do not fill allowed, so they
  // stay unrestricted even with both settings given.
  const Case cases[] = {
      {"HDB", false, "", false}, {"HDB", true, "", true}, {"THR", false, "  ", false}, {"THR", false, "k", true},
      {"BLU", true, "k", false}, {"", true, "", false},   {"LST", true, "k", false},   {"RF", true, "k", false},
  };
  for (const Case& c : cases) {
    Policy p = r.ForTracker(c.id, c.rehost, c.api);
    EXPECT_EQ(p.required, c.required) << c.id;
    EXPECT_EQ(p.allowed.empty(), !c.required) << c.id;
  }
  // An empty table knows no tracker.
  EXPECT_FALSE(Registry().ForTracker("PTP", true, "k").required);
}

TEST(HostLookupsTest, UploadHostsOwnersAndAllowed) {
  Registry r;
  RegisterSamples(r);
  EXPECT_TRUE(r.IsUploadHost(" ImgBox "));
  EXPECT_TRUE(r.IsUploadHost("seedpool_cdn"));
  EXPECT_FALSE(r.IsUploadHost("imgur"));
  EXPECT_FALSE(r.IsUploadHost(""));
  // A tracker's own host is an upload host once the tracker registers it.
  EXPECT_TRUE(r.IsUploadHost("lostimg"));
  // A fresh registry has no owners, which shows that lostimg came from LST's row and not from the
  // shared list.
  EXPECT_FALSE(Registry().IsUploadHost("lostimg"));

  EXPECT_EQ(r.OwnerForHost(" HDB"), "HDB");
  EXPECT_EQ(r.OwnerForHost("lostimg"), "LST");
  EXPECT_EQ(r.OwnerForHost("reelflix"), "RF");
  EXPECT_EQ(r.OwnerForHost("thr"), "THR");
  // A shared host has no owner, although it is an upload host.
  EXPECT_EQ(r.OwnerForHost("imgbb"), "");
  EXPECT_EQ(r.OwnerForHost(""), "");

  EXPECT_TRUE(HostAllowed("anything", {}));
  // Blanks and case differ on both sides, so normalising only the host or only the list would fail
  // here.
  EXPECT_TRUE(HostAllowed(" IMGBB ", {" imgbb"}));
  EXPECT_FALSE(HostAllowed("imgbox", {"imgbb"}));
}

// A site's image addresses name their host ignoring case and blanks; registering again replaces
// the site's addresses.
TEST(HostLookupsTest, ImageAddresses) {
  Registry r;
  r.RegisterAddresses("ONE", {{"one.example", "onehost"}, {"img.one.example", "oneimg"}});
  r.RegisterAddresses("TWO", {{"two.example", "twohost"}});
  EXPECT_EQ(r.HostForAddress(" ONE.example"), "onehost");
  EXPECT_EQ(r.HostForAddress("img.one.example"), "oneimg");
  EXPECT_EQ(r.HostForAddress("two.example"), "twohost");
  // A subdomain of a registered address is not matched; the lookup wants the whole address.
  EXPECT_EQ(r.HostForAddress("cdn.one.example"), "");
  EXPECT_EQ(r.HostForAddress(""), "");
  // The lower-case id reaches the row registered as ONE. The whole list is replaced, not merged,
  // so the old address stops resolving.
  r.RegisterAddresses("one", {{"new.example", "onehost"}});
  EXPECT_EQ(r.HostForAddress("one.example"), "");
  EXPECT_EQ(r.HostForAddress("new.example"), "onehost");
}

TEST(PolicyMetadataTest, SharedAndOwnedHostsPerRegisteredTracker) {
  Registry r;
  RegisterSamples(r);
  Metadata m = r.PolicyMetadata();
  // Twelve shared hosts plus the owned hdb, lostimg, reelflix and thr make sixteen, in sorted
  // order.
  EXPECT_EQ(m.UploadHosts,
            (Hosts{"dalexni", "hdb", "imgbb", "imgbox", "lensdump", "lostimg", "onlyimage", "passtheimage", "pixhost",
                   "ptscreens", "reelflix", "seedpool_cdn", "sharex", "thr", "utppm", "zipline"}));
  EXPECT_EQ(Registry().KnownUploadHosts().size(), 12u);
  // One entry for each registered tracker: HDB, THR, PTP, BHD, LST and RF. The assertion stops the
  // test before the lookups below, where operator[] would add a missing key.
  ASSERT_EQ(m.TrackerUploadHosts.size(), 6u);
  EXPECT_EQ(m.TrackerUploadHosts["BHD"], (Hosts{"imgbox", "imgbb", "pixhost"}));
  // Listed whatever the tracker's own settings say; owned hosts count once.
  EXPECT_EQ(m.TrackerUploadHosts["HDB"], (Hosts{"hdb"}));
  EXPECT_EQ(m.TrackerUploadHosts["THR"], (Hosts{"thr"}));
  EXPECT_EQ(m.TrackerUploadHosts["LST"], (Hosts{"lostimg"}));
  EXPECT_EQ(m.TrackerUploadHosts["RF"], (Hosts{"reelflix"}));
  EXPECT_EQ(m.OwnedHosts, (std::map<std::string, std::string>{
                              {"hdb", "HDB"}, {"lostimg", "LST"}, {"reelflix", "RF"}, {"thr", "THR"}}));

  // Results are fresh copies.
  m.UploadHosts.clear();
  m.TrackerUploadHosts["PTP"].clear();
  EXPECT_EQ(r.KnownUploadHosts().size(), 16u);
  EXPECT_EQ(r.KnownTrackerUploadPolicies()["PTP"].size(), 5u);
}

}  // namespace
}  // namespace pomex::imagehostpolicy
