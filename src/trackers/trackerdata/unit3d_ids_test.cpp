/*
 * Checks the UNIT3D name and id lookups with a table of function, word and expected id, then the
 * way back from id to names, then the settings lookups on configs built in memory. A word or id
 * that is not known is expected to give an empty result, not an error. The settings test changes
 * one config between checks, so the order of its lines matters.
 */
#include "trackers/trackerdata/unit3d_ids.h"

#include <gtest/gtest.h>

namespace pomex::trackers::trackerdata {
namespace {

TEST(Unit3DIDs, NamesToIDs) {
  struct Case {
    std::string (*fn)(std::string_view);
    const char* word;
    const char* want;
  };
  // Case, outer spaces and separators do not count: " WEB DL " and "WEB_DL" both reach 4. An empty
  // want means no id, so "2160" without its p and "4K" must not be taken for resolutions.
  const Case cases[] = {
      {TypeID, "web-dl", "4"},      {TypeID, " WEB DL ", "4"},     {TypeID, "WEB_DL", "4"},
      {TypeID, "Blu-ray", ""},      {TypeID, "DVDRip", "3"},       {TypeID, "UHDTV", "6"},
      {CategoryID, "movie", "1"},   {CategoryID, "Series", "2"},   {CategoryID, "tv show", "2"},
      {ResolutionID, "1440p", "3"}, {ResolutionID, "8640p", "10"}, {ResolutionID, "2160", ""},
      {ResolutionID, "4K", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.fn(c.word), c.want) << c.word;
}

TEST(Unit3DIDs, IDsToNames) {
  EXPECT_EQ(TypeNames("3"), (std::vector<std::string>{"ENCODE", "DVDRIP"}));
  EXPECT_EQ(CategoryNames(" 2 "), (std::vector<std::string>{"TV"}));
  EXPECT_TRUE(CategoryNames("3").empty());
  // Ids are compared as text, not as numbers: 1440p has id 3, yet "03" finds nothing.
  EXPECT_TRUE(ResolutionNames("03").empty());
  // The caller owns the list it gets; growing it must not change what the next call returns.
  auto names = TypeNames("3");
  names.push_back("changed");
  EXPECT_EQ(TypeNames("3").size(), 2u);
}

TEST(Unit3DIDs, SettingsLookups) {
  config::Config cfg;
  cfg.Trackers.Trackers["AITHER"].APIKey = " k1 ";
  EXPECT_EQ(TrackerAPIKey("aither", cfg), "k1");
  config::Config mixed;
  mixed.Trackers.Trackers["Aither"].APIKey = "k2";
  EXPECT_EQ(TrackerAPIKey("AITHER", mixed), "k2");
  // The upper-case entry wins even when its key is empty; the lookup does not fall through to "x".
  config::Config empty;
  empty.Trackers.Trackers["X"].APIKey = "";
  empty.Trackers.Trackers["x"].APIKey = "lower";
  EXPECT_EQ(TrackerAPIKey("x", empty), "");

  config::Config own;
  own.Trackers.Trackers["MYSITE"].APIKey = "k";
  own.Trackers.Trackers["MYSITE"].AnnounceURL = "https://my.example/announce/pk?x=1#f";
  // BHD gets the very same settings, so the different answer below can only come from its id.
  own.Trackers.Trackers["BHD"] = own.Trackers.Trackers["MYSITE"];
  EXPECT_TRUE(IsUnit3DTrackerWithConfig("mysite", own));
  EXPECT_FALSE(IsUnit3DTrackerWithConfig("BHD", own));
  EXPECT_EQ(baseURLForTrackerWithConfig("MYSITE", own), "https://my.example/");
  // A username alone turns the answer round, with the key and announce URL still in place.
  own.Trackers.Trackers["MYSITE"].Username = "u";
  EXPECT_FALSE(IsUnit3DTrackerWithConfig("MYSITE", own));
  EXPECT_EQ(baseURLForTrackerWithConfig("NOWHERE", own), std::nullopt);
  // A site that moved: the user sets only "url", and the search must follow the upload there.
  own.Trackers.Trackers["MYSITE"].URL = " https://moved.example/ ";
  EXPECT_EQ(baseURLForTrackerWithConfig("MYSITE", own), "https://moved.example/");
  config::Config moved;
  moved.Trackers.Trackers["AITHER"].URL = "http://127.0.0.1:9/";
  EXPECT_EQ(baseURLForTrackerWithConfig("aither", moved), "http://127.0.0.1:9/");
  EXPECT_EQ(baseFromAnnounce("https://u@h.example:8443/a/b?q#f"), "https://u@h.example:8443/");
  EXPECT_EQ(baseFromAnnounce(" "), "");
}

}  // namespace
}  // namespace pomex::trackers::trackerdata
