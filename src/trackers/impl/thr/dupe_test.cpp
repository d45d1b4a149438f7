/*
 * Runs the THR search against a fake site and checks the entries it returns, the skip notes and
 * the requests the site recorded. The login and listing helpers build the replies, and each search
 * starts from a fresh site so that routes and settings don't leak between cases. The pop-up name
 * parser is also tested directly.
 */
#include "trackers/impl/thr/dupe.h"

#include <gtest/gtest.h>

#include "base/format.h"
#include "trackers/dupechecking/azfamily_env_test.h"

namespace pomex::trackers::impl::thr {
namespace {

using dupechecking::exampleFilm;
using dupechecking::PageFakeSite;
using dupechecking::PageHTML;

using pomex::testing::FakeResponse;
using pomex::testing::RecordedRequest;

// The hidden username field holds "x" so that a test can see the configured name take its place,
// while returnto must be sent back as it stands. The cookie comes with the redirect, and the index
// has the logout link that the login check looks for.
void thrLoginRoutes(PageFakeSite& site) {
  site.server.Respond("GET", "/login.php",
                      FakeResponse::Text(PageHTML("<form><input type=hidden name=returnto value='/'><input "
                                                  "type=hidden name=username value=x><input type=submit></form>")));
  site.server.Respond("POST", "/takelogin.php",
                      FakeResponse::Redirect("/index.php").Header("Set-Cookie", "pass=abc; Path=/"));
  site.server.Respond("GET", "/index.php", FakeResponse::Text(PageHTML("<a href='logout.php'>out</a>")));
}

// Builds n rows whose ids and names carry the page and the row: page 10, row 1 gives id=101 and
// Example.10.1.1080p. The link text is "x", so an entry with that name would mean the pop-up
// script was not read.
std::string thrLinks(int page, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    out += Sprintf(
        "<a href=\"details.php?id=%d%d\" onmousemove=\"return overlibImage('Example.%d.%d.1080p','/images/x')\">x</a>",
        page, i, page, i);
  }
  return out;
}

TEST(THRSearch, LogsInAndFollowsNextPagesUpToTheLimit) {
  PageFakeSite site("THR");
  // The spaces are deliberate: the posted form is expected to hold "user" without them.
  site.Cfg("THR").Username = " user ";
  site.Cfg("THR").Password = "secret";
  thrLoginRoutes(site);
  // Each page offers a next link and has rows, so only the page limit can end this walk.
  site.server.Handle("GET", "/browse.php", [](const RecordedRequest& req) {
    int page = req.QueryValue("page").empty() ? 0 : std::stoi(req.QueryValue("page"));
    return FakeResponse::Text(PageHTML(thrLinks(page, 2) + "<a href='browse.php?page=x'>Next &gt;</a>"));
  });
  auto r = SearchTHR(Context::Background(), site.env, exampleFilm());
  ASSERT_TRUE(r.has_value());
  ASSERT_TRUE(r->notes.empty()) << r->notes[0];
  // Two rows on each of 11 pages make 22 entries.
  EXPECT_EQ(r->entries.size(), static_cast<size_t>(2 * kMaxTHRPages));
  EXPECT_EQ(r->entries[0].Name, "Example.0.0.1080p");
  EXPECT_EQ(r->entries[0].Link, site.server.URL("/details.php?id=00"));
  auto reqs = site.server.Requests();
  // The login page, the login and the index it leads to, then the pages.
  ASSERT_EQ(reqs.size(), 3u + kMaxTHRPages);
  // Requests 0 to 2 belong to the login, so index 1 is the form post and index 3 the first browse
  // page.
  EXPECT_EQ(reqs[1].FormValue("username"), "user");
  EXPECT_EQ(reqs[1].FormValue("returnto"), "/");
  EXPECT_EQ(reqs[3].Header("Cookie"), "pass=abc");
  EXPECT_EQ(reqs[3].QueryValue("page"), "");
  EXPECT_EQ(reqs[4].QueryValue("page"), "1");
  EXPECT_EQ(reqs[3].QueryValue("search"), "tt0012345");
}

TEST(THRSearch, FailuresAndEmptyPages) {
  struct Case {
    std::string name;
    std::function<void(PageFakeSite&)> setup;
    std::string reason;  // "" for no skip
    size_t entries = 0;
  };
  std::vector<Case> cases = {
      {"no login", [](PageFakeSite& s) { s.Cfg("THR").Password = " "; }, "missing THR username/password"},
      {"login sets no cookie",
       [](PageFakeSite& s) {
         s.server.Respond("GET", "/login.php", FakeResponse::Text(PageHTML("")));
         // The index shows a logout link, so the page itself is accepted; it is the missing cookie
         // that fails this login.
         s.server.Respond("POST", "/takelogin.php", FakeResponse::Redirect("/index.php"));
         s.server.Respond("GET", "/index.php", FakeResponse::Text(PageHTML("<a href='logout.php'>out</a>")));
       },
       "THR login failed"},
      {"login refused",
       [](PageFakeSite& s) {
         s.server.Respond("GET", "/login.php", FakeResponse::Text(PageHTML("")));
         // A cookie is set here, but the reply stays at /takelogin.php instead of reaching the
         // index, so the login is refused.
         s.server.Respond("POST", "/takelogin.php", FakeResponse::Text("wrong password").Header("Set-Cookie", "a=b"));
       },
       "THR login failed"},
      {"third page fails",
       [](PageFakeSite& s) {
         thrLoginRoutes(s);
         s.server.Handle("GET", "/browse.php", [](const RecordedRequest& req) {
           // Pages 0 and 1 yield a row each, yet the case expects no entries, because a failed
           // page drops what came before.
           if (req.QueryValue("page") == "2") return FakeResponse::Text("down", 500);
           return FakeResponse::Text(PageHTML(thrLinks(0, 1) + "<a>next</a>"));
         });
       },
       "THR search failed"},
      {"empty page ends the walk despite next",
       [](PageFakeSite& s) {
         thrLoginRoutes(s);
         s.server.Handle("GET", "/browse.php", [](const RecordedRequest& req) {
           if (req.QueryValue("page") == "1") return FakeResponse::Text(PageHTML("<a>next</a>"));
           // The first link has no script, so its trimmed text becomes the name; the second has no
           // text either and is left out, which leaves one entry.
           return FakeResponse::Text(
               PageHTML("<a href='details.php?id=1'> Plain.Name </a><a href='details.php?id=2'></a><a>next</a>"));
         });
       },
       "", 1},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    PageFakeSite site("THR");
    // Valid credentials go in before setup runs, so that a case can overwrite them.
    site.Cfg("THR").Username = "u";
    site.Cfg("THR").Password = "secret";
    c.setup(site);
    auto r = SearchTHR(Context::Background(), site.env, exampleFilm());
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->entries.size(), c.entries);
    EXPECT_EQ(r->notes, c.reason.empty() ? std::vector<std::string>{} : std::vector<std::string>{"skip: " + c.reason});
  }
}

TEST(THR, NameFromPopup) {
  // Spaces are trimmed both around the script and inside the quotes.
  EXPECT_EQ(parseTHRName(" return overlibImage(' Show.S01E01.720p ','/images/x.jpg') "), "Show.S01E01.720p");
  EXPECT_EQ(parseTHRName("overlib('x')"), "");
}

}  // namespace
}  // namespace pomex::trackers::impl::thr
