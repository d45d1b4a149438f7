// The site's layout: asked with the title and layout number, normalised, and cached per title
// and layout so that another title is asked afresh.
#include "trackers/impl/asc/layout.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/files.h"
#include "testing/fake_server.h"
#include "trackers/impl/asc/test_db.h"

namespace pomex::trackers::impl::asc {
namespace {

// An id of 0 stands for a release without one.
api::PreparedMetadata titled(int64_t imdb) {
  api::PreparedMetadata m;
  m.ExternalIDs.IMDBID = imdb;
  return m;
}

TEST(ASCLayout, FetchesNormalisesAndCachesPerTitle) {
  testing::TempDir dir;
  const std::string db = testsupport::DatabaseWithCookies(dir, true);
  testing::FakeServer site;
  // Echoes the requested id into the rating, so the checks can tell which title an answer belongs
  // to. The other values each try one rule: padded, null, blank and numeric banners, a key one
  // character short, the bare prefix, and a rating that is no object.
  site.Handle("POST", "/search.php", [](const testing::RecordedRequest& r) {
    return testing::FakeResponse::JSON(
        R"({"other":1,"ASC":{"BARRINHA_CAPA":" https://b/capa.png ","BARRINHA_SINOPSE":null,)"
        R"("BARRINHA_ELENCO":"  ","BARRINHA_N":7,"BARRINH":"y","BARRINHA_":"x","Ratings":["text",)"
        R"({"Source":"Internet Movie Database","Value":")" +
        r.FormValue("imdb") + R"("}]}})");
  });
  Context ctx;
  // The blank layout setting is sent as "2".
  auto first = fetchLayout(ctx, site.BaseURL(), db, " ", titled(1));
  ASSERT_TRUE(first) << first.error().Message();
  auto req = site.LastRequest();
  ASSERT_TRUE(req);
  EXPECT_EQ(req->form, (testing::Pairs{{"imdb", "tt0000001"}, {"layout", "2"}}));
  EXPECT_NE(req->Header("Cookie").find("session=s3cr3t"), std::string::npos);
  EXPECT_EQ(req->Header("User-Agent"), "pomex");
  // Three of the six banner-like keys are kept, with the padded address trimmed and the number
  // turned into text.
  EXPECT_EQ(first->banners, (std::map<std::string, std::string>{
                                {"BARRINHA_", "x"}, {"BARRINHA_CAPA", "https://b/capa.png"}, {"BARRINHA_N", "7"}}));
  ASSERT_EQ(first->ratings.size(), 1u);
  EXPECT_NE(first->ratings[0].find("tt0000001"), std::string::npos);

  // Asks with "2" where the first call had a blank, which leads to the same cache file.
  auto again = fetchLayout(ctx, site.BaseURL(), db, "2", titled(1));
  ASSERT_TRUE(again);
  EXPECT_EQ(site.RequestCount(), 1u) << "the same title and layout come from the cache";
  EXPECT_EQ(again->ratings, first->ratings);

  auto other = fetchLayout(ctx, site.BaseURL(), db, "2", titled(2));
  ASSERT_TRUE(other);
  EXPECT_EQ(site.RequestCount(), 2u) << "another title is asked afresh";
  ASSERT_EQ(other->ratings.size(), 1u);
  EXPECT_NE(other->ratings[0].find("tt0000002"), std::string::npos) << "never the earlier title's ratings";

  // Without an id the fallback title is sent, here under another layout number.
  auto fallback = fetchLayout(ctx, site.BaseURL(), db, "5", titled(0));
  ASSERT_TRUE(fallback);
  EXPECT_EQ(site.LastRequest()->FormValue("imdb"), "tt0013442");
  EXPECT_EQ(site.LastRequest()->FormValue("layout"), "5");
}

TEST(ASCLayout, BrokenCacheAndBadAnswers) {
  testing::TempDir dir;
  const std::string db = testsupport::DatabaseWithCookies(dir, true);
  // The same path that fetchLayout works out for title 3 with a blank layout, so the file written
  // next is the one it reads.
  const std::string cache = layoutCachePath(db, "", "tt0000003");
  ASSERT_FALSE(cache.empty());
  // Valid JSON but an array, so it passes the parser and fails the object check.
  ASSERT_TRUE(files::WriteFile(cache, "[1,2]", 0600));
  testing::FakeServer site;
  site.Respond("POST", "/search.php", testing::FakeResponse::JSON(R"({"ASC":{"BARRINHA_CAPA":"c"}})"));
  Context ctx;
  auto got = fetchLayout(ctx, site.BaseURL(), db, "", titled(3));
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(site.RequestCount(), 1u) << "a cache that is no object is fetched again";
  // The fetched answer has replaced the broken file, readable and writable by its owner alone.
  EXPECT_EQ(std::filesystem::status(cache).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // Each failure uses a title not cached before, as a cached one would be answered without
  // reaching the site.
  site.Respond("POST", "/search.php", testing::FakeResponse::JSON(R"({"other":{}})"));
  auto missing = fetchLayout(ctx, site.BaseURL(), db, "", titled(4));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Message().starts_with("trackers: ASC unmarshal layout data: "));
  EXPECT_FALSE(std::filesystem::exists(layoutCachePath(db, "", "tt0000004"))) << "nothing cached after a failure";

  site.Respond("POST", "/search.php", testing::FakeResponse::Text("<html>login</html>", 403));
  // The status is checked before the body is parsed, so the error names the 403 and not the HTML.
  auto refused = fetchLayout(ctx, site.BaseURL(), db, "", titled(5));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "layout fetch status 403");

  // Title 5 is still uncached after the refusal, so this call gets as far as loading cookies and
  // stops there. The count stays at 3, one request each for titles 3, 4 and 5.
  testing::TempDir bare;
  auto noCookies = fetchLayout(ctx, site.BaseURL(), testsupport::DatabaseWithCookies(bare, false), "", titled(5));
  ASSERT_FALSE(noCookies);
  EXPECT_EQ(site.RequestCount(), 3u) << "no request without cookies";
}

// A layout whose cache is larger than its reply (escapes take more room) is still read from the
// cache; a reply past the page cap is refused unread.
TEST(ASCLayout, LargeLayoutsComeFromTheCacheAndRepliesAreCapped) {
  testing::TempDir dir;
  const std::string db = testsupport::DatabaseWithCookies(dir, true);
  testing::FakeServer site;
  // 900 << 10 is 921,600 bytes. Written back at six bytes for each "&", the banner takes 5,529,600
  // bytes in the cache, far more than the reply itself took.
  const std::string banner(900 << 10, '&');
  site.Respond("POST", "/search.php", testing::FakeResponse::JSON(R"({"ASC":{"BARRINHA_CAPA":")" + banner + R"("}})"));
  Context ctx;
  // The first pass fetches and writes the cache, the second reads it; both must give the banner at
  // its full length, with the escapes undone.
  for (int i = 0; i < 2; ++i) {
    auto got = fetchLayout(ctx, site.BaseURL(), db, "", titled(6));
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(got->banners["BARRINHA_CAPA"].size(), banner.size());
  }
  EXPECT_EQ(site.RequestCount(), 1u) << "the second ask comes from the cache";

  // 2 << 20 is 2,097,152 characters, enough to pass the page cap that the first banner stayed
  // under.
  site.Respond("POST", "/search.php",
               testing::FakeResponse::JSON(R"({"ASC":{"BARRINHA_CAPA":")" + std::string(2 << 20, 'x') + R"("}})"));
  auto big = fetchLayout(ctx, site.BaseURL(), db, "", titled(7));
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().Message(), "trackers: ASC read layout response: reply too large");
  EXPECT_FALSE(std::filesystem::exists(layoutCachePath(db, "", "tt0000007")));
}

TEST(ASCLayout, CachePathKeys) {
  testing::TempDir dir;
  // Just a path: no database is created, since working out the cache path needs its location and
  // not its content.
  const std::string db = dir.Join("db.sqlite").string();
  EXPECT_TRUE(layoutCachePath(db, " 3 ", "tt0000001").ends_with("/cache/asc_layout_3_tt0000001.json"));
  EXPECT_EQ(layoutCachePath("", "2", "tt1"), "");
  // The dots and slashes fail the plain-name test, for the layout here and for the title below,
  // and the path comes back empty.
  EXPECT_EQ(layoutCachePath(db, "../x", "tt1"), "") << "a setting never names a path";
  EXPECT_EQ(layoutCachePath(db, "2", "tt1/../../x"), "");
}

}  // namespace
}  // namespace pomex::trackers::impl::asc
