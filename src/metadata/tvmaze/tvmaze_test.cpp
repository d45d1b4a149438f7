/*
 * Drives the TVmaze client against FakeServer instances and checks both the returned data and the
 * requests each server recorded. The usual path is to script answers by method and path, build a
 * Client on the server's base address, make a call, then compare. The two JSON builders supply
 * shows and episodes whose padding, nulls and link names make trimming, defaults and data sources
 * visible in the results. Request counts carry much of the proof, since they show which lookups
 * were skipped. They accumulate within a test until ClearRequests is called, so the order of calls
 * matters.
 */
#include "metadata/tvmaze/tvmaze.h"

#include <gtest/gtest.h>

#include "base/strings.h"
#include "testing/fake_server.h"

namespace pomex::metadata::tvmaze {
namespace {

using namespace std::chrono_literals;
using testing::FakeResponse;
using testing::FakeServer;
using testing::RecordedRequest;

const Context bg = Context::Background();

// Builds one show as the API would send it. Name, site, network and original image are padded with
// spaces and the summary sits in a paragraph tag, so exact comparisons fail unless the client
// trims and unwraps. An empty imdb becomes JSON null, while a tvdb of 0 is sent as the number 0.
std::string show(int id, const std::string& name, int tvdb = 0, const std::string& imdb = "") {
  return R"({"id":)" + std::to_string(id) + R"(,"name":" )" + name +
         R"( ","premiered":"2008-01-20","ended":null,"summary":"<p>About <b>)" + name +
         R"(</b></p>","status":"Ended","type":"Scripted","language":"English","genres":["Drama","Crime"],)"
         R"("runtime":60,"averageRuntime":null,"weight":98,"officialSite":" https://example.org/ ",)"
         R"("rating":{"average":9.2},"externals":{"thetvdb":)" +
         std::to_string(tvdb) + R"(,"imdb":)" + (imdb.empty() ? "null" : "\"" + imdb + "\"") +
         R"(},"image":{"original":" https://img/o.jpg ","medium":"https://img/m.jpg"},)"
         R"("network":{"name":" AMC ","country":{"name":"United States"},"image":null},"webChannel":null})";
}

// Compares the path without its query, so searches for different names all count together.
size_t count(const FakeServer& s, const std::string& path) {
  size_t n = 0;
  for (const auto& r : s.Requests()) n += r.path == path ? 1 : 0;
  return n;
}

TEST(Search, ManualIDIsTakenAtItsWord) {
  FakeServer server;
  server.Respond("GET", "/shows/169", FakeResponse::JSON(show(169, "Breaking Bad", 81189, "tt0903747")));
  Client c(server.BaseURL(), nullptr, nullptr);
  SearchInput in;
  in.ManualID = 169;
  in.Filename = "Breaking.Bad.S01E01.720p.HDTV";
  auto got = c.Search(bg, in);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->SelectedID, 169);
  // The show supplies this id because the input had none: "tt0903747" loses its prefix and leading
  // zero and becomes 903747.
  EXPECT_EQ(got->IMDBID, 903747);
  EXPECT_EQ(got->TVDBID, 81189);
  EXPECT_FALSE(got->AutoSelected);
  ASSERT_EQ(got->Candidates.size(), 1u);
  const Candidate& cand = got->Candidates[0];
  EXPECT_EQ(cand.Name, "Breaking Bad");
  EXPECT_EQ(cand.Summary, "About <b>Breaking Bad</b>");
  EXPECT_EQ(cand.Genres, (std::vector<std::string>{"Drama", "Crime"}));
  EXPECT_EQ(cand.Runtime, 60);
  // The JSON null for averageRuntime reads as 0 and does not fail the decoding.
  EXPECT_EQ(cand.AverageRuntime, 0);
  EXPECT_DOUBLE_EQ(cand.Rating, 9.2);
  EXPECT_EQ(cand.OfficialSite, "https://example.org/");
  EXPECT_EQ(cand.Network.Name, "AMC");
  // The show has no country of its own; with webChannel null, it comes from the network.
  EXPECT_EQ(cand.Country, "United States");
  EXPECT_EQ(cand.Image.Original, "https://img/o.jpg");
  EXPECT_EQ(cand.Externals.IMDB, "tt0903747");
  EXPECT_EQ(cand.Externals.TVDB, 81189);
  EXPECT_EQ(std::get<int64_t>(cand.Externals.Other.at("thetvdb")), 81189);
  // One request means the filename was not searched as well.
  EXPECT_EQ(server.RequestCount(), 1u);

  // A show that cannot be fetched still stands as the choice; nothing else is tried.
  in.ManualID = 170;
  // The server has no show 170 to take ids from, so the IMDBID of 1 below can come only from this
  // input.
  in.ImdbID = "tt0000001";
  got = c.Search(bg, in);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->SelectedID, 170);
  EXPECT_EQ(got->IMDBID, 1);
  EXPECT_TRUE(got->Candidates.empty());
  EXPECT_FALSE(got->AutoSelected);
  EXPECT_EQ(server.RequestCount(), 2u);
}

// The handler answers by query key and value, so the show that comes back tells which lookup
// succeeded: 169 for the TVDB id, 5 for the IMDb id.
TEST(Search, LookupOrder) {
  FakeServer server;
  server.Handle("GET", "/lookup/shows", [](const RecordedRequest& req) {
    if (req.QueryValue("thetvdb") == "81189") return FakeResponse::JSON(show(169, "Breaking Bad", 81189, "tt0903747"));
    if (req.QueryValue("imdb") == "tt0012345") return FakeResponse::JSON(show(5, "Imdb Show", 555, "tt0012345"));
    return FakeResponse::JSON("null", 404);
  });
  Client c(server.BaseURL(), nullptr, nullptr);

  SearchInput in;
  // The handler matches "81189" exactly, so this succeeds only if the blanks are removed before
  // sending.
  in.TVDBID = " 81189 ";
  in.ImdbID = "12345";
  auto got = c.Search(bg, in);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->SelectedID, 169);
  EXPECT_TRUE(got->AutoSelected);
  // The caller's id wins over the found show's: 12345 stays, although show 169 carries tt0903747.
  EXPECT_EQ(got->IMDBID, 12345);
  EXPECT_EQ(got->TVDBID, 81189);
  EXPECT_EQ(server.RequestCount(), 1u);

  // TVDB 404: the IMDb lookup follows, with the id zero-padded either way.
  for (const char* imdb : {"tt0012345", "12345"}) {
    server.ClearRequests();
    in.TVDBID = "999";
    in.ImdbID = imdb;
    got = c.Search(bg, in);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->SelectedID, 5) << imdb;
    // The same rule for TVDB: the caller's 999 is kept even though the lookup failed and show 5
    // says 555.
    EXPECT_EQ(got->TVDBID, 999);
    auto reqs = server.Requests();
    ASSERT_EQ(reqs.size(), 2u);
    // "12345" is padded to seven digits and prefixed, giving tt0012345; the form that is already
    // complete goes out unchanged.
    EXPECT_EQ(reqs[1].raw_query, "imdb=tt0012345");
  }

  // No ids to look up: "0" and blanks send nothing; strict mode stops there.
  server.ClearRequests();
  in = {};
  in.TVDBID = "0";
  // AllowNameFallback is off here, so the filename below must not lead to a search.
  in.StrictIDOnly = true;
  in.Filename = "Some.Show.S01E01";
  got = c.Search(bg, in);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->SelectedID, 0);
  EXPECT_TRUE(got->Candidates.empty());
  EXPECT_EQ(server.RequestCount(), 0u);
}

TEST(Search, NameSearchDedupesAndRetriesShorter) {
  FakeServer server;
  server.Handle("GET", "/search/shows", [](const RecordedRequest& req) {
    if (req.QueryValue("q") == "Show Name") {
      // Four entries shrink to two: id 0 is dropped, and the second 7 loses to the first, which
      // keeps its name and its TVDB id 70.
      return FakeResponse::JSON("[{\"score\":1,\"show\":" + show(0, "Zero") + "},{\"show\":" + show(7, "Show Name", 70) +
                                "},{\"show\":" + show(8, "Other") + "},{\"show\":" + show(7, "Show Name again") + "}]");
    }
    return FakeResponse::JSON("[]");
  });
  Client c(server.BaseURL(), nullptr, nullptr);
  SearchInput in;
  in.Filename = "Show Name Extra Words";
  // Strict mode alone would stop before the name search; the fallback flag reopens it.
  in.StrictIDOnly = true;
  in.AllowNameFallback = true;
  auto got = c.Search(bg, in);
  ASSERT_TRUE(got);
  ASSERT_EQ(got->Candidates.size(), 2u);
  EXPECT_EQ(got->Candidates[0].ID, 7);
  EXPECT_EQ(got->Candidates[0].Name, "Show Name");
  EXPECT_EQ(got->Candidates[1].ID, 8);
  // With no ids given, the first remaining candidate is chosen and its TVDB id fills the result.
  EXPECT_EQ(got->SelectedID, 7);
  EXPECT_EQ(got->TVDBID, 70);
  // The full four words return an empty list, then the first two, "Show Name", are tried.
  EXPECT_EQ(count(server, "/search/shows"), 2u);

  // One word is not searched twice; a manual date keeps the candidates unselected.
  server.ClearRequests();
  in.Filename = "Single";
  got = c.Search(bg, in);
  EXPECT_EQ(count(server, "/search/shows"), 1u);
  in.Filename = "Show Name";
  in.ManualDate = "2023-05-17";
  got = c.Search(bg, in);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Candidates.size(), 2u);
  EXPECT_EQ(got->SelectedID, 0);
  EXPECT_FALSE(got->AutoSelected);
  // Candidate 7 still carries 70, but ids are taken over only from a selected show.
  EXPECT_EQ(got->TVDBID, 0);
}

TEST(Search, ReleaseNameIsHinted) {
  FakeServer server;
  server.Respond("GET", "/search/shows", FakeResponse::JSON("[]"));
  Client c(server.BaseURL(), nullptr, nullptr);
  SearchInput in;
  // The folder, the episode marker and everything after it must go, and dots become spaces, before
  // the name is sent.
  in.Filename = "/tv/Some.Show.S01E02.720p.HDTV.x264-GRP";
  ASSERT_TRUE(c.Search(bg, in));
  auto reqs = server.Requests();
  ASSERT_EQ(reqs.size(), 1u);  // "Some Show" has two words: no second search
  EXPECT_EQ(reqs[0].raw_query, "q=Some+Show");
  // A failed search is swallowed.
  server.Respond("GET", "/search/shows", FakeResponse::JSON("{}", 500));
  auto got = c.Search(bg, in);
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->Candidates.empty());
}

// The link's name differs from the names used for fetched shows, so SeriesName reveals whether the
// link was followed. An empty showHref leaves only that name.
std::string episode(const std::string& showHref, const std::string& name = "Pilot") {
  return R"({"id":1,"name":")" + name + R"(","season":1,"number":2,"airdate":"2023-05-17","runtime":58,)"
         R"("summary":"<p>Episode text</p>","image":{"original":"e.jpg","medium":"em.jpg"},)"
         R"("_links":{"self":{"href":"x"},"show":{"href":")" + showHref + R"(","name":"Linked Name"}}})";
}

TEST(Episodes, ByNumberWithShowLink) {
  FakeServer server;
  server.Respond("GET", "/shows/10/episodebynumber", FakeResponse::JSON(episode(server.URL("/shows/10"))));
  server.Respond("GET", "/shows/10", FakeResponse::JSON(show(10, "The Show")));
  Client c(server.BaseURL(), nullptr, nullptr);
  auto got = c.GetEpisodeByNumber(bg, 10, 1, 2, {});
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->EpisodeName, "Pilot");
  EXPECT_EQ(got->Overview, "Episode text");
  EXPECT_EQ(got->SeasonNumber, 1);
  EXPECT_EQ(got->EpisodeNumber, 2);
  EXPECT_EQ(got->AirDate, "2023-05-17");
  EXPECT_EQ(got->Runtime, 58);
  EXPECT_EQ(got->Image, "e.jpg");
  EXPECT_EQ(got->ImageMedium, "em.jpg");
  // "The Show" instead of "Linked Name" proves the second request supplied the series texts.
  EXPECT_EQ(got->SeriesName, "The Show");
  EXPECT_EQ(got->SeriesOverview, "About <b>The Show</b>");
  EXPECT_EQ(got->SeriesImage, "https://img/o.jpg");
  auto reqs = server.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].raw_query, "number=2&season=1");

  // A zero show, season or number is refused before anything is sent, which the unchanged count of
  // 2 after the loop confirms. Inside the loop, show hides the builder function of that name.
  for (auto [show, season, number] : {std::tuple{0, 1, 1}, {10, 0, 1}, {10, 1, 0}}) {
    auto none = c.GetEpisodeByNumber(bg, show, season, number, {});
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), ErrNotFound);
  }
  EXPECT_EQ(server.RequestCount(), 2u);
}

TEST(Episodes, ShowLinkOutsideTheAPIIsNotFollowed) {
  FakeServer server;
  FakeServer elsewhere;
  // This server would answer properly, so its zero count means it was not asked, not that a fetch
  // failed.
  elsewhere.Respond("GET", "/shows/10", FakeResponse::JSON(show(10, "Elsewhere")));
  server.Respond("GET", "/shows/10/episodebynumber", FakeResponse::JSON(episode(elsewhere.URL("/shows/10"))));
  Client c(server.BaseURL(), nullptr, nullptr);
  auto got = c.GetEpisodeByNumber(bg, 10, 1, 2, {});
  ASSERT_TRUE(got);
  EXPECT_EQ(got->SeriesName, "Linked Name");
  EXPECT_EQ(got->SeriesOverview, "");
  EXPECT_EQ(elsewhere.RequestCount(), 0u);

  // Nor is a redirect that leaves it.
  server.Respond("GET", "/shows/11", FakeResponse::Redirect(elsewhere.URL("/shows/10")));
  // This link lies under the base and passes the address check; the redirect target has to be
  // refused separately.
  server.Respond("GET", "/shows/11/episodebynumber", FakeResponse::JSON(episode(server.URL("/shows/11"))));
  got = c.GetEpisodeByNumber(bg, 11, 1, 2, {});
  ASSERT_TRUE(got);
  EXPECT_EQ(got->SeriesName, "Linked Name");
  EXPECT_EQ(elsewhere.RequestCount(), 0u);
}

// The base path matches by whole segments, so /v10 is not under /v1. Host case and an explicit
// default port make no difference, while user info, another port or a relative address rule an
// address out.
TEST(UnderBase, Table) {
  Client c("https://api.example.test/v1", nullptr, nullptr);
  const std::pair<const char*, bool> cases[] = {
      {"https://api.example.test/v1/shows/1", true},  {"https://API.example.test:443/v1", true},
      {"https://api.example.test/v10/shows", false},  {"http://api.example.test/v1/shows/1", false},
      {"https://evil.test/v1/shows/1", false},        {"https://api.example.test.evil/v1", false},
      {"https://user@api.example.test/v1/x", false},  {"/v1/shows/1", false},
      {"https://api.example.test:8443/v1/x", false},  {"", false},
  };
  for (const auto& [addr, want] : cases) EXPECT_EQ(c.UnderBase(addr), want) << addr;
}

TEST(Episodes, NotFoundFallsBackToTheDate) {
  FakeServer server;
  server.Respond("GET", "/shows/10/episodebynumber", FakeResponse::JSON("{}", 404));
  server.Handle("GET", "/shows/10/episodesbydate", [&](const RecordedRequest& req) {
    if (req.QueryValue("date") == "2023-05-17") return FakeResponse::JSON("[" + episode("", "Dated") + "]");
    return FakeResponse::JSON("[]");
  });
  Client c(server.BaseURL(), nullptr, nullptr);
  EpisodeLookupContext lookup;
  // The handler compares the date exactly, so the padding must be trimmed first.
  lookup.ManualDate = " 2023-05-17 ";
  auto got = c.GetEpisodeByNumber(bg, 10, 1, 2, lookup);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->EpisodeName, "Dated");
  EXPECT_EQ(got->SeriesName, "Linked Name");

  lookup = {};
  lookup.TVDBEpisodeID = 5;
  // The entry with id 5 must be picked by id: taking the first one would ask for 2020-01-01 and
  // get an empty list.
  lookup.TVDBEpisodeData = {{4, "2020-01-01"}, {5, " 2023-05-17 "}};
  got = c.GetEpisodeByNumber(bg, 10, 1, 2, lookup);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->EpisodeName, "Dated");

  // No entry has id 6 and the manual date was cleared above, so there is no date to fall back to
  // and the not-found error stands.
  lookup.TVDBEpisodeID = 6;
  got = c.GetEpisodeByNumber(bg, 10, 1, 2, lookup);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), ErrNotFound);

  auto empty = c.GetEpisodeByDate(bg, 10, "2001-01-01");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), ErrNotFound);
  auto blank = c.GetEpisodeByDate(bg, 10, "  ");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(), ErrNotFound);
}

TEST(Episodes, FailuresAreReturned) {
  FakeServer server;
  server.Respond("GET", "/shows/10/episodebynumber", FakeResponse::JSON("{}", 500));
  server.Respond("GET", "/shows/11/episodebynumber", FakeResponse::JSON(R"({"name":5})"));
  server.Respond("GET", "/shows/12/episodesbydate", FakeResponse::JSON(R"({"name":"x"})"));
  Client c(server.BaseURL(), nullptr, nullptr);
  EpisodeLookupContext lookup;
  // A usable date is present, so the zero count below shows that a 500, unlike a 404, does not
  // start the date fallback.
  lookup.ManualDate = "2023-05-17";
  auto got = c.GetEpisodeByNumber(bg, 10, 1, 2, lookup);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "tvmaze: http 500");
  EXPECT_EQ(count(server, "/shows/10/episodesbydate"), 0u);
  got = c.GetEpisodeByNumber(bg, 11, 1, 2, {});
  ASSERT_FALSE(got);
  EXPECT_TRUE(strings::HasPrefix(got.error().Message(), "tvmaze: decode response: ")) << got.error().Message();
  got = c.GetEpisodeByDate(bg, 12, "2023-05-17");
  ASSERT_FALSE(got);
  EXPECT_TRUE(strings::HasPrefix(got.error().Message(), "tvmaze: decode response: ")) << got.error().Message();
}

TEST(Transport, TimeOutHolds) {
  FakeServer server;
  FakeResponse slow = FakeResponse::JSON("[]");
  slow.delay = 2s;
  server.Respond("GET", "/shows/10/episodesbydate", slow);
  Client c(server.BaseURL(), nullptr, nullptr, 200ms);
  auto got = c.GetEpisodeByDate(bg, 10, "2023-05-17");
  ASSERT_FALSE(got);
  // A rfind from position 0 that returns 0 is a prefix test. The address in the message ends
  // before the query, so the date does not appear there.
  EXPECT_EQ(got.error().Message().rfind("tvmaze: execute request for " + server.URL("/shows/10/episodesbydate") + ": ", 0),
            0u)
      << got.error().Message();
  // The timeout must stay recognizable through the added message text.
  EXPECT_TRUE(errors::Is(got.error(), httpclient::ErrTimeout));
  EXPECT_EQ(kRequestTimeout, 10s);
}

TEST(Helpers, Table) {
  // Only the paragraph tags and outer blanks go; inline markup such as bold is kept.
  EXPECT_EQ(internal::cleanSummary(" <p>Text <b>bold</b></p> "), "Text <b>bold</b>");
  EXPECT_EQ(internal::firstTwoWords("  Show   Name Extra "), "Show Name");
  EXPECT_EQ(internal::firstTwoWords(" One "), "One");
  EXPECT_EQ(internal::normalizeTVDBID(" 42 "), 42);
  EXPECT_EQ(internal::normalizeTVDBID("0"), 0);
  // A number with trailing text counts as no id at all and is not read as 4.
  EXPECT_EQ(internal::normalizeTVDBID("4x"), 0);
}

}  // namespace
}  // namespace pomex::metadata::tvmaze
