/*
 * Checks the page readers on small hand-written pages, then the whole lookup against a local fake
 * server. The sample pages form one path: a movie link leads to a releases list, which leads to a
 * release page. The fixture gives the client the fake server's address as its site, so relative
 * links on the served pages resolve back to that server. Requests recorded there are checked for
 * count, order and headers. Both groups of tests use the same sample pages, so a change to one of
 * them can shift expectations in several tests.
 */
#include <gtest/gtest.h>

#include "httpclient/client.h"
#include "metadata/bluraysite/client.h"
#include "metadata/bluraysite/html.h"
#include "metadata/bluraysite/pages.h"
#include "metadata/metautil/logger_for_test.h"
#include "testing/fake_server.h"

namespace pomex::metadata::bluraysite {
namespace {

using pomex::testing::FakeResponse;
using pomex::testing::FakeServer;
using pomex::testing::RecordedRequest;

// The first figure is complete, the second points to another host, the third has no number in its
// address and the fourth lacks the alphaborder class. parseMovieLinks keeps the first and the
// third. The mixed-case style checks that style matching ignores case.
std::string SearchPage() {
  return R"(<html><body>
    <div class="figure"><a class="alphaborder" href="/movies/Heat-Blu-ray/12345/"><img src="x"></a>
      <div style="Font-Weight: bold">Heat</div><div style="margin-top: 2px"> 1995 </div></div>
    <div class="figure"><a class="alphaborder" href="https://elsewhere.example/movies/x/666/">x</a></div>
    <div class="figure"><a class="alphaborder" href="/movies/NoId/">n</a><div style="font-weight: bold">NoId</div></div>
    <div class="figure"><a class="other" href="/movies/y/5/">y</a></div>
  </body></html>)";
}

// The domain is a parameter because the lookalike link must carry the real one inside the path of
// another host, and the fake server's domain is known only at run time. Release 111 is listed
// twice, and the empty flag title before 222 must not replace Turkey.
std::string ReleasesPage(const std::string& domain) {
  return R"(<div><h3>Blu-ray Editions</h3>
    <img width="18" height="12" title="United States">
    <a href="/movies/Heat-Blu-ray/111/" title=" Heat  Blu-ray ">Heat</a> <small style="color: #999999">Fox</small>
    <small style="color: green">$9.99</small>
    <img width="18" height="12" title="Turkey"><img width="18" height="12" title="">
    <a href="/movies/Heat-Blu-ray/222/">Heat <b>Turkish</b></a><small style="color: #999999">TR Pub</small>
    <a href="/movies/Heat-Blu-ray/111/">again</a>
    <a href="https://elsewhere.example/)" +
         domain + R"(/movies/x/999/">lookalike</a>
    <a href="/movies/NoNumber/">no id</a>
    <small style="color: green">$5</small>
    <h3>4K Blu-ray Editions</h3><a href="/movies/Heat-4K/333/">Heat 4K</a>
    <h3>3D Blu-ray Editions</h3><a href="/dvd/Heat-3D/444/">Heat 3D</a></div>)";
}

// The front and back covers stand inside script text, one in single and one in double quotes, so
// they are found by pattern in the raw page and not in the tree. Audio and subtitles sit in a div
// of their own, where line breaks are kept; the other sections are read as one line.
std::string DetailsPage() {
  return R"(<table><tr><td width="228px" style="Font-Size: 12px">
    <span class="subheading">Video</span><br>Codec: MPEG-4 AVC<br>Resolution: 1080p<br>Aspect ratio: 2.39:1<br>
    <span class="subheading">Audio</span>
    <div id="shortaudio">English: Dolby Atmos<br>English: Dolby TrueHD 7.1<br>Note: 48kHz<br>French: DTS 5.1<br>(less)</div>
    <span class="subheading">Subtitles</span><div id="longsubs">English, French (less)<br>Spanish</div>
    <span class="subheading">Discs</span><br>Blu-ray Disc<br>Two-disc set (2 BD-50)<br>
    <span class="subheading">Playback</span><br>2K Blu-ray: Region A (B, C untested)<br>
    </td></tr></table>
    <script>$("#a").append( '<img id="frontCover" src="//images.test/front.jpg#zoom">' );
            $("#b").append("<img id='backCover' src='/back.jpg'>");</script>
    <div class="simple_overlay"><img src="/overlay.jpg"></div>)";
}

TEST(PagesTest, TreeHelpers) {
  Site site = SiteFor("https://www.blu-ray.com/");
  EXPECT_EQ(site.base, "https://www.blu-ray.com");
  EXPECT_EQ(site.domain, "blu-ray.com");
  struct Case {
    const char* link;
    const char* want;
  } links[] = {{" ", ""},
               {"HTTP://x.test/a", "HTTP://x.test/a"},
               {"//img.test/a.jpg", "https://img.test/a.jpg"},
               {"/movies/a/1/", "https://www.blu-ray.com/movies/a/1/"},
               {"movies/a/1/", "https://www.blu-ray.com/movies/a/1/"}};
  for (const auto& c : links) EXPECT_EQ(internal::absolutize(site, c.link), c.want) << c.link;
  // The comparison is made on the whole host: the domain inside a path, or as the front part of a
  // longer host, does not count. The ftp link fails on its scheme although its host is right.
  EXPECT_TRUE(internal::onSite(site, "http://blu-ray.com/movies/a/1/"));
  EXPECT_TRUE(internal::onSite(site, "https://WWW.Blu-ray.com/x"));
  EXPECT_FALSE(internal::onSite(site, "https://evil.example/blu-ray.com/movies/a/1/"));
  EXPECT_FALSE(internal::onSite(site, "https://blu-ray.com.evil.example/movies/a/1/"));
  EXPECT_FALSE(internal::onSite(site, "ftp://blu-ray.com/x"));

  EXPECT_EQ(internal::cleanText("\t a \n\r b \xc2\xa0"), "a b");
  auto doc = internal::ParseHTML("<p>one<br>two</p><div>three</div><script>s</script><!-- c -->");
  ASSERT_TRUE(doc);
  EXPECT_EQ(internal::textContent(doc->get()), "one two three s");
  EXPECT_EQ(internal::nodeTextWithBreaks(doc->get()), "one\ntwo\nthree\ns");

  // Korea is not in the table, which has South Korea, so KOR comes from its first three letters.
  // The table is case-sensitive, hence UNI for the lower-case name. In "A1 b" the digit and the
  // space are skipped, and Österreich shows that letters are counted by character, not by byte.
  struct Region {
    const char* name;
    const char* want;
  } regions[] = {{"United States", "USA"}, {"Turkey", "TUR"}, {"Korea", "KOR"}, {"united states", "UNI"},
                 {" Unknown ", ""},        {"", ""},          {"A1 b", "AB"},   {"Österreich", "ÖST"}};
  for (const auto& r : regions) EXPECT_EQ(internal::countryToRegion(r.name), r.want) << r.name;
}

TEST(PagesTest, MovieLinks) {
  Site site = SiteFor("https://www.blu-ray.com");
  auto links = internal::parseMovieLinks(site, SearchPage());
  ASSERT_TRUE(links);
  ASSERT_EQ(links->size(), 2u);  // the off-site and the link-less figures are skipped
  EXPECT_EQ((*links)[0].Title, "Heat");
  EXPECT_EQ((*links)[0].Year, "1995");
  EXPECT_EQ((*links)[0].ProductID, "12345");
  EXPECT_EQ((*links)[0].ReleasesURL, "https://www.blu-ray.com/movies/Heat-Blu-ray/12345/#Releases");
  EXPECT_EQ((*links)[1].ProductID, "");
  auto none = internal::parseMovieLinks(site, "<html></html>");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(PagesTest, ReleaseSections) {
  Site site = SiteFor("https://www.blu-ray.com");
  metautil::testing::RecordingLogger logger;
  // The sample page has no DVD heading, so the dvd case takes the three edition sections it finds
  // and logs the warning. The 3D marker is matched after trimming and without regard to case.
  struct Case {
    const char* disc;
    const char* resolution;
    const char* is3D;
    std::vector<std::string> ids;
    bool fallback;
  } cases[] = {
      {"BDMV", "1080p", "", {"111", "222"}, false},
      {"BDMV", "2160p", "", {"333"}, false},
      {"BDMV", "4K", "no", {"333"}, false},
      {"BDMV", "1080p", " 3d ", {"444"}, false},
      {"dvd", "480p", "", {"111", "222", "333", "444"}, true},
  };
  // One logger serves the whole table and keeps what it has recorded, so the case that falls back
  // must stay last: the checks for no warning would fail after it.
  for (const auto& c : cases) {
    LookupInput in;
    in.DiscType = c.disc;
    in.Resolution = c.resolution;
    in.Is3D = c.is3D;
    auto list = internal::parseReleaseInfo(site, ReleasesPage(site.domain), logger, in);
    ASSERT_TRUE(list);
    std::vector<std::string> ids;
    for (auto& r : *list) ids.push_back(r.ReleaseID);
    EXPECT_EQ(ids, c.ids) << c.disc << " " << c.resolution;
    EXPECT_EQ(logger.Has(api::LogLevel::kWarn, "max_sections=3 matched_headers=3"), c.fallback) << c.disc;
  }
  // With its text fields empty, the input counts as plain Blu-ray, so 111 and 222 come back.
  LookupInput in;
  auto list = internal::parseReleaseInfo(site, ReleasesPage(site.domain), logger, in);
  ASSERT_EQ(list->size(), 2u);
  const auto& first = (*list)[0];
  EXPECT_EQ(first.Title, "Heat Blu-ray");
  EXPECT_EQ(first.Country, "United States");
  EXPECT_EQ(first.Region, "USA");
  EXPECT_EQ(first.Publisher, "Fox");
  EXPECT_EQ(first.Price, "$9.99");
  EXPECT_EQ(first.URL, "https://www.blu-ray.com/movies/Heat-Blu-ray/111/");
  const auto& second = (*list)[1];
  EXPECT_EQ(second.Title, "Heat Turkish");
  EXPECT_EQ(second.Region, "TUR");
  EXPECT_EQ(second.Price, "");  // the price after the next link is not its own

  // Without a flag image the country is Unknown, which gives an empty region and not UNK.
  auto unflagged =
      internal::parseReleaseInfo(site, "<h3>Blu-ray Editions</h3><a href='/movies/a/7/'>a</a>", logger, in);
  ASSERT_EQ(unflagged->size(), 1u);
  EXPECT_EQ((*unflagged)[0].Country, "Unknown");
  EXPECT_EQ((*unflagged)[0].Region, "");
}

TEST(PagesTest, ReleaseDetails) {
  Site site = SiteFor("https://www.blu-ray.com");
  api::BlurayReleaseCandidate c;
  c.ReleaseID = "111";
  ASSERT_TRUE(internal::parseReleaseDetails(site, DetailsPage(), c));
  EXPECT_EQ(c.ReleaseID, "111");
  EXPECT_EQ(c.Specs.Video.Codec, "MPEG-4 AVC");
  EXPECT_EQ(c.Specs.Video.Resolution, "1080p Aspect ratio: 2.39:1");
  // The Atmos line and the TrueHD line share the language English, so they become one track that
  // takes 7.1 from the second line. The note is then attached to the merged track, and the
  // "(less)" line leaves nothing.
  EXPECT_EQ(c.Specs.Audio,
            (std::vector<std::string>{"English: Dolby TrueHD Atmos 7.1 - Note: 48kHz", "French: DTS 5.1"}));
  EXPECT_EQ(c.Specs.Subtitles, (std::vector<std::string>{"English", "French", "Spanish"}));
  EXPECT_EQ(c.Specs.Discs.Type, "Blu-ray Disc");
  EXPECT_EQ(c.Specs.Discs.Count, 2);
  EXPECT_EQ(c.Specs.Discs.Format, "2 BD-50");
  EXPECT_EQ(c.Specs.Playback.Region, "A");
  EXPECT_EQ(c.Specs.Playback.RegionNotes, "B, C untested");
  ASSERT_EQ(c.CoverImages.size(), 2u);  // the overlay is not used when scripts give images
  EXPECT_EQ(c.CoverImages[0].Kind, "front");
  EXPECT_EQ(c.CoverImages[0].URL, "https://images.test/front.jpg");
  EXPECT_EQ(c.CoverImages[1].Kind, "back");
  EXPECT_EQ(c.CoverImages[1].URL, "https://www.blu-ray.com/back.jpg");
  EXPECT_FALSE(c.SpecsMissing);

  // A single disc gives count 1 and the text after that 1. A set without brackets falls back to
  // "multiple discs", and a set with two formats keeps the first. With neither wording, the count
  // stays 0 and the format empty. The lower-case heading in the page below checks that section
  // names ignore case.
  struct Disc {
    const char* text;
    int64_t count;
    const char* format;
  } discs[] = {{"Blu-ray Disc<br>Single disc (1 BD-66)", 1, "BD-66"},
               {"Three-disc set", 3, "multiple discs"},
               {"3 disc set (1 BD-66, 1 BD-50)", 3, "1 BD-66"},
               {"Blu-ray Disc", 0, ""}};
  for (const auto& d : discs) {
    api::BlurayReleaseCandidate dc;
    std::string page =
        std::string(
            R"(<table><tr><td width="228px" style="font-size: 12px"><span class="subheading">discs</span><br>)") +
        d.text + "</td></tr></table>";
    ASSERT_TRUE(internal::parseReleaseDetails(site, page, dc));
    EXPECT_EQ(dc.Specs.Discs.Count, d.count) << d.text;
    EXPECT_EQ(dc.Specs.Discs.Format, d.format) << d.text;
  }

  // An empty specification cell still lets the cover images be read, but SpecsMissing is set.
  api::BlurayReleaseCandidate overlay;
  ASSERT_TRUE(internal::parseReleaseDetails(
      site,
      R"(<table><tr><td width="228px" style="font-size: 12px"></td></tr></table><div class="simple_overlay"><img id="Slipcover" src="/s.jpg"></div>)",
      overlay));
  ASSERT_EQ(overlay.CoverImages.size(), 1u);
  EXPECT_EQ(overlay.CoverImages[0].Kind, "slip");
  EXPECT_TRUE(overlay.SpecsMissing);

  // Without the cell the reader reports success and returns before it writes Specs, so the earlier
  // codec stays.
  api::BlurayReleaseCandidate noCell;
  noCell.Specs.Video.Codec = "kept";
  ASSERT_TRUE(internal::parseReleaseDetails(site, "<p>nothing</p>", noCell));
  EXPECT_TRUE(noCell.SpecsMissing);
  EXPECT_EQ(noCell.Specs.Video.Codec, "kept");
}

class LookupTest : public ::testing::Test {
 protected:
  std::shared_ptr<Client> MakeClient(std::chrono::milliseconds timeout = std::chrono::milliseconds(kRequestTimeout)) {
    httpclient::ClientOptions options;
    options.total_timeout = timeout;
    return std::make_shared<Client>(std::make_shared<httpclient::Client>(options), logger_, server_.BaseURL());
  }
  void ServeSite() {
    server_.Respond("GET", "/search/", FakeResponse::Text(SearchPage()));
    server_.Respond("GET", "/products/menu_ajax.php",
                    FakeResponse::Text(ReleasesPage(SiteFor(server_.BaseURL()).domain)));
    server_.Respond("GET", "/movies/Heat-Blu-ray/111/", FakeResponse::Text(DetailsPage()));
    server_.Respond("GET", "/movies/Heat-Blu-ray/222/", FakeResponse::Text("gone", 404));
  }
  // Release 111 earns 85 points, which lies between the two thresholds. Its acceptance shows that
  // 80, the limit for two or more candidates, was applied and not 89.5. The padded path checks
  // trimming.
  LookupInput Input() {
    LookupInput in;
    in.SourcePath = "  /data/Heat  ";
    in.IMDBID = 123;
    in.DiscType = "BDMV";
    in.Resolution = "1080p";
    in.ScoreThreshold = 80;
    in.SingleThreshold = 89.5;
    DiscSummary bd;
    bd.SizeGB = 45;
    bd.Video = {{"MPEG-4 AVC Video", "1080p"}};
    bd.Audio = {{"English", "Dolby TrueHD/Atmos Audio", "Atmos Audio", "7.1", "4000 kbps"}};
    bd.Subtitles = {"English"};
    in.BDInfo = bd;
    return in;
  }

  FakeServer server_;
  std::shared_ptr<metautil::testing::RecordingLogger> logger_ = std::make_shared<metautil::testing::RecordingLogger>();
};

TEST_F(LookupTest, FindsScoresAndSelects) {
  ServeSite();
  auto result = MakeClient()->Lookup(Context::Background(), Input());
  ASSERT_TRUE(result) << result.error().Message();
  ASSERT_TRUE(result->has_value());
  const api::BlurayMetadata& m = **result;
  EXPECT_EQ(m.SourcePath, "/data/Heat");
  EXPECT_EQ(m.IMDBID, 123);
  // The id is padded to seven digits, so 123 becomes tt0000123; the eight digits of 12345678 in
  // the next test stay as they are.
  EXPECT_EQ(m.SearchURL,
            server_.BaseURL() +
                "/search/?quicksearch=1&quicksearch_country=all&quicksearch_keyword=tt0000123&section=theatrical");
  ASSERT_EQ(m.Candidates.size(), 2u);
  const auto& best = m.Candidates[0];
  EXPECT_EQ(best.ReleaseID, "111");
  EXPECT_EQ(best.ProductID, "12345");
  EXPECT_EQ(best.MovieTitle, "Heat");
  EXPECT_DOUBLE_EQ(best.Score, 85);  // French audio and two subtitles extra
  EXPECT_TRUE(best.Accepted);
  EXPECT_EQ(m.SelectedReleaseID, "111");
  EXPECT_TRUE(m.AutoSelected);
  EXPECT_EQ(m.SelectionReason, "score");
  EXPECT_DOUBLE_EQ(m.Threshold, 80);
  EXPECT_DOUBLE_EQ(m.BestScore, 85);
  // A release page that cannot be fetched does not fail the lookup: 222, answered with 404, stays
  // in the list with a warning and a score of 0.
  const auto& missing = m.Candidates[1];
  EXPECT_EQ(missing.Warnings, std::vector<std::string>{"release details unavailable"});
  EXPECT_DOUBLE_EQ(missing.Score, 0);
  EXPECT_FALSE(m.UpdatedAt.IsZero());

  // The referers follow the path of the lookup: the search names the site's root, the releases
  // list names the movie page, and a release page names the releases list. The releases request
  // carries X-Requested-With, which the search and the first release page must not.
  auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 4u);  // search, releases, two release pages
  EXPECT_EQ(requests[0].Header("Referer"), server_.BaseURL() + "/");
  EXPECT_FALSE(requests[0].HasHeader("X-Requested-With"));
  EXPECT_TRUE(requests[0].Header("User-Agent").starts_with("Mozilla/5.0 (Windows NT 10.0; Win64; x64)"));
  EXPECT_EQ(requests[0].Header("Accept-Language"), "en-US,en;q=0.9");
  EXPECT_EQ(requests[1].QueryValue("p"), "12345");
  EXPECT_EQ(requests[1].QueryValue("action"), "showreleasesall");
  EXPECT_EQ(requests[1].Header("X-Requested-With"), "XMLHttpRequest");
  EXPECT_EQ(requests[1].Header("Referer"), server_.BaseURL() + "/movies/Heat-Blu-ray/12345/#Releases");
  EXPECT_FALSE(requests[2].HasHeader("X-Requested-With"));
  EXPECT_TRUE(requests[2].Header("Referer").find("menu_ajax.php") != std::string::npos);
}

TEST_F(LookupTest, NothingToLookUp) {
  for (int64_t id : {0, -1}) {
    LookupInput in = Input();
    in.IMDBID = id;
    auto r = MakeClient()->Lookup(Context::Background(), in);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->has_value());
  }
  EXPECT_EQ(server_.RequestCount(), 0u);

  server_.Respond("GET", "/search/", FakeResponse::Text("<html>no figures</html>"));
  LookupInput in = Input();
  in.IMDBID = 12345678;
  // With no candidates the single threshold applies, and a value of 0 is expected to come back as
  // 100.
  in.SingleThreshold = 0;
  auto r = MakeClient()->Lookup(Context::Background(), in);
  ASSERT_TRUE(r && r->has_value());
  EXPECT_NE((*r)->SearchURL.find("quicksearch_keyword=tt12345678&"), std::string::npos);
  EXPECT_TRUE((*r)->Candidates.empty());
  EXPECT_DOUBLE_EQ((*r)->Threshold, 100);
  EXPECT_FALSE((*r)->AutoSelected);
  EXPECT_EQ((*r)->SelectionReason, "");
}

TEST_F(LookupTest, FetchFailures) {
  // The cap is inclusive: 16777216 spaces pass as a page without movies, and one byte more is an
  // error. The last row has both a 404 and the anti-scraping text, and expects the status to be
  // reported.
  std::string exact(kMaxPageBytes, ' ');
  struct Case {
    const char* name;
    FakeResponse response;
    std::string want;  // "" for success
  } cases[] = {
      {"exactly the cap", FakeResponse::Text(exact), ""},
      {"one byte over", FakeResponse::Text(exact + " "), "bluraysite: response for "},
      {"anti-scraping", FakeResponse::Text("<html>No index</html>"), "bluraysite: anti-scraping response for "},
      {"status first", FakeResponse::Text("No index", 404), "bluraysite: fetch "},
  };
  auto client = MakeClient();
  for (auto& c : cases) {
    server_.Respond("GET", "/search/", c.response);
    auto r = client->Lookup(Context::Background(), Input());
    if (c.want.empty()) {
      // The streamed message is evaluated only when the expectation fails, so r.error() is not
      // touched on success.
      EXPECT_TRUE(r) << c.name << ": " << r.error().Message();
      continue;
    }
    ASSERT_FALSE(r) << c.name;
    EXPECT_TRUE(r.error().Message().starts_with(c.want)) << c.name << ": " << r.error().Message();
  }
  server_.Respond("GET", "/search/", FakeResponse::Text(exact + " "));
  EXPECT_TRUE(client->Lookup(Context::Background(), Input()).error().Message().ends_with(" exceeds 16777216 bytes"));
  server_.Respond("GET", "/search/", FakeResponse::Text("No index", 404));
  EXPECT_TRUE(client->Lookup(Context::Background(), Input()).error().Message().ends_with(" status 404"));
}

TEST_F(LookupTest, TimeOutHolds) {
  FakeResponse slow = FakeResponse::Text(SearchPage());
  // The server waits 3000 ms against a client limit of 200 ms. The error must keep ErrTimeout in
  // its chain beneath the fetch message, so that callers can still test for it.
  slow.delay = std::chrono::milliseconds(3000);
  server_.Respond("GET", "/search/", slow);
  auto r = MakeClient(std::chrono::milliseconds(200))->Lookup(Context::Background(), Input());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with("bluraysite: fetch " + server_.BaseURL())) << r.error().Message();
  EXPECT_TRUE(errors::Is(r.error(), httpclient::ErrTimeout));
}

TEST_F(LookupTest, StaysOnTheSiteAndCapsRequests) {
  ServeSite();
  // A release page that redirects to another host is not followed.
  server_.Respond("GET", "/movies/Heat-Blu-ray/111/",
                  FakeResponse::Redirect(server_.URLWithHost("localhost", "/movies/Heat-Blu-ray/111/")));
  auto r = MakeClient()->Lookup(Context::Background(), Input());
  ASSERT_TRUE(r && r->has_value());
  // Both candidates carry the same warning, 111 because of the redirect and 222 because of its
  // 404. A followed redirect would show up as a fifth request.
  for (const auto& c : (*r)->Candidates) EXPECT_EQ(c.Warnings, std::vector<std::string>{"release details unavailable"});
  EXPECT_EQ(server_.RequestCount(), 4u);

  // A releases list longer than the budget: the lookup stops asking.
  std::string many = "<h3>Blu-ray Editions</h3>";
  // One search, one releases list and 100 release pages would make 102 requests. The limit of 60
  // leaves 58 for release pages; the other 42 candidates stay in the result without being fetched.
  for (int i = 1; i <= 100; ++i) many += "<a href=\"/movies/M/" + std::to_string(i) + "/\">m</a>";
  // Without this, the four requests of the first half would be included in the count below.
  server_.ClearRequests();
  server_.Respond("GET", "/products/menu_ajax.php", FakeResponse::Text(many));
  server_.Respond("GET", "/movies/M/*", FakeResponse::Text(DetailsPage()));
  r = MakeClient()->Lookup(Context::Background(), Input());
  ASSERT_TRUE(r && r->has_value());
  EXPECT_EQ((*r)->Candidates.size(), 100u);
  EXPECT_EQ(server_.RequestCount(), static_cast<size_t>(kMaxRequestsPerLookup));
  EXPECT_TRUE(logger_->Has(api::LogLevel::kWarn, "bluraysite: request limit of 60 reached for one lookup"));
}

}  // namespace
}  // namespace pomex::metadata::bluraysite
