#include "trackers/impl/unit3d/home.h"

#include <gtest/gtest.h>

#include "services/bbcode/clean.h"
#include "services/description/unit3d/unit3d.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/test_home.h"

namespace pomex::trackers::impl::unit3d {
namespace {

// This tracker's tests run on its registered facts.
[[maybe_unused]] ::testing::Environment* const kHome = trackers::AddHomeTestEnvironment(&RegisterHome);

TEST(HomeTest, SiteAddresses) {
  EXPECT_EQ(commonhttp::BaseURL("blu", ""), "https://blutopia.cc");
  EXPECT_EQ(commonhttp::BaseURL("BLU", " http://127.0.0.1:8080/ "), "http://127.0.0.1:8080");
  EXPECT_EQ(commonhttp::BaseURL("BLU", "ftp://x"), "https://blutopia.cc");
  EXPECT_EQ(commonhttp::DefaultAnnounceURL("BLU"), "");
}

// The signature lines of other tools leave fetched descriptions with what of BLU and Aither they
// carry; another site's icon keeps the line.
TEST(HomeTest, SignaturesInFetchedDescriptions) {
  const std::string unit3d = "Uploaded Using [url=https://github.com/HDInnovations/UNIT3D]UNIT3D[/url] Auto Uploader";
  struct Case {
    const char* name;
    std::string signature;
    bool removed;
  };
  const Case cases[] = {
      {"BLU icons around",
       "[center][img=32]https://blutopia.cc/favicon.ico[/img] [b]" + unit3d +
           "[/b] [img]http://BLUTOPIA.xyz/favicon.ico[/img][/center]",
       true},
      {"BLU icon before", "[right][img]https://blutopia.xyz/favicon.ico[/img]" + unit3d + "[/right]", true},
      {"no icon", "[align=right]" + unit3d + "[/align]", true},
      {"another site's icon", "[center][img]https://other.example/favicon.ico[/img]" + unit3d + "[/center]", false},
      {"Aither's internal release",
       "[center][b][size=20]Aither[/size][/b]\nThis is an internal release which was first released exclusively on "
       "Aither. Cheers to all the Aither users[/center]",
       true},
      {"Aither's note without its title",
       "[center]This is an internal release which was first released exclusively on Aither.\nCheers to all the "
       "Aither[/center]",
       true},
      {"Tessaline", "[center][url=https://x.example][size=10]Created by Tessaline[/size][/url][/center]", true},
  };
  for (const Case& c : cases) {
    std::string text = "Intro\n" + c.signature + "\nOutro";
    EXPECT_EQ(services::bbcode::stripForeignSignatures(text), c.removed ? "Intro\n\nOutro" : text) << c.name;
  }
}

// The UNIT3D cleaner drops BLU's icons from the image sets of fetched descriptions, as its own
// list of blocked images did.
TEST(HomeTest, BLUIconsLeaveFetchedImages) {
  for (const char* url : {"https://blutopia.cc/favicon.ico", "https://blutopia.xyz/favicon.ico"}) {
    auto r = services::description::unit3d::CleanDescriptionImages(std::string("[img]") + url + "[/img]",
                                                                   "https://site.example");
    EXPECT_TRUE(r.Images.empty()) << url;
  }
}

}  // namespace
}  // namespace pomex::trackers::impl::unit3d
