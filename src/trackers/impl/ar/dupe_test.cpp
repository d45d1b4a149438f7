/*
 * Runs the search against a fake site whose cookies and reply are set by the test, then checks the
 * entries, the notes and the request that was sent. A skip also comes back as a value, so the
 * notes tell it from a real search: they are empty after a success and hold one "skip: " line
 * otherwise.
 */
#include "trackers/impl/ar/dupe.h"

#include <gtest/gtest.h>

#include "trackers/dupechecking/azfamily_env_test.h"

namespace pomex::trackers::impl::ar {
namespace {

using dupechecking::PageFakeSite;

using pomex::testing::FakeResponse;

TEST(ARSearch, FindsResultsWithStoredCookies) {
  PageFakeSite site("AR");
  // Two cookies share a name and one has a blank name. The request must carry just session=new,
  // the later value.
  site.env.cookies = [](const Context&, const std::string&, const std::string&) -> Result<std::vector<web::Cookie>> {
    std::vector<web::Cookie> cs(3);
    cs[0].name = "session";
    cs[0].value = "old";
    cs[1].name = " ";
    cs[1].value = "x";
    cs[2].name = "session";
    cs[2].value = "new";
    return cs;
  };
  // The status has odd case and a trailing space and must still pass. Of the three results the one
  // with a blank group name is dropped, leaving two entries.
  site.server.Respond("GET", "/ajax.php", FakeResponse::JSON(R"({"status":"SUCCESS ","response":{"results":[
      {"groupName":"Example.1999.1080p","size":0,"fileCount":3,"groupId":7,"torrentId":9},
      {"groupName":"  ","torrentId":10},
      {"groupName":"Example.1999.720p","size":2000,"groupId":7,"torrentId":11}]}})"));
  api::PreparedMetadata m;
  api::TMDBMetadata tmdb;
  tmdb.Title = "Example";
  tmdb.Year = 1999;
  m.ExternalMetadata.TMDB = tmdb;
  auto r = SearchAR(Context::Background(), site.env, m);
  ASSERT_TRUE(r.has_value());
  // Checked before the entries, so that a skipped search fails here and prints its reason.
  ASSERT_TRUE(r->notes.empty()) << r->notes[0];
  ASSERT_EQ(r->entries.size(), 2u);
  const auto& e = r->entries[0];
  EXPECT_EQ(e.ID, "9");
  EXPECT_EQ(e.Link, site.server.URL("/torrents.php?id=7&torrentid=9"));
  EXPECT_EQ(e.Download, site.server.URL("/torrents.php?action=download&id=9"));
  EXPECT_EQ(e.Files, std::vector<std::string>{"Example.1999.1080p"});
  EXPECT_EQ(e.FileCount, 3);
  // A reported size of 0 is taken as unknown, not as an empty release.
  EXPECT_FALSE(e.SizeKnown);
  EXPECT_EQ(r->entries[1].SizeBytes, 2000);
  auto req = site.server.LastRequest();
  EXPECT_EQ(req->QueryValue("searchstr"), "Example 1999");
  EXPECT_EQ(req->Header("Cookie"), "session=new");
  EXPECT_EQ(req->Header("User-Agent"), "pomex");
}

TEST(ARSearch, SkipReasons) {
  struct Case {
    std::string name;
    FakeResponse reply;
    std::string reason;
  };
  std::vector<Case> cases = {
      {"api failure", FakeResponse::JSON(R"({"status":"failure"})"), "AR API returned non-success status"},
      {"not json", FakeResponse::Text("<html>"), "AR response decode failed"},
      {"wrong types", FakeResponse::JSON(R"({"status":"success","response":{"results":{}}})"),
       "AR response decode failed"},
      {"server error", FakeResponse::Text("", 500), "AR search returned non-success status"},
  };
  // The release name alone supplies the query, which lets each case get past the title check and
  // as far as the reply.
  api::PreparedMetadata m;
  m.ReleaseName = "Example.2004";
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own site, so no reply carries over to the next.
    PageFakeSite site("AR");
    site.server.Respond("GET", "/ajax.php", c.reply);
    EXPECT_EQ(SearchAR(Context::Background(), site.env, m)->notes, std::vector<std::string>{"skip: " + c.reason});
  }
  PageFakeSite site("AR");
  // The lookup succeeds but finds nothing, which must be skipped just like a failed one.
  site.env.cookies = [](const Context&, const std::string&, const std::string&) -> Result<std::vector<web::Cookie>> {
    return std::vector<web::Cookie>{};
  };
  EXPECT_EQ(SearchAR(Context::Background(), site.env, m)->notes,
            std::vector<std::string>{"skip: missing valid AR cookies"});
  // The cookies are still missing here, yet the reason names the title: the title is checked
  // first.
  EXPECT_EQ(SearchAR(Context::Background(), site.env, api::PreparedMetadata{})->notes,
            std::vector<std::string>{"skip: missing title for AR dupe search"});
  // Title and year may come from different sources. The year is appended even though the release
  // name already contains it, giving "Example.2004 2004".
  api::IMDBMetadata im;
  im.Year = 2004;
  m.ExternalMetadata.IMDB = im;
  EXPECT_EQ(arSearchQuery(m), "Example.2004 2004");
}

}  // namespace
}  // namespace pomex::trackers::impl::ar
