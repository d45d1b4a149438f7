/*
 * Checks size parsing, base addresses and the season, episode and category facts with fixed
 * inputs, without any request.
 */
#include "trackers/dupechecking/site_helpers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pomex::trackers::dupechecking {
namespace {

TEST(SizeText, Parse) {
  struct Case {
    const char* text;
    std::optional<int64_t> bytes;
  };
  // "0.5 B" pins the rounding of halves away from zero, and "1234" shows that a number without a
  // unit is no size.
  const std::vector<Case> cases = {
      {"1.5 GiB", int64_t{1610612736}},
      {"700 MB", int64_t{700000000}},
      {"4.37 GiB", static_cast<int64_t>(std::llround(4.37 * 1073741824.0))},
      {"0.5 B", int64_t{1}},
      {"12 kib", int64_t{12288}},
      {"3TB", int64_t{3000000000000}},
      {"1,234.56 MB", int64_t{234560000}},
      {"1234", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parseSizeBytes(c.text), c.bytes) << c.text;

  api::DupeEntry e;
  // A blank text must leave the entry alone, so the same entry can be used for the next call.
  addSize(e, "  ");
  EXPECT_EQ(e.SizeText, "");
  addSize(e, " 2 GB ");
  EXPECT_EQ(e.SizeText, "2 GB");
  EXPECT_TRUE(e.SizeKnown);
  EXPECT_EQ(e.SizeBytes, 2000000000);
  // A fresh entry, because SizeKnown is already true on the first one and addSize does not reset
  // it.
  api::DupeEntry u;
  addSize(u, "unknown");
  EXPECT_EQ(u.SizeText, "unknown");
  EXPECT_FALSE(u.SizeKnown);
}

TEST(Links, BaseURL) {
  config::Config cfg;
  // The lower-case key is still found for "HDB", and spaces and trailing slashes are dropped.
  cfg.Trackers.Trackers["hdb"].URL = " http://127.0.0.1:8080// ";
  // A blank setting counts as none, so the fallback is used.
  cfg.Trackers.Trackers["TL"].URL = "   ";
  EXPECT_EQ(trackerBaseURL("HDB", "https://hdbits.org", cfg), "http://127.0.0.1:8080");
  EXPECT_EQ(trackerBaseURL("TL", " https://www.torrentleech.org/ ", cfg), "https://www.torrentleech.org");
  EXPECT_EQ(siteBaseURL("MTV", cfg), "https://www.morethantv.me");
}

TEST(SiteFacts, SeasonEpisodeAndCategories) {
  api::PreparedMetadata m;
  m.SeasonInt = 1;
  m.EpisodeInt = 5;
  EXPECT_EQ(resolveSeasonEpisodeQuery(m), "S01E05");
  // SeasonInt is still 1, but without an episode number the texts win.
  m.EpisodeInt = 0;
  m.SeasonStr = "S01";
  m.EpisodeStr = "E07";
  EXPECT_EQ(resolveSeasonEpisodeQuery(m), "S01E07");

  api::PreparedMetadata d;
  d.DarodIrarCategory = " movie ";
  EXPECT_EQ(categoryOfSiteMeta(d), "MOVIE");
}

}  // namespace
}  // namespace pomex::trackers::dupechecking
