/*
 * Runs the PTS search against a fake site whose cookies and page the test controls, then checks
 * the names found, the request sent and the note left when the cookies are gone.
 */
#include "trackers/impl/pts/dupe.h"

#include <gtest/gtest.h>

#include "base/format.h"
#include "trackers/dupechecking/azfamily_env_test.h"

namespace pomex::trackers::impl::pts {
namespace {

using dupechecking::exampleFilm;
using dupechecking::PageFakeSite;
using dupechecking::PageHTML;

using pomex::testing::FakeResponse;

TEST(PTSSearch, BoldTextsAreNames) {
  PageFakeSite site("PTS");
  // The blank bold text yields no entry and the nested one does, so three bold elements give two
  // names.
  site.server.Respond("GET", "/torrents.php",
                      FakeResponse::Text(PageHTML("<b>Example.1080p</b><b>  </b><p><b>Example.720p</b></p>")));
  auto r = SearchPTS(Context::Background(), site.env, exampleFilm());
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->entries.size(), 2u);
  EXPECT_EQ(r->entries[1].Name, "Example.720p");
  EXPECT_EQ(site.cookieHost, "127.0.0.1");
  auto req = site.server.LastRequest();
  EXPECT_EQ(req->QueryValue("search_area"), "4");
  EXPECT_EQ(req->Header("Cookie"), "uid=c-PTS");

  // Missing cookies end in a skip note on a normal result, not in an error.
  site.FailCookies();
  r = SearchPTS(Context::Background(), site.env, exampleFilm());
  EXPECT_EQ(r->notes, std::vector<std::string>{"skip: missing valid PTS cookies"});
}

}  // namespace
}  // namespace pomex::trackers::impl::pts
