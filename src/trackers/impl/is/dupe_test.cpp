/*
 * Runs SearchIS against a fake site and checks both the request it sends and the entries or skip
 * notes it returns. One test walks through a show, a film, a film without an id and a failed
 * cookie load, reusing the same server, so the order of its steps matters.
 */
#include "trackers/impl/is/dupe.h"

#include <gtest/gtest.h>

#include "base/format.h"
#include "trackers/dupechecking/azfamily_env_test.h"

namespace pomex::trackers::impl::is {
namespace {

using dupechecking::exampleFilm;
using dupechecking::PageFakeSite;
using dupechecking::PageHTML;

using pomex::testing::FakeResponse;

TEST(ISSearch, ReadsTheSortableTableAndSizes) {
  PageFakeSite site("IS");
  // Five cells, so the size is read; the blanks around the name must be trimmed.
  std::string row5 =
      "<tr><td>c</td><td><a href='details.php?id=5'> Example.S02E05.1080p </a></td><td></td><td></td>"
      "<td>1.4 GB</td></tr>";
  // Four cells, so the size stays unknown. The leading slash checks that the link is resolved
  // against the site's base.
  std::string row4 = "<tr><td><a href='/details.php?id=6'>Example.S02E05.720p</a></td><td></td><td></td><td></td></tr>";
  site.server.Respond(
      "GET", "/browse.php",
      FakeResponse::Text(PageHTML("<table><tr><td><a href='details.php?id=9'>outside</a></td></tr></table>"
                                  "<table id='sortabletable'>" +
                                  row5 + row4 + "</table>")));
  api::PreparedMetadata show;
  show.Release.Title = "Example";
  show.SeasonInt = 2;
  show.EpisodeInt = 5;
  auto r = SearchIS(Context::Background(), site.env, show);
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->entries.size(), 2u);
  EXPECT_EQ(r->entries[0].Name, "Example.S02E05.1080p");
  EXPECT_EQ(r->entries[0].SizeText, "1.4 GB");
  // Units are decimal: 1.4 GB is 1.4 times 1000000000 bytes.
  EXPECT_EQ(r->entries[0].SizeBytes, 1400000000);
  EXPECT_FALSE(r->entries[1].SizeKnown);
  EXPECT_EQ(r->entries[1].Link, site.server.URL("/details.php?id=6"));
  EXPECT_EQ(site.server.LastRequest()->QueryValue("keywords"), "Example S02E05");
  EXPECT_EQ(site.server.LastRequest()->QueryValue("search_type"), "t_name");

  // A page without the sortable table counts as a search with no hits, not as a skip, hence no
  // notes.
  site.server.Respond("GET", "/browse.php", FakeResponse::Text(PageHTML("<p>login</p>")));
  r = SearchIS(Context::Background(), site.env, exampleFilm());
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->entries.empty() && r->notes.empty());
  EXPECT_EQ(site.server.LastRequest()->QueryValue("keywords"), "tt0012345");

  auto noID = exampleFilm();
  noID.ExternalIDs.IMDBID = 0;
  r = SearchIS(Context::Background(), site.env, noID);
  EXPECT_EQ(r->notes, std::vector<std::string>{"skip: missing IMDb ID for IS movie dupe search"});
  // The film still has no IMDb id, which shows that the cookie reason comes first.
  site.FailCookies();
  r = SearchIS(Context::Background(), site.env, noID);
  EXPECT_EQ(r->notes, std::vector<std::string>{"skip: missing valid IS cookies"});
}

}  // namespace
}  // namespace pomex::trackers::impl::is
