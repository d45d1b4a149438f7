/*
 * Runs the client's episode calls against a loopback HTTP server and checks the paged episode
 * list, its cache files, the episode lookup rules, translations and IMDb ids. A test registers
 * canned JSON on the fake, builds a client pointed at it, calls the client, then checks both the
 * result and the requests the server recorded. Cache tests also give the client a temporary folder
 * and look at the files left there. The presence, match, path and JSON shape tests call the
 * helpers directly and need no server.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "metadata/tvdb/fake_tvdb_for_test.h"
#include "metadata/tvdb/internal.h"
#include "metadata/tvdb/tvdb.h"
#include "testing/temp_dir.h"

namespace pomex::metadata::tvdb {
namespace {

using testkit::FakeResponse;
using testkit::FakeTVDB;
using testkit::kBg;
using testkit::RecordedRequest;


// A page of n episodes of season 1 numbered from first.
std::string episodePage(int first, int n, bool bareList = false) {
  // The id is 1000 plus the number, so a mix-up of id and number shows. The year is sent as text
  // while the numbers are plain, so the decoder has to take both forms.
  std::string eps;
  for (int i = 0; i < n; ++i) {
    if (i) eps += ",";
    int num = first + i;
    eps += R"({"id":)" + std::to_string(1000 + num) + R"(,"seasonNumber":1,"number":)" + std::to_string(num) +
           R"(,"absoluteNumber":)" + std::to_string(num) + R"(,"name":"Ep )" + std::to_string(num) +
           R"(","year":")" + "2020" + R"(","aired":"2020-01-)" + (num < 10 ? "0" : "") + std::to_string(num % 100) +
           R"("})";
  }
  // Page data comes in two shapes: a bare list, or an object with episodes and a slug. The slug
  // carries blanks so that a test can see them trimmed.
  if (bareList) return R"({"data":[)" + eps + "]}";
  return R"({"data":{"episodes":[)" + eps + R"(],"slug":" inner-slug "}})";
}

// Registers the two detail responses that complete an episode list. The record's own name has no
// year and the translated name has 2019, so a year of 2019 in a result can only come from the
// translation.
void routeSeriesDetails(FakeTVDB& fake, int64_t id) {
  fake.Route("/series/" + std::to_string(id) + "/extended",
             R"({"data":{"id":)" + std::to_string(id) +
                 R"(,"name":"Show","slug":"show","originalLanguage":"eng","aliases":[{"name":"Show","language":"eng"}],
                 "airsDays":{"monday":true,"friday":true},"airsTime":"21:00","originalCountry":"usa"}})");
  // The J delimiter is needed because the body contains a closing parenthesis followed by a quote,
  // which would end a plain raw string early.
  fake.Route("/series/" + std::to_string(id) + "/translations/eng",
             R"J({"data":{"name":"Show (2019)","overview":"","aliases":[]}})J");
}

TEST(GetEpisodes, PagesUntilAShortPage) {
  FakeTVDB fake;
  // Handlers set straight on the server skip the bearer token check that Route adds.
  fake.server.Handle("GET", "/v4/series/9/episodes/default", [&](const RecordedRequest& req) {
    int page = std::stoi(req.QueryValue("page"));
    // Pages 0 and 1 are full with episodes 1 to 500 and 501 to 1000. Page 2 holds 1001 to 1003,
    // and being short it ends the paging: 1003 episodes in three requests.
    return FakeResponse::JSON(page < 2 ? episodePage(page * 500 + 1, 500) : episodePage(1001, 3));
  });
  routeSeriesDetails(fake, 9);
  auto c = fake.NewTestClient();
  auto got = c->GetEpisodesWithLanguage(kBg, 9, {}, "");
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->Data.Episodes.size(), 1003u);
  EXPECT_EQ(got->Data.Episodes[1002].Number, 1003);
  EXPECT_EQ(got->Data.Slug, "inner-slug");
  EXPECT_EQ(fake.CountRequests("/series/9/episodes/default"), 3u);
  EXPECT_EQ(got->Data.SeriesTitle, "Show (2019)");
  EXPECT_EQ(got->Data.SeriesYear, 2019);
  EXPECT_EQ(got->Data.SeriesYearSource, "translation_name");
  EXPECT_EQ(got->Data.AirsDays, (std::vector<std::string>{"Monday", "Friday"}));
  EXPECT_EQ(got->Data.AirsTime, "21:00");
  // The record names no time zone, so it is inferred from the original country, and the source
  // records which location decided it.
  EXPECT_EQ(got->Data.AirsTimezone, "America/New_York");
  EXPECT_EQ(got->Data.AirsTimezoneSource, "location:usa");
  EXPECT_EQ(got->SeriesAlias, "Show (2019)");
  // An empty language asks for the original texts, so no page request may carry a lang value.
  for (const auto& r : fake.server.Requests()) {
    if (r.path == "/v4/series/9/episodes/default") {
      EXPECT_EQ(r.QueryValue("lang"), "");
    }
  }
}

TEST(GetEpisodes, StopsAfterTwentyFullPages) {
  FakeTVDB fake;
  fake.server.Handle("GET", "/v4/series/9/episodes/default", [&](const RecordedRequest& req) {
    EXPECT_EQ(req.QueryValue("lang"), "eng");
    // No page is ever short here, so only the client's own limit can stop the loop: 20 pages of
    // 500 give 10000 episodes. The bare list shape is used as well.
    return FakeResponse::JSON(episodePage(std::stoi(req.QueryValue("page")) * 500 + 1, 500, true));
  });
  auto c = fake.NewTestClient();
  auto got = c->GetEpisodes(kBg, 9, {});
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->Data.Episodes.size(), 10000u);
  EXPECT_EQ(fake.CountRequests("/series/9/episodes/default"), 20u);
  // The details failed (404): the list stands without them.
  EXPECT_EQ(got->Data.SeriesTitle, "");
}

TEST(GetEpisodes, PageFailureFailsTheList) {
  FakeTVDB fake;
  fake.server.Handle("GET", "/v4/series/9/episodes/default", [&](const RecordedRequest& req) {
    // Page 0 is full, which is what makes the client ask for page 1. That failure must discard the
    // 500 episodes already read.
    if (req.QueryValue("page") == "1") return FakeResponse::JSON(R"({"message":"down"})", 503);
    return FakeResponse::JSON(episodePage(1, 500));
  });
  testing::TempDir dir;
  auto c = fake.NewTestClient("k", dir.Path().string());
  auto got = c->GetEpisodesWithLanguage(kBg, 9, {}, "");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), R"(tvdb: http 503: {"message":"down"})");
  // A partial list must not reach the cache, or later calls would take it for the whole series.
  EXPECT_FALSE(std::filesystem::exists(dir.Join("9-orig.json")));

  auto zero = c->GetEpisodes(kBg, 0, {});
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error(), ErrNotFound);
}

TEST(EpisodesCache, WrittenPrivatelyAndReusedWhileItHoldsTheEpisode) {
  FakeTVDB fake;
  int pages = 0;
  fake.server.Handle("GET", "/v4/series/9/episodes/default", [&](const RecordedRequest&) {
    ++pages;
    // Both answers are short pages, so one fetch is one request. The first gives three episodes
    // and later ones six, so the list size tells which fetch the data came from.
    return FakeResponse::JSON(episodePage(1, pages == 1 ? 3 : 6));
  });
  routeSeriesDetails(fake, 9);
  testing::TempDir dir;
  std::string cacheDir = dir.Join("cache/tvdb").string();
  auto c = fake.NewTestClient("k", cacheDir);
  EpisodeQuery q;
  q.Season = 1;
  q.Episode = 2;
  ASSERT_TRUE(c->GetEpisodesWithLanguage(kBg, 9, q, ""));
  std::string file = cacheDir + "/9-orig.json";
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: owner only, for the file and for
  // the folder the client had to create.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(cacheDir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  auto stored = internal::readEpisodesCache(file);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->Episodes.size(), 3u);
  EXPECT_EQ(stored->SeriesTitle, "Show (2019)");

  // Held episode: no request at all.
  fake.server.ClearRequests();
  auto got = c->GetEpisodesWithLanguage(kBg, 9, q, "");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Data.Episodes.size(), 3u);
  EXPECT_EQ(got->SeriesAlias, "Show (2019)");
  EXPECT_EQ(fake.server.RequestCount(), 0u);

  // Missing episode: a full fetch rewrites the file.
  q.Episode = 5;
  // Episode 5 is not among the stored 1 to 3, so the cache counts as a miss, and the new fetch
  // brings 1 to 6.
  got = c->GetEpisodesWithLanguage(kBg, 9, q, "");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Data.Episodes.size(), 6u);
  EXPECT_EQ(internal::readEpisodesCache(file)->Episodes.size(), 6u);

  // The query's own folder wins over the client's.
  testing::TempDir other;
  // The blanks around the folder must be trimmed, and the language "English" becomes eng in the
  // file name.
  q.CacheBasePath = "  " + other.Path().string() + " ";
  ASSERT_TRUE(c->GetEpisodesWithLanguage(kBg, 9, q, "English"));
  EXPECT_TRUE(std::filesystem::exists(other.Join("9-eng.json")));

  // A file that does not decode is a miss and is replaced.
  dir.WriteFile("cache/tvdb/9-orig.json", "{broken");
  // The query's folder has to be cleared first, or the call would not go near the broken file in
  // the client's folder.
  q.CacheBasePath.clear();
  ASSERT_TRUE(c->GetEpisodesWithLanguage(kBg, 9, q, ""));
  EXPECT_TRUE(internal::readEpisodesCache(file));
}

TEST(EpisodesCache, NoEpisodesNoFile) {
  FakeTVDB fake;
  fake.Route("/series/9/episodes/default", R"({"data":{"episodes":[]}})");
  testing::TempDir dir;
  auto c = fake.NewTestClient("k", dir.Path().string());
  auto got = c->GetEpisodesWithLanguage(kBg, 9, {}, "");
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->Data.Episodes.empty());
  // An empty list is a success but is not stored, so a later call can still find episodes added
  // since.
  EXPECT_FALSE(std::filesystem::exists(dir.Join("9-orig.json")));
}

TEST(EpisodesCache, StoredYearWithoutSourceIsUpgradedOrRefetched) {
  FakeTVDB fake;
  routeSeriesDetails(fake, 9);
  testing::TempDir dir;
  auto c = fake.NewTestClient("k", dir.Path().string());
  std::string file = dir.Join("9-orig.json").string();

  EpisodesData legacy;
  // The fields are positional: id, season, number, absolute number, season name, name, overview,
  // year, air date, image.
  legacy.Episodes = {Episode{1, 1, 1, 1, "", "Pilot", "", 2014, "2014-01-01", ""}};
  legacy.SeriesTitle = "Show (2014)";
  legacy.SeriesYear = 2014;
  ASSERT_TRUE(internal::writeEpisodesCache(file, legacy));
  auto got = c->GetEpisodesWithLanguage(kBg, 9, {}, "");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Data.SeriesYearSource, "translation_name");
  EXPECT_EQ(got->Data.SeriesYearConfidence, "high");
  EXPECT_EQ(internal::readEpisodesCache(file)->SeriesYearSource, "translation_name");
  // The title "Show (2014)" agrees with the stored year 2014, which is enough to fill in the
  // source and rewrite the file without any request.
  EXPECT_EQ(fake.server.RequestCount(), 0u);

  // A year no rule proves gives way to the derived one once the details are fetched.
  legacy.SeriesTitle = "Show";
  legacy.SeriesYear = 2015;
  ASSERT_TRUE(internal::writeEpisodesCache(file, legacy));
  got = c->GetEpisodesWithLanguage(kBg, 9, {}, "");
  ASSERT_TRUE(got);
  // The stored title stays "Show" although the translation says "Show (2019)"; only the year and
  // its provenance are replaced. The stored episodes are kept too, so no page is requested.
  EXPECT_EQ(got->Data.SeriesTitle, "Show");
  EXPECT_EQ(got->Data.SeriesYear, 2019);
  EXPECT_EQ(got->Data.SeriesYearSource, "translation_name");
  EXPECT_EQ(got->Data.AirsTime, "21:00");
  EXPECT_EQ(internal::readEpisodesCache(file)->SeriesYear, 2019);
  EXPECT_EQ(fake.CountRequests("/series/9/episodes/default"), 0u);
}

TEST(EpisodesCache, FileShape) {
  EpisodesData d;
  d.Episodes = {Episode{7, 1, 2, 3, "S1", "N", "O", 2020, "2020-02-02", "i.jpg"}};
  json::Value v = internal::episodesDataToJSON(d);
  // The comparison is on text, so member names and their order are part of the file format. Empty
  // lists are written as null, and reading must accept that.
  EXPECT_EQ(json::Marshal(v),
            R"({"Episodes":[{"ID":7,"SeasonNumber":1,"Number":2,"AbsoluteNumber":3,"SeasonName":"S1","Name":"N",)"
            R"("Overview":"O","Year":2020,"Aired":"2020-02-02","Image":"i.jpg"}],"Aliases":null,"Slug":"",)"
            R"("SeriesTitle":"","SeriesYear":0,"SeriesYearSource":"","SeriesYearConfidence":"","AirsDays":null,)"
            R"("AirsTime":"","AirsTimezone":"","AirsTimezoneSource":""})");
  auto back = internal::episodesDataFromJSON(v);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Episodes, d.Episodes);
}

TEST(EpisodesCache, PathFromFolderAndLanguage) {
  EXPECT_EQ(internal::cachePath("/c", {}, 9, ""), "/c/9-orig.json");
  EXPECT_EQ(internal::cachePath("/c", {}, 9, "EN_us"), "/c/9-eng.json");
  EpisodeQuery q;
  q.CacheBasePath = " /q ";
  EXPECT_EQ(internal::cachePath("/c", q, 9, "pt_BR"), "/q/9-pt-br.json");
  EXPECT_EQ(internal::cachePath("", {}, 9, "eng"), "");
  // The language becomes part of the file name, so one that would lead out of the folder gives an
  // empty path, as does a missing folder.
  EXPECT_EQ(internal::cachePath("/c", {}, 9, "../../etc/x"), "");
}

TEST(EpisodePresence, Table) {
  std::vector<Episode> eps = {{1, 1, 1, 1, "", "", "", 0, "2020-01-01", ""}, {2, 2, 3, 13, "", "", "", 0, "", ""}};
  struct Case {
    EpisodeQuery q;
    bool want;
  };
  // A season alone is not checked, so season 5 passes though no episode has it. With an episode
  // number, either season and number or the absolute number may match: season 9 episode 13 passes
  // through absolute number 13, while season 2 episode 4 matches neither.
  const Case cases[] = {
      {{}, true},
      {{0, 0, 0, "2020-01-01", "", false}, true},
      {{0, 0, 0, "2021-01-01", "", false}, false},
      {{5, 0, 0, "", "", false}, true},
      {{2, 3, 0, "", "", false}, true},
      {{2, 4, 0, "", "", false}, false},
      {{0, 0, 13, "", "", false}, true},
      {{9, 13, 0, "", "", false}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(internal::episodeIsPresent(eps, c.q), c.want);
  // Even the empty query, which passes on a filled list, fails on an empty one.
  EXPECT_FALSE(internal::episodeIsPresent({}, {}));
}

TEST(FindEpisodeMatch, RulesInOrder) {
  std::vector<Episode> eps = {
      {1, 1, 1, 1, "", "s1e1", "", 0, "2020-01-01", ""}, {2, 1, 2, 2, "", "s1e2", "", 0, "2020-01-08", ""},
      {3, 2, 1, 5, "", "s2e1", "", 0, "2020-06-01", ""}, {4, 2, 2, 6, "", "s2e2", "", 0, "2020-06-08", ""},
  };
  struct Case {
    EpisodeQuery q;
    const char* want;  // nullptr: no match
  };
  // An air date outranks the numbers: season 1 episode 2 with 2020-06-08 gives s2e2. Season 1 has
  // no episode 5, so 5 is tried as an absolute number and gives s2e1. A season alone gives its
  // first episode. Unlike the presence check, an empty query matches nothing.
  const Case cases[] = {
      {{2, 0, 0, "", "", false}, "s2e1"},
      {{1, 5, 0, "", "", false}, "s2e1"},
      {{1, 2, 0, " 2020-06-08 ", "", false}, "s2e2"},
      {{1, 2, 0, "", "", false}, "s1e2"},
      {{0, 0, 6, "", "", false}, "s2e2"},
      {{0, 2, 0, "", "", false}, "s1e2"},
      {{3, 9, 0, "", "", false}, nullptr},
      {{}, nullptr},
  };
  for (const auto& c : cases) {
    auto [m, ok] = findEpisodeMatch(eps, c.q);
    EXPECT_EQ(ok, c.want != nullptr);
    EXPECT_EQ(m.Name, c.want ? c.want : "");
  }
  EXPECT_FALSE(findEpisodeMatch({}, {1, 1, 0, "", "", false}).second);
  auto [m, ok] = findEpisodeMatch(eps, {2, 2, 0, "", "", false});
  ASSERT_TRUE(ok);
  EXPECT_EQ(m.ID, 4);
  EXPECT_EQ(m.SeasonNumber, 2);
  EXPECT_EQ(m.Number, 2);
  EXPECT_EQ(m.Aired, "2020-06-08");
}

TEST(EpisodeTranslation, LanguagesAndAbsence) {
  FakeTVDB fake;
  fake.Route("/episodes/7/translations/eng", R"({"data":{"name":" Pilot ","overview":" The start "}})");
  auto c = fake.NewTestClient();
  auto got = c->GetEpisodeTranslation(kBg, 7, "en_US");
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->Name, "Pilot");
  EXPECT_EQ(got->Overview, "The start");
  // Episode 8 has no route, and a translation that is not found counts as an empty one, not as an
  // error.
  got = c->GetEpisodeTranslation(kBg, 8, "eng");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Name, "");
  size_t sent = fake.server.RequestCount();
  // The original language needs no translation, so the request count must stay as it was.
  got = c->GetEpisodeTranslation(kBg, 7, "original");
  ASSERT_TRUE(got);
  EXPECT_EQ(fake.server.RequestCount(), sent);
  auto zero = c->GetEpisodeTranslation(kBg, 0, "eng");
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error(), ErrNotFound);
}

TEST(EpisodeIMDb, RemoteIds) {
  FakeTVDB fake;
  fake.Route("/episodes/7/extended",
             R"({"data":{"remoteIds":[{"id":"x","type":4,"sourceName":"TMDB"},{"id":" tt0959621 ","type":9,"sourceName":"imdb"}]}})");
  fake.Route("/episodes/8/extended", R"({"data":{"remoteIds":[{"id":"123","type":4,"sourceName":"TMDB"}]}})");
  fake.Route("/episodes/9/extended", R"({"data":{"remoteIds":[{"id":"tt1","type":2,"sourceName":""},{"id":"tt2","type":2}]}})");
  auto c = fake.NewTestClient();
  // Episode 7 is found by source name although its type is 9, and its blanks are trimmed. Episode
  // 8 has no IMDb entry, which gives an empty id and not an error. Episode 9 has no source names,
  // so type 2 decides and the first entry wins.
  EXPECT_EQ(*c->GetIMDBFromEpisodeID(kBg, 7), "tt0959621");
  EXPECT_EQ(*c->GetIMDBFromEpisodeID(kBg, 8), "");
  EXPECT_EQ(*c->GetIMDBFromEpisodeID(kBg, 9), "tt1");
  auto missing = c->GetIMDBFromEpisodeID(kBg, 10);
  ASSERT_FALSE(missing);
  // An episode that does not exist is an error, unlike an existing one without an IMDb id.
  EXPECT_EQ(missing.error(), ErrNotFound);
}

}  // namespace
}  // namespace pomex::metadata::tvdb
