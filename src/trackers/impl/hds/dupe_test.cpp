/*
 * Runs SearchHDS against a fake site to check how it pages, when it stops and what it skips.
 * hdsPage makes the result pages, and each step replaces the handler for the same address before
 * searching again.
 */
#include "trackers/impl/hds/dupe.h"

#include <gtest/gtest.h>

#include "base/format.h"
#include "trackers/dupechecking/azfamily_env_test.h"
#include "trackers/dupechecking/test_fixture.h"

namespace pomex::trackers::impl::hds {
namespace {

using dupechecking::classicFilm;
using dupechecking::PageFakeSite;
using dupechecking::PageHTML;

using pomex::testing::FakeResponse;
using pomex::testing::RecordedRequest;

// The first link stands before the marker, in the part cutHDSPage drops. Row 0 of page 1 gets id
// 10 and the name "Example.1.0".
std::string hdsPage(int page, int rows, bool next) {
  std::string out =
      "<html><body><div>menu <a href='index.php?page=torrent-details&id=999'>outside</a></div>"
      "Show/Hide Categories<table>";
  for (int i = 0; i < rows; ++i) {
    out += Sprintf(
        "<tr><td class='lista'>x</td><td><a href='index.php?page=torrent-details&id=%d%d'>Example.%d.%d</a></td>"
        "<td class='lista'>4.37 GiB</td></tr>",
        page, i, page, i);
  }
  if (next) out += Sprintf("<a href='index.php?page=torrents&pages=%d'>Next</a>", page + 1);
  return out + "</table></body></html>";
}

TEST(HDSSearch, FollowsPagesAfterTheCategoryBox) {
  PageFakeSite site("HDS");
  // Pages 0 and 1 have two rows each and page 2 has none, yet all link onward. That gives four
  // entries from three requests, the empty page ending the search.
  site.server.Handle("GET", "/index.php", [](const RecordedRequest& req) {
    int page = std::stoi(req.QueryValue("pages"));
    return FakeResponse::Text(hdsPage(page, page < 2 ? 2 : 0, true));
  });
  auto r = SearchHDS(Context::Background(), site.env, classicFilm("720p"));
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->entries.size(), 4u);
  EXPECT_EQ(r->entries[0].Name, "Example.0.0");
  // Adding 0.5 before the cast rounds to the nearest byte, here 4692251771.
  EXPECT_EQ(r->entries[0].SizeBytes, static_cast<int64_t>(4.37 * 1073741824.0 + 0.5));
  EXPECT_EQ(site.server.RequestCount(), 3u);  // the third page added nothing

  // Two good pages come before the failure, and the result must still be the skip note.
  site.server.Handle("GET", "/index.php", [](const RecordedRequest& req) {
    if (req.QueryValue("pages") == "2") return FakeResponse::Text("", 500);
    return FakeResponse::Text(hdsPage(0, 1, true));
  });
  EXPECT_EQ(SearchHDS(Context::Background(), site.env, classicFilm())->notes,
            std::vector<std::string>{"skip: HDS search failed"});
  site.server.Handle("GET", "/index.php",
                     [](const RecordedRequest&) { return FakeResponse::Text(hdsPage(0, 1, true) + "<a>"); });
  // The login page ends the search quietly, with neither entries nor a note.
  site.server.Respond("GET", "/index.php", FakeResponse::Text(PageHTML("login")));
  r = SearchHDS(Context::Background(), site.env, classicFilm());
  EXPECT_TRUE(r->entries.empty() && r->notes.empty());
}

TEST(HDSSearch, ResolutionGate) {
  PageFakeSite site("HDS");
  // "1080P" is refused too, as the gate minds the letter's case.
  for (std::string res : {"576p", "480p", "1080P"}) {
    EXPECT_EQ(SearchHDS(Context::Background(), site.env, classicFilm(res))->notes,
              std::vector<std::string>{"skip: resolution below HDS dupe-check minimum"});
  }
  // The gate comes before the first request.
  EXPECT_EQ(site.server.RequestCount(), 0u);
}

}  // namespace
}  // namespace pomex::trackers::impl::hds
